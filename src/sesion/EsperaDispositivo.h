// Waits for a lost device to come back at its path: a /dev/serial/by-id
// link or a mapped path such as /dev/ttyUSB0.
//
// Waiting costs nothing while nothing happens: the folder the path is in is
// watched (inotify, through QFileSystemWatcher), not polled. When that
// folder is gone too (udev removes /dev/serial/by-id with the last adapter),
// its nearest existing parent is watched instead, and the watch moves down
// as folders come back. A link whose target is missing also has its
// target's folder watched, since the node may come after the link.
//
// vuelto() is emitted when the path, links followed, leads to something
// that exists, after it did not; and again at each later change in the
// watched folders while it still does, so that a device that came back
// unopenable (its permissions still being set, held by another program) is
// tried again when something about it changes, never in a loop of its own.
// A path that still exists when the wait starts (the node outlives the
// hang-up for a moment) must first go away.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

class EsperaDispositivo : public QObject {
    Q_OBJECT

public:
    explicit EsperaDispositivo(QObject *parent = nullptr);

    // The folder of ruta, or the nearest of its parents that exists.
    static QString carpetaExistente(const QString &ruta);

    void esperar(const QString &ruta);
    void dejar();
    bool esperando() const { return !m_ruta.isEmpty(); }
    const QString &ruta() const { return m_ruta; }

signals:
    void vuelto();

private:
    void mirar();
    void vigilar();

    QFileSystemWatcher m_vigia;
    QString m_ruta; // empty: not waiting
    bool m_fuera = false; // the path has been seen gone since the wait began
};
