// The [puertos] group of the port file as the device dialog leaves it,
// written through EditorGrupo, which keeps the rest of the file byte for
// byte: a path changed is changed on its key's line, a key given twice
// keeps only its first line, a port set back to its default loses its
// line, a new one goes at the end of the group (made at the end of the file
// when missing). The file as it was is kept beside it with ".bak" added.
#pragma once

#include "EditorGrupo.h"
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

    // Writes cambios to archivo, which held leida when it was read: when
    // another program has changed it since, nothing is written. The folder
    // is made when missing. Unless Guardado, why not in Spanish in motivo.
    static EditorGrupo::Resultado guardar(const QString &archivo, const EditorGrupo::Lectura &leida,
                                          const Cambios &cambios, QString &motivo);
};
