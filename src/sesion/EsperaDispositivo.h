// Waits for a lost device to come back at its path (a /dev/serial/by-id
// link, or a mapped path such as /dev/ttyUSB0), and for that device only:
// the kernel gives a name such as ttyUSB0 to whichever adapter comes next,
// and opening one raises DTR and RTS, which resets many boards. recordar()
// takes the device's identity (IdentidadDispositivo) when the port opens at
// a path; esperar() then waits for that device at that path.
//
// Waiting costs nothing while nothing happens: the folder the path is in is
// watched (inotify, through QFileSystemWatcher), not polled. When that
// folder is gone too (udev removes /dev/serial/by-id with the last adapter),
// its nearest existing parent is watched instead, and the watch moves down
// as folders come back. A link whose target is missing also has its
// target's folder watched, since the node may come after the link.
//
// What the path leads to is looked at once the wait has begun (from the
// event loop, never inside esperar()), then at each change in the watched
// folders:
//   - nothing: the device is gone, and is seen gone;
//   - the very node that was lost, never seen gone: either the old node on
//     its way out, or a node that stays while its device comes and goes (a
//     board's UART, a Bluetooth link). Worth one open, sigueAhi(), at the
//     wait's start when esperar() is told so; after that only a change of
//     node counts, so a device that stays broken is not opened in a loop;
//   - another node, or any node once the path was seen gone: the device
//     came back, even if it was never seen gone (re-enumerated within the
//     moment the loss took to be noticed). If it is the device recorded,
//     vuelto(); if not, otroDispositivo() with what differs, said again only
//     when what is there changes.
// vuelto() is emitted again at each later change while the device is there,
// so that one back but unopenable (its permissions still being set, held by
// another program) is tried again when something about it changes, never
// in a loop of its own.
#pragma once

#include "IdentidadDispositivo.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class EsperaDispositivo : public QObject {
    Q_OBJECT

public:
    explicit EsperaDispositivo(QObject *parent = nullptr);

    // The folder of ruta, or the nearest of its parents that exists.
    static QString carpetaExistente(const QString &ruta);

    // Where sysfs is read; /sys unless a test gives a tree of its own.
    void fijarRaizSys(const QString &raiz) { m_raizSys = raiz; }

    // The port has just opened at ruta: its device is the one a later wait is for.
    void recordar(const QString &ruta);
    const QString &ruta() const { return m_ruta; }

    // For the device recorded; probarSiSigue: its node, if still there, is
    // worth one open.
    void esperar(bool probarSiSigue);
    void dejar();
    bool esperando() const { return m_esperando; }

signals:
    void vuelto();
    void sigueAhi();
    void otroDispositivo(const QString &diferencia);

private:
    void mirar();
    void vigilar();

    QString m_raizSys = QStringLiteral("/sys");
    QFileSystemWatcher m_vigia;
    QTimer m_primeraMirada;
    QString m_ruta;
    IdentidadDispositivo m_recordado;
    bool m_esperando = false;
    bool m_probarSiSigue = false;
    bool m_fuera = false; // the path has been seen gone since the wait began
    IdentidadDispositivo m_rechazado; // the other device last told of
};
