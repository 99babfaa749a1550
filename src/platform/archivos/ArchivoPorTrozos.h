// A file of the user's read in pieces, from any offset, for what sends it
// whole without holding it whole; and whether it is still as it was when it
// was opened. Every failure keeps its system code (an errno value here), so
// the window can say why in its own words.
//
// Any one thread at a time: opened on one, read on another once handed over.
#pragma once

#include <QString>

class ArchivoPorTrozos {
public:
    enum class Estado {
        Igual,    // its size and time of change as at the open
        Acortado, // smaller now
        Cambiado, // written to since the open, or larger
    };

    ArchivoPorTrozos() = default;
    ~ArchivoPorTrozos();
    ArchivoPorTrozos(const ArchivoPorTrozos &) = delete;
    ArchivoPorTrozos &operator=(const ArchivoPorTrozos &) = delete;

    // The file at ruta, a link followed. False on failure, with codigo:
    // ENOENT when nothing is there, EISDIR for a folder, EINVAL for a pipe, a
    // device or a socket (only a regular file is read: a pipe may never
    // end, and opening one never waits for its writer), else the system's.
    bool abrir(const QString &ruta, int &codigo);
    // Its size at the open.
    qint64 tamano() const { return m_tamano; }
    // Up to largo bytes from desde: how many were read, 0 at its end, -1 on
    // failure with codigo.
    qint64 leer(char *destino, qint64 largo, qint64 desde, int &codigo);
    // How it stands now; its size now in tamanoAhora. Cambiado with codigo
    // set when it cannot even be looked at.
    Estado estado(qint64 &tamanoAhora, int &codigo) const;

private:
    int m_fd = -1;
    qint64 m_tamano = 0;
    qint64 m_cambioNs = 0; // its time of change at the open
};
