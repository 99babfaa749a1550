/*
 * Builds one tip per destination by matching its path, links resolved, against the system's list
 * of serial ports. While the tips are made it notes whether any port was matched; only if none
 * was, and USB adapters are listed, one hint with ready [puertos] lines is added to every tip.
 */
#include "AyudaPuertos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

QString tr(const char *texto)
{
    return QCoreApplication::translate("AyudaPuertos", texto);
}

} // namespace

QString AyudaPuertos::rutaReal(const QString &ruta)
{
    const QFileInfo info(ruta);
    // canonicalFilePath() is empty for a path that does not exist, so a dangling link falls
    // through to its target and a plain missing path comes back unchanged.
    if (const QString real = info.canonicalFilePath(); !real.isEmpty())
        return real;
    return info.isSymLink() ? info.symLinkTarget() : ruta;
}

namespace {

const AyudaPuertos::PuertoDelSistema *buscar(const QList<AyudaPuertos::PuertoDelSistema> &sistema,
                                             const QString &ruta)
{
    const QString real = AyudaPuertos::rutaReal(ruta);
    for (const auto &p : sistema) {
        // The path as given is compared too, for a list that holds the link itself rather than the
        // node behind it.
        if (p.ruta == real || p.ruta == ruta)
            return &p;
    }
    return nullptr;
}

QString estado(const QString &ruta, const AyudaPuertos::PuertoDelSistema *puerto)
{
    if (puerto == nullptr) {
        // A pseudo-terminal, or a /dev/ttyS node with no UART behind it.
        return QFileInfo::exists(ruta) ? tr("Existe, pero el sistema no lo describe como puerto serie")
                                       : tr("No está presente");
    }
    QString que = puerto->producto;
    // Product "FT232R USB UART" and maker "FTDI" give "FT232R USB UART (FTDI)"; with no product,
    // just "FTDI".
    if (!puerto->fabricante.isEmpty())
        que += que.isEmpty() ? puerto->fabricante : QStringLiteral(" (%1)").arg(puerto->fabricante);
    return que.isEmpty() ? tr("Presente") : tr("Presente: %1").arg(que);
}

QString origen(const MapaPuertos::Destino &d)
{
    return d.origen == MapaPuertos::Origen::Omision ? tr("Por omisión") : tr("Según %1").arg(d.donde);
}

// The stable name udev gives a USB port, or its plain path when there is none.
QString nombreEstable(const QString &ruta, const QString &dirPorId)
{
    // QDir::System is needed because these links lead to device nodes, which QDir::Files alone
    // leaves out. With several links to one port, the first by name wins.
    const QFileInfoList enlaces = QDir(dirPorId).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo &enlace : enlaces) {
        if (enlace.isSymLink() && AyudaPuertos::rutaReal(enlace.filePath()) == ruta)
            return enlace.filePath();
    }
    return ruta;
}

} // namespace

QList<AyudaPuertos::PuertoDelSistema> AyudaPuertos::delSistema()
{
    QList<PuertoDelSistema> puertos;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        puertos.append({info.systemLocation(), info.description(), info.manufacturer(),
                        info.hasVendorIdentifier()});
    return puertos;
}

QStringList AyudaPuertos::textos(const MapaPuertos::Destinos &destinos,
                                 const QList<PuertoDelSistema> &sistema, const QString &archivoMapa,
                                 const QString &dirPorId)
{
    QStringList textos;
    bool algunoPresente = false;
    for (const MapaPuertos::Destino &d : destinos) {
        // A tip is added here too, so the list keeps one entry per destination, in order.
        if (d.ruta.isEmpty()) {
            textos.append(tr("Sin dispositivo: %1").arg(d.problema));
            continue;
        }
        const PuertoDelSistema *puerto = buscar(sistema, d.ruta);
        algunoPresente = algunoPresente || puerto != nullptr;
        textos.append(QStringList{d.ruta, estado(d.ruta, puerto), origen(d)}.join(QLatin1Char('\n')));
    }

    if (algunoPresente)
        return textos;
    // Nothing is remapped behind the user's back: the adapters are shown,
    // with the lines that would make them COM1, COM2...
    QStringList lineas;
    for (const PuertoDelSistema &p : sistema) {
        // Numbered by the lines already made, not by place in the list: if only the second and
        // fourth ports are USB, they become COM1 and COM2.
        if (p.usb && lineas.size() < MapaPuertos::kPuertos)
            lineas.append(QStringLiteral("COM%1=%2").arg(lineas.size() + 1).arg(nombreEstable(p.ruta, dirPorId)));
    }
    if (lineas.isEmpty())
        return textos;
    const QString pista = tr("Ningún COMn llega a un puerto presente, pero hay adaptadores USB serie.\n"
                             "Para usarlos, añada a %1:\n[puertos]\n%2")
                              .arg(archivoMapa, lineas.join(QLatin1Char('\n')));
    for (QString &t : textos)
        t += QStringLiteral("\n\n") + pista;
    return textos;
}
