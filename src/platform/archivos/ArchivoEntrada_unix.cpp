#include "ArchivoEntrada.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ArchivoEntrada::leer(const QString &ruta, QByteArray &datos, int &codigo)
{
    datos.clear();
    // O_NONBLOCK: opening a pipe with no writer would wait for one.
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        codigo = errno;
        return false;
    }
    struct stat st {};
    bool bien = ::fstat(fd, &st) == 0;
    if (!bien)
        codigo = errno;
    else if (!S_ISREG(st.st_mode)) {
        codigo = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        bien = false;
    }
    char trozo[16384];
    while (bien) {
        const ssize_t n = ::read(fd, trozo, sizeof trozo);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            codigo = errno;
            bien = false;
        } else if (n == 0) {
            break;
        } else {
            datos.append(trozo, n);
        }
    }
    ::close(fd);
    if (!bien)
        datos.clear();
    return bien;
}

bool ArchivoEntrada::escribible(const QString &ruta, int &codigo)
{
    // AT_EACCESS: the rights the writes will be made with. Plain access()
    // asks with the real user's and gives root every right it may take up
    // again, not the ones it holds.
    if (::faccessat(AT_FDCWD, QFile::encodeName(ruta).constData(), W_OK, AT_EACCESS) == 0)
        return true;
    codigo = errno;
    return false;
}
