/*
 * Keeps one descriptor from abrir() on, with the size and write time found then as the baseline
 * for estado(). Reads and checks both go through that descriptor, so they stay with the opened
 * file even if another takes its path.
 */
#include "ArchivoPorTrozos.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 nanosegundos(const timespec &t)
{
    // Widened before multiplying, so a 32-bit time_t cannot overflow.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

ArchivoPorTrozos::~ArchivoPorTrozos()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ArchivoPorTrozos::abrir(const QString &ruta, int &codigo)
{
    // O_NONBLOCK: opening a pipe with no writer would wait for one.
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        codigo = errno;
        return false;
    }
    struct stat st {};
    const bool visto = ::fstat(fd, &st) == 0;
    if (!visto || !S_ISREG(st.st_mode)) {
        // errno is taken before close(), which may overwrite it.
        codigo = !visto ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_tamano = st.st_size;
    // The time of the last write: renaming it or changing its permissions
    // meanwhile changes nothing that is sent.
    m_cambioNs = nanosegundos(st.st_mtim);
    return true;
}

qint64 ArchivoPorTrozos::leer(char *destino, qint64 largo, qint64 desde, int &codigo)
{
    for (;;) {
        // pread() takes its own offset and may return fewer bytes than largo, so the caller
        // advances desde by the result.
        const ssize_t n = ::pread(m_fd, destino, size_t(largo), off_t(desde));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            codigo = errno;
            return -1;
        }
    }
}

ArchivoPorTrozos::Estado ArchivoPorTrozos::estado(qint64 &tamanoAhora, int &codigo) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        codigo = errno;
        tamanoAhora = m_tamano;
        return Estado::Cambiado;
    }
    tamanoAhora = st.st_size;
    // Size comes before time: a file cut from 100 bytes to 60 usually has a new write time too,
    // and would otherwise count as Cambiado.
    if (st.st_size < m_tamano)
        return Estado::Acortado;
    if (st.st_size > m_tamano || nanosegundos(st.st_mtim) != m_cambioNs)
        return Estado::Cambiado;
    return Estado::Igual;
}
