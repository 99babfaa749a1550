// A file written from its start or its end to the last byte, as a capture of
// the session and a saved copy of the memo need it: every failure keeps its
// system code (an errno value here; a Windows build would keep
// GetLastError's), so the window can say why in its own words.
//
// Any one thread at a time: opened on one, written and closed on another
// once handed over. interrumpir() alone may be called from any thread while
// another writes.
//
// A link in a folder that every user may write to and that keeps their
// files apart (sticky, as /tmp) is followed only when it belongs to the user
// or to the folder's owner, as the kernel's protected_symlinks rule does
// where it is on: anyone may plant a link there, and it must not lead the
// user's writes to a file of theirs they did not choose. Any other link is
// followed, as an editor saving through it would.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class ArchivoSalida {
public:
    enum class Modo {
        Anadir,    // created if missing; writes go to its end
        Vaciar,    // created if missing; emptied first
        // Written under a temporary name beside it and put in its place by
        // terminar(); until then, and if anything fails, the file at the
        // path stays as it was. A file replaced keeps its permissions, and
        // its owner and group where the system lets us give them. A link
        // is followed: the file it leads to is replaced, the link stays. A
        // device or a pipe at the path is written to as it is.
        Sustituir,
    };
    // Where the file is, for a file meant to stay at its path.
    enum class Sitio {
        EnSuRuta,
        Borrado,    // removed, and nothing at its path
        Movido,     // elsewhere now, and nothing at its path
        Sustituido, // another file at its path
        Desmontado, // its medium is no longer where its folder was
    };

    ArchivoSalida();
    ~ArchivoSalida(); // closes; a Sustituir file not yet in place is removed
    ArchivoSalida(const ArchivoSalida &) = delete;
    ArchivoSalida &operator=(const ArchivoSalida &) = delete;

    // False on failure, with codigo() telling why; ELOOP for a link that is
    // not followed. comoEl (Sustituir only): a file whose permissions and
    // owner a new file takes, as a copy of it should (a backup of a private
    // file stays private).
    bool abrir(const QString &ruta, Modo modo, const QString &comoEl = {});
    // Writes all of it; on failure part of it may have been written, and
    // nothing that was in the file before is lost. A pipe whose reader has
    // gone fails with EPIPE, and the program goes on. A pipe or a device
    // that takes nothing waits, until interrumpir().
    bool escribir(const char *datos, qint64 largo);
    // Bytes written since it was opened.
    qint64 escritos() const { return m_escritos; }
    // Any thread. From now on every write fails with ECANCELED; one that
    // waits for a pipe, a terminal or a device to take data returns at once.
    // A write to a regular file that the system holds (a mount that hangs)
    // cannot be cut short: it returns when the system lets it.
    void interrumpir();
    // Whether the file opened is still the one at its path. What is written
    // to a removed file is lost with it. A device or a pipe stays EnSuRuta.
    Sitio sitio() const;
    // Closes; a Sustituir file takes the place of the one at the path. False
    // on failure (then the file at the path is as it was).
    bool terminar();

    bool abierto() const { return m_fd >= 0; }
    int codigo() const { return m_codigo; }

private:
    bool fallar();
    bool esperarHueco();

    int m_fd = -1;
    int m_codigo = 0;
    const int m_aviso; // wakes a write that waits for room; there from the start, as interrumpir() may come any time
    std::atomic<bool> m_interrumpido{false};
    bool m_regular = false;
    bool m_tuberia = false; // a pipe or a socket: SIGPIPE when its reader goes
    qint64 m_escritos = 0;
    std::uint64_t m_dispositivo = 0;
    std::uint64_t m_nodo = 0;
    QByteArray m_ruta; // in the system's encoding; for Sustituir, the final path
    QByteArray m_carpeta; // the folder it is in, its links resolved
    QByteArray m_temporal; // Sustituir only
};
