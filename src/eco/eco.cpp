// A loopback device for trying the terminal without hardware: a
// pseudo-terminal whose far end sends every byte it receives straight back.
//
//   terminal-serie-eco                  prints the device's path, then echoes
//                                       until interrupted
//   terminal-serie-eco -- PROGRAM ARG…  runs PROGRAM with TERMINAL_SERIE_COM1
//                                       naming the device, echoes until it
//                                       ends, and ends with its status
//
// Interrupted (SIGINT, SIGTERM) while PROGRAM runs, the device goes away as
// if unplugged: PROGRAM sees its port lost and goes on; this waits for it,
// or for a second signal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Signals are taken as data from a descriptor the loop polls, not through a
// handler: nothing can slip in between a look at a flag and the wait, and a
// runtime that defers handlers (a sanitizer's) cannot hold one back.
// SIGCHLD comes the same way, so the program's end wakes the wait at once.
struct Senales {
    sigset_t conjunto;
    sigset_t antes; // what the program run from here starts with
    int fd = -1;
};

bool recibirSenales(Senales &s)
{
    sigemptyset(&s.conjunto);
    for (const int senal : {SIGINT, SIGTERM, SIGCHLD})
        sigaddset(&s.conjunto, senal);
    if (::sigprocmask(SIG_BLOCK, &s.conjunto, &s.antes) != 0)
        return false;
    s.fd = ::signalfd(-1, &s.conjunto, SFD_NONBLOCK | SFD_CLOEXEC);
    return s.fd >= 0;
}

// The last SIGINT or SIGTERM among those that came since the last look; 0: none.
int pedidoDeParar(const Senales &s)
{
    int parar = 0;
    signalfd_siginfo info{};
    while (::read(s.fd, &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo != SIGCHLD)
            parar = int(info.ssi_signo);
    }
    return parar;
}

// A holder killed without closing (SIGKILL) leaves the pty's exclusive flag
// set, and every later open by a non-root program is refused as busy though
// nothing holds the port. The terminal sets the flag only while it holds
// the lock, so a flag with the lock free is such a leftover: clear it.
void soltarExclusivoHuerfano(int esclavo)
{
    int exclusivo = 0;
    if (::ioctl(esclavo, TIOCGEXCL, &exclusivo) != 0 || exclusivo == 0)
        return;
    if (::flock(esclavo, LOCK_EX | LOCK_NB) != 0)
        return; // held: the flag is its holder's
    (void)::ioctl(esclavo, TIOCNXCL); // nothing to do if it fails: the port stays as it was
    (void)::flock(esclavo, LOCK_UN);
}

int fallar(const char *que)
{
    std::fprintf(stderr, "terminal-serie-eco: %s: %s\n", que, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    char **programa = nullptr;
    if (argc >= 2) {
        if (std::strcmp(argv[1], "--") != 0 || argc < 3) {
            std::fprintf(stderr, "uso: terminal-serie-eco [-- PROGRAMA [ARGUMENTO...]]\n");
            return 2;
        }
        programa = argv + 2;
    }

    const int maestro = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (maestro < 0 || ::grantpt(maestro) != 0 || ::unlockpt(maestro) != 0)
        return fallar("posix_openpt");
    const char *ruta = ::ptsname(maestro);
    if (ruta == nullptr)
        return fallar("ptsname");
    const std::string esclavoTexto = ruta; // ptsname's buffer is reused by the next call
    const char *const rutaEsclavo = esclavoTexto.c_str();

    // Holding the device open keeps the line up while the terminal closes
    // and reopens its port; without it the master would see a hang-up. Raw,
    // so that nothing is echoed or translated before the terminal sets its
    // own line settings.
    const int esclavo = ::open(rutaEsclavo, O_RDWR | O_NOCTTY);
    if (esclavo < 0)
        return fallar(rutaEsclavo);
    termios t{};
    if (::tcgetattr(esclavo, &t) == 0) {
        ::cfmakeraw(&t);
        (void)::tcsetattr(esclavo, TCSANOW, &t); // a cooked line only delays the first echo
    }
    ::fcntl(maestro, F_SETFD, FD_CLOEXEC);
    ::fcntl(esclavo, F_SETFD, FD_CLOEXEC);
    ::fcntl(maestro, F_SETFL, ::fcntl(maestro, F_GETFL) | O_NONBLOCK);

    Senales senales;
    if (!recibirSenales(senales))
        return fallar("signalfd");

    pid_t hijo = -1;
    if (programa != nullptr) {
        ::setenv("TERMINAL_SERIE_COM1", rutaEsclavo, 1);
        hijo = ::fork();
        if (hijo < 0)
            return fallar("fork");
        if (hijo == 0) {
            (void)::sigprocmask(SIG_SETMASK, &senales.antes, nullptr);
            ::execvp(programa[0], programa);
            std::fprintf(stderr, "terminal-serie-eco: %s: %s\n", programa[0], std::strerror(errno));
            ::_exit(127);
        }
        std::fprintf(stderr, "terminal-serie-eco: COM1 es %s y devuelve cada byte que recibe\n", rutaEsclavo);
    } else {
        std::printf("%s\n", rutaEsclavo);
        std::fflush(stdout);
    }

    int estado = 0;
    unsigned char buf[4096];
    std::size_t desde = 0; // buf[desde, hasta) is read and not yet sent back
    std::size_t hasta = 0;
    int parar = 0;
    while (parar == 0) {
        // Bytes not yet sent back wait for room on the terminal's side, which
        // may never come if it stops reading: the same wait sees signals.
        // Wakes now and then to see whether a killed holder left the
        // exclusive flag behind.
        const short quiere = desde < hasta ? POLLOUT : POLLIN;
        pollfd p[2] = {{maestro, quiere, 0}, {senales.fd, POLLIN, 0}};
        const int r = ::poll(p, 2, 200);
        parar = pedidoDeParar(senales);
        if (r > 0 && (p[0].revents & quiere) != 0) {
            if (desde == hasta) {
                const ssize_t n = ::read(maestro, buf, sizeof buf);
                desde = 0;
                hasta = n > 0 ? std::size_t(n) : 0;
            }
            const ssize_t w = desde < hasta ? ::write(maestro, buf + desde, hasta - desde) : 0;
            if (w > 0)
                desde += std::size_t(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                return fallar("write");
        }
        soltarExclusivoHuerfano(esclavo);
        if (hijo > 0 && ::waitpid(hijo, &estado, WNOHANG) == hijo) {
            hijo = -1;
            break;
        }
    }
    if (programa == nullptr)
        return 0;
    if (hijo > 0) {
        // The program is not ours to stop: it sees its device gone, as after
        // an unplug, and says so. It ends when its user ends it.
        ::close(maestro);
        ::close(esclavo);
        for (;;) {
            const pid_t acabado = ::waitpid(hijo, &estado, WNOHANG);
            if (acabado == hijo)
                break;
            if (acabado < 0)
                return 128 + parar;
            pollfd p{senales.fd, POLLIN, 0};
            (void)::poll(&p, 1, -1); // its end (SIGCHLD) or a second signal wakes it
            if (const int otra = pedidoDeParar(senales); otra != 0)
                return 128 + otra;
        }
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}
