#include "ArchivoSalida.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ArchivoSalida::~ArchivoSalida()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporal.isEmpty())
        ::unlink(m_temporal.constData());
}

bool ArchivoSalida::fallar()
{
    m_codigo = errno;
    return false;
}

bool ArchivoSalida::abrir(const QString &ruta, Modo modo, const QString &comoEl)
{
    m_ruta = QFile::encodeName(ruta);
    struct stat st {};
    const bool existe = ::stat(m_ruta.constData(), &st) == 0;
    // Never a temporary renamed over a device node or a pipe.
    if (modo == Modo::Sustituir && existe && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        modo = Modo::Vaciar;
    if (modo != Modo::Sustituir) {
        // O_NONBLOCK: a pipe with no reader would hold the open forever; the
        // writes themselves block as usual.
        const int forma = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (modo == Modo::Anadir ? O_APPEND : O_TRUNC);
        m_fd = ::open(m_ruta.constData(), forma, 0666);
        if (m_fd < 0)
            return fallar();
        (void)::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK); // a file that stays non-blocking still works
        if (::fstat(m_fd, &st) != 0)
            return fallar();
        m_regular = S_ISREG(st.st_mode);
        m_dispositivo = st.st_dev;
        m_nodo = st.st_ino;
        return true;
    }

    // A link is followed, as an editor saving through it would: the file it
    // leads to is the one replaced, and the link stays.
    if (char real[PATH_MAX]; ::realpath(m_ruta.constData(), real) != nullptr)
        m_ruta = real;
    if (existe && S_ISDIR(st.st_mode)) {
        m_codigo = EISDIR;
        return false;
    }
    const QFileInfo final(QFile::decodeName(m_ruta));
    const QByteArray prefijo = QFile::encodeName(final.absolutePath() + QStringLiteral("/.") + final.fileName());
    // Created with the umask's permissions, as a new file at the path would
    // be; a file replaced keeps its own.
    for (int intento = 0; m_fd < 0; ++intento) {
        m_temporal = prefijo + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_temporal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && (errno != EEXIST || intento == 100)) {
            m_temporal.clear();
            return fallar();
        }
    }
    struct stat modelo {};
    const bool conModelo = comoEl.isEmpty() ? existe : ::stat(QFile::encodeName(comoEl).constData(), &modelo) == 0;
    if (conModelo) {
        if (!comoEl.isEmpty())
            st = modelo;
        // Owner first: giving a file away clears its set-user and set-group
        // bits, which the mode then puts back. Only root may give it to
        // another user, and a user only to a group of their own: where the
        // system refuses, the file is ours, which is what a new file would be.
        [[maybe_unused]] const int dado = ::fchown(m_fd, st.st_uid, st.st_gid);
        (void)::fchmod(m_fd, st.st_mode & 07777); // only the permissions; the text is what matters
    }
    return true;
}

bool ArchivoSalida::escribir(const char *datos, qint64 largo)
{
    while (largo > 0) {
        const ssize_t n = ::write(m_fd, datos, std::size_t(largo));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fallar();
        }
        if (n == 0) {
            m_codigo = EIO;
            return false;
        }
        datos += n;
        largo -= n;
    }
    return true;
}

ArchivoSalida::Sitio ArchivoSalida::sitio() const
{
    if (!m_regular)
        return Sitio::EnSuRuta;
    struct stat enRuta {};
    if (::stat(m_ruta.constData(), &enRuta) == 0)
        return enRuta.st_dev == m_dispositivo && enRuta.st_ino == m_nodo ? Sitio::EnSuRuta : Sitio::Sustituido;
    struct stat propio {};
    return ::fstat(m_fd, &propio) == 0 && propio.st_nlink == 0 ? Sitio::Borrado : Sitio::Movido;
}

bool ArchivoSalida::terminar()
{
    if (m_fd < 0)
        return true;
    // The text is on the disk before it takes the old file's place, so that
    // a crash leaves the one or the other, never an empty file.
    if (!m_temporal.isEmpty() && ::fsync(m_fd) != 0) {
        fallar();
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    const int cerrado = ::close(m_fd);
    m_fd = -1;
    if (cerrado != 0)
        return fallar();
    if (m_temporal.isEmpty())
        return true;
    if (::rename(m_temporal.constData(), m_ruta.constData()) != 0)
        return fallar(); // the destructor removes the temporary
    m_temporal.clear();
    return true;
}
