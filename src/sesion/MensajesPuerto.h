// How the program speaks of its port: which device it is, its line
// settings as a user reads them, and why it failed, in Spanish.
#pragma once

#include "PuertoSeries.h"

#include <QString>

namespace mensajesPuerto {

// "COM1 (/dev/ttyUSB0)", or "COM1 (sin dispositivo)"; a long path loses its middle.
QString puertoYDispositivo(const TPuertoSeries &puerto);

// The line settings as "9600 8N1".
QString ajustesDeLinea(const TPuertoSeries &puerto);

// Why the port failed, from the step that failed and its system code:
// ours first, then the system's own words.
QString motivo(const TPuertoSeries &puerto, const TErrorPuerto &error);

} // namespace mensajesPuerto
