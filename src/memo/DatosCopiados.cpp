#include "DatosCopiados.h"

#include <algorithm>

namespace {

// Characters written per idle turn. Fresh memory costs its first touch, and
// on some machines that is most of the work: a slice stays well under the
// time of a display frame or two.
constexpr qint64 kTajada = 1 << 20;

const QString kTexto = QStringLiteral("text/plain");

} // namespace

DatosCopiados::DatosCopiados(AlmacenTexto::Copia copia)
    : m_copia(std::move(copia)), m_texto(m_copia.largo(), Qt::Uninitialized)
{
    connect(&m_ocioso, &QTimer::timeout, this, [this] {
        escribirHasta(m_hecho + kTajada);
        if (m_hecho >= m_texto.size())
            m_ocioso.stop();
    });
    m_ocioso.start(0);
}

QStringList DatosCopiados::formats() const
{
    return {kTexto};
}

bool DatosCopiados::hasFormat(const QString &tipo) const
{
    return tipo == kTexto;
}

QVariant DatosCopiados::retrieveData(const QString &tipo, QMetaType) const
{
    if (tipo != kTexto)
        return QVariant();
    escribirHasta(m_texto.size());
    return m_texto;
}

void DatosCopiados::escribirHasta(qint64 hasta) const
{
    hasta = std::min<qint64>(hasta, m_texto.size());
    if (m_hecho >= hasta)
        return;
    // The string is ours alone until it is whole: nobody has been handed it yet.
    m_copia.escribir(m_hecho, hasta, reinterpret_cast<char16_t *>(const_cast<QChar *>(m_texto.constData())));
    m_hecho = hasta;
    if (m_hecho == m_texto.size())
        m_copia = AlmacenTexto::Copia(); // the store's pieces are its own again
}
