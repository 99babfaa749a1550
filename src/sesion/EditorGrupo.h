// The port file edited in place, one group at a time, as bytes: the device
// dialog's [puertos] (ArchivoPuertos) and the options' [sesion]
// (OpcionesSesion) are both written here. Only the lines of the keys
// changed are touched; every other byte stays as it was: the other groups,
// comments in whatever encoding the user wrote them, keys this program does
// not know, the order of the lines, their ends (LF or CR LF), a last line
// with no end.
//
// In the group (each of its [grupo] lines, when it is there more than once):
//  - a key changed is changed on its first line, which keeps what stands
//    before the value ("COM2 = ") and its end; its other lines go;
//  - a key removed loses all its lines;
//  - a new key goes after the group's last line that is not blank; with no
//    group, a new one is made at the end of the file, after a blank line.
// Values are written in UTF-8, quoted where QSettings would read them
// otherwise back; a new line ends as the file's first line does.
//
// Writing: the file as read is copied beside it, ".bak" added to its name
// (with its permissions and owner: a private file's copy stays private);
// then the new text takes its place whole, or not at all (a temporary file
// beside it, renamed over it: a crash leaves the one or the other). It keeps
// its permissions, and its owner where the system lets. A link is followed:
// the file it leads to is edited, the link stays a link, the .bak goes
// beside the name the program knows. Nothing is written, not even the .bak,
// when the file cannot be read, when this program may not write it (a file
// made read-only), or when it no longer holds what was read.
//
// Main thread or any other; the file is small.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class EditorGrupo {
public:
    // The new value of one key, or none to remove its lines.
    struct Cambio {
        QString clave;
        std::optional<QString> valor;
    };
    using Cambios = QList<Cambio>; // one a key

    // The file as it was read: what guardar() expects to find there still.
    struct Lectura {
        bool existe = false;
        QByteArray texto;
        QString fallo; // why it could not be read, in Spanish; then it is never written

        bool operator==(const Lectura &o) const
        {
            return existe == o.existe && texto == o.texto && fallo == o.fallo;
        }
        bool operator!=(const Lectura &o) const { return !(*this == o); }
    };

    // The file now; missing (nothing at the path, or a link that leads
    // nowhere) is no failure.
    static Lectura leer(const QString &archivo);

    // texto with cambios made in grupo.
    static QByteArray aplicar(const QByteArray &texto, const QString &grupo, const Cambios &cambios);

    // The value of clave in grupo as written, blanks around it left out:
    // that of its last line, the one QSettings reads. None when absent.
    static std::optional<QByteArray> valor(const QByteArray &texto, const QString &grupo, const QString &clave);

    enum class Resultado {
        Guardado,        // or there was nothing to change
        CambiadoPorOtro, // another program changed the file since leida: nothing written
        Fallo,           // nothing written, or only the .bak
    };
    // Writes cambios in grupo to archivo, which held leida when it was
    // read; the folder is made when missing. Unless Guardado, why not in
    // Spanish in motivo.
    static Resultado guardar(const QString &archivo, const Lectura &leida, const QString &grupo,
                             const Cambios &cambios, QString &motivo);
};
