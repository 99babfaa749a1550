#include "Mensajes.h"

#include "Despertador.h"
#include "ServidorPasos.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <chrono>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Mensaje {
    HWND ventana;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

std::uintptr_t idDe(HWND h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}

// One drain event delivers at most this many messages, and for at most so
// long, then yields to the rest of the event loop: a byte stream must not
// starve paints and timers. A worker that runs its steps itself while the
// main thread waits (light steps) may have posted a whole batch by the time
// the main thread wakes, however long each message takes to handle.
constexpr std::size_t kLote = 65536;
constexpr auto kPlazoLote = std::chrono::milliseconds(4);
// The clock is read only every so many messages.
constexpr std::size_t kMensajesPorLectura = 16;

const QEvent::Type kVaciar = static_cast<QEvent::Type>(QEvent::registerEventType());

class Buzon : public QObject {
public:
    Buzon() : m_hiloPrincipal(std::this_thread::get_id()), m_despertador([this] { traerAjenos(); })
    {
        ServidorPasos::instancia().alAcabarRafaga([this] {
            if (m_vaciarAlAcabarRafaga) {
                m_vaciarAlAcabarRafaga = false;
                vaciar();
            }
        });
        // A handler may run an event loop of its own (a message box): that
        // loop delivers the messages behind it. Only such a loop waits for
        // events while a handler runs, so asking then costs nothing otherwise.
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_manejadores > 0 && m_cabeza < m_cola.size())
                pedirVaciado();
        });
    }

    bool enHiloPrincipal() const { return std::this_thread::get_id() == m_hiloPrincipal; }

    HWND crear(TWndMethod metodo)
    {
        const std::uintptr_t id = m_siguienteId++;
        m_ventanas.emplace(id, std::move(metodo));
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        m_vivas.insert(id);
        return reinterpret_cast<HWND>(id);
    }

    void destruir(HWND h)
    {
        m_ventanas.erase(idDe(h));
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        m_vivas.erase(idDe(h));
    }

    BOOL publicar(const Mensaje &m)
    {
        if (enHiloPrincipal()) {
            // Handles are never reused, so a known one is a live one.
            if (m_ventanas.find(idDe(m.ventana)) == m_ventanas.end())
                return noExiste();
            // What other threads posted before this came first.
            if (m_hayAjenos.load(std::memory_order_acquire))
                traerAjenos();
            encolar(m);
            return TRUE;
        }
        {
            std::lock_guard<std::mutex> cerrojo(m_mutex);
            if (m_vivas.count(idDe(m.ventana)) == 0)
                return noExiste();
            m_ajenos.push_back(m);
            m_hayAjenos.store(true, std::memory_order_release);
        }
        m_despertador.despertar();
        return TRUE;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != kVaciar)
            return QObject::event(e);
        vaciar();
        return true;
    }

private:
    static BOOL noExiste()
    {
        SetLastError(EBADF);
        return FALSE;
    }

    void encolar(const Mensaje &m)
    {
        m_cola.push_back(m);
        pedirVaciado();
    }

    void traerAjenos()
    {
        // The two vectors trade places and keep their capacity: a worker that
        // runs its steps itself (a light step) posts every received byte here,
        // and must not allocate for it in a steady stream.
        m_traidos.clear();
        {
            std::lock_guard<std::mutex> cerrojo(m_mutex);
            m_traidos.swap(m_ajenos);
            m_hayAjenos.store(false, std::memory_order_relaxed);
        }
        for (const Mensaje &m : m_traidos)
            encolar(m);
    }

    // Every message is taken off the queue before it is handed on, so none
    // runs twice when a nested loop drains the queue too.
    void pedirVaciado(Qt::EventPriority prioridad = Qt::NormalEventPriority)
    {
        // What the worker threads' steps post is delivered as soon as their
        // burst ends, without a trip through the event queue.
        if (ServidorPasos::instancia().sirviendoPasos()) {
            m_vaciarAlAcabarRafaga = true;
            return;
        }
        if (m_vaciadoPendiente)
            return;
        m_vaciadoPendiente = true;
        QCoreApplication::postEvent(this, new QEvent(kVaciar), prioridad);
    }

    void vaciar()
    {
        m_vaciadoPendiente = false;
        // A handler that throws leaves the rest of the batch queued; they
        // must still be delivered after the exception has been dealt with.
        struct Resto {
            Buzon &b;
            ~Resto()
            {
                if (b.m_cabeza < b.m_cola.size())
                    b.pedirVaciado(Qt::LowEventPriority);
            }
        } resto{*this};
        const auto limite = std::chrono::steady_clock::now() + kPlazoLote;
        for (std::size_t n = 0; m_cabeza < m_cola.size() && n < kLote; ++n) {
            if (n % kMensajesPorLectura == kMensajesPorLectura - 1 && std::chrono::steady_clock::now() >= limite)
                break;
            const Mensaje m = m_cola[m_cabeza++];
            if (m_cabeza == m_cola.size()) {
                m_cola.clear(); // keeps its capacity: no allocation in a steady stream
                m_cabeza = 0;
            }
            const auto it = m_ventanas.find(idDe(m.ventana));
            if (it == m_ventanas.end())
                continue;
            // A copy: the handler may destroy its own window.
            const TWndMethod metodo = it->second;
            struct EnManejador {
                int &n;
                explicit EnManejador(int &cuenta) : n(cuenta) { ++n; }
                ~EnManejador() { --n; }
            } enManejador(m_manejadores);
            TMessage mensaje{m.msg, m.wParam, m.lParam, 0};
            metodo(mensaje);
        }
    }

    std::thread::id m_hiloPrincipal;
    std::uintptr_t m_siguienteId = 1;
    std::unordered_map<std::uintptr_t, TWndMethod> m_ventanas; // main thread only
    std::vector<Mensaje> m_cola; // main thread only
    std::vector<Mensaje> m_traidos; // main thread only
    std::size_t m_cabeza = 0;
    bool m_vaciadoPendiente = false;
    bool m_vaciarAlAcabarRafaga = false;
    int m_manejadores = 0; // handlers running now, nested ones counted too

    std::mutex m_mutex; // what other threads reach
    std::unordered_set<std::uintptr_t> m_vivas;
    std::vector<Mensaje> m_ajenos;
    std::atomic<bool> m_hayAjenos{false};

    Despertador m_despertador;
};

std::atomic<Buzon *> g_buzon{nullptr};

Buzon &buzon()
{
    // Created by the first window, on the main thread, and never destroyed:
    // a worker may still post while statics are torn down.
    Buzon *b = g_buzon.load();
    if (b == nullptr) {
        b = new Buzon;
        g_buzon.store(b);
    }
    return *b;
}

} // namespace

HWND AllocateHWnd(TWndMethod Method)
{
    return buzon().crear(std::move(Method));
}

void DeallocateHWnd(HWND Wnd)
{
    buzon().destruir(Wnd);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Buzon *b = g_buzon.load();
    if (b == nullptr) {
        SetLastError(EBADF);
        return FALSE;
    }
    return b->publicar(Mensaje{hWnd, Msg, wParam, lParam});
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}
