// How a worker's main-thread step is best provided, the component's receive
// path alone (no window): the hand-over to the main thread
// (TThread::Synchronize) against a light step (SynchronizeLigero), which the
// worker runs itself while the main thread's event loop waits, holding the
// main thread's baton.
//
//   bench_pasos rapido [MiB=4] [hoy|testigo|ambos]      a flood
//   bench_pasos linea [seconds=10] [burst=16] [bytes/s=11520] [hoy|testigo|ambos]
//   bench_pasos ocupada [MiB=1] [hoy|testigo|ambos]     a flood beside a busy loop on every CPU
//
// "ambos" alternates the two, three runs each. Per run: bytes taken, rate,
// CPU-seconds per MB, context switches per byte (the whole process), the
// main thread's wake-ups per byte, and for light steps the share the worker
// ran itself. Prints figures; asserts nothing.
#include "Comm.h"
#include "Flujo.h"
#include "HilosSistema.h"
#include "Mensajes.h"
#include "ParPty.h"
#include "TThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

// Set in main before a worker exists and not written again, so the worker can read it without a
// lock.
std::thread::id g_principal;

// The port's worker as it receives: a byte a read, a step a byte.
class Lector : public TThread {
public:
    Lector(HANDLE puerto, HWND ventana, bool conTestigo)
        : TThread(true), m_puerto(puerto), m_ventana(ventana), m_conTestigo(conTestigo)
    {
    }

    // Counts the steps that ran off the main thread. It is read for the report once the worker has
    // ended.
    std::atomic<long> aparte{0};

protected:
    void Execute() override
    {
        // Terminate is noticed only between reads. The read time-out set in recibir brings a quiet
        // port back here, so WaitFor does not hang.
        while (!Terminated()) {
            DWORD leidos = 0;
            if (!ReadFile(m_puerto, &m_dato, 1, &leidos, nullptr))
                return;
            // A read that succeeds with no byte is the time-out, not the end of the stream.
            if (leidos == 0)
                continue;
            const bool quedan = leidosPorAdelantado(m_puerto) != 0;
            if (m_conTestigo)
                SynchronizeLigero(&Lector::avisar, quedan);
            else
                Synchronize(&Lector::avisar, quedan);
        }
    }

private:
    // The step itself, the same for both ways of providing it. It may run on either thread, so it
    // only posts the byte; counting and checking happen in the window's handler.
    void avisar()
    {
        // Relaxed order is enough, as no other data is published through this counter.
        if (std::this_thread::get_id() != g_principal)
            aparte.fetch_add(1, std::memory_order_relaxed);
        (void)PostMessageA(m_ventana, 0x10400, 0, m_dato);
    }

    HANDLE m_puerto;
    HWND m_ventana;
    bool m_conTestigo;
    BYTE m_dato = 0;
};

// What one run measured. The defaults are what a run returns when the port does not open.
struct Figuras {
    qsizetype recibidos = 0;
    bool enOrden = true;
    double segundos = 0;
    double cpu = 0;
    long cambios = 0;
    long despertares = 0;
    long aparte = 0;
};

// Voluntary and forced switches of all the process's threads since it started, so a caller takes
// the difference of two readings.
long cambiosDeContexto()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// One run: opens the port, starts the worker, has a child process feed the bytes, and turns the
// event loop until all are handled or the deadline passes.
Figuras recibir(const QByteArray &datos, int rafaga, double porSegundo, bool conTestigo)
{
    Figuras f;
    ParPty pty(1);
    HANDLE puerto = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (puerto == INVALID_HANDLE_VALUE) {
        std::printf("the pseudo-terminal did not open\n");
        return f;
    }
    COMMTIMEOUTS t{};
    // A read with nothing to take gives up after 100 ms.
    t.ReadTotalTimeoutConstant = 100;
    (void)SetCommTimeouts(puerto, &t);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    (void)GetCommState(puerto, &dcb);
    (void)BuildCommDCBA("115200,n,8,1", &dcb);
    (void)SetCommState(puerto, &dcb);

    qsizetype recibidos = 0;
    const HWND ventana = AllocateHWnd([&](TMessage &m) {
        // Bytes are compared by position, so a lost one also shows as disorder: without byte 5,
        // byte 6 is held against datos[5]. The size test keeps surplus bytes from indexing past
        // the end; they are still counted.
        if (recibidos < datos.size() && BYTE(datos[recibidos]) != BYTE(m.LParam))
            f.enOrden = false;
        ++recibidos;
    });
    long despertares = 0;
    auto *bucle = QAbstractEventDispatcher::instance();
    const auto conexion = QObject::connect(bucle, &QAbstractEventDispatcher::awake, [&] { ++despertares; });
    Lector lector(puerto, ventana, conTestigo);

    // The readings start before the worker does, so all its work falls inside them.
    const double cpu0 = segundosCpu();
    const long cambios0 = cambiosDeContexto();
    const auto inicio = Reloj::now();
    lector.Resume();
    const pid_t hijo = alimentar(pty.maestro(), datos, rafaga, porSegundo);
    QElapsedTimer reloj;
    reloj.start();
    // The time the line needs plus two minutes: 115200 bytes at 11520 a second give 10000 + 120000
    // = 130000 ms. A flood has no rate and gets the two minutes alone.
    const qint64 plazo = qint64(porSegundo > 0 ? 1000.0 * double(datos.size()) / porSegundo : 0) + 120000;
    QTimer latido; // only to look at the clock
    latido.start(100);
    // The loop sleeps until an event comes. Without the 100 ms tick a stalled stream would keep it
    // asleep past the deadline. Those ticks add a few wake-ups to either variant.
    while (recibidos < datos.size() && reloj.elapsed() < plazo)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Time, CPU and switches are taken before the worker is stopped, since stopping may wait out a
    // read time-out.
    f.segundos = std::chrono::duration<double>(Reloj::now() - inicio).count();
    f.cpu = segundosCpu() - cpu0;
    f.cambios = cambiosDeContexto() - cambios0;
    lector.Terminate();
    // The worker uses both the port and the window, so it must have ended before either is
    // released below.
    lector.WaitFor();
    esperarHijo(hijo);
    QObject::disconnect(conexion);
    f.recibidos = recibidos;
    f.despertares = despertares;
    f.aparte = lector.aparte.load();
    DeallocateHWnd(ventana);
    (void)CloseHandle(puerto);
    return f;
}

void informar(const char *nombre, bool conTestigo, qsizetype total, const Figuras &f)
{
    // At least 1, so a run that received nothing does not divide by zero.
    const double n = double(std::max<qsizetype>(f.recibidos, 1));
    // MB here is a million bytes, while the arguments are in MiB: 2.1 CPU-seconds over 4 MiB
    // (4194304 bytes) print as 0.50 per MB.
    std::printf("%s, %s: %lld of %lld bytes%s, %.2f s = %.0f B/s; %.2f CPU-s per MB; %.3f switches/byte; "
                "%.3f wake-ups/byte",
                nombre, conTestigo ? "baton" : "today", static_cast<long long>(f.recibidos),
                static_cast<long long>(total), f.enOrden ? "" : " OUT OF ORDER", f.segundos, n / f.segundos,
                f.cpu / (n / 1e6), double(f.cambios) / n, double(f.despertares) / n);
    if (conTestigo)
        std::printf("; %.1f %% run apart", 100.0 * double(f.aparte) / n);
    // Can exceed 100, as the CPU time of all threads is set against one wall clock.
    std::printf("; CPU %.1f %%\n", 100.0 * f.cpu / f.segundos);
    std::fflush(stdout);
}

// Alternating the variants inside each round spreads a drift in the machine's load over both. A
// word other than the three known ones runs each variant once.
void correr(const char *nombre, const QByteArray &datos, int rafaga, double porSegundo, const std::string &como)
{
    const int vueltas = como == "ambos" ? 3 : 1;
    for (int v = 0; v < vueltas; ++v) {
        for (const bool conTestigo : {false, true}) {
            if ((como == "hoy" && conTestigo) || (como == "testigo" && !conTestigo))
                continue;
            informar(nombre, conTestigo, datos.size(), recibir(datos, rafaga, porSegundo, conTestigo));
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_principal = std::this_thread::get_id();

    const std::string modo = argc > 1 ? argv[1] : "rapido";
    std::printf("%d CPUs for this process\n", cpusPermitidas());
    if (modo == "rapido" || modo == "ocupada") {
        const double mib = argc > 2 ? std::atof(argv[2]) : (modo == "rapido" ? 4 : 1);
        const std::string como = argc > 3 ? argv[3] : "ambos";
        std::vector<pid_t> ocupantes;
        if (modo == "ocupada") {
            std::vector<int> todas;
            for (int cpu = 0; cpu < cpusPermitidas(); ++cpu)
                todas.push_back(cpu);
            // The busy processes last through all the runs and are released after them. In the
            // plain flood the list stays empty.
            ocupantes = ocuparCpus(todas);
        }
        // The seed is fixed, so each run and each variant gets the same bytes.
        const QByteArray datos = flujo(qsizetype(mib * 1048576), true, 20261215);
        correr(modo == "rapido" ? "flood" : "flood, every CPU busy", datos, 4096, 0, como);
        liberarCpus(ocupantes);
    } else if (modo == "linea") {
        const int segundos = argc > 2 ? std::atoi(argv[2]) : 10;
        const int rafaga = argc > 3 ? std::atoi(argv[3]) : 16;
        const double porSegundo = argc > 4 ? std::atof(argv[4]) : kLineaContinua;
        const std::string como = argc > 5 ? argv[5] : "ambos";
        // The length follows from the rate: 10 seconds at 11520 bytes a second make 115200 bytes.
        const QByteArray datos = flujo(qsizetype(segundos * porSegundo), true, 20261215);
        char nombre[96];
        std::snprintf(nombre, sizeof nombre, "%.0f B/s in %d-byte bursts", porSegundo, rafaga);
        correr(nombre, datos, rafaga, porSegundo, como);
    } else {
        std::printf("usage: bench_pasos rapido|ocupada [MiB] [hoy|testigo|ambos] | linea [s] [burst] [B/s] [...]\n");
        return 2;
    }
    return 0;
}
