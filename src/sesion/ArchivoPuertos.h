// Writes the [puertos] group of the port file as the device dialog leaves
// it, and nothing else: the other groups, the comments (those inside the
// group too) and the order of the lines stay as they were. A key changed
// is changed on its own line, a key given twice keeps only its first line,
// a key set back to its default is removed, a new key goes at the end of
// the group (made at the end of the file when missing).
//
// What it replaces is kept beside it, in the same folder, with ".bak"
// added to its name; the file itself is put in place whole or not at all.
#pragma once

#include "MapaPuertos.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

class ArchivoPuertos {
public:
    // For each of COM1..COM9: no value to leave it as it is, an empty path
    // to remove its entry, a path to write.
    using Cambios = std::array<std::optional<QString>, MapaPuertos::kPuertos>;

    // The new text for the file whose text is viejo.
    static QByteArray aplicar(const QByteArray &viejo, const Cambios &cambios);

    // Writes cambios to archivo, which held leido when it was read: when it
    // holds something else now (another program wrote it), nothing is
    // written. The folder is made when missing. Empty when it went well;
    // else why not, in Spanish.
    static QString guardar(const QString &archivo, const QByteArray &leido, const Cambios &cambios);

    // The file's text; an empty array when it is missing or cannot be read.
    static QByteArray leer(const QString &archivo);
};
