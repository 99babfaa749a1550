#include "SenalesDeFin.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int kSenales[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a descriptor; the main thread reads it.
int g_tuberia[2] = {-1, -1};
// The signals taken, for the handler to give back; set before it can run.
int g_tomadas[std::size(kSenales)] = {};
std::size_t g_cuantas = 0;

void alRecibir(int)
{
    const int guardado = errno;
    struct sigaction omision {};
    omision.sa_handler = SIG_DFL;
    sigemptyset(&omision.sa_mask);
    for (std::size_t i = 0; i < g_cuantas; ++i)
        (void)::sigaction(g_tomadas[i], &omision, nullptr); // the next one ends the program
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
    for (const int s : kSenales)
        sigaddset(&accion.sa_mask, s); // two at once: the second still finds the first's handler gone
    accion.sa_flags = SA_RESTART;
    g_cuantas = 0;
    for (const int s : kSenales) {
        // One ignored when we started stays ignored: nohup's SIGHUP, a
        // background job's SIGINT.
        struct sigaction antes {};
        if (::sigaction(s, nullptr, &antes) == 0 && antes.sa_handler == SIG_IGN)
            continue;
        g_tomadas[g_cuantas++] = s;
    }
    for (std::size_t i = 0; i < g_cuantas; ++i)
        ::sigaction(g_tomadas[i], &accion, nullptr);
}

SenalesDeFin::~SenalesDeFin()
{
    struct sigaction omision {};
    omision.sa_handler = SIG_DFL;
    sigemptyset(&omision.sa_mask);
    for (std::size_t i = 0; i < g_cuantas; ++i)
        ::sigaction(g_tomadas[i], &omision, nullptr);
    g_cuantas = 0;
    delete m_notificador;
    ::close(g_tuberia[0]);
    ::close(g_tuberia[1]);
    g_tuberia[0] = g_tuberia[1] = -1;
}
