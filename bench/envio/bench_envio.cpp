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
//                                and at most during it, sampled every 50 ms,
//                                the mappings it grew in (/proc/self/smaps)
//                                and the window's size; the device's own
//                                thread reads from before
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
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <string>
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

// Resident KiB of each mapping in /proc/self/smaps: by its file or [name],
// an anonymous one (a thread's stack, a malloc arena) by its address. Read
// a line at a time into the stack: a buffer on the heap for the whole file
// would be counted in what it measures.
std::map<std::string, long> residentePorMapa()
{
    std::map<std::string, long> mapas;
    FILE *f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return mapas;
    char linea[512];
    char mapa[160] = "";
    while (std::fgets(linea, sizeof linea, f)) {
        unsigned long desde = 0;
        unsigned long hasta = 0;
        char permisos[8] = "";
        char nombre[128] = "";
        long kib = 0;
        if (std::sscanf(linea, "Rss: %ld", &kib) == 1) {
            mapas[mapa] += kib;
        } else if (std::sscanf(linea, "%lx-%lx %7s %*s %*s %*s %127s", &desde, &hasta, permisos, nombre) >= 3) {
            if (nombre[0] != '\0')
                std::snprintf(mapa, sizeof mapa, "%s", nombre);
            else
                std::snprintf(mapa, sizeof mapa, "anonymous %s, %lu KiB at %lx", permisos, (hasta - desde) / 1024, desde);
        }
    }
    std::fclose(f);
    return mapas;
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
    // The device reads from before: its thread and its buffer are the
    // bench's, not the program's.
    Dispositivo d;
    const auto inicio = Reloj::now();
    std::thread lector([&] { d.leer(pty.maestro(), mb * 1000 * 1000, 0, inicio, false); });
    servir(200);
    (void)residentePorMapa(); // what reading it takes, taken before
    const std::map<std::string, long> mapasAntes = residentePorMapa();
    const long antes = residenteBytes();
    const QSize ventanaAntes = form->size();
    const QString fallo = form->sesion().enviarArchivo(archivo);
    if (!fallo.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fallo));
        std::exit(1);
    }
    long maximo = antes;
    std::map<std::string, long> mapasMaximo = mapasAntes;
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < segundos * 1000 && form->sesion().envioArchivo().enCurso()) {
        servir(50);
        if (const long r = residenteBytes(); r > maximo) {
            maximo = r;
            mapasMaximo = residentePorMapa();
        }
    }
    const qint64 enviados = form->sesion().envioArchivo().enviados();
    form->sesion().cancelarEnvio();
    d.parar = true;
    lector.join();
    std::printf("memoria: %lld MB file, %lld bytes sent in %.1f s (%.0f B/s)\n", (long long)mb, (long long)enviados,
                double(reloj.elapsed()) / 1000, double(enviados) * 1000 / double(std::max<qint64>(reloj.elapsed(), 1)));
    std::printf("  resident before %.1f MiB, at most %.1f MiB while sending: +%.0f KiB\n", double(antes) / (1 << 20),
                double(maximo) / (1 << 20), double(maximo - antes) / 1024);
    std::printf("  window %dx%d before, %dx%d while sending\n", ventanaAntes.width(), ventanaAntes.height(),
                form->width(), form->height());
    // Where it grew or shrank, at the highest sample.
    for (const auto &[mapa, kib] : mapasAntes)
        if (kib >= 16 && mapasMaximo.count(mapa) == 0)
            std::printf("    %+ld KiB  %s (gone)\n", -kib, mapa.c_str());
    for (const auto &[mapa, kib] : mapasMaximo) {
        const auto a = mapasAntes.find(mapa);
        const long antesKib = a == mapasAntes.end() ? 0 : a->second;
        if (std::abs(kib - antesKib) >= 16)
            std::printf("    %+ld KiB  %s%s\n", kib - antesKib, mapa.c_str(),
                        a == mapasAntes.end() ? " (new)" : "");
    }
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
