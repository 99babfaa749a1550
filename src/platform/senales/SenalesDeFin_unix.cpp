#include "SenalesDeFin.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int kSenales[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a descriptor; the main thread reads it.
int g_tuberia[2] = {-1, -1};

void alRecibir(int)
{
    const int guardado = errno;
    const char c = 0;
    (void)!::write(g_tuberia[1], &c, 1); // full: a wake is already pending
    errno = guardado;
}

} // namespace

SenalesDeFin::SenalesDeFin(std::function<void()> alLlegar, QObject *parent)
    : QObject(parent), m_alLlegar(std::move(alLlegar))
{
    if (::pipe2(g_tuberia, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2");
    m_notificador = new QSocketNotifier(g_tuberia[0], QSocketNotifier::Read, this);
    connect(m_notificador, &QSocketNotifier::activated, this, [this] {
        char basura[16];
        while (::read(g_tuberia[0], basura, sizeof basura) > 0) {
        }
        m_alLlegar();
    });
    struct sigaction accion {};
    accion.sa_handler = alRecibir;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    for (const int s : kSenales) {
        // One ignored when we started stays ignored: nohup's SIGHUP, a
        // background job's SIGINT.
        struct sigaction antes {};
        if (::sigaction(s, nullptr, &antes) == 0 && antes.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &accion, nullptr);
        m_tomadas.push_back(s);
    }
}

SenalesDeFin::~SenalesDeFin()
{
    struct sigaction omision {};
    omision.sa_handler = SIG_DFL;
    sigemptyset(&omision.sa_mask);
    for (const int s : m_tomadas)
        ::sigaction(s, &omision, nullptr);
    delete m_notificador;
    ::close(g_tuberia[0]);
    ::close(g_tuberia[1]);
    g_tuberia[0] = g_tuberia[1] = -1;
}
