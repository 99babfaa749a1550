#include "EsperaDispositivo.h"

#include <QDir>
#include <QFileInfo>

QString EsperaDispositivo::carpetaExistente(const QString &ruta)
{
    QString carpeta = QFileInfo(ruta).absolutePath();
    while (!QFileInfo(carpeta).isDir() && carpeta != QDir::rootPath())
        carpeta = QFileInfo(carpeta).absolutePath();
    return carpeta;
}

EsperaDispositivo::EsperaDispositivo(QObject *parent) : QObject(parent)
{
    connect(&m_vigia, &QFileSystemWatcher::directoryChanged, this, &EsperaDispositivo::mirar);
}

void EsperaDispositivo::esperar(const QString &ruta)
{
    dejar();
    m_ruta = ruta;
    mirar();
}

void EsperaDispositivo::dejar()
{
    m_ruta.clear();
    m_fuera = false;
    if (const QStringList vigiladas = m_vigia.directories(); !vigiladas.isEmpty())
        (void)m_vigia.removePaths(vigiladas); // what cannot be removed is gone already
}

void EsperaDispositivo::mirar()
{
    if (!esperando())
        return;
    vigilar();
    if (!QFileInfo::exists(m_ruta)) { // follows links: a dangling one is not there
        m_fuera = true;
        return;
    }
    if (m_fuera)
        emit vuelto();
}

void EsperaDispositivo::vigilar()
{
    QStringList carpetas{carpetaExistente(m_ruta)};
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
            vigilar();
            return;
        }
    }
}
