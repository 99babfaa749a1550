// How fast received bytes get from the line to OnPuertoLeer, how late, and
// what an open idle port costs. Prints figures; asserts nothing.
//
//   bench_recepcion [MiB=4] [idle seconds=10]
#include "ParPty.h"
#include "PuertoSeries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

double segundosCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

BYTE patron(std::size_t i)
{
    return BYTE((i * 131u + (i >> 8)) & 0xFF);
}

// Runs the event loop, as the program would, until hecho() or the time is up.
void esperar(const std::function<bool()> &hecho, int msMaximo)
{
    QElapsedTimer reloj;
    reloj.start();
    QTimer latido; // wakes the loop to look at the time
    latido.start(50);
    while (!hecho() && reloj.elapsed() < msMaximo)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void caudal(TPuertoSeries &puerto, ParPty &pty, std::size_t total)
{
    std::size_t recibidos = 0;
    std::size_t errores = 0;
    Reloj::time_point fin;
    puerto.OnPuertoLeer = [&](QObject *, BYTE x) {
        if (x != patron(recibidos))
            ++errores;
        if (++recibidos == total)
            fin = Reloj::now();
    };
    QByteArray datos(qsizetype(total), '\0');
    for (std::size_t i = 0; i < total; ++i)
        datos[qsizetype(i)] = char(patron(i));

    const auto inicio = Reloj::now();
    std::thread escritor([&] { pty.escribir(datos); });
    esperar([&] { return recibidos >= total; }, 600000);
    escritor.join();
    const double s = std::chrono::duration<double>(fin - inicio).count();
    std::printf("throughput: %zu bytes in %.3f s = %.0f B/s (floor 11520, goal 2000000)\n", recibidos, s,
                double(recibidos) / s);
    std::printf("  lost: %zu, out of order or changed: %zu\n", total - recibidos, errores);
}

void latencia(TPuertoSeries &puerto, ParPty &pty, int veces)
{
    std::vector<double> us;
    Reloj::time_point llegada;
    bool llego = false;
    puerto.OnPuertoLeer = [&](QObject *, BYTE) {
        llegada = Reloj::now();
        llego = true;
    };
    for (int i = 0; i < veces; ++i) {
        llego = false;
        const auto t0 = Reloj::now();
        pty.escribir(QByteArray(1, char(i)));
        esperar([&] { return llego; }, 5000);
        us.push_back(std::chrono::duration<double, std::micro>(llegada - t0).count());
        // A pause between bytes, so each one finds the port idle.
        QThread::usleep(200);
    }
    std::sort(us.begin(), us.end());
    std::printf("latency, byte written to the master until OnPuertoLeer, %d bytes: median %.0f us, p99 %.0f us "
                "(goal p99 < 500 us)\n",
                veces, us[us.size() / 2], us[us.size() * 99 / 100]);
}

void reposo(int segundos)
{
    const double cpu0 = segundosCpu();
    QElapsedTimer reloj;
    reloj.start();
    esperar([] { return false; }, segundos * 1000);
    const double cpu = segundosCpu() - cpu0;
    std::printf("idle, port open, %d s: %.2f %% of one core (goal < 1 %%)\n", segundos,
                100.0 * cpu / (double(reloj.elapsed()) / 1000.0));
}

// A line at 115200 baud, 8N1, never pausing: 11,520 bytes a second, in the
// 16-byte bursts a UART's receive FIFO hands over.
void lineaContinua(TPuertoSeries &puerto, ParPty &pty, int segundos)
{
    std::size_t recibidos = 0;
    puerto.OnPuertoLeer = [&](QObject *, BYTE) { ++recibidos; };
    const std::size_t total = std::size_t(segundos) * 11520;
    std::atomic<bool> fin{false};
    const double cpu0 = segundosCpu();
    const auto inicio = Reloj::now();
    std::thread escritor([&] {
        const QByteArray rafaga(16, 'u');
        auto siguiente = Reloj::now();
        for (std::size_t hechos = 0; hechos < total; hechos += 16) {
            pty.escribir(rafaga);
            siguiente += std::chrono::microseconds(16 * 1000000 / 11520);
            std::this_thread::sleep_until(siguiente);
        }
        fin = true;
    });
    esperar([&] { return fin.load() && recibidos >= total; }, (segundos + 30) * 1000);
    escritor.join();
    const double s = std::chrono::duration<double>(Reloj::now() - inicio).count();
    std::printf("continuous 115200 baud for %d s: %zu of %zu bytes, %.1f %% of one core for the whole process\n",
                segundos, recibidos, total, 100.0 * (segundosCpu() - cpu0) / s);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::size_t mib = argc > 1 ? std::size_t(std::atoi(argv[1])) : 4;
    const int segundosReposo = argc > 2 ? std::atoi(argv[2]) : 10;

    ParPty pty;
    TPuertoSeries puerto(nullptr);
    puerto.VelocidadBaudios = vel_115200;
    puerto.Paridad = NoParidad;
    puerto.BitesDatos = Bit8;
    puerto.AbrirTransmision();
    if (!puerto.Abierto()) {
        std::printf("could not open the pseudo-terminal: %s\n", describirError(puerto.UltimoError().codigo).c_str());
        return 1;
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    caudal(puerto, pty, mib << 20);
    latencia(puerto, pty, 1000);
    lineaContinua(puerto, pty, 5);
    reposo(segundosReposo);
    puerto.CerrarTransmision();
    return 0;
}
