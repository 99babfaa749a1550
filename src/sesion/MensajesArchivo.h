// How the window speaks of the files it writes and of the user's files it
// edits: the name it proposes, the reason in Spanish for a system code, and
// a path short enough for a message box.
#pragma once

#include <QString>

namespace mensajesArchivo {

// terminal-serie-COM3-AAAAMMDD-HHMMSS.txt, in the user's documents folder
// (the home folder where there is none, or it does not exist).
QString rutaPropuesta(const QString &puerto);

// Our reason for a code met while opening or writing a file, followed by
// the system's own words: "el disco está lleno (No space left on device)".
QString motivo(int codigo);

// The same for a file being read: "no hay permiso de lectura (Permission
// denied)"; EINVAL is ArchivoEntrada's "not a regular file".
QString motivoAlLeer(int codigo);

// Why a file of the user's may not be written where it stands: "el archivo
// es de solo lectura (Permission denied)", "el medio es de solo lectura (…)".
QString motivoAlSustituir(int codigo);

// "1 byte", "25 bytes".
QString bytes(qint64 n);

// A path longer than a message box is wide loses its middle; its start and
// its file name stay.
QString rutaCorta(const QString &ruta);

} // namespace mensajesArchivo
