// How the program speaks of its port: which device it is, its line
// settings as a user reads them, and why it failed, in Spanish.
#pragma once

#include "PuertoSeries.h"

#include <QString>

namespace mensajesPuerto {

// "COM1 (/dev/ttyUSB0)", or "COM1 (sin dispositivo)"; a long path loses its middle.
QString puertoYDispositivo(const TPuertoSeries &puerto);

// The line settings as "9600 8N1", the speed in use, and the flow control
// after them when there is some: "250000 8N1 RTS/CTS".
QString ajustesDeLinea(const TPuertoSeries &puerto);

// A speed as the user writes it, in the settings dialog or on the command
// line: a whole number of bits per second, spaces around it allowed, from 1
// to the most the kernel's line state holds (32 bits). Empty when it is one,
// set in baudios; else why not.
QString leerVelocidad(const QString &texto, DWORD &baudios);

// Why the port failed, from the step that failed and its system code:
// ours first, then the system's own words.
QString motivo(const TPuertoSeries &puerto, const TErrorPuerto &error);

} // namespace mensajesPuerto
