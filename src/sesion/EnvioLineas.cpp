/*
 * Turns a typed line into bytes, adds its ending and hands it to encolarEntera, which makes all
 * its checks before the first byte is queued. Each refusal comes back as a translated message,
 * while an empty string means the line was queued or the port is closed. The text joins the
 * history only after an empty answer.
 */
#include "EnvioLineas.h"

#include "EnvioArchivo.h"
#include "HistorialEnvio.h"
#include "LineaHex.h"
#include "PuertoSeries.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString tr(const char *texto)
{
    return QCoreApplication::translate("EnvioLineas", texto);
}

} // namespace

EnvioLineas::EnvioLineas(TPuertoSeries &puerto, const EnvioArchivo &archivo, HistorialEnvio &historial)
    : m_puerto(puerto), m_archivo(archivo), m_historial(historial)
{
}

QString EnvioLineas::enviar(const QString &texto, const QByteArray &final)
{
    // Checked here as well because encolarEntera also answers a closed port with an empty string,
    // which below would put an unsent line in the history.
    if (!m_puerto.abierto())
        return {};
    QByteArray linea;
    if (m_hexadecimal) {
        const lineaHex::Lectura l = lineaHex::leer(texto);
        if (!l.valida())
            return tr("La línea no es hexadecimal: en la posición %1, %2. No se ha enviado nada.")
                .arg(l.posicion)
                .arg(l.motivo);
        linea = l.bytes;
    } else {
        // The locale's 8-bit encoding, which Qt takes to be UTF-8 on Linux: é is two bytes.
        linea = texto.toLocal8Bit();
    }
    const QString fallo = encolarEntera(linea + final);
    if (fallo.isEmpty())
        m_historial.anadir(texto);
    return fallo;
}

QString EnvioLineas::encolarEntera(const QByteArray &linea)
{
    if (!m_puerto.abierto())
        return {};
    if (m_archivo.enCurso())
        return tr("Se está enviando %1: la línea no se envía mientras tanto. No se ha enviado nada; vuelva a "
                  "intentarlo cuando acabe, o cancele el envío del archivo.")
            .arg(QFileInfo(m_archivo.ruta()).fileName());
    const auto libres = qsizetype(m_puerto.espacioEnCola());
    // Longer than the whole queue can never fit, so waiting is not suggested; the next check
    // covers a line that only has to wait. With 10 bytes free, 10 go in and 11 are refused.
    if (linea.size() > qsizetype(TPuertoSeries::kCapacidadCola))
        return tr("La línea es demasiado larga para la cola de envío: ocupa %1 bytes con el "
                  "final de línea y caben %2. No se ha enviado nada.")
            .arg(linea.size())
            .arg(TPuertoSeries::kCapacidadCola);
    if (linea.size() > libres)
        return tr("La cola de envío aún está enviando lo anterior: la línea ocupa %1 bytes y "
                  "ahora caben %2. No se ha enviado nada; vuelva a intentarlo en un momento.")
            .arg(linea.size())
            .arg(libres);
    for (const char c : linea)
        (void)m_puerto.TransmitirDato(static_cast<BYTE>(c)); // room was checked above
    return {};
}
