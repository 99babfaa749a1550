/*
 * Offers a held piece of the text store as plain text and no other format, building a new QString
 * from it at each request.
 */
#include "DatosCopiados.h"

namespace {

const QString kTexto = QStringLiteral("text/plain");

} // namespace

DatosCopiados::DatosCopiados(AlmacenTexto::Copia copia) : m_copia(std::move(copia)) {}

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
    // Its characters need no first value, since escribir covers the whole length.
    QString texto(m_copia.largo(), Qt::Uninitialized);
    m_copia.escribir(0, m_copia.largo(), reinterpret_cast<char16_t *>(texto.data()));
    return texto;
}
