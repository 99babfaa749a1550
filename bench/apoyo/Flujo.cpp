/*
 * Builds a repeatable byte stream and the text expected for it, plays the sending device from a
 * forked child, and measures the CPU time and memory of the calling process. A stream from flujo
 * goes to alimentar, whose child writes it to a descriptor in paced bursts, while representacion
 * gives the text to compare with. The child reports only through its exit status, which
 * esperarHijo collects. Processes from ocuparCpus run until liberarCpus kills them, so the two
 * calls belong together.
 */
#include "Flujo.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

QByteArray flujo(qsizetype tamano, bool conLineas, unsigned semilla)
{
    std::mt19937 azar(semilla);
    std::uniform_int_distribution<int> dado(0, 99);
    std::uniform_int_distribution<int> imprimible(0x20, 0x7E);
    std::uniform_int_distribution<int> otro(0, 31 + 129); // 0..31 and 127..255
    QByteArray datos;
    datos.reserve(tamano + 2);
    while (datos.size() < tamano) {
        for (int i = 0; i < 60; ++i) {
            int b = imprimible(azar);
            if (dado(azar) < 10) {
                do {
                    const int o = otro(azar);
                    // Draws above 31 skip the printable range: 32 becomes 127 and 160 becomes 255.
                    // CR and LF are drawn again, so line ends come only from conLineas.
                    b = o < 32 ? o : o + 95;
                } while (b == 10 || b == 13);
            }
            datos.append(char(b));
        }
        if (conLineas)
            datos.append("\r\n");
    }
    // Whole blocks overshoot: 100 bytes with line ends grow to 124 and are cut back, possibly in
    // mid-line.
    datos.truncate(tamano);
    return datos;
}

QString representacion(const QByteArray &datos)
{
    QString texto;
    texto.reserve(datos.size() * 2);
    for (const char c : datos) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E)
            texto += QLatin1Char(char(b));
        else
            texto += QLatin1Char(' ') + QString::number(b) + QLatin1Char(' ');
        if (b == 10)
            texto += QLatin1Char('\n');
    }
    return texto;
}

double percentil(std::vector<double> muestras, double p)
{
    if (muestras.empty())
        return 0;
    // The index is rounded down: ten samples at 0.5 give 4, the fifth smallest. The vector is a
    // copy, so the caller's order survives.
    const auto n = muestras.begin() + std::ptrdiff_t(p * double(muestras.size() - 1));
    std::nth_element(muestras.begin(), n, muestras.end());
    return *n;
}

double segundosCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double cpuEnReposo(int segundos)
{
    const double cpu0 = segundosCpu();
    QElapsedTimer reloj;
    reloj.start();
    // A loop that sleeps until the time is up: QTest::qWait would wake it
    // every 10 ms, a polling loop at its own pace.
    QEventLoop bucle;
    QTimer::singleShot(segundos * 1000, &bucle, &QEventLoop::quit);
    bucle.exec();
    // Divides by the time really elapsed; several busy threads can take it past 100.
    return 100.0 * (segundosCpu() - cpu0) / (double(reloj.elapsed()) / 1000.0);
}

long residenteBytes()
{
    long paginas = 0;
    long residentes = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &paginas, &residentes) != 2)
            residentes = 0;
        std::fclose(f);
    }
    return residentes * ::sysconf(_SC_PAGESIZE);
}

namespace {

void todasLasCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int i = 0; i < CPU_SETSIZE; ++i)
        CPU_SET(i, &cpus);
    (void)::sched_setaffinity(0, sizeof cpus, &cpus); // only the CPUs that exist are taken
}

// In the child of a threaded process only async-signal-safe calls are allowed.
void escribirTodo(int fd, const char *datos, size_t largo)
{
    while (largo > 0) {
        const ssize_t n = ::write(fd, datos, largo);
        // A write may take only part of the data, so both pointer and count advance by n.
        if (n > 0) {
            datos += n;
            largo -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full master is not always woken when the slave drains.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1);
        } else {
            ::_exit(1);
        }
    }
}

} // namespace

pid_t alimentar(int fd, const QByteArray &datos, int rafaga, double bytesPorSegundo)
{
    const pid_t hijo = ::fork();
    // A failed fork also returns here, handing -1 to the caller.
    if (hijo != 0)
        return hijo;
    todasLasCpus();
    timespec siguiente{};
    ::clock_gettime(CLOCK_MONOTONIC, &siguiente);
    // 16 bytes at 11520 a second give 1388888 ns between bursts.
    const long pausaNs = bytesPorSegundo > 0 ? long(double(rafaga) * 1e9 / bytesPorSegundo) : 0;
    const char *p = datos.constData();
    qsizetype resto = datos.size();
    while (resto > 0) {
        const size_t n = size_t(rafaga > 0 && rafaga < resto ? rafaga : resto);
        escribirTodo(fd, p, n);
        p += n;
        resto -= qsizetype(n);
        if (pausaNs > 0) {
            // Deadlines advance from the previous deadline, not from now, so time spent writing
            // does not lower the average rate; a late child sends without sleeping until it
            // catches up.
            siguiente.tv_nsec += pausaNs;
            while (siguiente.tv_nsec >= 1000000000L) {
                siguiente.tv_nsec -= 1000000000L;
                ++siguiente.tv_sec;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &siguiente, nullptr) == EINTR) {
            }
        }
    }
    ::_exit(0);
}

bool esperarHijo(pid_t hijo)
{
    int estado = 0;
    while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

std::vector<pid_t> ocuparCpus(const std::vector<int> &cpus)
{
    std::vector<pid_t> ocupantes;
    for (const int cpu : cpus) {
        const pid_t hijo = ::fork();
        if (hijo == 0) {
            cpu_set_t una;
            CPU_ZERO(&una);
            CPU_SET(cpu, &una);
            (void)::sched_setaffinity(0, sizeof una, &una);
            for (volatile unsigned long n = 0;; n = n + 1) {
            }
        }
        // A failed fork is left out: kill with -1 would signal every process it may.
        if (hijo > 0)
            ocupantes.push_back(hijo);
    }
    return ocupantes;
}

void liberarCpus(std::vector<pid_t> &ocupantes)
{
    for (const pid_t p : ocupantes) {
        ::kill(p, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        esperarHijo(p);
    }
    ocupantes.clear();
}

bool fijarEnCpu(int cpu)
{
    cpu_set_t una;
    CPU_ZERO(&una);
    CPU_SET(cpu, &una);
    return ::sched_setaffinity(0, sizeof una, &una) == 0;
}

int cpusPermitidas()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}
