// What receiving costs a user, with the main window shown (offscreen) and
// the device played by another process on a pseudo-terminal:
//
//   bench_linea linea [seconds=15] [burst]
//                                    a continuous 115200-baud line (11,520 B/s)
//                                    in bursts of 1, 16 and 256 bytes (or only
//                                    the one given): CPU share
//                                    of the whole process, and how late bytes
//                                    reach the screen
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
//   bench_linea reposo [seconds=10]  the port open, nothing arriving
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
//   bench_linea aguante [seconds=180] the program itself (terminal-serie
//                                    --registro), the line in 16-byte bursts for
//                                    that long, then SIGTERM 100 ms after it has
//                                    read the last byte: the bytes missing from
//                                    its file
//
// Every run checks the memo against the rendering at the end. Prints
// figures; asserts nothing.
#include "BarraMenus.h"
#include "Flujo.h"
#include "Form1.h"
#include "MemoTexto.h"
#include "ParPty.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QAction>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/ioctl.h>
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

// plazoMs: how long the stream may take, 0 for as long as it needs.
// registro: a file to capture the bytes to, from the port's opening on.
// preparar: done to the window before the port opens; then the memo shows
// esperado, or else the window's own rendering of datos.
Resultado recibir(const QByteArray &datos, int rafaga, double bytesPorSegundo, qint64 plazoMs = 0,
                  const QString &registro = {}, const std::function<void(TForm1 &)> &preparar = {},
                  const QString &esperadoDado = {})
{
    Resultado r;
    const QString esperado = esperadoDado.isEmpty() ? representacion(datos) : esperadoDado;
    ParPty pty(1);
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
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
    qsizetype recibidos = 0;
    form.PuertoSeries1->OnPuertoLeer = [&](QObject *Sender, BYTE X) {
        pantalla.manejado(recibidos++);
        form.PuertoSeries1PuertoLeer(Sender, X);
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
        if (recibidos == datos.size() && pantalla.latenciasMs.size() * 16 >= std::size_t(datos.size()))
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
    std::fflush(stdout);
}

// plazoMs: see recibir.
void linea(int segundos, int soloRafaga, qint64 plazoMs = 0)
{
    const QByteArray datos = flujo(qsizetype(segundos * kLineaContinua), true, 20261215);
    for (const int rafaga : {1, 16, 256}) {
        if (soloRafaga > 0 && rafaga != soloRafaga)
            continue;
        char nombre[96];
        std::snprintf(nombre, sizeof nombre, "115200 baud for %d s, %d-byte bursts", segundos, rafaga);
        informar(nombre, datos, recibir(datos, rafaga, kLineaContinua, plazoMs));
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
            informar(nombre, datos, recibir(datos, rafaga, kLineaContinua, 0, {}, leer, visible));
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

void reposo(int segundos)
{
    ParPty pty(1);
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.BAbrirPuerto->click();
    std::printf("idle, port open, %d s: %.2f %% of one core\n", segundos, cpuEnReposo(segundos));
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
        linea(cantidad > 0 ? int(cantidad) : 15, argc > 3 ? std::atoi(argv[3]) : 0);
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
    } else if (std::strcmp(modo, "aguante") == 0) {
        aguante(cantidad > 0 ? int(cantidad) : 180);
    } else if (std::strcmp(modo, "reposo") == 0) {
        reposo(cantidad > 0 ? int(cantidad) : 10);
    } else {
        std::printf("usage: bench_linea linea|rapido|ocupada|fijada|compartida|reposo|registro|aguante [amount]\n");
        return 2;
    }
    return 0;
}
