// The tool tips of the settings dialog's "COMn" items: which device each
// opens, what the system knows of it, and, when none of them reaches a port
// that is there but USB serial adapters are plugged in, the lines to add to
// the port file. Only a description: ports are opened by our own stand-ins.
#pragma once

#include "MapaPuertos.h"

#include <QList>
#include <QString>
#include <QStringList>

class AyudaPuertos {
public:
    // What the system says of one serial port it has.
    struct PuertoDelSistema {
        QString ruta;       // "/dev/ttyUSB0"
        QString producto;   // "FT232R USB UART"; may be empty
        QString fabricante; // "FTDI"; may be empty
        bool usb = false;
    };

    // The node a path leads to: /dev/serial/by-id/... names are links to it.
    // A link whose target is gone still tells where it pointed.
    static QString rutaReal(const QString &ruta);

    // The serial ports of this machine, as Qt's serial-port information has them.
    static QList<PuertoDelSistema> delSistema();

    // One tip for each of COM1..COM9. archivoMapa is the port file the hint
    // points at; dirPorId is where udev keeps the stable names of USB ports.
    static QStringList textos(const MapaPuertos::Destinos &destinos,
                              const QList<PuertoDelSistema> &sistema, const QString &archivoMapa,
                              const QString &dirPorId = QStringLiteral("/dev/serial/by-id"));
};
