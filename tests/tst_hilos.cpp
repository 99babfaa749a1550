// The thread class and the hidden windows: where steps and messages run,
// and what a main-thread wait serves.
#include "Mensajes.h"
#include "RepartoCpus.h"
#include "TThread.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Runs a function as its body; steps report the thread they ran on.
class HiloPrueba : public TThread {
public:
    explicit HiloPrueba(std::function<void(HiloPrueba &)> cuerpo)
        : TThread(true), m_cuerpo(std::move(cuerpo)) {}

    void paso()
    {
        hilosDePasos.push_back(std::this_thread::get_id());
        if (enElPaso)
            enElPaso();
    }
    void pasoQueLanza() { throw std::runtime_error("step failed"); }
    void sincronizar(bool otroEnSeguida = false) { Synchronize(&HiloPrueba::paso, otroEnSeguida); }
    void sincronizarLigero() { SynchronizeLigero(&HiloPrueba::paso); }
    void sincronizarLanza() { Synchronize(&HiloPrueba::pasoQueLanza); }

    std::vector<std::thread::id> hilosDePasos; // only steps write it, as the main thread would
    std::function<void()> enElPaso; // set before Resume

protected:
    void Execute() override { m_cuerpo(*this); }

private:
    std::function<void(HiloPrueba &)> m_cuerpo;
};

// Its steps post their number to a window, as the port's worker does with
// each byte; the body decides which steps announce another. Light steps
// (ligero) are what the port's worker asks for.
class HiloQuePublica : public TThread {
public:
    HiloQuePublica(HWND ventana, std::function<bool(HiloQuePublica &, long)> seguir, bool ligero = false)
        : TThread(true), m_ventana(ventana), m_seguir(std::move(seguir)), m_ligero(ligero) {}

    // Only steps write them, and the main thread, as steps do.
    long fueraDelPrincipal = 0;
    long tocados = 0;
    std::thread::id principal = std::this_thread::get_id();

protected:
    void Execute() override
    {
        for (m_n = 0; m_seguir(*this, m_n) && !Terminated(); ++m_n) {
            if (m_ligero)
                SynchronizeLigero(&HiloQuePublica::paso, m_n % 97 != 96);
            else
                Synchronize(&HiloQuePublica::paso, m_n % 97 != 96);
        }
    }

private:
    void paso()
    {
        fueraDelPrincipal += std::this_thread::get_id() != principal ? 1 : 0;
        ++tocados;
        PostMessageA(m_ventana, 1, 0, m_n);
    }

    HWND m_ventana;
    std::function<bool(HiloQuePublica &, long)> m_seguir;
    bool m_ligero;
    long m_n = 0;
};

// Keeps its CPU busy while it lives, as a program that never sleeps.
class Ocupante {
public:
    Ocupante()
        : m_hilo([this] {
              while (!m_parar.load(std::memory_order_relaxed)) {
              }
          })
    {
    }
    ~Ocupante()
    {
        m_parar = true;
        m_hilo.join();
    }

private:
    std::atomic<bool> m_parar{false};
    std::thread m_hilo;
};

// Waits as an event loop does, asleep in its wait between events: QTRY_*
// processes events without waiting and sleeps between rounds, which lets no
// light step run on its worker. By hand, not QEventLoop::exec(): under exec()
// glib's dispatcher runs a timer that has fired at idle priority, so a stream
// of events keeps any timer from ticking, steps or not.
bool esperarEnBucle(const std::function<bool()> &hecho, int ms)
{
    QTimer mirar; // wakes the wait to look again
    mirar.start(1);
    QElapsedTimer reloj;
    reloj.start();
    while (!hecho() && !reloj.hasExpired(ms))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return hecho();
}

} // namespace

class TstHilos : public QObject {
    Q_OBJECT

private slots:
    void pasosEnElHiloPrincipal();
    void esperaSirvePasosNoMensajes();
    void excepcionDeUnPasoVuelveAlHilo();
    void suspendidoNoCorreSinResume();
    void mensajesEnOrdenYVentanaDestruida();
    void bucleDeUnManejadorEntregaLosDemas();
    void autoBorrado();
    void rafagasEnOrden_data();
    void rafagasEnOrden();
    void rafagaSinFinDejaCorrerElBucle_data();
    void rafagaSinFinDejaCorrerElBucle();
    void pasosLigerosEnBucleYEspera();
    void turnoLargoDevuelveLasCpus();
    void repartoDeUnaRafaga_data();
    void repartoDeUnaRafaga();
    void pasoConBuclePropio_data();
    void pasoConBuclePropio();
};

void TstHilos::pasosEnElHiloPrincipal()
{
    std::atomic<int> vueltas{0};
    HiloPrueba hilo([&](HiloPrueba &h) {
        while (!h.Terminated()) {
            h.sincronizar();
            ++vueltas;
        }
    });
    hilo.Resume();
    QTRY_VERIFY_WITH_TIMEOUT(vueltas.load() >= 1000, 20000);
    hilo.Terminate();
    hilo.WaitFor();
    QVERIFY(hilo.Finished());
    QVERIFY(!hilo.hilosDePasos.empty());
    for (const auto id : hilo.hilosDePasos)
        QCOMPARE(id, std::this_thread::get_id());
}

void TstHilos::esperaSirvePasosNoMensajes()
{
    std::vector<WPARAM> recibidos;
    const HWND ventana = AllocateHWnd([&](TMessage &m) { recibidos.push_back(m.WParam); });
    // The body needs several steps after the stop request; the wait must
    // serve them, and must not deliver the message posted meanwhile.
    HiloPrueba hilo([&](HiloPrueba &h) {
        while (!h.Terminated())
            std::this_thread::yield();
        PostMessageA(ventana, 0x10400, 7, 0);
        for (int i = 0; i < 100; ++i)
            h.sincronizar();
    });
    hilo.Resume();
    hilo.Terminate();
    hilo.WaitFor();
    QCOMPARE(hilo.hilosDePasos.size(), size_t(100));
    QVERIFY(recibidos.empty());
    QTRY_COMPARE(recibidos.size(), size_t(1));
    DeallocateHWnd(ventana);
}

void TstHilos::excepcionDeUnPasoVuelveAlHilo()
{
    std::atomic<bool> atrapada{false};
    HiloPrueba hilo([&](HiloPrueba &h) {
        try {
            h.sincronizarLanza();
        } catch (const std::runtime_error &) {
            atrapada = true;
        }
    });
    hilo.Resume();
    hilo.WaitFor();
    QVERIFY(atrapada.load());
}

void TstHilos::suspendidoNoCorreSinResume()
{
    std::atomic<bool> corrio{false};
    {
        HiloPrueba hilo([&](HiloPrueba &) { corrio = true; });
    }
    QVERIFY(!corrio.load());
}

void TstHilos::mensajesEnOrdenYVentanaDestruida()
{
    std::vector<LPARAM> recibidos;
    const HWND ventana = AllocateHWnd([&](TMessage &m) { recibidos.push_back(m.LParam); });
    // From another thread, then from this one after it: order kept.
    std::thread otro([&] {
        for (int i = 0; i < 1000; ++i)
            QVERIFY(PostMessageA(ventana, 1, 0, i));
    });
    otro.join();
    for (int i = 1000; i < 2000; ++i)
        QVERIFY(PostMessageA(ventana, 1, 0, i));
    QTRY_COMPARE(recibidos.size(), size_t(2000));
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(recibidos[size_t(i)], LPARAM(i));

    // Queued for a window that goes away: dropped, never delivered elsewhere.
    QVERIFY(PostMessageA(ventana, 1, 0, 5));
    DeallocateHWnd(ventana);
    QCOMPARE(PostMessageA(ventana, 1, 0, 6), FALSE);
    bool fallaDesdeOtroHilo = false;
    std::thread([&] { fallaDesdeOtroHilo = !PostMessageA(ventana, 1, 0, 7); }).join();
    QVERIFY(fallaDesdeOtroHilo);
    QCoreApplication::processEvents();
    QCOMPARE(recibidos.size(), size_t(2000));
}

// A handler that runs an event loop of its own (as a message box does): the
// messages queued behind its own are delivered by that loop.
void TstHilos::bucleDeUnManejadorEntregaLosDemas()
{
    std::vector<LPARAM> recibidos;
    std::size_t vistosEnElBucle = 0;
    const HWND ventana = AllocateHWnd([&](TMessage &m) {
        recibidos.push_back(m.LParam);
        if (m.LParam != 1)
            return;
        QEventLoop bucle;
        QTimer mirar;
        QObject::connect(&mirar, &QTimer::timeout, &bucle, [&] {
            if (recibidos.size() == 3)
                bucle.quit();
        });
        mirar.start(1);
        QTimer::singleShot(5000, &bucle, &QEventLoop::quit);
        bucle.exec();
        vistosEnElBucle = recibidos.size();
    });
    for (LPARAM x : {1, 2, 3})
        QVERIFY(PostMessageA(ventana, 0x10400, 0, x));
    QTRY_COMPARE(recibidos.size(), size_t(3));
    QCOMPARE(vistosEnElBucle, size_t(3));
    QCOMPARE(recibidos, (std::vector<LPARAM>{1, 2, 3}));
    DeallocateHWnd(ventana);
}

void TstHilos::autoBorrado()
{
    // Nothing to look at afterwards but the sanitizers: the object must free
    // itself exactly once and not be touched after.
    std::atomic<bool> fin{false};
    auto *hilo = new HiloPrueba([&](HiloPrueba &h) {
        h.FreeOnTerminate = true;
        h.sincronizar();
        fin = true;
    });
    hilo->Resume();
    QTRY_VERIFY(fin.load());
}

void TstHilos::rafagasEnOrden_data()
{
    QTest::addColumn<bool>("unaCpu");
    QTest::addColumn<bool>("ocupada");
    QTest::addColumn<bool>("ligero");
    for (const bool ligero : {false, true}) {
        const char *pasos = ligero ? ", light steps" : "";
        QTest::addRow("as the system places the threads%s", pasos) << false << false << ligero;
        // Both threads then share one CPU: whoever waits must hand it over.
        QTest::addRow("one CPU%s", pasos) << true << false << ligero;
        // And a busy loop takes that CPU whenever they let it go.
        QTest::addRow("one CPU shared with a busy loop%s", pasos) << true << true << ligero;
    }
}

void TstHilos::rafagasEnOrden()
{
    QFETCH(bool, unaCpu);
    QFETCH(bool, ocupada);
    QFETCH(bool, ligero);
    cpu_set_t antes;
    CPU_ZERO(&antes);
    QCOMPARE(sched_getaffinity(0, sizeof antes, &antes), 0);
    if (unaCpu) {
        cpu_set_t una;
        CPU_ZERO(&una);
        CPU_SET(sched_getcpu(), &una);
        QCOMPARE(sched_setaffinity(0, sizeof una, &una), 0); // the threads started from here inherit it
    }
    std::optional<Ocupante> ocupante;
    if (ocupada)
        ocupante.emplace();

    // Bursts of announced steps with pauses of all lengths between them:
    // every step runs once, serialized with what this thread does (a timer
    // touches what the steps touch), and the messages the steps post arrive
    // in the order the steps ran. Steps run on this thread, but for light
    // ones, which its event loop lets run on the worker while it waits.
    constexpr long kPasos = 20000;
    std::vector<LPARAM> recibidos;
    const HWND ventana = AllocateHWnd([&](TMessage &m) { recibidos.push_back(m.LParam); });
    HiloQuePublica hilo(
        ventana,
        [](HiloQuePublica &, long n) {
            if (n % 97 == 0 && n % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50 * (n % 7)));
            return n < kPasos;
        },
        ligero);
    long tics = 0;
    QTimer reloj;
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        ++tics;
        ++hilo.tocados;
    });
    reloj.start(1);
    hilo.Resume();
    QVERIFY(esperarEnBucle([&] { return recibidos.size() >= size_t(kPasos); }, 120000));
    QCOMPARE(recibidos.size(), size_t(kPasos));
    hilo.WaitFor();
    reloj.stop();
    ocupante.reset();
    sched_setaffinity(0, sizeof antes, &antes);
    DeallocateHWnd(ventana);
    QCOMPARE(hilo.tocados, kPasos + tics);
    QCOMPARE(hilo.fueraDelPrincipal > 0, ligero);
    for (long i = 0; i < kPasos; ++i)
        QCOMPARE(recibidos[size_t(i)], LPARAM(i));
}

void TstHilos::rafagaSinFinDejaCorrerElBucle_data()
{
    QTest::addColumn<bool>("ligero");
    QTest::newRow("steps") << false;
    // The main thread, woken, waits for one step at most before it runs its
    // loop again, and takes what ran meanwhile in one batch.
    QTest::newRow("light steps") << true;
}

void TstHilos::rafagaSinFinDejaCorrerElBucle()
{
    // A stream of announced steps, with handlers slow enough that the next
    // step is always waiting when they are done, must still give the event
    // loop its turn: between two ticks of a timer only a bounded number of
    // messages is handled (a burst of 97, and what fits in one turn).
    QFETCH(bool, ligero);
    long entregados = 0;
    const HWND ventana = AllocateHWnd([&](TMessage &) {
        ++entregados;
        const auto hasta = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < hasta) {
        }
    });
    HiloQuePublica hilo(ventana, [](HiloQuePublica &, long) { return true; }, ligero);
    hilo.Resume();
    QVERIFY(esperarEnBucle([&] { return entregados > 100; }, 20000));
    int tics = 0;
    long anterior = entregados;
    long masEntreTics = 0;
    QTimer reloj;
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        ++tics;
        masEntreTics = std::max(masEntreTics, entregados - anterior);
        anterior = entregados;
    });
    reloj.start(1);
    QVERIFY(esperarEnBucle([&] { return tics >= 50; }, 60000));
    hilo.Terminate();
    hilo.WaitFor();
    DeallocateHWnd(ventana);
    // With handlers this slow the main thread is seldom idle, so a light step
    // may never find the baton free (none did once under ThreadSanitizer):
    // what this row holds is the loop's turns, not where the steps ran.
    if (!ligero)
        QCOMPARE(hilo.fueraDelPrincipal, 0L);
    QVERIFY2(masEntreTics < 500, qPrintable(QString::number(masEntreTics)));
}

void TstHilos::pasosLigerosEnBucleYEspera()
{
    // Light steps while this thread processes events, as a loop of its own
    // does (a modal dialog's), run on the worker while it waits for events;
    // those asked for after the stop request are served by the wait, here,
    // as any step.
    HiloPrueba hilo([](HiloPrueba &h) {
        while (!h.Terminated()) {
            h.sincronizarLigero();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int i = 0; i < 100; ++i)
            h.sincronizarLigero();
    });
    hilo.Resume();
    QVERIFY(esperarEnBucle([&] { return hilo.hilosDePasos.size() >= 200; }, 20000));
    const auto principal = std::this_thread::get_id();
    const std::size_t enElBucle = hilo.hilosDePasos.size();
    QVERIFY(std::count(hilo.hilosDePasos.begin(), hilo.hilosDePasos.end(), principal) < long(enElBucle));
    hilo.Terminate();
    hilo.WaitFor();
    QVERIFY(hilo.hilosDePasos.size() >= enElBucle + 100);
    QVERIFY(std::all_of(hilo.hilosDePasos.end() - 100, hilo.hilosDePasos.end(),
                        [&](std::thread::id id) { return id == principal; }));
}

namespace {

cpu_set_t cpusDelHilo()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    (void)sched_getaffinity(0, sizeof cpus, &cpus);
    return cpus;
}

} // namespace

void TstHilos::turnoLargoDevuelveLasCpus()
{
    // The main thread stays on its CPU through a long burst; when the burst
    // ends it must have every CPU it had, or the window would be left
    // confined to a CPU a busy program may take.
    const cpu_set_t antes = cpusDelHilo();
    HiloPrueba hilo([](HiloPrueba &h) {
        for (int rafaga = 0; rafaga < 40; ++rafaga) {
            for (int paso = 0; paso < 400; ++paso)
                h.sincronizar(paso != 399);
        }
    });
    hilo.Resume();
    // Served by the event loop's turns, as a port's worker is; WaitFor serves steps its own way.
    QTRY_VERIFY_WITH_TIMEOUT(hilo.Finished(), 60000);
    hilo.WaitFor();
    QCOMPARE(hilo.hilosDePasos.size(), size_t(40 * 400));
    const cpu_set_t despues = cpusDelHilo();
    QVERIFY(CPU_EQUAL(&despues, &antes));
}

void TstHilos::repartoDeUnaRafaga_data()
{
    QTest::addColumn<bool>("aparteGana");
    QTest::newRow("apart twice as fast: apart until the burst ends") << true;
    QTest::newRow("apart slower: back at once, and left alone next time") << false;
}

void TstHilos::repartoDeUnaRafaga()
{
    // A burst's steps as the worker's slot sees them, on this thread: the
    // pauses only make one way of serving slower than the other.
    QFETCH(bool, aparteGana);
    const int cpu = sched_getcpu();
    const cpu_set_t antes = cpusDelHilo();
    if (CPU_COUNT(&antes) < 2)
        QSKIP("a thread with one CPU is never moved");
    // Long beside any stall of the fast steps a loaded machine may add.
    const auto pausa = [] { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
    const auto movido = [&antes] {
        const cpu_set_t ahora = cpusDelHilo();
        return !CPU_EQUAL(&ahora, &antes);
    };
    RepartoCpus reparto;
    for (int paso = 1; paso < 4 * 32; ++paso) {
        if (paso > 32 && paso <= 64 && aparteGana)
            pausa(); // together slow
        if (paso > 96 && !aparteGana)
            pausa(); // apart slow
        reparto.antesDePaso(true, cpu, cpu);
        if (paso == 64)
            QVERIFY2(movido(), "off the main thread's CPU for the trial");
    }
    reparto.antesDePaso(true, cpu, cpu);
    QCOMPARE(movido(), aparteGana);
    reparto.antesDePaso(false, cpu, cpu);
    QVERIFY(!movido());

    // The next long burst: tried again if the last trial was won, not if lost.
    for (int paso = 1; paso <= 2 * 32; ++paso) {
        if (paso > 32)
            pausa();
        reparto.antesDePaso(true, cpu, cpu);
    }
    QCOMPARE(movido(), aparteGana);
    reparto.antesDePaso(false, cpu, cpu);
    QVERIFY(!movido());
}

enum class Bucle { QEventLoop, EventosAMano, WaitFor };
Q_DECLARE_METATYPE(Bucle)

void TstHilos::pasoConBuclePropio_data()
{
    QTest::addColumn<Bucle>("bucle");
    QTest::newRow("QEventLoop") << Bucle::QEventLoop;
    QTest::newRow("events processed by hand") << Bucle::EventosAMano;
    QTest::newRow("waiting for the other thread") << Bucle::WaitFor;
}

// One thread's step posts a message and runs a loop of its own until the
// message has arrived and another thread's steps have run: both come from
// inside the loop, while the first thread still waits for its step, which
// runs once. What the steps post arrives in order.
void TstHilos::pasoConBuclePropio()
{
    QFETCH(Bucle, bucle);
    constexpr int kPasosDelOtro = 50;
    std::atomic<bool> empezado{false}; // the other thread's steps may come
    std::vector<LPARAM> recibidos;
    const HWND ventana = AllocateHWnd([&](TMessage &m) {
        recibidos.push_back(m.LParam);
        empezado = true;
    });
    std::vector<LPARAM> esperados(1 + kPasosDelOtro, 2);
    esperados[0] = 1;

    HiloPrueba otro([&](HiloPrueba &h) {
        while (!empezado.load())
            std::this_thread::yield();
        for (int i = 0; i < kPasosDelOtro; ++i)
            h.sincronizar(i + 1 < kPasosDelOtro);
    });
    otro.enElPaso = [&] { PostMessageA(ventana, 1, 0, 2); };

    int vecesDelPaso = 0;
    std::size_t pasosDelOtroDentro = 0;
    std::vector<LPARAM> recibidosDentro;
    HiloPrueba uno([&](HiloPrueba &h) { h.sincronizar(true); });
    uno.enElPaso = [&] {
        ++vecesDelPaso;
        PostMessageA(ventana, 1, 0, 1);
        const auto listo = [&] { return otro.hilosDePasos.size() == kPasosDelOtro && recibidos == esperados; };
        const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        switch (bucle) {
        case Bucle::QEventLoop: {
            QEventLoop bucleDelPaso;
            QTimer mirar;
            QObject::connect(&mirar, &QTimer::timeout, &bucleDelPaso, [&] {
                if (listo() || std::chrono::steady_clock::now() > hasta)
                    bucleDelPaso.quit();
            });
            mirar.start(1);
            bucleDelPaso.exec();
            break;
        }
        case Bucle::EventosAMano:
            while (!listo() && std::chrono::steady_clock::now() < hasta)
                QCoreApplication::processEvents();
            break;
        case Bucle::WaitFor:
            empezado = true;
            otro.WaitFor(); // serves its steps; what they post stays queued
            break;
        }
        pasosDelOtroDentro = otro.hilosDePasos.size();
        recibidosDentro = recibidos;
    };

    uno.Resume();
    otro.Resume();
    QTRY_VERIFY_WITH_TIMEOUT(uno.Finished() && otro.Finished(), 30000);
    uno.WaitFor();
    otro.WaitFor();
    QCOMPARE(vecesDelPaso, 1);
    QCOMPARE(pasosDelOtroDentro, std::size_t(kPasosDelOtro));
    QCOMPARE(otro.hilosDePasos.size(), std::size_t(kPasosDelOtro));
    if (bucle != Bucle::WaitFor)
        QCOMPARE(recibidosDentro, esperados);
    QTRY_COMPARE(recibidos, esperados);
    DeallocateHWnd(ventana);
}

QTEST_GUILESS_MAIN(TstHilos)
#include "tst_hilos.moc"
