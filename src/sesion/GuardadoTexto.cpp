#include "GuardadoTexto.h"

#include "ArchivoSalida.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Characters encoded and written at a time: 2 MB of UTF-16, a few of UTF-8.
constexpr qint64 kTrozo = 1 << 20;

} // namespace

struct GuardadoTexto::Estado {
    QString ruta;
    qint64 largo = 0;
    // The thread's, but for interrumpir(), which the main thread calls under
    // the lock when it leaves the save; the thread lets it go under the lock.
    std::unique_ptr<ArchivoSalida> archivo = std::make_unique<ArchivoSalida>();

    std::mutex cerrojo;
    std::condition_variable acabo;
    // Read by the thread under the lock only; let go by the main thread.
    std::unique_ptr<AlmacenTexto::Copia> copia;
    bool dejado = false;
    bool acabado = false;
    int codigo = 0;
    std::atomic<qint64> escritos{0};
};

GuardadoTexto::GuardadoTexto(AlmacenTexto::Copia copia, const QString &ruta)
    : m_ruta(ruta), m_total(copia.largo()), m_estado(std::make_shared<Estado>())
{
    m_estado->ruta = ruta;
    m_estado->largo = m_total;
    m_estado->copia = std::make_unique<AlmacenTexto::Copia>(std::move(copia));
    m_hilo = std::thread([e = m_estado] { trabajar(*e); });
}

GuardadoTexto::~GuardadoTexto()
{
    (void)codigo(); // the outcome was asked for already, or nobody is left to hear it
}

bool GuardadoTexto::terminado() const
{
    const std::lock_guard<std::mutex> bloqueo(m_estado->cerrojo);
    return m_estado->acabado;
}

qint64 GuardadoTexto::escritos() const
{
    return m_estado->escritos.load(std::memory_order_relaxed);
}

int GuardadoTexto::codigo(QDeadlineTimer limite)
{
    Estado &e = *m_estado;
    std::unique_lock<std::mutex> bloqueo(e.cerrojo);
    if (!m_hilo.joinable())
        return e.codigo;
    if (e.acabo.wait_until(bloqueo, limite.deadline<std::chrono::steady_clock>(), [&e] { return e.acabado; })) {
        bloqueo.unlock();
        m_hilo.join();
        e.copia.reset();
        return e.codigo;
    }
    // Between two slices, or in a write: the copy is not read again.
    e.dejado = true;
    e.codigo = ECANCELED;
    e.copia.reset();
    if (e.archivo)
        e.archivo->interrumpir();
    bloqueo.unlock();
    m_hilo.detach(); // it holds the state until its write returns
    return ECANCELED;
}

void GuardadoTexto::trabajar(Estado &e)
{
    ArchivoSalida &archivo = *e.archivo;
    bool bien = archivo.abrir(e.ruta, ArchivoSalida::Modo::Sustituir);
    QString trozo;
    std::unique_lock<std::mutex> bloqueo(e.cerrojo, std::defer_lock);
    for (qint64 desde = 0, largo = e.largo; bien && desde < largo;) {
        bloqueo.lock();
        if (e.dejado)
            break;
        if (trozo.isEmpty())
            trozo = QString(qsizetype(std::min(kTrozo, largo)), Qt::Uninitialized);
        qint64 hasta = std::min(largo, desde + kTrozo);
        auto *letras = reinterpret_cast<char16_t *>(trozo.data());
        e.copia->escribir(desde, hasta, letras);
        bloqueo.unlock();
        // A pair of surrogates cut in two would be written as two bad halves.
        if (hasta < largo && QChar::isHighSurrogate(letras[hasta - desde - 1]))
            --hasta;
        const QByteArray utf8 = QStringView(letras, hasta - desde).toUtf8();
        bien = archivo.escribir(utf8.constData(), utf8.size());
        desde = hasta;
        e.escritos.store(desde, std::memory_order_relaxed);
    }
    if (!bloqueo.owns_lock()) {
        bien = bien && archivo.terminar();
        bloqueo.lock();
    }
    const int codigo = bien ? 0 : archivo.codigo();
    // Closed, and a temporary left by a failure removed, before the outcome
    // is told; outside the lock, as a mount that hangs may hold a close too.
    std::unique_ptr<ArchivoSalida> propio = std::move(e.archivo);
    bloqueo.unlock();
    propio.reset();
    bloqueo.lock();
    if (e.dejado)
        return;
    e.codigo = codigo;
    e.acabado = true;
    e.acabo.notify_all();
}
