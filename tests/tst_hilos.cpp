// The thread class and the hidden windows: where steps and messages run,
// and what a main-thread wait serves.
#include "Mensajes.h"
#include "TThread.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Runs a function as its body; steps report the thread they ran on.
class HiloPrueba : public TThread {
public:
    explicit HiloPrueba(std::function<void(HiloPrueba &)> cuerpo)
        : TThread(true), m_cuerpo(std::move(cuerpo)) {}

    void paso() { hilosDePasos.push_back(std::this_thread::get_id()); }
    void pasoQueLanza() { throw std::runtime_error("step failed"); }
    void sincronizar() { Synchronize(&HiloPrueba::paso); }
    void sincronizarLanza() { Synchronize(&HiloPrueba::pasoQueLanza); }

    std::vector<std::thread::id> hilosDePasos; // only steps write it, on the main thread

protected:
    void Execute() override { m_cuerpo(*this); }

private:
    std::function<void(HiloPrueba &)> m_cuerpo;
};

} // namespace

class TstHilos : public QObject {
    Q_OBJECT

private slots:
    void pasosEnElHiloPrincipal();
    void esperaSirvePasosNoMensajes();
    void excepcionDeUnPasoVuelveAlHilo();
    void suspendidoNoCorreSinResume();
    void mensajesEnOrdenYVentanaDestruida();
    void autoBorrado();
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

QTEST_GUILESS_MAIN(TstHilos)
#include "tst_hilos.moc"
