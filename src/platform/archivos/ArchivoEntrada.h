// A small file of the user's read whole, and whether this program may write
// it, for what edits such a file in place (the port file). Every failure
// keeps its system code (an errno value here), so the window can say why in
// its own words.
#pragma once

#include <QByteArray>
#include <QString>

class ArchivoEntrada {
public:
    // The whole file at ruta, a link followed, in datos. False on failure,
    // with codigo: ENOENT when nothing is there (a link that leads nowhere
    // too), EISDIR for a folder, EINVAL for a pipe, a device or a socket
    // (only a regular file is read: a pipe would never end), else the
    // system's own.
    static bool leer(const QString &ruta, QByteArray &datos, int &codigo);

    // Whether this program may write the file at ruta (the file a link leads
    // to), as its effective rights stand: root's too, and what it has given
    // up. False with codigo otherwise: EACCES, EROFS...
    static bool escribible(const QString &ruta, int &codigo);
};
