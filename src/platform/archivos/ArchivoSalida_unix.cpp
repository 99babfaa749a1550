#include "ArchivoSalida.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kEnlacesMaximo = 40; // as many as the kernel follows in one path

// The kernel's protected_symlinks rule, which may be off on this system.
bool seSigue(const struct stat &enlace, const struct stat &carpeta)
{
    const bool compartida = (carpeta.st_mode & S_ISVTX) != 0 && (carpeta.st_mode & S_IWOTH) != 0;
    return !compartida || enlace.st_uid == ::geteuid() || enlace.st_uid == carpeta.st_uid;
}

void apilar(QByteArrayList &pendiente, const QByteArray &ruta)
{
    const QByteArrayList partes = ruta.split('/');
    for (auto p = partes.crbegin(); p != partes.crend(); ++p) {
        if (!p->isEmpty() && *p != ".")
            pendiente.append(*p);
    }
}

// The path with its links resolved one by one, as realpath() resolves them,
// refusing with ELOOP one that seSigue() does not follow. Its last part need
// not exist; false with errno set otherwise.
bool resolver(const QByteArray &ruta, QByteArray &real)
{
    QByteArrayList pendiente; // the next part last
    apilar(pendiente, ruta);
    if (!ruta.startsWith('/')) {
        char aqui[PATH_MAX];
        if (::getcwd(aqui, sizeof aqui) == nullptr)
            return false;
        apilar(pendiente, aqui);
    }
    QByteArray hecho; // empty: the root
    for (int enlaces = 0; !pendiente.isEmpty();) {
        const QByteArray parte = pendiente.takeLast();
        if (parte == "..") {
            hecho.truncate(std::max<qsizetype>(0, hecho.lastIndexOf('/')));
            continue;
        }
        const QByteArray siguiente = hecho + '/' + parte;
        struct stat st {};
        if (::lstat(siguiente.constData(), &st) != 0) {
            if (errno != ENOENT || !pendiente.isEmpty())
                return false;
            hecho = siguiente; // the file to create
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            hecho = siguiente;
            continue;
        }
        struct stat carpeta {};
        if (::stat(hecho.isEmpty() ? "/" : hecho.constData(), &carpeta) != 0)
            return false;
        if (!seSigue(st, carpeta) || ++enlaces > kEnlacesMaximo) {
            errno = ELOOP;
            return false;
        }
        char destino[PATH_MAX];
        const ssize_t n = ::readlink(siguiente.constData(), destino, sizeof destino);
        if (n < 0)
            return false;
        if (destino[0] == '/')
            hecho.clear();
        apilar(pendiente, QByteArray(destino, n));
    }
    real = hecho.isEmpty() ? QByteArray("/") : hecho;
    return true;
}

// SIGPIPE blocked in this thread while it lives, and taken if a write raised
// it meanwhile: a pipe whose reader has gone then fails with EPIPE, as
// WriteFile fails, instead of ending the program. Only here: a signal
// blocked in the program as a whole would stay blocked in the programs it
// starts.
class SinSigpipe {
public:
    explicit SinSigpipe(bool hace) : m_hace(hace)
    {
        if (!m_hace)
            return;
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        (void)::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_antes); // fails only for a bad argument
        // One already pending was blocked before, by the caller, and is theirs.
        sigset_t pendientes;
        m_yaPendiente = ::sigpending(&pendientes) == 0 && sigismember(&pendientes, SIGPIPE) == 1;
    }
    ~SinSigpipe()
    {
        if (!m_hace)
            return;
        const int guardado = errno;
        sigset_t pendientes;
        if (!m_yaPendiente && ::sigpending(&pendientes) == 0 && sigismember(&pendientes, SIGPIPE) == 1) {
            const timespec nada{};
            (void)::sigtimedwait(&m_pipe, nullptr, &nada);
        }
        (void)::pthread_sigmask(SIG_SETMASK, &m_antes, nullptr);
        errno = guardado;
    }
    SinSigpipe(const SinSigpipe &) = delete;
    SinSigpipe &operator=(const SinSigpipe &) = delete;

private:
    bool m_hace;
    bool m_yaPendiente = false;
    sigset_t m_pipe{};
    sigset_t m_antes{};
};

} // namespace

// Without the descriptor (none left to the program) an interrumpir() still
// stops every write that has not begun to wait.
ArchivoSalida::ArchivoSalida() : m_aviso(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ArchivoSalida::~ArchivoSalida()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_aviso >= 0)
        ::close(m_aviso);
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
    QByteArray real;
    if (!resolver(m_ruta, real))
        return fallar();
    m_carpeta = real.left(std::max<qsizetype>(1, real.lastIndexOf('/')));
    struct stat st {};
    const bool existe = ::lstat(real.constData(), &st) == 0;
    // Never a temporary renamed over a device node or a pipe.
    if (modo == Modo::Sustituir && existe && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        modo = Modo::Vaciar;
    if (modo != Modo::Sustituir) {
        // O_NONBLOCK: a pipe with no reader would hold the open forever, and
        // a pipe or a device that stops taking data would hold a write:
        // escribir() waits for them in a way interrumpir() can end.
        // O_NOFOLLOW: a link put at the path since it was resolved is not
        // followed unchecked.
        const int forma = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW
                          | (modo == Modo::Anadir ? O_APPEND : O_TRUNC);
        m_fd = ::open(real.constData(), forma, 0666);
        if (m_fd < 0)
            return fallar();
        if (::fstat(m_fd, &st) != 0)
            return fallar();
        m_regular = S_ISREG(st.st_mode);
        m_tuberia = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
        m_dispositivo = st.st_dev;
        m_nodo = st.st_ino;
        if (m_regular)
            (void)::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK); // a file that stays non-blocking still works
        return true;
    }

    // The file a link leads to is the one replaced, and the link stays.
    m_ruta = real;
    if (existe && S_ISDIR(st.st_mode)) {
        m_codigo = EISDIR;
        return false;
    }
    const QByteArray prefijo = real.left(real.lastIndexOf('/') + 1) + '.' + real.mid(real.lastIndexOf('/') + 1);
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
    const SinSigpipe sinSigpipe(m_tuberia);
    while (largo > 0) {
        if (m_interrumpido.load(std::memory_order_acquire)) {
            m_codigo = ECANCELED;
            return false;
        }
        const ssize_t n = ::write(m_fd, datos, std::size_t(largo));
        if (n < 0) {
            if (errno == EINTR || (errno == EAGAIN && esperarHueco()))
                continue;
            return fallar();
        }
        if (n == 0) {
            m_codigo = EIO;
            return false;
        }
        m_escritos += n;
        datos += n;
        largo -= n;
    }
    return true;
}

// Until the pipe or the device takes data again (or says it never will:
// the write that follows tells why), or until interrumpir().
bool ArchivoSalida::esperarHueco()
{
    pollfd fds[] = {{m_fd, POLLOUT, 0}, {m_aviso, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (fds[1].revents != 0) {
        errno = ECANCELED;
        return false;
    }
    return true;
}

void ArchivoSalida::interrumpir()
{
    m_interrumpido.store(true, std::memory_order_release);
    if (m_aviso >= 0) {
        const std::uint64_t uno = 1;
        (void)!::write(m_aviso, &uno, sizeof uno); // only fails when the counter is full, which wakes as well
    }
}

ArchivoSalida::Sitio ArchivoSalida::sitio() const
{
    if (!m_regular)
        return Sitio::EnSuRuta;
    struct stat enRuta {};
    if (::stat(m_ruta.constData(), &enRuta) == 0)
        return enRuta.st_dev == m_dispositivo && enRuta.st_ino == m_nodo ? Sitio::EnSuRuta : Sitio::Sustituido;
    struct stat propio {};
    if (::fstat(m_fd, &propio) == 0 && propio.st_nlink == 0)
        return Sitio::Borrado;
    // Its folder is there, but on another file system: the one it was on
    // has been unmounted (lazily, as a desktop does with a medium pulled out).
    struct stat carpeta {};
    if (::stat(m_carpeta.constData(), &carpeta) == 0 && carpeta.st_dev != m_dispositivo)
        return Sitio::Desmontado;
    return Sitio::Movido;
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
