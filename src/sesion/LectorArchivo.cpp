#include "LectorArchivo.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

struct LectorArchivo::Estado {
    ArchivoPorTrozos archivo;
    std::mutex cerrojo;
    std::condition_variable cambio;
    // Under the lock:
    std::deque<QByteArray> listos;
    bool parar = false;
    bool leidoEntero = false;
    bool terminado = false; // the thread has left the file
    Fallo fallo = Fallo::Ninguno;
    int codigo = 0;
    qint64 tamanoAhora = 0;
};

LectorArchivo::~LectorArchivo()
{
    if (!m_hilo.joinable())
        return;
    std::unique_lock<std::mutex> l(m_estado->cerrojo);
    m_estado->parar = true;
    m_estado->cambio.notify_all();
    const bool fuera = m_estado->cambio.wait_for(l, std::chrono::milliseconds(kEsperaMs),
                                                 [this] { return m_estado->terminado; });
    l.unlock();
    // A read the system holds (a mount that hangs) ends when it lets it; the
    // thread then finds itself stopped and goes, nothing waiting for it.
    if (fuera)
        m_hilo.join();
    else
        m_hilo.detach();
}

bool LectorArchivo::abrir(const QString &ruta, int &codigo)
{
    auto e = std::make_shared<Estado>();
    if (!e->archivo.abrir(ruta, codigo))
        return false;
    m_tamano = e->archivo.tamano();
    m_estado = e;
    m_hilo = std::thread([e] { leer(e); });
    return true;
}

bool LectorArchivo::tomar(QByteArray &trozo)
{
    const std::lock_guard<std::mutex> l(m_estado->cerrojo);
    if (m_estado->listos.empty())
        return false;
    trozo = std::move(m_estado->listos.front());
    m_estado->listos.pop_front();
    m_estado->cambio.notify_all();
    return true;
}

bool LectorArchivo::acabado() const
{
    const std::lock_guard<std::mutex> l(m_estado->cerrojo);
    return m_estado->leidoEntero && m_estado->listos.empty();
}

bool LectorArchivo::fallado() const
{
    const std::lock_guard<std::mutex> l(m_estado->cerrojo);
    return m_estado->fallo != Fallo::Ninguno;
}

LectorArchivo::Fallo LectorArchivo::fallo(int &codigo, qint64 &tamanoAhora) const
{
    const std::lock_guard<std::mutex> l(m_estado->cerrojo);
    codigo = m_estado->codigo;
    tamanoAhora = m_estado->tamanoAhora;
    return m_estado->fallo;
}

void LectorArchivo::leer(const std::shared_ptr<Estado> &e)
{
    const qint64 tamano = e->archivo.tamano();
    qint64 desde = 0;
    Fallo fallo = Fallo::Ninguno;
    int codigo = 0;
    qint64 tamanoAhora = tamano;
    // How the file stands now: a failure for a file no longer as it was.
    const auto mirar = [&] {
        switch (e->archivo.estado(tamanoAhora, codigo)) {
        case ArchivoPorTrozos::Estado::Igual: return Fallo::Ninguno;
        case ArchivoPorTrozos::Estado::Acortado: return Fallo::Acortado;
        case ArchivoPorTrozos::Estado::Cambiado: return codigo != 0 ? Fallo::Lectura : Fallo::Cambiado;
        }
        return Fallo::Ninguno;
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> l(e->cerrojo);
            // While the sender has enough, the file is looked at now and then,
            // so that a change stops the sending within a moment, not pieces later.
            while (!e->parar && int(e->listos.size()) >= kAdelantados && fallo == Fallo::Ninguno) {
                if (e->cambio.wait_for(l, std::chrono::milliseconds(kVistazoMs)) == std::cv_status::timeout) {
                    l.unlock();
                    fallo = mirar();
                    l.lock();
                }
            }
            if (e->parar)
                break;
        }
        QByteArray trozo;
        if (fallo == Fallo::Ninguno && desde < tamano) {
            trozo.resize(std::min(kTrozo, tamano - desde));
            const qint64 n = e->archivo.leer(trozo.data(), trozo.size(), desde, codigo);
            if (n < 0)
                fallo = Fallo::Lectura;
            else if (n == 0) {
                fallo = Fallo::Acortado; // its end came early
                (void)e->archivo.estado(tamanoAhora, codigo);
            }
            trozo.truncate(std::max<qint64>(n, 0));
            desde += trozo.size();
        }
        // After the read: a change made while it ran is seen, and the piece,
        // which may hold some of it, is not handed out.
        if (fallo == Fallo::Ninguno)
            fallo = mirar();
        const std::lock_guard<std::mutex> l(e->cerrojo);
        if (fallo != Fallo::Ninguno) {
            e->fallo = fallo;
            e->codigo = codigo;
            e->tamanoAhora = tamanoAhora;
            // Read before the change was seen, but sent after it: not sent.
            e->listos.clear();
            break;
        }
        if (!trozo.isEmpty())
            e->listos.push_back(std::move(trozo));
        if (desde == tamano) {
            e->leidoEntero = true;
            break;
        }
    }
    const std::lock_guard<std::mutex> l(e->cerrojo);
    e->terminado = true;
    e->cambio.notify_all();
}
