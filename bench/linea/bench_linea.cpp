// What receiving costs a user, with the main window shown (offscreen) and
// the device played by another process on a pseudo-terminal:
//
//   bench_linea linea [seconds=15] [burst] [baud]
//                                    a continuous 115200-baud line (11,520 B/s)
//                                    in bursts of 1, 16 and 256 bytes (or only
//                                    the one given, of any size): CPU share
//                                    of the whole process, and how late bytes
//                                    reach the screen. With a speed (the port
//                                    set to it, baud/10 bytes a second, 8N1),
//                                    the bytes still behind a second after the
//                                    line ends
//   bench_linea rapido [MiB=4]       the mixed stream as fast as it is taken, on
//                                    a quiet machine
//   bench_linea ocupada [MiB=4]      the same while a busy loop runs on every
//                                    CPU but the first
//   bench_linea fijada [MiB=4]       the same with this process pinned to one CPU
//   bench_linea compartida [seconds=60] [burst]
//                                    this process pinned to one CPU that a busy
//                                    loop also keeps busy: the line for that
//                                    long in each burst size, and how many bytes
//                                    are still behind a second after it ends;
//                                    then 1 MiB as fast as taken, for 120 s at most
//   bench_linea reposo [seconds=10] [espera|sondeo]
//                                    the port open, nothing arriving; with
//                                    modem lines served at the ioctl boundary,
//                                    watched asleep in TIOCMIWAIT or read
//                                    every 25 ms (a driver without it)
//   bench_linea modem [changes=200] [espera|sondeo]
//                                    a modem line (CTS) changed that often,
//                                    a random 20 to 120 ms apart: from each
//                                    change to its LED's paint
//   bench_linea texto [seconds=15] [burst=16]
//                                    a device's coloured log in UTF-8 at
//                                    115200 baud, shown as bytes (the window's
//                                    own way) and with Ver > UTF-8 and escape
//                                    sequences taken out, in turns, twice
//                                    each: CPU share of each
//   bench_linea registro [seconds=15] [burst=16]
//                                    the line with no capture and with a capture
//                                    of the bytes to a file, in turns, twice
//                                    each: CPU share of each, and whether the
//                                    file holds the stream exactly
//   bench_linea grafica [seconds=15] [digits=1] [burst=16]
//                                    lines of 8 random numbers of that many
//                                    digits, as many a second as a 115200-baud
//                                    line carries (720 of one digit, 480 of
//                                    two), with the plot closed, open, and
//                                    reading with its window hidden, in turns,
//                                    three times each: CPU share of each, bytes
//                                    behind, and how late a line's point
//                                    reaches the screen
//   bench_linea aguante [seconds=180] the program itself (terminal-serie
//                                    --registro), the line in 16-byte bursts for
//                                    that long, then SIGTERM 100 ms after it has
//                                    read the last byte: the bytes missing from
//                                    its file
//   bench_linea tuberia [runs=3]     a capture to a named pipe: whose reader
//                                    leaves (the port goes on? the memo whole?);
//                                    whose reader stops reading: how long closing
//                                    the port holds the window, and how long the
//                                    program (terminal-serie --registro) takes to
//                                    end on SIGTERM, saying so on standard error
//
// Every run checks the memo against the rendering at the end. Prints
// figures; asserts nothing.
#include "BarraMenus.h"
#include "CazaAvisos.h"
#include "Flujo.h"
#include "Form1.h"
#include "Grafica.h"
#include "LineasModem.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "Tuberia.h"
#include "VentanaGrafica.h"
#include "zLed.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Resultado {
    bool abierto = false;
    bool igual = false;
    int registro = -1; // the capture's file holds the stream exactly (1) or not (0); -1: no capture
    qsizetype recibidos = 0;
    bool cortado = false; // the time allowed ran out first
    double segundos = 0; // from the first byte written to the last one painted, or to the cut
    double cpu = 0; // seconds of CPU over the same span
    int pinturas = 0;
    qint64 peorHuecoMs = 0; // of a 50 ms timer
    std::vector<double> pantallaMs; // handler to the memo's next paint, sampled
    std::vector<double> graficaMs; // a line's LF handled to the end of the plot's paint that draws it
    int pinturasGrafica = 0;
};

// A line is on the plot once a paint that began after it had been read
// has ended: the paint draws every sample the store holds when it begins.
class PantallaGrafica : public QObject {
public:
    PantallaGrafica(const QElapsedTimer &reloj, const MuestrasGrafica &muestras, std::size_t lineas)
        : m_reloj(reloj), m_muestras(muestras)
    {
        llegadas.reserve(lineas);
        latenciasMs.reserve(lineas);
    }

    std::vector<qint64> llegadas; // of each line's LF at the handler
    std::vector<double> latenciasMs;
    int pinturas = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++pinturas;
            const auto hasta = std::size_t(m_muestras.fin());
            // Runs once this paint and its flush to the screen are over.
            QTimer::singleShot(0, this, [this, hasta] {
                const qint64 ahora = m_reloj.nsecsElapsed();
                for (; latenciasMs.size() < hasta && latenciasMs.size() < llegadas.size();)
                    latenciasMs.push_back(double(ahora - llegadas[latenciasMs.size()]) / 1e6);
            });
        }
        return false;
    }

private:
    const QElapsedTimer &m_reloj;
    const MuestrasGrafica &m_muestras;
};

// Bytes handled are on the screen once the memo has painted after them:
// its text is current at every paint.
class Pantalla : public QObject {
public:
    explicit Pantalla(const QElapsedTimer &reloj) : m_reloj(reloj) {}

    void manejado(qsizetype indice)
    {
        if (indice % kCada == 0)
            m_llegadas.push_back(m_reloj.nsecsElapsed());
    }

    int pinturas = 0;
    qint64 ultimaPinturaNs = 0;
    std::vector<double> latenciasMs;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++pinturas;
            ultimaPinturaNs = m_reloj.nsecsElapsed();
            for (; m_resueltas < m_llegadas.size(); ++m_resueltas)
                latenciasMs.push_back(double(ultimaPinturaNs - m_llegadas[m_resueltas]) / 1e6);
        }
        return false;
    }

private:
    static constexpr qsizetype kCada = 16;
    const QElapsedTimer &m_reloj;
    std::vector<qint64> m_llegadas;
    std::size_t m_resueltas = 0;
};

// The plot: not opened, opened (Ver > Gráfica) before the stream starts, or
// opened and its window then hidden, which reads the numbers and paints nothing.
enum class ModoGrafica { Cerrada, Abierta, Oculta };

// plazoMs: how long the stream may take, 0 for as long as it needs.
// registro: a file to capture the bytes to, from the port's opening on.
// baudios: the port's speed (a pseudo-terminal runs as fast whatever it is).
// preparar: done to the window before the port opens; then the memo shows
// esperado, or else the window's own rendering of datos.
Resultado recibir(const QByteArray &datos, int rafaga, double bytesPorSegundo, qint64 plazoMs = 0,
                  const QString &registro = {}, DWORD baudios = 9600,
                  ModoGrafica modoGrafica = ModoGrafica::Cerrada,
                  const std::function<void(TForm1 &)> &preparar = {}, const QString &esperadoDado = {})
{
    const bool conGrafica = modoGrafica == ModoGrafica::Abierta;
    Resultado r;
    const QString esperado = esperadoDado.isEmpty() ? representacion(datos) : esperadoDado;
    ParPty pty(1);
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.PuertoSeries1->ponerVelocidad(baudios);
    if (preparar)
        preparar(form);
    form.BAbrirPuerto->click();
    r.abierto = form.PuertoSeries1->abierto();
    if (!r.abierto)
        return r;
    if (!registro.isEmpty())
        form.empezarRegistro(registro, RegistroEnArchivo::Tipo::Bytes, false);

    QElapsedTimer reloj;
    reloj.start();
    Pantalla pantalla(reloj);
    form.Memo1->viewport()->installEventFilter(&pantalla);
    PantallaGrafica grafica(reloj, form.sesion().numeros().muestras(), std::size_t(datos.count('\n')));
    if (modoGrafica != ModoGrafica::Cerrada) {
        form.menus()->acciones().grafica->trigger();
        auto *ventana = form.findChild<VentanaGrafica *>();
        (void)QTest::qWaitForWindowExposed(ventana);
        ventana->grafica()->installEventFilter(&grafica);
        if (modoGrafica == ModoGrafica::Oculta)
            ventana->hide();
    }
    qsizetype recibidos = 0;
    form.PuertoSeries1->OnPuertoLeer = [&](QObject *Sender, BYTE X) {
        pantalla.manejado(recibidos++);
        form.PuertoSeries1PuertoLeer(Sender, X);
        if (X == '\n' && conGrafica)
            grafica.llegadas.push_back(reloj.nsecsElapsed());
    };
    qint64 ultimoTic = -1;
    QTimer tic;
    tic.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tic, &QTimer::timeout, [&] {
        const qint64 ahora = reloj.elapsed();
        if (ultimoTic >= 0)
            r.peorHuecoMs = std::max(r.peorHuecoMs, ahora - ultimoTic);
        ultimoTic = ahora;
    });

    QEventLoop bucle;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // Done once the last byte has been handled and painted.
        if (recibidos == datos.size() && pantalla.latenciasMs.size() * 16 >= std::size_t(datos.size())
            && (!conGrafica || grafica.latenciasMs.size() == grafica.llegadas.size()))
            bucle.quit();
    });
    if (plazoMs <= 0)
        plazoMs = qint64(bytesPorSegundo > 0 ? 1000.0 * double(datos.size()) / bytesPorSegundo : 0) + 600000;
    QTimer::singleShot(plazoMs, &bucle, &QEventLoop::quit);

    const int pinturasAntes = pantalla.pinturas;
    const double cpu0 = segundosCpu();
    const qint64 inicioNs = reloj.nsecsElapsed();
    tic.start(50);
    vigia.start(bytesPorSegundo > 0 ? 100 : 5);
    const pid_t hijo = alimentar(pty.maestro(), datos, rafaga, bytesPorSegundo);
    bucle.exec();
    r.cpu = segundosCpu() - cpu0;
    const qint64 finNs = reloj.nsecsElapsed();
    tic.stop();
    vigia.stop();
    r.recibidos = recibidos;
    r.cortado = recibidos < datos.size();
    if (r.cortado)
        ::kill(hijo, SIGKILL); // it may wait for room the receiver no longer makes
    esperarHijo(hijo);

    r.segundos = double((r.cortado ? finNs : pantalla.ultimaPinturaNs) - inicioNs) / 1e9;
    r.pinturas = pantalla.pinturas - pinturasAntes;
    r.pantallaMs = std::move(pantalla.latenciasMs);
    r.graficaMs = std::move(grafica.latenciasMs);
    r.pinturasGrafica = grafica.pinturas;
    r.igual = form.Memo1->texto() == esperado;
    form.close();
    if (!registro.isEmpty()) {
        QFile archivo(registro);
        r.registro = archivo.open(QIODevice::ReadOnly) && archivo.readAll() == datos.left(r.recibidos) ? 1 : 0;
    }
    return r;
}

void informar(const char *nombre, const QByteArray &datos, const Resultado &r)
{
    if (!r.abierto) {
        std::printf("%s: the port did not open\n", nombre);
        return;
    }
    if (r.cortado) {
        std::printf("%s: cut after %.1f s, %lld of %lld bytes handled (%lld behind) = %.0f B/s; "
                    "CPU %.1f %% of one core for the whole process\n",
                    nombre, r.segundos, static_cast<long long>(r.recibidos), static_cast<long long>(datos.size()),
                    static_cast<long long>(datos.size() - r.recibidos), double(r.recibidos) / r.segundos,
                    100.0 * r.cpu / r.segundos);
        std::fflush(stdout);
        return;
    }
    std::printf("%s: %lld of %lld bytes, memo %s the rendering%s\n", nombre, static_cast<long long>(r.recibidos),
                static_cast<long long>(datos.size()), r.igual ? "equals" : "DIFFERS FROM",
                r.registro < 0 ? "" : r.registro ? "; the capture's file equals the stream" : "; the capture's file DIFFERS");
    std::printf("  %.2f s to the screen = %.0f B/s; CPU %.1f %% of one core for the whole process\n", r.segundos,
                double(datos.size()) / r.segundos, 100.0 * r.cpu / r.segundos);
    std::printf("  handler to screen: median %.1f ms, p99 %.1f ms; %.0f paints/s; 50 ms timer worst gap %lld ms\n",
                percentil(r.pantallaMs, 0.5), percentil(r.pantallaMs, 0.99), r.pinturas / r.segundos,
                static_cast<long long>(r.peorHuecoMs));
    if (!r.graficaMs.empty())
        std::printf("  a line's LF handled to its point on the plot: median %.1f ms, p99 %.1f ms, worst %.1f ms; "
                    "%.0f plot paints/s\n",
                    percentil(r.graficaMs, 0.5), percentil(r.graficaMs, 0.99), percentil(r.graficaMs, 1.0),
                    r.pinturasGrafica / r.segundos);
    std::fflush(stdout);
}

// plazoMs: see recibir. A speed other than 115200 is also the port's.
void linea(int segundos, int soloRafaga, qint64 plazoMs = 0, DWORD baudios = 115200)
{
    const double porSegundo = baudios == 115200 ? kLineaContinua : baudios / 10.0;
    const QByteArray datos = flujo(qsizetype(segundos * porSegundo), true, 20261215);
    // Any burst given (64 bytes, as a USB adapter's packets), or the three.
    const std::vector<int> rafagas = soloRafaga > 0 ? std::vector<int>{soloRafaga} : std::vector<int>{1, 16, 256};
    for (const int rafaga : rafagas) {
        char nombre[96];
        std::snprintf(nombre, sizeof nombre, "%u baud for %d s, %d-byte bursts", unsigned(baudios), segundos, rafaga);
        informar(nombre, datos, recibir(datos, rafaga, porSegundo, plazoMs, {}, baudios));
    }
}

void rapido(const char *como, double mib, qint64 plazoMs = 0)
{
    const QByteArray datos = flujo(qsizetype(mib * 1048576), true, 20261215);
    char nombre[128];
    std::snprintf(nombre, sizeof nombre, "mixed %.0f MiB as fast as taken, %s", mib, como);
    informar(nombre, datos, recibir(datos, 4096, 0, plazoMs));
}

// The same line with and without a capture, in turns, so that both meet
// the same machine.
void registro(int segundos, int rafaga)
{
    const QByteArray datos = flujo(qsizetype(segundos * kLineaContinua), true, 20261215);
    QTemporaryDir carpeta;
    for (int vuelta = 0; vuelta < 4; ++vuelta) {
        const bool conRegistro = vuelta % 2 == 1;
        char nombre[128];
        std::snprintf(nombre, sizeof nombre, "115200 baud for %d s, %d-byte bursts, capture of the bytes %s",
                      segundos, rafaga, conRegistro ? "ON" : "off");
        informar(nombre, datos,
                 recibir(datos, rafaga, kLineaContinua, 0,
                         conRegistro ? carpeta.filePath(QStringLiteral("registro.bin")) : QString()));
    }
}

// Lines of 8 random numbers of `cifras` digits split by commas, as a board
// prints its readings; the same for the same seed. Each number anywhere in
// its range, so that the plot's strokes cover its height.
QByteArray lineasDeNumeros(qsizetype lineas, int cifras, unsigned semilla)
{
    QRandomGenerator azar(semilla);
    const int desde = cifras > 1 ? int(std::pow(10, cifras - 1)) : 0;
    const int hasta = int(std::pow(10, cifras));
    QByteArray datos;
    for (qsizetype i = 0; i < lineas; ++i) {
        for (int n = 0; n < 8; ++n) {
            datos += QByteArray::number(azar.bounded(desde, hasta));
            datos += n < 7 ? ',' : '\n';
        }
    }
    return datos;
}

// A device's log as ESP-IDF and Zephyr print it: a colour a line, UTF-8
// in the messages. What the memo shows of it with UTF-8 on and the escape
// sequences taken out goes to visible.
QByteArray registroEnColor(qsizetype largo, QString &visible)
{
    static const char *const kLineas[] = {
        "\x1B[0;32mI (%1) wifi: conectado a «taller», señal -%2 dBm\x1B[0m\r\n",
        "\x1B[0;33mW (%1) sensor: 23,%2 °C, fuera de rango\x1B[0m\r\n",
        "\x1B[0;31mE (%1) ota: error de CRC en el bloque %2\x1B[0m\r\n",
        "[00:00:%1] \x1B[1;32m<inf>\x1B[0m main: ciclo de %2 µs\r\n",
    };
    QByteArray datos;
    QRandomGenerator azar(20261219);
    for (int n = 0; datos.size() < largo; ++n) {
        const QString linea = QString::fromUtf8(kLineas[azar.bounded(4)]).arg(n).arg(azar.bounded(1000));
        datos += linea.toUtf8();
        visible += QString(linea).remove(QRegularExpression(QStringLiteral("\x1B\\[[0-9;]*m"))).replace(
            QStringLiteral("\r\n"), QStringLiteral(" 13  10 \n"));
    }
    return datos;
}

// The plot closed, open, and reading with its window hidden, in turns, so
// that all meet the same machine. A line of 8 numbers takes 8 separators
// besides its digits: a 115200-baud line carries 720 of them a second at
// most, of one digit each.
void grafica(int segundos, int cifras, int rafaga)
{
    const double lineasPorSegundo = kLineaContinua / (8.0 * (cifras + 1));
    const QByteArray datos = lineasDeNumeros(qsizetype(segundos * lineasPorSegundo), cifras, 20261218);
    const char *como[] = {"closed", "OPEN", "reading, its window hidden"};
    for (int vuelta = 0; vuelta < 9; ++vuelta) {
        char nombre[160];
        std::snprintf(nombre, sizeof nombre,
                      "%.0f lines/s of 8 %d-digit numbers (%.0f B/s, 115200 baud) for %d s, %d-byte bursts, plot %s",
                      lineasPorSegundo, cifras, kLineaContinua, segundos, rafaga, como[vuelta % 3]);
        informar(nombre, datos,
                 recibir(datos, rafaga, kLineaContinua, 0, {}, 115200, ModoGrafica(vuelta % 3)));
    }
}

// The same log shown both ways, in turns, so that they meet the same machine.
void texto(int segundos, int rafaga)
{
    QString visible;
    const QByteArray datos = registroEnColor(qsizetype(segundos * kLineaContinua), visible);
    // Toggled, not triggered: the user's port file is not written.
    const auto leer = [](TForm1 &form) {
        const BarraMenus::Acciones &a = form.menus()->acciones();
        a.utf8->setChecked(true);
        a.escapesQuitadas->setChecked(true);
    };
    for (int vuelta = 0; vuelta < 4; ++vuelta) {
        char nombre[160];
        const bool comoTexto = vuelta % 2 == 1;
        std::snprintf(nombre, sizeof nombre, "coloured log, 115200 baud for %d s, %d-byte bursts, %s", segundos, rafaga,
                      comoTexto ? "UTF-8 and escape sequences taken out" : "as bytes");
        if (comoTexto)
            informar(nombre, datos,
                     recibir(datos, rafaga, kLineaContinua, 0, {}, 9600, ModoGrafica::Cerrada, leer, visible));
        else
            informar(nombre, datos, recibir(datos, rafaga, kLineaContinua));
    }
}

// Seconds of CPU a process has had, user and system.
double segundosCpuDe(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's name, which may hold spaces, in brackets.
    const QByteArray linea = stat.readAll();
    const QList<QByteArray> campos = linea.mid(linea.lastIndexOf(')') + 2).split(' ');
    return campos.size() > 12 ? double(campos[11].toLongLong() + campos[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK))
                              : 0;
}

// The program as a user starts it, capturing to a file; ended by SIGTERM
// once it has read all the line sent, its file must hold every byte.
void aguante(int segundos)
{
    const QByteArray datos = flujo(qsizetype(segundos * kLineaContinua), true, 20261218);
    QTemporaryDir carpeta;
    const QString registro = carpeta.filePath(QStringLiteral("aguante.bin"));
    ParPty pty(0);
    QProcess programa;
    programa.setProcessChannelMode(QProcess::ForwardedChannels);
    programa.start(QStringLiteral(PROGRAMA), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                              QStringLiteral("--puerto"), QStringLiteral("COM1=") + pty.rutaEsclavo(),
                                              QStringLiteral("--abrir"), QStringLiteral("--registro"), registro});
    // The capture's file appears when the port opens.
    if (!programa.waitForStarted(30000) || !QTest::qWaitFor([&] { return QFile::exists(registro); }, 30000)) {
        std::printf("soak: the program did not open its port with a capture\n");
        return;
    }
    const double cpu0 = segundosCpuDe(programa.processId());
    QElapsedTimer reloj;
    reloj.start();
    esperarHijo(alimentar(pty.maestro(), datos, 16, kLineaContinua));
    const double cpu = segundosCpuDe(programa.processId()) - cpu0;
    const double transcurridos = double(reloj.elapsed()) / 1e3;
    // What the line still holds for the program: on a loaded machine it may
    // be seconds behind. What it never read was never received; once it has
    // read all, SIGTERM comes before the capture's own timer would write
    // the last of it.
    const auto porLeer = [&pty] {
        int n = 0;
        return ::ioctl(pty.esclavo(), TIOCINQ, &n) == 0 ? n : -1;
    };
    const int atrasados = porLeer();
    QElapsedTimer alDia;
    alDia.start();
    (void)QTest::qWaitFor([&] { return porLeer() == 0; }, 60000);
    const qint64 msAlDia = alDia.elapsed();
    const int sinLeer = porLeer();
    QTest::qWait(100);
    ::kill(pid_t(programa.processId()), SIGTERM);
    const bool termino = programa.waitForFinished(60000);
    QFile archivo(registro);
    const QByteArray escrito = archivo.open(QIODevice::ReadOnly) ? archivo.readAll() : QByteArray();
    qsizetype iguales = 0;
    while (iguales < std::min(escrito.size(), datos.size()) && escrito[iguales] == datos[iguales])
        ++iguales;
    std::printf("soak: the program captured %d s of 115200 baud in 16-byte bursts (%lld bytes), CPU %.1f %% of one "
                "core; %d bytes not yet read off the line when the last was sent, all read %lld ms later "
                "(%d left unread); SIGTERM 100 ms after that: %s (exit status %d); the file holds %lld bytes, "
                "%lld lost, the first %lld equal to the stream%s\n",
                segundos, static_cast<long long>(datos.size()), 100.0 * cpu / transcurridos, atrasados,
                static_cast<long long>(msAlDia), sinLeer, termino ? "ended" : "STILL RUNNING after 60 s",
                programa.exitCode(), static_cast<long long>(escrito.size()),
                static_cast<long long>(datos.size() - iguales), static_cast<long long>(iguales),
                escrito.size() > datos.size() ? " (and MORE than was sent)" : "");
    std::fflush(stdout);
    if (!termino)
        programa.kill();
}

// Sends datos to the window's port from a thread and waits until the memo
// shows all of it.
bool recibirEnVentana(ParPty &pty, TForm1 &form, const QByteArray &datos)
{
    const qint64 esperado = form.Memo1->largo() + representacion(datos).size();
    std::thread escritor([&pty, &datos] { pty.escribir(datos); });
    const bool llego = QTest::qWaitFor([&] { return form.Memo1->largo() == esperado; }, 120000);
    escritor.join();
    return llego;
}

void tuberia(int veces)
{
    const QByteArray datos = flujo(256 * 1024, true, 20261222);
    std::vector<double> cierres;
    std::vector<double> finales;
    for (int vez = 1; vez <= veces; ++vez) {
        {
            Tuberia t;
            ParPty pty(1);
            TForm1 form;
            form.show();
            form.BAbrirPuerto->click();
            CazaAvisos avisos;
            form.empezarRegistro(t.ruta(), RegistroEnArchivo::Tipo::Bytes, false);
            const bool antes = recibirEnVentana(pty, form, datos.left(1024));
            form.sesion().registro().vaciar();
            const qsizetype leidos = t.leerLoQueHay().size();
            t.cerrar();
            const bool despues = recibirEnVentana(pty, form, datos.mid(1024));
            (void)QTest::qWaitFor([&] { return !avisos.textos().isEmpty(); }, 10000);
            const qint64 faltan = representacion(datos).size() - form.Memo1->largo();
            std::printf("run %d, the pipe's reader leaves after %lld bytes: program alive, port %s, capture %s, "
                        "%lld characters missing from the memo%s; message: %s\n",
                        vez, static_cast<long long>(leidos), form.PuertoSeries1->abierto() ? "open" : "CLOSED",
                        form.sesion().registro().activo() ? "STILL RUNNING" : "stopped",
                        static_cast<long long>(faltan), antes && despues ? "" : " (the memo did not settle)",
                        avisos.textos().isEmpty() ? "NONE" : qPrintable(avisos.textos().constFirst()));
        }
        {
            Tuberia t;
            ParPty pty(1);
            TForm1 form;
            form.show();
            form.BAbrirPuerto->click();
            CazaAvisos avisos;
            form.empezarRegistro(t.ruta(), RegistroEnArchivo::Tipo::Bytes, false);
            (void)recibirEnVentana(pty, form, datos.left(32 * 1024));
            QElapsedTimer reloj;
            reloj.start();
            form.BCerrarPuerto->click();
            cierres.push_back(double(reloj.nsecsElapsed()) / 1e6);
            std::printf("run %d, closing the port with a capture to a pipe not read: the window waited %.0f ms; "
                        "port %s\n",
                        vez, cierres.back(), form.PuertoSeries1->abierto() ? "STILL OPEN" : "closed");
        }
        {
            Tuberia t;
            ParPty pty(0);
            QProcess programa;
            programa.start(QStringLiteral(PROGRAMA),
                           {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--puerto"),
                            QStringLiteral("COM1=") + pty.rutaEsclavo(), QStringLiteral("--abrir"),
                            QStringLiteral("--registro"), t.ruta()});
            (void)programa.waitForStarted(30000);
            // What comes before the port opens is not received: a little at a time until the pipe is full.
            const auto llenar = [&t, &pty, &datos] {
                if (t.llena())
                    return true;
                pty.escribir(datos.left(1024));
                return false;
            };
            if (!QTest::qWaitFor(llenar, 60000)) {
                std::printf("run %d: the program did not fill the pipe\n", vez);
                programa.kill();
                programa.waitForFinished();
                continue;
            }
            QElapsedTimer reloj;
            reloj.start();
            ::kill(pid_t(programa.processId()), SIGTERM);
            const bool termino = programa.waitForFinished(60000);
            finales.push_back(double(reloj.nsecsElapsed()) / 1e6);
            const QString errores = QString::fromLocal8Bit(programa.readAllStandardError());
            const qsizetype dice = errores.indexOf(QStringLiteral("Se ha detenido el registro"));
            std::printf("run %d, SIGTERM with a capture to a pipe not read: %s after %.0f ms (exit status %d); "
                        "standard error: %s\n",
                        vez, termino ? "ended" : "STILL RUNNING", finales.back(), programa.exitCode(),
                        dice < 0 ? "NO MESSAGE" : qPrintable(errores.mid(dice).section(QLatin1Char('\n'), 0, 0)));
            if (!termino)
                programa.kill();
        }
    }
    std::printf("median of %d: closing the port %.0f ms; ending on SIGTERM %.0f ms\n", veces,
                percentil(cierres, 0.5), percentil(finales, 0.5));
}

// lineas: "espera" or "sondeo" serves the pseudo-terminal modem lines
// (LineasModem), waited for in TIOCMIWAIT or read at intervals; empty: none.
void reposo(int segundos, const QByteArray &lineas)
{
    ParPty pty(1);
    std::unique_ptr<LineasModem> modem;
    if (!lineas.isEmpty()) {
        modem = std::make_unique<LineasModem>(pty.rutaEsclavo());
        modem->sinEsperaEnElNucleo(lineas == "sondeo");
    }
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.BAbrirPuerto->click();
    const bool vigiladas = form.sesion().lineas().estado().motivoModem.isEmpty();
    const int lecturas0 = modem ? modem->lecturas() : 0;
    const double cpu = cpuEnReposo(segundos);
    std::printf("idle, port open, %d s, modem lines %s: %.2f %% of one core", segundos,
                !vigiladas ? "not watched (none)" : lineas == "sondeo" ? "read every 25 ms" : "watched in TIOCMIWAIT", cpu);
    if (modem)
        std::printf(", %d readings of the lines", modem->lecturas() - lecturas0);
    std::printf("\n");
    form.close();
}

// From a change of CTS to the paint of its LED showing it.
void modem(int cambios, const QByteArray &como)
{
    ParPty pty(1);
    LineasModem lineas(pty.rutaEsclavo());
    lineas.sinEsperaEnElNucleo(como == "sondeo");
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.BAbrirPuerto->click();
    auto *led = form.findChild<TzLed *>(QStringLiteral("LamparaCTS"));
    if (!form.PuertoSeries1->abierto() || led == nullptr) {
        std::printf("modem: the port did not open\n");
        return;
    }
    QElapsedTimer reloj;
    reloj.start();
    qint64 cambioNs = -1; // the change not yet shown
    bool encendida = false;
    std::vector<double> ms;
    struct Filtro : QObject {
        std::function<void()> alPintar;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                alPintar();
            return false;
        }
    } filtro;
    filtro.alPintar = [&] {
        if (cambioNs >= 0 && led->isEnabled() == encendida) {
            ms.push_back(double(reloj.nsecsElapsed() - cambioNs) / 1e6);
            cambioNs = -1;
        }
    };
    led->installEventFilter(&filtro);
    // When the lamp takes the new state, before it is painted.
    qint64 cambioEstadoNs = -1;
    std::vector<double> msEstado;
    QObject::connect(&form.sesion().lineas(), &LineasDeControl::cambiado, &form, [&] {
        if (cambioEstadoNs >= 0 && led->isEnabled() == encendida) {
            msEstado.push_back(double(reloj.nsecsElapsed() - cambioEstadoNs) / 1e6);
            cambioEstadoNs = -1;
        }
    });
    std::mt19937 azar(20261222);
    std::uniform_int_distribution<int> pausa(20, 120);
    int perdidos = 0;
    int hechos = 0;
    // The event loop's own waits: QTest::qWait would sleep in 10 ms slices.
    QEventLoop bucle;
    QTimer siguiente;
    siguiente.setSingleShot(true);
    siguiente.setTimerType(Qt::PreciseTimer);
    QObject::connect(&siguiente, &QTimer::timeout, [&] {
        if (hechos == cambios) {
            bucle.quit();
            return;
        }
        if (cambioNs >= 0)
            ++perdidos; // not shown before the next
        encendida = !encendida;
        cambioNs = cambioEstadoNs = reloj.nsecsElapsed();
        lineas.ponerEntradas(encendida ? TIOCM_CTS : 0);
        ++hechos;
        siguiente.start(pausa(azar));
    });
    siguiente.start(pausa(azar));
    bucle.exec();
    std::printf("modem line change to LED paint, %s, %d changes: median %.2f ms, p99 %.2f ms, max %.2f ms; "
                "%d not shown before the next; to the lamp's state (unpainted): median %.2f ms, p99 %.2f ms\n",
                como == "sondeo" ? "lines read every 25 ms" : "waited for in TIOCMIWAIT", cambios,
                percentil(ms, 0.5), percentil(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()),
                perdidos + (cambioNs >= 0 ? 1 : 0), percentil(msEstado, 0.5), percentil(msEstado, 0.99));
    form.close();
}

} // namespace

int main(int argc, char *argv[])
{
    const char *modo = argc > 1 ? argv[1] : "linea";
    const double cantidad = argc > 2 ? std::atof(argv[2]) : 0;
    // Pinned before any thread exists, so that every thread inherits it.
    const bool fijada = std::strcmp(modo, "fijada") == 0 || std::strcmp(modo, "compartida") == 0;
    if (fijada && !fijarEnCpu(0)) {
        std::printf("could not pin to CPU 0\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("%d CPUs for this process\n", cpusPermitidas());

    if (std::strcmp(modo, "linea") == 0) {
        const int segundos = cantidad > 0 ? int(cantidad) : 15;
        const auto baudios = DWORD(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 115200);
        // At another speed, what is still behind a second after the line ends.
        linea(segundos, argc > 3 ? std::atoi(argv[3]) : 0, baudios != 115200 ? (segundos + 1) * 1000 : 0, baudios);
    } else if (std::strcmp(modo, "rapido") == 0) {
        rapido("quiet machine", cantidad > 0 ? cantidad : 4);
    } else if (std::strcmp(modo, "ocupada") == 0) {
        std::vector<int> otras;
        for (int cpu = 1; cpu < cpusPermitidas(); ++cpu)
            otras.push_back(cpu);
        std::vector<pid_t> ocupantes = ocuparCpus(otras);
        rapido("a busy loop on every CPU but the first", cantidad > 0 ? cantidad : 4);
        liberarCpus(ocupantes);
    } else if (std::strcmp(modo, "fijada") == 0) {
        rapido("pinned to one CPU", cantidad > 0 ? cantidad : 4);
    } else if (std::strcmp(modo, "compartida") == 0) {
        std::vector<pid_t> ocupante = ocuparCpus({0});
        const int segundos = cantidad > 0 ? int(cantidad) : 60;
        linea(segundos, argc > 3 ? std::atoi(argv[3]) : 0, (segundos + 1) * 1000);
        if (argc <= 3)
            rapido("one CPU shared with a busy loop", 1, 120000);
        liberarCpus(ocupante);
    } else if (std::strcmp(modo, "registro") == 0) {
        registro(cantidad > 0 ? int(cantidad) : 15, argc > 3 ? std::atoi(argv[3]) : 16);
    } else if (std::strcmp(modo, "texto") == 0) {
        texto(cantidad > 0 ? int(cantidad) : 15, argc > 3 ? std::atoi(argv[3]) : 16);
    } else if (std::strcmp(modo, "grafica") == 0) {
        grafica(cantidad > 0 ? int(cantidad) : 15, std::clamp(argc > 3 ? std::atoi(argv[3]) : 1, 1, 9),
                argc > 4 ? std::atoi(argv[4]) : 16);
    } else if (std::strcmp(modo, "aguante") == 0) {
        aguante(cantidad > 0 ? int(cantidad) : 180);
    } else if (std::strcmp(modo, "tuberia") == 0) {
        tuberia(cantidad > 0 ? int(cantidad) : 3);
    } else if (std::strcmp(modo, "reposo") == 0) {
        reposo(cantidad > 0 ? int(cantidad) : 10, argc > 3 ? QByteArray(argv[3]) : QByteArray());
    } else if (std::strcmp(modo, "modem") == 0) {
        modem(cantidad > 0 ? int(cantidad) : 200, argc > 3 ? QByteArray(argv[3]) : QByteArray("espera"));
    } else {
        std::printf("usage: bench_linea linea|rapido|ocupada|fijada|compartida|reposo|modem|registro|texto|grafica|aguante|tuberia [amount]\n");
        return 2;
    }
    return 0;
}
