// What sending a file costs a user, with the main window shown (offscreen),
// the file sent through Archivo > Enviar archivo's session call, and the
// device played by a thread of the bench at a pseudo-terminal's other end:
//
//   bench_envio ritmo [KiB=1024] [runs=3] [baud=115200]
//                                the device reads at most baud/10 bytes a
//                                second (8N1), as a line at that speed
//                                drains: the share of that rate the file
//                                reaches from the start to its last byte
//                                read, how long the device found nothing to
//                                read while it could have read, and whether
//                                the file arrived byte-exact
//   bench_envio memoria [MB=100] [seconds=20]
//                                a file that size (sparse) sent as fast as
//                                the device reads it, for that long, then
//                                cancelled: resident memory before the send
//                                and at most during it, sampled every 50 ms
//
// The window's state, options and history go to a folder of the bench's
// own. Prints figures; asserts nothing.
#include "Flujo.h"
#include "Form1.h"
#include "ParPty.h"
#include "Sesion.h"

#include <QApplication>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

double segundosDesde(Reloj::time_point t)
{
    return std::chrono::duration<double>(Reloj::now() - t).count();
}

// The device: reads fd until total bytes have come, never more than
// bytesPorSegundo since inicio allows (0: as fast as they come).
struct Dispositivo {
    QByteArray recibido;
    double hambreS = 0; // time it could have read and found nothing
    double finS = 0;    // its last byte, from inicio
    std::atomic<bool> parar{false};
    std::atomic<qint64> cuenta{0}; // read so far, for the main thread

    void leer(int fd, qsizetype total, double bytesPorSegundo, Reloj::time_point inicio, bool guardar)
    {
        std::vector<char> trozo(64 * 1024);
        qsizetype leidos = 0;
        while (leidos < total && !parar.load()) {
            qsizetype permitidos = qsizetype(trozo.size());
            if (bytesPorSegundo > 0) {
                permitidos = std::min(permitidos, qsizetype(segundosDesde(inicio) * bytesPorSegundo) - leidos);
                if (permitidos <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
            }
            // Any wait here is time the line could have been sending.
            pollfd p{fd, POLLIN, 0};
            const auto antes = Reloj::now();
            const int listo = ::poll(&p, 1, 100);
            if (const double espera = segundosDesde(antes); espera > 0.001)
                hambreS += espera;
            if (listo <= 0)
                continue;
            const ssize_t n = ::read(fd, trozo.data(), std::size_t(permitidos));
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                continue;
            }
            if (guardar)
                recibido.append(trozo.data(), n);
            leidos += n;
            cuenta = leidos;
            finS = segundosDesde(inicio);
        }
    }
};

QByteArray binario(qsizetype tamano)
{
    QByteArray datos(tamano, Qt::Uninitialized);
    for (qsizetype i = 0; i < tamano; ++i)
        datos[i] = char((i * 167 + i / 256 + 13) % 256);
    return datos;
}

// The event loop as the program runs it, asleep until something comes:
// QTest::qWait sleeps 10 ms between its rounds, and the port's worker,
// which waits for the main thread at each byte it sends, would wait with it.
void servir(int ms)
{
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

TForm1 *ventanaAbierta()
{
    auto *form = new TForm1();
    form->show();
    (void)QTest::qWaitForWindowExposed(form);
    form->BAbrirPuerto->click();
    if (!form->PuertoSeries1->abierto()) {
        std::fprintf(stderr, "the port did not open\n");
        std::exit(1);
    }
    return form;
}

void ritmo(const QTemporaryDir &carpeta, qsizetype kib, int vueltas, double baudios)
{
    const QByteArray datos = binario(kib * 1024);
    const QString archivo = carpeta.filePath(QStringLiteral("envio.bin"));
    QFile f(archivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(datos) != datos.size())
        std::exit(1);
    f.close();
    const double porSegundo = baudios / 10;
    std::printf("ritmo: %lld bytes at %.0f baud (%.0f B/s), %d runs\n", (long long)datos.size(), baudios, porSegundo,
                vueltas);
    std::vector<double> partes;
    for (int v = 0; v < vueltas; ++v) {
        ParPty pty(1);
        std::unique_ptr<TForm1> form(ventanaAbierta());
        Dispositivo d;
        const auto inicio = Reloj::now();
        std::thread lector([&] { d.leer(pty.maestro(), datos.size(), porSegundo, inicio, true); });
        const QString fallo = form->sesion().enviarArchivo(archivo);
        if (!fallo.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(fallo));
            std::exit(1);
        }
        while (d.cuenta.load() < datos.size() && segundosDesde(inicio) < 3 * datos.size() / porSegundo + 30)
            servir(50);
        d.parar = true;
        lector.join();
        const double ideal = double(datos.size()) / porSegundo;
        const double parte = 100 * ideal / d.finS;
        partes.push_back(parte);
        std::printf("  run %d: %.1f s for %.1f s at the line's rate: %.1f %% of it; device starved %.2f s; %s\n", v + 1,
                    d.finS, ideal, parte, d.hambreS, d.recibido == datos ? "byte-exact" : "NOT byte-exact");
    }
    std::printf("median %.1f %% of the line's rate\n", percentil(partes, 0.5));
}

void memoria(const QTemporaryDir &carpeta, qint64 mb, int segundos)
{
    const QString archivo = carpeta.filePath(QStringLiteral("grande.bin"));
    QFile f(archivo);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(mb * 1000 * 1000))
        std::exit(1);
    f.close();
    ParPty pty(1);
    std::unique_ptr<TForm1> form(ventanaAbierta());
    servir(500);
    const long antes = residenteBytes();
    Dispositivo d;
    const auto inicio = Reloj::now();
    std::thread lector([&] { d.leer(pty.maestro(), mb * 1000 * 1000, 0, inicio, false); });
    const QString fallo = form->sesion().enviarArchivo(archivo);
    if (!fallo.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fallo));
        std::exit(1);
    }
    long maximo = antes;
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < segundos * 1000 && form->sesion().envioArchivo().enCurso()) {
        servir(50);
        maximo = std::max(maximo, residenteBytes());
    }
    const qint64 enviados = form->sesion().envioArchivo().enviados();
    form->sesion().cancelarEnvio();
    d.parar = true;
    lector.join();
    std::printf("memoria: %lld MB file, %lld bytes sent in %.1f s (%.0f B/s)\n", (long long)mb, (long long)enviados,
                double(reloj.elapsed()) / 1000, double(enviados) * 1000 / double(std::max<qint64>(reloj.elapsed(), 1)));
    std::printf("  resident before %.1f MiB, at most %.1f MiB while sending: +%.0f KiB\n", double(antes) / (1 << 20),
                double(maximo) / (1 << 20), double(maximo - antes) / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir casa;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, casa.path().toLocal8Bit() + '/' + v);
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const auto numero = [&args](int i, double omision) { return args.size() > i ? args[i].toDouble() : omision; };
    if (args.value(0) == QLatin1String("ritmo")) {
        ritmo(casa, qsizetype(numero(1, 1024)), int(numero(2, 3)), numero(3, 115200));
    } else if (args.value(0) == QLatin1String("memoria")) {
        memoria(casa, qint64(numero(1, 100)), int(numero(2, 20)));
    } else {
        std::fprintf(stderr, "usage: bench_envio ritmo [KiB] [runs] [baud] | memoria [MB] [seconds]\n");
        return 2;
    }
    return 0;
}
