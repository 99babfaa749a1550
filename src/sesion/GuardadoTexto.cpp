#include "GuardadoTexto.h"

#include "ArchivoSalida.h"

#include <algorithm>

namespace {

// Characters encoded and written at a time: 2 MB of UTF-16, a few of UTF-8.
constexpr qint64 kTrozo = 1 << 20;

} // namespace

GuardadoTexto::GuardadoTexto(AlmacenTexto::Copia copia, const QString &ruta)
    : m_copia(std::move(copia)), m_ruta(ruta)
{
    m_hilo = std::thread([this] { trabajar(); });
}

GuardadoTexto::~GuardadoTexto()
{
    if (m_hilo.joinable())
        m_hilo.join();
}

int GuardadoTexto::codigo()
{
    if (m_hilo.joinable())
        m_hilo.join();
    return m_codigo;
}

void GuardadoTexto::trabajar()
{
    ArchivoSalida archivo;
    bool bien = archivo.abrir(m_ruta, ArchivoSalida::Modo::Sustituir);
    QString trozo(qsizetype(std::min(kTrozo, m_copia.largo())), Qt::Uninitialized);
    for (qint64 desde = 0; bien && desde < m_copia.largo();) {
        qint64 hasta = std::min(m_copia.largo(), desde + kTrozo);
        auto *letras = reinterpret_cast<char16_t *>(trozo.data());
        m_copia.escribir(desde, hasta, letras);
        // A pair of surrogates cut in two would be written as two bad halves.
        if (hasta < m_copia.largo() && QChar::isHighSurrogate(letras[hasta - desde - 1]))
            --hasta;
        const QByteArray utf8 = QStringView(letras, hasta - desde).toUtf8();
        bien = archivo.escribir(utf8.constData(), utf8.size());
        desde = hasta;
        m_escritos.store(desde, std::memory_order_relaxed);
    }
    bien = bien && archivo.terminar();
    m_codigo = bien ? 0 : archivo.codigo();
    m_terminado.store(true, std::memory_order_release);
}
