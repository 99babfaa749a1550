#include "TThread.h"

#include "HilosSistema.h"
#include "ServidorPasos.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

TThread::TThread(bool CreateSuspended)
{
    (void)CreateSuspended; // always suspended here, see the header
    ServidorPasos &servidor = ServidorPasos::instancia();
    m_ranura = servidor.reservar();
    try {
        m_hilo = std::thread(&TThread::cuerpo, this);
    } catch (...) {
        servidor.liberar(m_ranura);
        throw;
    }
}

TThread::~TThread()
{
    if (!m_reanudado) {
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        m_omitirCuerpo = true;
        m_arrancar = true;
        m_cv.notify_all();
    } else if (!Finished()) {
        // Checked in every build, as std::thread does: one load at the end of
        // a thread's life, against a body that runs on in a half-destroyed object.
        std::fputs("TThread deleted while its body runs: call Terminate() and WaitFor() "
                   "before deleting it\n",
                   stderr);
        std::abort();
    }
    if (m_hilo.joinable())
        m_hilo.join();
    ServidorPasos::instancia().liberar(m_ranura);
}

void TThread::Resume()
{
    if (m_reanudado)
        return;
    m_reanudado = true;
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    m_arrancar = true;
    m_cv.notify_all();
}

void TThread::NameThreadForDebugging(const char *nombre)
{
    nombrarHilo(m_hilo, nombre);
}

DWORD TThread::WaitFor()
{
    assert(!ServidorPasos::enPasoLigero() && "a light step waits for no thread");
    ServidorPasos &servidor = ServidorPasos::instancia();
    if (servidor.enHiloPrincipal()) {
        servidor.esperar([this] { return Finished(); });
    } else {
        std::unique_lock<std::mutex> cerrojo(m_mutex);
        m_cv.wait(cerrojo, [this] { return Finished(); });
    }
    return 0;
}

void TThread::Synchronize(TThreadMethod Method, bool otroEnSeguida)
{
    pedirPaso(Method, otroEnSeguida, false);
}

void TThread::SynchronizeLigero(TThreadMethod Method, bool otroEnSeguida)
{
    pedirPaso(Method, otroEnSeguida, true);
}

void TThread::pedirPaso(TThreadMethod Method, bool otroEnSeguida, bool ligero)
{
    // Rewritten only when it changes: the main thread reads it at every
    // step, and a line left unwritten needs no transfer back to it.
    if (m_paso != Method)
        m_paso = Method;
    ServidorPasos::instancia().ejecutar(m_ranura, &TThread::ejecutarPaso, this, otroEnSeguida, ligero);
}

void TThread::ejecutarPaso(void *hilo)
{
    auto *t = static_cast<TThread *>(hilo);
    // Through a local: GCC 12's UBSan misreads a call through t->*(t->m_paso) as a null access.
    const TThreadMethod paso = t->m_paso;
    (t->*paso)();
}

void TThread::cuerpo()
{
    bool omitir = false;
    {
        std::unique_lock<std::mutex> cerrojo(m_mutex);
        m_cv.wait(cerrojo, [this] { return m_arrancar; });
        omitir = m_omitirCuerpo;
    }
    if (!omitir) {
        try {
            Execute();
        } catch (...) {
            // An exception ends the body; like an ordinary end, the owner learns it by WaitFor.
        }
    }
    if (FreeOnTerminate.load() && !omitir) {
        m_hilo.detach();
        m_acabado.store(true);
        delete this;
        return;
    }
    {
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        m_acabado.store(true);
        m_cv.notify_all();
    }
    // From here the owner may delete this object: touch nothing of it.
    ServidorPasos::instancia().avisarFin();
}
