/*
 * Moves capture blocks from the main thread to a writing thread through a queue guarded by one
 * mutex. entregar() queues a block, and trabajar() takes the whole queue as a batch, writes it
 * unlocked, then settles the counts and recycles blocks under the lock again. The first failure is
 * kept and makes later batches be dropped. terminar() lets the queue drain and joins the thread,
 * or past its limit goes to abandonar(), which may detach it; the shared Estado then outlives the
 * object.
 */
#include "EscritorRegistro.h"

#include "Despertador.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kLibresMaximo = 2;
// For an abandoned writer to end once its write is cut short, so that what
// it wrote is known and the file is closed.
constexpr std::chrono::milliseconds kGracia(200);

std::chrono::steady_clock::time_point hasta(QDeadlineTimer limite)
{
    return limite.deadline<std::chrono::steady_clock>();
}

} // namespace

// Everything from cerrojo down is read and written under that mutex.
struct EscritorRegistro::Estado {
    struct Lleno {
        Bloque datos;
        qsizetype largo;
    };

    // The thread's alone while it runs, but for interrumpir().
    std::unique_ptr<ArchivoSalida> archivo;
    // The main thread's; called under the lock, and never once abandoned.
    Despertador *despertador = nullptr;

    std::mutex cerrojo;
    std::condition_variable hayTrabajo;
    std::condition_variable escrito;
    std::deque<Lleno> cola;
    std::vector<Bloque> libres;
    qint64 retenidos = 0; // in the queue, and in the batch being written
    qint64 entregados = 0;
    qint64 escritos = 0;
    qint64 rechazados = 0;
    // A batch being written has already left cola, so an empty queue alone does not mean that all
    // is written.
    bool escribiendo = false;
    bool terminar = false;
    bool abandonado = false;
    bool acabado = false; // the file is closed
    Fallo fallo = Fallo::Ninguno;
    int codigo = 0;
};

EscritorRegistro::EscritorRegistro(std::unique_ptr<ArchivoSalida> archivo, std::function<void()> alFallar)
    : m_estado(std::make_shared<Estado>()), m_despertador(std::make_unique<Despertador>(std::move(alFallar)))
{
    m_estado->archivo = std::move(archivo);
    m_estado->despertador = m_despertador.get();
    // Started last: the thread uses archivo and despertador without further setup. Its copy of the
    // pointer keeps Estado alive after a detach.
    m_hilo = std::thread([e = m_estado] { trabajar(*e); });
}

EscritorRegistro::~EscritorRegistro()
{
    // The thread has to be joined or detached before m_hilo is destroyed, since destroying a
    // joinable std::thread ends the program.
    terminar(QDeadlineTimer(kEsperaMs));
}

EscritorRegistro::Bloque EscritorRegistro::bloqueVacio()
{
    {
        const std::lock_guard<std::mutex> bloqueo(m_estado->cerrojo);
        if (!m_estado->libres.empty()) {
            Bloque b = std::move(m_estado->libres.back());
            m_estado->libres.pop_back();
            return b;
        }
    }
    return Bloque(new char[kBloque]);
}

bool EscritorRegistro::entregar(Bloque &bloque, qsizetype largo)
{
    if (largo <= 0)
        return true;
    Estado &e = *m_estado;
    {
        const std::lock_guard<std::mutex> bloqueo(e.cerrojo);
        // retenidos includes the batch being written, so slow writes count against the limit too.
        // 128 full blocks of 65536 bytes make exactly 8388608 and fit; one byte more is refused.
        if (e.retenidos + largo > kColaMaxima) {
            e.rechazados += largo;
            if (e.fallo == Fallo::Ninguno)
                e.fallo = Fallo::Desbordado;
            return false;
        }
        e.cola.push_back({std::move(bloque), largo});
        e.retenidos += largo;
        e.entregados += largo;
    }
    e.hayTrabajo.notify_one();
    // After the lock is released, because bloqueVacio() takes the same mutex, which is not
    // recursive.
    bloque = bloqueVacio();
    return true;
}

bool EscritorRegistro::esperar(QDeadlineTimer limite)
{
    Estado &e = *m_estado;
    std::unique_lock<std::mutex> bloqueo(e.cerrojo);
    return e.escrito.wait_until(bloqueo, hasta(limite),
                                [&e] { return (e.cola.empty() && !e.escribiendo) || e.acabado; });
}

void EscritorRegistro::terminar(QDeadlineTimer limite)
{
    // A second call, such as the destructor's after an explicit one, finds the thread joined or
    // detached and does nothing.
    if (!m_hilo.joinable())
        return;
    Estado &e = *m_estado;
    {
        std::unique_lock<std::mutex> bloqueo(e.cerrojo);
        e.terminar = true;
        e.hayTrabajo.notify_one();
        if (!e.escrito.wait_until(bloqueo, hasta(limite), [&e] { return e.acabado; })) {
            // abandonar() locks the mutex itself, so it must be free by then.
            bloqueo.unlock();
            abandonar();
            return;
        }
    }
    m_hilo.join();
}

void EscritorRegistro::abandonar()
{
    Estado &e = *m_estado;
    {
        const std::lock_guard<std::mutex> bloqueo(e.cerrojo);
        // Set before the write is interrupted, so that the thread finds it when it takes the lock
        // again and leaves without touching despertador, which may be destroyed soon after.
        e.abandonado = true;
        if (e.fallo == Fallo::Ninguno)
            e.fallo = Fallo::Abandonado;
    }
    e.hayTrabajo.notify_one();
    e.archivo->interrumpir();
    std::unique_lock<std::mutex> bloqueo(e.cerrojo);
    const bool acabado = e.escrito.wait_for(bloqueo, kGracia, [&e] { return e.acabado; });
    bloqueo.unlock();
    if (acabado)
        m_hilo.join();
    else
        m_hilo.detach(); // it holds the state, and lets it go when the system lets the write return
}

EscritorRegistro::Fallo EscritorRegistro::fallo() const
{
    const std::lock_guard<std::mutex> bloqueo(m_estado->cerrojo);
    return m_estado->fallo;
}

int EscritorRegistro::codigo() const
{
    const std::lock_guard<std::mutex> bloqueo(m_estado->cerrojo);
    return m_estado->codigo;
}

qint64 EscritorRegistro::sinEscribir() const
{
    const std::lock_guard<std::mutex> bloqueo(m_estado->cerrojo);
    // With 100 bytes accepted, 60 written and 10 refused, this gives 50.
    return m_estado->entregados - m_estado->escritos + m_estado->rechazados;
}

void EscritorRegistro::trabajar(Estado &e)
{
    std::unique_lock<std::mutex> bloqueo(e.cerrojo);
    for (;;) {
        e.hayTrabajo.wait(bloqueo, [&e] { return !e.cola.empty() || e.terminar || e.abandonado; });
        if (e.cola.empty() || e.abandonado)
            break; // told to end, and all is written; or left
        std::deque<Estado::Lleno> lote;
        // Taking the whole queue at once lets entregar() go on adding blocks while this batch is
        // written without the lock.
        lote.swap(e.cola);
        const bool escribir = e.fallo == Fallo::Ninguno;
        e.escribiendo = true;
        bloqueo.unlock();

        ArchivoSalida &archivo = *e.archivo;
        const qint64 antes = archivo.escritos();
        qint64 largo = 0;
        Fallo fallo = Fallo::Ninguno;
        for (const Estado::Lleno &b : lote) {
            // Summed for dropped blocks too: their room in the queue has to be given back all the
            // same.
            largo += b.largo;
            if (escribir && fallo == Fallo::Ninguno && !archivo.escribir(b.datos.get(), b.largo))
                fallo = Fallo::Escribir;
        }
        // Once a batch, not before every write: what was written to a file
        // removed since the last look is lost with it either way.
        if (escribir && fallo == Fallo::Ninguno) {
            switch (archivo.sitio()) {
            case ArchivoSalida::Sitio::EnSuRuta:
                break;
            case ArchivoSalida::Sitio::Borrado:
                fallo = Fallo::Borrado;
                break;
            case ArchivoSalida::Sitio::Movido:
                fallo = Fallo::Movido;
                break;
            case ArchivoSalida::Sitio::Sustituido:
                fallo = Fallo::Sustituido;
                break;
            case ArchivoSalida::Sitio::Desmontado:
                fallo = Fallo::Desmontado;
                break;
            }
        }

        bloqueo.lock();
        // Taken from the file's own count, not from largo, so a batch cut short counts only what
        // went in. If 131072 bytes were handed over and the count grew by 66536, 64536 remain
        // unwritten.
        e.escritos += archivo.escritos() - antes;
        e.retenidos -= largo;
        for (Estado::Lleno &b : lote) {
            if (e.libres.size() < kLibresMaximo)
                e.libres.push_back(std::move(b.datos));
        }
        e.escribiendo = false;
        if (e.abandonado)
            break;
        // An earlier failure stays, so alFallar is woken at most once. Desbordado wakes nobody:
        // entregar() reports it by returning false.
        if (fallo != Fallo::Ninguno && e.fallo == Fallo::Ninguno) {
            e.fallo = fallo;
            e.codigo = archivo.codigo();
            e.despertador->despertar();
        }
        e.escrito.notify_all();
    }
    bloqueo.unlock();
    // Closed without the lock, so the main thread's timed waits can still expire meanwhile. A
    // failure here is not announced through despertador; fallo() shows it once the writer has
    // ended.
    const bool cerrado = e.archivo->terminar();
    bloqueo.lock();
    if (!cerrado && e.fallo == Fallo::Ninguno) {
        e.fallo = Fallo::Escribir;
        e.codigo = e.archivo->codigo();
    }
    // Set only after the close and its result are recorded, since terminar() and abandonar() take
    // it as leave to join.
    e.acabado = true;
    e.escrito.notify_all();
}
