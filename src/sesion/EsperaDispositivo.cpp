/*
 * Drives each wait through mirar(), which reads the identity at m_ruta, weighs it against
 * m_recordado, m_fuera and m_rechazado, and then emits a signal or stays silent. Folder changes
 * and a zero timer both lead there. recordar() has to run before esperar(), which does nothing
 * while the path is empty; both start with dejar(), so no flag or watch outlives its wait. The
 * helpers put two identities into words for the user, and an empty text is also the test that they
 * are the same device.
 */
#include "EsperaDispositivo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/sysmacros.h>
#include <utility>

namespace {

using Clase = IdentidadDispositivo::Clase;

QString tr(const char *texto)
{
    return QCoreApplication::translate("EsperaDispositivo", texto);
}

QString numeroDeNodo(const IdentidadDispositivo &id)
{
    return QStringLiteral("%1:%2").arg(major(id.numero)).arg(minor(id.numero));
}

QString describir(const IdentidadDispositivo &id)
{
    switch (id.clase) {
    case Clase::Ninguna:
        return tr("ningún dispositivo conocido");
    case Clase::PorNombre:
        return id.nombre;
    case Clase::Usb: {
        QStringList datos{id.serie.isEmpty() ? tr("sin número de serie, conector %1").arg(id.conector)
                                             : tr("número de serie %1").arg(id.serie)};
        if (!id.interfaz.isEmpty())
            datos.append(tr("interfaz %1").arg(id.interfaz));
        return tr("USB %1:%2 (%3)").arg(id.fabricante, id.producto, datos.join(QStringLiteral(", ")));
    }
    case Clase::Sistema:
        return tr("dispositivo del sistema %1").arg(id.lugar);
    case Clase::Nodo:
        return tr("dispositivo número %1").arg(numeroDeNodo(id));
    }
    return {};
}

// What tells the device found from the one lost; empty when they are the same device.
QString diferencia(const IdentidadDispositivo &perdido, const IdentidadDispositivo &hallado)
{
    // Field by field only between two of a kind: anything else is told whole.
    const bool mismoModelo = perdido.fabricante == hallado.fabricante && perdido.producto == hallado.producto;
    // With nothing recorded the result is never empty, even if nothing is found either, so such a
    // wait cannot end in vuelto().
    if (perdido.clase != hallado.clase || perdido.clase == Clase::Ninguna
        || (perdido.clase == Clase::Usb && !mismoModelo))
        return tr("%1 en lugar de %2").arg(describir(hallado), describir(perdido));
    QStringList difiere;
    const auto comparar = [&difiere](const QString &que, const QString &antes, const QString &ahora) {
        // An empty value is spelled out: serial A1 lost and none found gives "número de serie
        // ninguno en lugar de A1".
        if (antes != ahora)
            difiere.append(tr("%1 %2 en lugar de %3")
                               .arg(que, ahora.isEmpty() ? tr("ninguno") : ahora, antes.isEmpty() ? tr("ninguno") : antes));
    };
    // Only what identifies a device of that class is compared. A USB adapter that comes back under
    // another node number still gives an empty result.
    switch (perdido.clase) {
    case Clase::Ninguna:
        break;
    case Clase::PorNombre:
        comparar(tr("nombre"), perdido.nombre, hallado.nombre);
        break;
    case Clase::Usb:
        comparar(tr("número de serie"), perdido.serie, hallado.serie);
        comparar(tr("conector USB"), perdido.conector, hallado.conector);
        comparar(tr("interfaz"), perdido.interfaz, hallado.interfaz);
        comparar(tr("puerto del adaptador"), perdido.puerto, hallado.puerto);
        break;
    case Clase::Sistema:
        comparar(tr("dispositivo del sistema"), perdido.lugar, hallado.lugar);
        break;
    case Clase::Nodo:
        comparar(tr("dispositivo número"), numeroDeNodo(perdido), numeroDeNodo(hallado));
        break;
    }
    return difiere.join(QStringLiteral(", "));
}

} // namespace

QString EsperaDispositivo::carpetaExistente(const QString &ruta)
{
    QString carpeta = QFileInfo(ruta).absolutePath();
    // With /dev/serial gone, /dev/serial/by-id/x climbs from /dev/serial/by-id to /dev/serial to
    // /dev. The root is its own parent, so the climb has to stop there.
    while (!QFileInfo(carpeta).isDir() && carpeta != QDir::rootPath())
        carpeta = QFileInfo(carpeta).absolutePath();
    return carpeta;
}

EsperaDispositivo::EsperaDispositivo(QObject *parent) : QObject(parent)
{
    connect(&m_vigia, &QFileSystemWatcher::directoryChanged, this, &EsperaDispositivo::mirar);
    m_primeraMirada.setSingleShot(true);
    connect(&m_primeraMirada, &QTimer::timeout, this, &EsperaDispositivo::mirar);
}

void EsperaDispositivo::recordar(const QString &ruta)
{
    // Drops the watches of the previous path before m_ruta changes.
    dejar();
    m_ruta = ruta;
    m_recordado = leerIdentidad(ruta, m_raizSys);
}

void EsperaDispositivo::esperar(bool probarSiSigue)
{
    dejar();
    if (m_ruta.isEmpty())
        return;
    m_esperando = true;
    m_probarSiSigue = probarSiSigue;
    // Watched before the first look: a device that arrives in between is either seen by that look
    // or announced by the watcher.
    vigilar();
    m_primeraMirada.start(0);
}

void EsperaDispositivo::dejar()
{
    m_esperando = false;
    m_probarSiSigue = false;
    m_fuera = false;
    m_rechazado = {};
    m_primeraMirada.stop();
    // Qt prints a warning when given an empty list, hence the test.
    if (const QStringList vigiladas = m_vigia.directories(); !vigiladas.isEmpty())
        (void)m_vigia.removePaths(vigiladas); // what cannot be removed is gone already
}

void EsperaDispositivo::mirar()
{
    if (!m_esperando)
        return;
    // A folder change may get here before the timer. This then counts as the first look, and a
    // second one with no news could emit vuelto() twice.
    m_primeraMirada.stop();
    const bool probarSiSigue = std::exchange(m_probarSiSigue, false); // only at the first look
    // Before the identity is read, so that a change made after the reading still brings another
    // look.
    vigilar();
    const IdentidadDispositivo hallado = leerIdentidad(m_ruta, m_raizSys);
    if (hallado.clase == Clase::Ninguna) {
        m_fuera = true;
        // Forgotten once the path is empty, so the same wrong adapter plugged in again is told of
        // again.
        m_rechazado = {};
        return;
    }
    // m_fuera stays set until dejar(), so after one absence even the old node number counts as a
    // return.
    if (!m_fuera && hallado.mismoNodo(m_recordado)) {
        if (probarSiSigue)
            emit sigueAhi();
        return;
    }
    if (const QString difiere = diferencia(m_recordado, hallado); !difiere.isEmpty()) {
        if (!hallado.mismoNodo(m_rechazado)) {
            // Stored before the signal, which later folder changes then do not repeat for the same
            // node. No member is touched after an emit here, so a slot may call dejar() or
            // esperar().
            m_rechazado = hallado;
            emit otroDispositivo(difiere);
        }
        return;
    }
    m_rechazado = {};
    emit vuelto();
}

void EsperaDispositivo::vigilar()
{
    QStringList carpetas{carpetaExistente(m_ruta)};
    // A by-id link to ../../ttyUSB0 adds /dev, where the node itself appears.
    if (const QFileInfo enlace(m_ruta); enlace.isSymLink())
        carpetas.append(carpetaExistente(enlace.symLinkTarget()));
    const QStringList vigiladas = m_vigia.directories();
    for (const QString &c : vigiladas) {
        if (!carpetas.contains(c))
            (void)m_vigia.removePath(c);
    }
    for (const QString &c : std::as_const(carpetas)) {
        // A folder gone since it was looked for: its parent, then.
        if (!vigiladas.contains(c) && !m_vigia.addPath(c) && !QFileInfo(c).isDir()) {
            // Starts over with folders worked out afresh. A refused watch on a folder that still
            // exists is passed over instead, since trying again would recurse without end.
            vigilar();
            return;
        }
    }
}
