/*
 * Opens a pseudo-terminal pair, publishes the slave's path in the environment variable for the
 * port number, and plays the device at the master. The master does not block, so escribir and leer
 * do their own waiting in polls of 1 ms. leer also runs the event loop between polls, so it
 * belongs on the main thread.
 */
#include "ParPty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

ParPty::ParPty(int puerto) : m_puerto(puerto)
{
    char nombre[128] = {};
    if (::openpty(&m_maestro, &m_esclavo, nombre, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(m_maestro, F_SETFL, ::fcntl(m_maestro, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_maestro, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_esclavo, F_SETFD, FD_CLOEXEC);
    m_ruta = QString::fromLocal8Bit(nombre);
    if (m_puerto > 0)
        qputenv(QByteArray("TERMINAL_SERIE_COM") + QByteArray::number(m_puerto), m_ruta.toLocal8Bit());
}

ParPty::~ParPty()
{
    if (m_puerto > 0)
        qunsetenv(QByteArray("TERMINAL_SERIE_COM") + QByteArray::number(m_puerto));
    cerrarMaestro();
    if (m_esclavo >= 0)
        ::close(m_esclavo);
}

void ParPty::escribir(const QByteArray &datos)
{
    qsizetype hecho = 0;
    while (hecho < datos.size()) {
        const ssize_t n = ::write(m_maestro, datos.constData() + hecho, size_t(datos.size() - hecho));
        if (n > 0) {
            // A write may take only part of the data; the next one starts at the first byte not
            // yet taken.
            hecho += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full master is not always woken when the slave drains, so
            // look again soon rather than wait for a wake-up that may not come.
            pollfd p{m_maestro, POLLOUT, 0};
            ::poll(&p, 1, 1);
        } else {
            throw std::runtime_error("write to the pty master failed");
        }
    }
}

// Fewer than n bytes come back when the time runs out or the read fails, so callers must check the
// size.
QByteArray ParPty::leer(int n, int msMaximo)
{
    QByteArray datos;
    QElapsedTimer reloj;
    reloj.start();
    char buf[4096];
    while (datos.size() < n && reloj.elapsed() < msMaximo) {
        // The port's worker sends from a step the main thread runs: keep serving it.
        QCoreApplication::processEvents();
        pollfd p{m_maestro, POLLIN, 0};
        if (::poll(&p, 1, 1) <= 0)
            continue;
        // Asks for no more than is still missing: with n at 5000 and 4096 bytes in, it asks for
        // 904, and anything beyond stays queued for the next call.
        const ssize_t r = ::read(m_maestro, buf, size_t(qMin<qsizetype>(sizeof buf, n - datos.size())));
        if (r > 0)
            datos.append(buf, r);
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return datos;
}

QByteArray ParPty::leerDurante(int ms)
{
    // The count, 1073741824 bytes, is far more than will arrive, so in practice the time ends the
    // read.
    return leer(1 << 30, ms);
}

termios ParPty::estadoEsclavo() const
{
    termios t{};
    ::tcgetattr(m_esclavo, &t);
    return t;
}

void ParPty::cerrarMaestro()
{
    if (m_maestro >= 0)
        ::close(m_maestro);
    // The -1 turns a second call, such as the destructor's, into a no-op.
    m_maestro = -1;
}
