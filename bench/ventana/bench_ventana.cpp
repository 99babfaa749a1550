// The receive path end to end, with the main window shown (offscreen): a
// seeded stream is written to the pseudo-terminal's master as fast as it is
// taken, and the clock stops with the first paint of the memo after the last
// byte was handled. Then the memo is scrolled to the top and back, and all
// of it is selected and copied, each timed. The memo's text is checked
// against the rendering at the end. Then a 1 MiB flood is received with
// accessibility active, as when a screen reader listens, and the events the
// memo sends are counted against the frames painted. Prints figures;
// asserts nothing.
//
//   bench_ventana [MiB of the mixed stream, default 64] [MiB without LF, default 64] [--directa]
//   bench_ventana --registro [MiB, default 64] [--directa]
//
// --registro: the mixed stream flooded with no capture and time stamps off,
// then with a capture of the text and time stamps on, each in a window of
// its own; then the memo the second one left is saved to a file with a 50 ms
// timer running, and the file is checked against the memo.
//
// --directa hands the bytes to the window's handler on the main thread
// instead of through the port (see Via).
#include "Flujo.h"
#include "Form1.h"
#include "MemoTexto.h"
#include "OyenteAccesible.h"
#include "ParPty.h"

#include "BarraMenus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <time.h>
#include <thread>
#include <vector>

namespace {

// Counts the memo's paints and tells of each one as it starts.
class ContadorPinturas : public QObject {
public:
    int pinturas = 0;
    std::function<void()> alPintar;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++pinturas;
            if (alPintar)
                alPintar();
        }
        return false;
    }
};

// The worst gap between ticks of a timer.
struct Hueco {
    qint64 ultimoMs = -1;
    qint64 ultimoCpuNs = 0;
    qint64 peorMs = 0;
    qint64 peorCpuMs = 0;
    QElapsedTimer reloj;

    static qint64 cpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void tic()
    {
        if (!reloj.isValid())
            reloj.start();
        const qint64 ahora = reloj.elapsed();
        const qint64 cpu = cpuNs();
        if (ultimoMs >= 0) {
            peorMs = std::max(peorMs, ahora - ultimoMs);
            peorCpuMs = std::max(peorCpuMs, (cpu - ultimoCpuNs) / 1000000);
        }
        ultimoMs = ahora;
        ultimoCpuNs = cpu;
    }
    std::string texto() const
    {
        return std::to_string(peorMs) + " ms (at most "
            + std::to_string(peorCpuMs) + " ms of main-thread CPU time between two ticks)";
    }
};

// How long f takes, in milliseconds.
qint64 cronometrar(const std::function<void()> &f)
{
    QElapsedTimer reloj;
    reloj.start();
    f();
    return reloj.elapsed();
}

// How the bytes reach the window's handler.
enum class Via {
    // Written to the pseudo-terminal's master, read by the component: the
    // whole receive path, bounded by the hand-over and by the machine's load.
    Puerto,
    // Handed to the handler on the main thread in batches of at most 64 KiB
    // per turn of the event loop, as the component's message queue does: the
    // window and the memo alone.
    Directa,
};

// Shows the window and, by the port's road, opens COM1; false when it did not open.
bool abrir(TForm1 &form, Via via, const char *nombre)
{
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    if (via == Via::Directa)
        return true;
    form.BAbrirPuerto->click();
    if (!form.PuertoSeries1->abierto())
        std::printf("%s: the port did not open\n", nombre);
    return form.PuertoSeries1->abierto();
}

// The stream on its way to the window's handler by either road; the
// handler counts in recibidos what it got.
class Envio {
public:
    Envio(Via via, ParPty &pty, const QByteArray &datos, TForm1 &form, const qsizetype &recibidos)
    {
        if (via == Via::Puerto) {
            m_escritor = std::thread([&pty, &datos] { pty.escribir(datos); });
            return;
        }
        QObject::connect(&m_alimentador, &QTimer::timeout, [this, &datos, &form, &recibidos] {
            const qsizetype hasta = std::min(datos.size(), recibidos + 65536);
            while (recibidos < hasta)
                form.PuertoSeries1->OnPuertoLeer(form.PuertoSeries1, BYTE(datos[recibidos]));
            if (recibidos == datos.size())
                m_alimentador.stop();
        });
        m_alimentador.start(0);
    }
    // Once the handler had it all: the writer waits for a reader that only
    // runs with the loop, so a stream not taken whole is left with _Exit.
    ~Envio()
    {
        if (m_escritor.joinable())
            m_escritor.join();
    }

private:
    std::thread m_escritor;
    QTimer m_alimentador;
};

void medir(const char *nombre, const QByteArray &datos, Via via)
{
    const QString esperado = representacion(datos);
    ParPty pty(1);
    TForm1 form;
    if (!abrir(form, via, nombre))
        return;

    // Every 64th byte is timed from the handler until the memo is painted with it.
    constexpr qsizetype kCada = 64;
    std::vector<qint64> llegada(std::size_t(datos.size() / kCada + 1));
    std::vector<double> latencias(llegada.size()); // ms; touched now, so it is not counted as the memo's
    latencias.clear();
    qsizetype recibidos = 0;
    qsizetype resueltos = 0;
    QElapsedTimer reloj;
    reloj.start();
    qint64 pintadoTodo = 0;

    form.PuertoSeries1->OnPuertoLeer = [&](QObject *Sender, BYTE X) {
        if (recibidos % kCada == 0)
            llegada[std::size_t(recibidos / kCada)] = reloj.nsecsElapsed();
        ++recibidos;
        form.PuertoSeries1PuertoLeer(Sender, X);
    };

    ContadorPinturas pinturas;
    pinturas.alPintar = [&] {
        const qint64 ahora = reloj.nsecsElapsed();
        // Whatever the handler has had is painted now.
        for (; resueltos * kCada < recibidos; ++resueltos)
            latencias.push_back(double(ahora - llegada[std::size_t(resueltos)]) / 1e6);
        if (recibidos == datos.size() && pintadoTodo == 0)
            pintadoTodo = ahora;
    };
    form.Memo1->viewport()->installEventFilter(&pinturas);
    // The timer's worst gap, on the wall clock and in the main thread's own
    // CPU time: on a loaded machine the first also holds the time the thread
    // waited for a core, the second only what the program did meanwhile.
    Hueco hueco;
    QTimer tic;
    tic.setTimerType(Qt::PreciseTimer);
    tic.setInterval(50);
    QObject::connect(&tic, &QTimer::timeout, [&] { hueco.tic(); });

    // What an earlier run freed goes back to the system, or this run would reuse it unseen.
    malloc_trim(0);
    const long memoriaAntes = residenteBytes();
    reloj.restart();
    tic.start();
    const Envio envio(via, pty, datos, form, recibidos);

    QEventLoop bucle;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (pintadoTodo != 0)
            bucle.quit();
    });
    vigia.start(5);
    bool aTiempo = true;
    QTimer::singleShot(1800000, &bucle, [&] {
        aTiempo = false;
        bucle.quit();
    });
    bucle.exec();
    tic.stop();
    if (!aTiempo) {
        std::printf("%s: not on screen after 30 minutes (%lld of %lld bytes handled)\n", nombre,
                    static_cast<long long>(recibidos), static_cast<long long>(datos.size()));
        std::fflush(stdout);
        std::_Exit(1);
    }
    const qint64 ns = pintadoTodo;
    const long memoriaDespues = residenteBytes();
    const int pintadas = pinturas.pinturas;
    pinturas.alPintar = nullptr;

    // Moving through all of it, and taking all of it, with the timer running.
    QScrollBar *barra = form.Memo1->verticalScrollBar();
    const int filas = barra->maximum();
    const Hueco huecoCorriente = hueco;
    hueco = Hueco();
    tic.start();
    const auto turno = [] { QTest::qWait(120); };
    turno();
    const qint64 msArriba = cronometrar([&] {
        barra->setValue(0);
        form.Memo1->viewport()->repaint();
    });
    turno();
    const qint64 msMitad = cronometrar([&] {
        barra->setValue(filas / 2);
        form.Memo1->viewport()->repaint();
    });
    turno();
    const qint64 msAbajo = cronometrar([&] {
        barra->setValue(filas);
        form.Memo1->viewport()->repaint();
    });
    turno();
    // Heap taken, not memory touched: a string allocated whole and written
    // in part grows the one, hardly the other.
    const auto montonBytes = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    const double antesDeCopiar = montonBytes();
    const qint64 msCopia = cronometrar([&] {
        form.Memo1->seleccionarTodo();
        form.Memo1->viewport()->repaint();
        form.Memo1->copiar();
    });
    turno();
    const double copiadoSinPegar = montonBytes();
    const qsizetype copiados = QGuiApplication::clipboard()->text().size();
    tic.stop();

    const QString visto = form.Memo1->texto();
    qsizetype iguales = 0;
    while (iguales < std::min(visto.size(), esperado.size()) && visto[iguales] == esperado[iguales])
        ++iguales;

    const double segundos = double(ns) / 1e9;
    std::printf("%s: %lld bytes in %.3f s = %.0f B/s; handled %lld; memo %s the rendering "
                "(%lld of %lld characters agree)\n",
                nombre, static_cast<long long>(datos.size()), segundos, double(datos.size()) / segundos,
                static_cast<long long>(recibidos), visto == esperado ? "equals" : "DIFFERS FROM",
                static_cast<long long>(iguales), static_cast<long long>(esperado.size()));
    std::printf("  memory: %.2f bytes resident per received byte (%.1f MB growth); the memo's text "
                "takes %.2f bytes per received byte\n",
                double(memoriaDespues - memoriaAntes) / double(datos.size()),
                double(memoriaDespues - memoriaAntes) / 1e6,
                double(form.Memo1->bytesDelTexto()) / double(datos.size()));
    std::printf("  paints: %d, %.0f per second; 50 ms timer worst gap: %s\n", pintadas, pintadas / segundos,
                huecoCorriente.texto().c_str());
    std::printf("  handler to screen: median %.2f ms, p99 %.2f ms, worst %.2f ms (%zu samples)\n",
                percentil(latencias, 0.5), percentil(latencias, 0.99), percentil(latencias, 1.0), latencias.size());
    std::printf("  %d rows; to the top %lld ms, to the middle %lld ms, back to the end %lld ms; "
                "select all + copy %lld ms (%lld characters); 50 ms timer worst gap meanwhile: %s\n",
                filas, static_cast<long long>(msArriba), static_cast<long long>(msMitad),
                static_cast<long long>(msAbajo), static_cast<long long>(msCopia),
                static_cast<long long>(copiados), hueco.texto().c_str());
    std::printf("  the copy, until it is pasted: %.1f MB of heap\n", (copiadoSinPegar - antesDeCopiar) / 1e6);
    std::fflush(stdout);
    QGuiApplication::clipboard()->clear();
    form.close();
}

// A flood received while a screen reader listens: the events the memo sends
// it, against the frames painted meanwhile.
void medirAvisos(const QByteArray &datos, Via via)
{
    ParPty pty(1);
    TForm1 form;
    if (!abrir(form, via, "accessibility events"))
        return;
    QTest::qWait(120);

    OyenteAccesible oyente;
    qsizetype recibidos = 0;
    int textoEnCuadro = 0; // text events since the last paint
    int peorCuadro = 0;
    int texto = 0;
    int cursor = 0;
    int otros = 0;
    oyente.alAvisar = [&](const OyenteAccesible::Aviso &a) {
        if (a.objeto != form.Memo1)
            return;
        switch (a.tipo) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
            ++texto;
            peorCuadro = std::max(peorCuadro, ++textoEnCuadro);
            break;
        case QAccessible::TextCaretMoved: ++cursor; break;
        default: ++otros; break;
        }
    };
    bool todoPintado = false;
    ContadorPinturas contador;
    contador.alPintar = [&] {
        textoEnCuadro = 0;
        todoPintado = recibidos == datos.size();
    };
    form.Memo1->viewport()->installEventFilter(&contador);
    form.PuertoSeries1->OnPuertoLeer = [&](QObject *Sender, BYTE X) {
        ++recibidos;
        form.PuertoSeries1PuertoLeer(Sender, X);
    };

    QElapsedTimer reloj;
    reloj.start();
    const Envio envio(via, pty, datos, form, recibidos);
    // The last frame's events come before its paint.
    if (!QTest::qWaitFor([&] { return todoPintado; }, 600000)) {
        std::printf("accessibility events: not on screen after 10 minutes (%lld of %lld bytes handled)\n",
                    static_cast<long long>(recibidos), static_cast<long long>(datos.size()));
        std::fflush(stdout);
        std::_Exit(1);
    }
    const double segundos = double(reloj.elapsed()) / 1e3;
    const int pinturas = contador.pinturas;
    std::printf("accessibility events for a %.0f KiB flood, a screen reader listening: %d text-changed "
                "(%.2f a frame, at most %d in one), %d caret moved, %d other, over %d frames painted "
                "in %.2f s (%.0f B/s)\n",
                double(datos.size()) / 1024, texto, pinturas > 0 ? double(texto) / pinturas : 0.0, peorCuadro,
                cursor, otros, pinturas, segundos, double(datos.size()) / segundos);
    std::fflush(stdout);
    form.close();
}

// Floods form with datos and runs the event loop until the memo has painted
// all of it; the seconds that took. Leaves with _Exit after 30 minutes.
double inundar(TForm1 &form, ParPty &pty, const QByteArray &datos, Via via, const char *nombre)
{
    qsizetype recibidos = 0;
    bool pintadoTodo = false;
    form.PuertoSeries1->OnPuertoLeer = [&](QObject *Sender, BYTE X) {
        ++recibidos;
        form.PuertoSeries1PuertoLeer(Sender, X);
    };
    ContadorPinturas pinturas;
    pinturas.alPintar = [&] { pintadoTodo = pintadoTodo || recibidos == datos.size(); };
    form.Memo1->viewport()->installEventFilter(&pinturas);

    QElapsedTimer reloj;
    reloj.start();
    const Envio envio(via, pty, datos, form, recibidos);
    QEventLoop bucle;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (pintadoTodo || reloj.elapsed() > 1800000)
            bucle.quit();
    });
    vigia.start(5);
    bucle.exec();
    if (!pintadoTodo) {
        std::printf("%s: not on screen after 30 minutes (%lld of %lld bytes handled)\n", nombre,
                    static_cast<long long>(recibidos), static_cast<long long>(datos.size()));
        std::fflush(stdout);
        std::_Exit(1);
    }
    const double segundos = double(reloj.nsecsElapsed()) / 1e9;
    form.Memo1->viewport()->removeEventFilter(&pinturas);
    return segundos;
}

QByteArray contenido(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The flood without and with a capture of the text and time stamps; then
// the memo saved.
void medirRegistro(const QByteArray &datos, Via via)
{
    QTemporaryDir carpeta;
    double segundos[2] = {};
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        const bool conRegistro = vuelta == 1;
        const char *nombre = conRegistro ? "capture of the text and time stamps ON" : "capture and time stamps off";
        ParPty pty(1);
        TForm1 form;
        if (!abrir(form, via, nombre))
            return;
        const QString registro = carpeta.filePath(QStringLiteral("registro.txt"));
        if (conRegistro) {
            form.menus()->acciones().marcas->trigger();
            form.empezarRegistro(registro, RegistroEnArchivo::Tipo::Texto, false);
        }
        malloc_trim(0);
        segundos[vuelta] = inundar(form, pty, datos, via, nombre);
        const QString visto = form.Memo1->texto();
        bool correcto = false;
        if (conRegistro) {
            form.menus()->acciones().registrar->trigger(); // stops it: all of it is in the file
            correcto = contenido(registro) == visto.toUtf8();
        } else {
            correcto = visto == representacion(datos);
        }
        std::printf("%s: %lld bytes in %.3f s = %.0f B/s; %s\n", nombre, static_cast<long long>(datos.size()),
                    segundos[vuelta], double(datos.size()) / segundos[vuelta],
                    conRegistro ? (correcto ? "the capture's file equals the memo" : "the capture's file DIFFERS FROM the memo")
                                : (correcto ? "memo equals the rendering" : "memo DIFFERS FROM the rendering"));
        if (conRegistro) {
            std::printf("  with them on: %.1f %% of the rate with them off\n", 100.0 * segundos[0] / segundos[1]);
            std::fflush(stdout);

            // The memo saved, the window's timer ticking meanwhile.
            const QString guardado = carpeta.filePath(QStringLiteral("memo.txt"));
            Hueco hueco;
            QTimer tic;
            tic.setTimerType(Qt::PreciseTimer);
            tic.setInterval(50);
            QObject::connect(&tic, &QTimer::timeout, [&] { hueco.tic(); });
            tic.start();
            QTest::qWait(120);
            QElapsedTimer reloj;
            reloj.start();
            form.guardarTextoEn(guardado);
            QEventLoop bucle;
            QTimer vigia;
            QObject::connect(&vigia, &QTimer::timeout, [&] {
                if (!form.guardando())
                    bucle.quit();
            });
            vigia.start(5);
            bucle.exec();
            const qint64 ms = reloj.elapsed();
            QTest::qWait(120);
            tic.stop();
            const QByteArray escrito = contenido(guardado);
            std::printf("saving the memo (%lld characters, %.1f MB of UTF-8): %lld ms; %s; 50 ms timer worst gap: %s\n",
                        static_cast<long long>(visto.size()), double(escrito.size()) / 1e6,
                        static_cast<long long>(ms), escrito == visto.toUtf8() ? "the file equals the memo" : "the file DIFFERS FROM the memo",
                        hueco.texto().c_str());
        }
        std::fflush(stdout);
        form.close();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const Via via = args.contains(QStringLiteral("--directa")) ? Via::Directa : Via::Puerto;
    QStringList cifras = args.mid(1);
    cifras.removeAll(QStringLiteral("--directa"));
    const bool registro = cifras.removeAll(QStringLiteral("--registro")) > 0;
    const double mibMixto = cifras.size() > 0 ? cifras[0].toDouble() : 64.0;
    const double mibSinLf = cifras.size() > 1 ? cifras[1].toDouble() : 64.0;

    std::printf("window end to end (%u cores), bytes %s\n", std::thread::hardware_concurrency(),
                via == Via::Puerto ? "through a pseudo-terminal and the component"
                                   : "handed to the window's handler in 64 KiB batches");
    if (registro) {
        medirRegistro(flujo(qsizetype(mibMixto * 1048576), true, 20261215), via);
        return 0;
    }
    if (mibMixto > 0)
        medir("mixed stream, 60 characters then CR LF",
              flujo(qsizetype(mibMixto * 1048576), true, 20261215), via);
    if (mibSinLf > 0)
        medir("stream without LF", flujo(qsizetype(mibSinLf * 1048576), false, 20261216), via);
    medirAvisos(flujo(1048576, true, 20261217), via);
    return 0;
}
