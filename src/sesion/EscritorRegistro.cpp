#include "EscritorRegistro.h"

#include "Despertador.h"

namespace {

constexpr std::size_t kLibresMaximo = 2;

} // namespace

EscritorRegistro::EscritorRegistro(std::unique_ptr<ArchivoSalida> archivo, std::function<void()> alFallar)
    : m_archivo(std::move(archivo)), m_despertador(std::make_unique<Despertador>(std::move(alFallar)))
{
    m_hilo = std::thread([this] { trabajar(); });
}

EscritorRegistro::~EscritorRegistro()
{
    terminar();
}

EscritorRegistro::Bloque EscritorRegistro::bloqueVacio()
{
    {
        const std::lock_guard<std::mutex> bloqueo(m_cerrojo);
        if (!m_libres.empty()) {
            Bloque b = std::move(m_libres.back());
            m_libres.pop_back();
            return b;
        }
    }
    return Bloque(new char[kBloque]);
}

EscritorRegistro::Bloque EscritorRegistro::entregar(Bloque lleno, qsizetype largo)
{
    if (largo > 0) {
        {
            const std::lock_guard<std::mutex> bloqueo(m_cerrojo);
            m_cola.push_back({std::move(lleno), largo});
        }
        m_hayTrabajo.notify_one();
        return bloqueVacio();
    }
    return lleno;
}

void EscritorRegistro::esperar()
{
    std::unique_lock<std::mutex> bloqueo(m_cerrojo);
    m_escrito.wait(bloqueo, [this] { return m_cola.empty() && !m_escribiendo; });
}

void EscritorRegistro::terminar()
{
    if (!m_hilo.joinable())
        return;
    {
        const std::lock_guard<std::mutex> bloqueo(m_cerrojo);
        m_terminar = true;
    }
    m_hayTrabajo.notify_one();
    m_hilo.join();
    if (!m_archivo->terminar() && m_fallo == Fallo::Ninguno) {
        m_fallo = Fallo::Escribir;
        m_codigo = m_archivo->codigo();
    }
}

EscritorRegistro::Fallo EscritorRegistro::fallo() const
{
    const std::lock_guard<std::mutex> bloqueo(m_cerrojo);
    return m_fallo;
}

int EscritorRegistro::codigo() const
{
    const std::lock_guard<std::mutex> bloqueo(m_cerrojo);
    return m_codigo;
}

void EscritorRegistro::trabajar()
{
    std::unique_lock<std::mutex> bloqueo(m_cerrojo);
    for (;;) {
        m_hayTrabajo.wait(bloqueo, [this] { return !m_cola.empty() || m_terminar; });
        if (m_cola.empty())
            return; // told to end, and all is written
        std::deque<Lleno> lote;
        lote.swap(m_cola);
        const bool escribir = m_fallo == Fallo::Ninguno;
        m_escribiendo = true;
        bloqueo.unlock();

        const Fallo fallo = escribir ? this->escribir(lote) : Fallo::Ninguno;
        const int codigo = m_archivo->codigo();

        bloqueo.lock();
        for (Lleno &b : lote) {
            if (m_libres.size() < kLibresMaximo)
                m_libres.push_back(std::move(b.datos));
        }
        m_escribiendo = false;
        if (fallo != Fallo::Ninguno) {
            m_fallo = fallo;
            m_codigo = codigo;
            m_despertador->despertar();
        }
        m_escrito.notify_all();
    }
}

EscritorRegistro::Fallo EscritorRegistro::escribir(const std::deque<Lleno> &lote)
{
    for (const Lleno &b : lote) {
        if (!m_archivo->escribir(b.datos.get(), b.largo))
            return Fallo::Escribir;
    }
    // Once a batch, not before every write: what was written to a file
    // removed since the last look is lost with it either way.
    switch (m_archivo->sitio()) {
    case ArchivoSalida::Sitio::EnSuRuta:
        return Fallo::Ninguno;
    case ArchivoSalida::Sitio::Borrado:
        return Fallo::Borrado;
    case ArchivoSalida::Sitio::Movido:
        return Fallo::Movido;
    case ArchivoSalida::Sitio::Sustituido:
        return Fallo::Sustituido;
    }
    return Fallo::Ninguno;
}
