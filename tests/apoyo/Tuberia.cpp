/*
 * Makes a named pipe in a temporary folder and holds its reading end, so that a test decides when
 * a writer's data is drained. rescatarPasados starts a thread that waits for sinRescate and, if it
 * does not come in time, reads the pipe so that a blocked writer can go on. sinRescate stops the
 * wait, joins the thread and hands over what it read.
 */
#include "Tuberia.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

Tuberia::Tuberia() : m_ruta(m_carpeta.filePath(QStringLiteral("tuberia")))
{
    const QByteArray ruta = QFile::encodeName(m_ruta);
    if (::mkfifo(ruta.constData(), 0600) != 0)
        qFatal("mkfifo %s", ruta.constData());
    // Opening a FIFO for reading would block until a writer came; with O_NONBLOCK it returns at
    // once.
    m_fd = ::open(ruta.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        qFatal("open %s", ruta.constData());
    (void)::fcntl(m_fd, F_SETPIPE_SZ, 4096); // the pipe keeps its own size if it cannot
}

// The thread is joined before the descriptor is closed, because it may still be reading from it.
Tuberia::~Tuberia()
{
    (void)sinRescate();
    cerrar();
}

QByteArray Tuberia::leerLoQueHay()
{
    QByteArray leido;
    char trozo[65536];
    for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, trozo, sizeof trozo)) > 0;)
        leido.append(trozo, n);
    return leido;
}

QByteArray Tuberia::leerHastaElFinal(int msMaximo)
{
    QByteArray leido;
    const QDeadlineTimer limite(msMaximo);
    char trozo[65536];
    while (m_fd >= 0 && !limite.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        // Waits in steps of 100 ms, so the limit is checked even when nothing arrives.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(m_fd, trozo, sizeof trozo);
        if (n == 0)
            break; // no writer left, and nothing in the pipe
        if (n > 0)
            leido.append(trozo, n);
    }
    return leido;
}

bool Tuberia::llena()
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0)
        return false;
    if (n >= ::fcntl(m_fd, F_GETPIPE_SZ))
        return true;
    // A writer can be stuck before the pipe is full to the byte, so a count that stands still also
    // decides. At 3000 of 4096 bytes the first call starts the clock and returns false; a call
    // over a second later that still sees 3000 returns true, while 3500 restarts the clock.
    if (n != m_visto || !m_igual.isValid()) {
        m_visto = n;
        m_igual.start();
        return false;
    }
    return n > 0 && m_igual.hasExpired(1000);
}

void Tuberia::cerrar()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Only one watcher at a time: assigning over a std::thread that is still joinable ends the
// program.
void Tuberia::rescatarPasados(int ms)
{
    m_vigia = std::thread([this, ms] {
        std::unique_lock<std::mutex> bloqueo(m_cerrojo);
        if (m_fin.wait_for(bloqueo, std::chrono::milliseconds(ms), [this] { return m_sinRescate; }))
            return;
        m_rescatado = true;
        // Unlocked for the long read so that sinRescate can set its flag. Its join still lasts
        // until the writers close or the 600000 ms, ten minutes, are over.
        bloqueo.unlock();
        QByteArray leido = leerHastaElFinal(600000);
        bloqueo.lock();
        m_rescate = std::move(leido);
    });
}

QByteArray Tuberia::sinRescate(bool *rescatado)
{
    if (m_vigia.joinable()) {
        {
            const std::lock_guard<std::mutex> bloqueo(m_cerrojo);
            m_sinRescate = true;
        }
        m_fin.notify_all();
        m_vigia.join();
    }
    if (rescatado != nullptr)
        *rescatado = m_rescatado;
    // The bytes are moved out, so a second call returns an empty array.
    return std::exchange(m_rescate, QByteArray());
}
