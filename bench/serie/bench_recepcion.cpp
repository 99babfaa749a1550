// How fast received bytes get from the line to OnPuertoLeer, how late, how
// fast typed bytes leave a quiet line, and what an open idle port costs.
// Prints figures; asserts nothing.
//
//   bench_recepcion [MiB=4] [idle seconds=10] [seconds per line rate=15] [only this burst]
//   (0 leaves a part out)
#include "Flujo.h"
#include "ParPty.h"
#include "PuertoSeries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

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
    std::printf("latency, byte written to the master until OnPuertoLeer, %d bytes: median %.0f us, p99 %.0f us "
                "(goal p99 < 500 us)\n",
                veces, percentil(us, 0.5), percentil(us, 0.99));
}

void reposo(int segundos)
{
    std::printf("idle, port open, %d s: %.2f %% of one core (goal < 1 %%)\n", segundos, cpuEnReposo(segundos));
}

// A line at 115200 baud, 8N1, never pausing: 11,520 bytes a second, in
// the bursts a UART without FIFO (1), with one (16) and a USB adapter (256)
// hand over, played by another process so that only the receiver's CPU counts.
void lineaContinua(TPuertoSeries &puerto, ParPty &pty, int segundos, int soloRafaga)
{
    const QByteArray datos = flujo(qsizetype(segundos * kLineaContinua), true, 20261215);
    for (const int rafaga : {1, 16, 256}) {
        if (soloRafaga > 0 && rafaga != soloRafaga)
            continue;
        qsizetype recibidos = 0;
        puerto.OnPuertoLeer = [&](QObject *, BYTE) { ++recibidos; };
        const double cpu0 = segundosCpu();
        const auto inicio = Reloj::now();
        const pid_t hijo = alimentar(pty.maestro(), datos, rafaga, kLineaContinua);
        esperar([&] { return recibidos >= datos.size(); }, (segundos + 30) * 1000);
        const double s = std::chrono::duration<double>(Reloj::now() - inicio).count();
        esperarHijo(hijo);
        std::printf("continuous 115200 baud for %d s in %d-byte bursts: %lld of %lld bytes, %.1f %% of one core\n",
                    segundos, rafaga, static_cast<long long>(recibidos), static_cast<long long>(datos.size()),
                    100.0 * (segundosCpu() - cpu0) / s);
    }
}

} // namespace

// A queue of typed bytes on a quiet line, at either sending pace. Each pass
// of the worker sends one; at its own pace a pass waits out the read time-out.
void envio(TPuertoSeries &puerto, ParPty &pty)
{
    const auto enviar = [&](TRitmoEnvio ritmo, int n) {
        puerto.ponerRitmoEnvio(ritmo);
        for (int i = 0; i < n; ++i)
            (void)puerto.TransmitirDato(patron(std::size_t(i)));
        QElapsedTimer reloj;
        reloj.start();
        const qsizetype llegados = pty.leer(n, 120000).size();
        return std::pair{llegados, double(reloj.nsecsElapsed()) / 1e9};
    };
    const auto [rapidos, sRapido] = enviar(TRitmoEnvio::ComoLaLinea, 1024);
    std::printf("sending, as fast as the line: %lld bytes in %.3f s (goal <= 1 s for 1024)\n",
                static_cast<long long>(rapidos), sRapido);
    const auto [lentos, sLento] = enviar(TRitmoEnvio::UnBytePorVuelta, 20);
    std::printf("sending, one byte a pass: %lld bytes in %.3f s = %.1f B/s\n", static_cast<long long>(lentos), sLento,
                double(lentos) / sLento);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::size_t mib = argc > 1 ? std::size_t(std::atoi(argv[1])) : 4;
    const int segundosReposo = argc > 2 ? std::atoi(argv[2]) : 10;
    const int segundosLinea = argc > 3 ? std::atoi(argv[3]) : 15;

    ParPty pty;
    TPuertoSeries puerto(nullptr);
    puerto.VelocidadBaudios = vel_115200;
    puerto.Paridad = NoParidad;
    puerto.BitesDatos = Bit8;
    puerto.AbrirTransmision();
    if (!puerto.abierto()) {
        std::printf("could not open the pseudo-terminal: %s\n", describirError(puerto.ultimoError().codigo).c_str());
        return 1;
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    if (mib > 0) {
        caudal(puerto, pty, mib << 20);
        latencia(puerto, pty, 1000);
    }
    envio(puerto, pty);
    if (segundosLinea > 0)
        lineaContinua(puerto, pty, segundosLinea, argc > 4 ? std::atoi(argv[4]) : 0);
    if (segundosReposo > 0)
        reposo(segundosReposo);
    puerto.CerrarTransmision();
    return 0;
}
