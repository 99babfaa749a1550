/*
 * Builds the Spanish texts about files from errno codes, byte counts and paths. razon() gives the
 * general wording for a code and conPalabrasDelSistema() adds the system's own description in
 * brackets. motivo() joins the two; the variants for reading and for replacing a file answer the
 * few codes that mean something else there and hand the rest to motivo(). Nothing is kept between
 * calls.
 */
#include "MensajesArchivo.h"

#include "WinTipos.h"

#include <QChar>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace mensajesArchivo {

namespace {

// Never returns an empty text: a code outside the list gets the general "error del sistema", and
// the system's words that follow then tell which error it was.
QString razon(int codigo)
{
    switch (codigo) {
    case ENOSPC:
        return QCoreApplication::translate("mensajesArchivo", "el disco está lleno");
    case EDQUOT:
        return QCoreApplication::translate("mensajesArchivo", "se ha agotado la cuota de disco");
    case EFBIG:
        return QCoreApplication::translate("mensajesArchivo", "el archivo ha llegado al tamaño máximo");
    case EROFS:
        return QCoreApplication::translate("mensajesArchivo", "el medio es de solo lectura");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("mensajesArchivo", "no hay permiso para escribir ahí");
    case EISDIR:
        return QCoreApplication::translate("mensajesArchivo", "la ruta es una carpeta, no un archivo");
    case ENAMETOOLONG:
        return QCoreApplication::translate("mensajesArchivo", "la ruta es demasiado larga");
    case ENOENT:
        return QCoreApplication::translate("mensajesArchivo", "la carpeta no existe");
    case ENOTDIR:
        return QCoreApplication::translate("mensajesArchivo", "una parte de la ruta no es una carpeta");
    case EIO:
        return QCoreApplication::translate("mensajesArchivo", "error de entrada/salida del disco");
    case EPIPE:
        return QCoreApplication::translate("mensajesArchivo", "el programa que leía de la tubería la ha cerrado");
    case ENXIO:
        return QCoreApplication::translate("mensajesArchivo",
                                           "no hay nada al otro lado (una tubería que nadie lee, o un "
                                           "dispositivo que no está)");
    case ELOOP:
        return QCoreApplication::translate("mensajesArchivo",
                                           "la ruta pasa por un enlace que no se sigue: de otro usuario en "
                                           "una carpeta que todos pueden escribir, o en un ciclo de enlaces");
    case ECANCELED:
        return QCoreApplication::translate("mensajesArchivo", "ha dejado de aceptar datos y se ha dejado de esperar");
    default:
        return QCoreApplication::translate("mensajesArchivo", "error del sistema");
    }
}

QString conPalabrasDelSistema(const QString &razon, int codigo)
{
    // Both texts go into one arg() call, so a "%1" inside the first is not taken for a place to
    // fill.
    return QStringLiteral("%1 (%2)").arg(razon, QString::fromLocal8Bit(describirError(DWORD(codigo)).c_str()));
}

} // namespace

QString rutaPropuesta(const QString &puerto)
{
    // A new account may have none yet: the desktop makes it at the first
    // login, or the user has removed it.
    QString carpeta = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation() only names a folder, and may return an empty text, so its existence is
    // checked apart.
    if (carpeta.isEmpty() || !QFileInfo(carpeta).isDir())
        carpeta = QDir::homePath();
    // The name is only proposed; nothing is created here. The time has no colons and runs from
    // year to second, so names for one port sort by date. Two calls within the same second give
    // the same name.
    return QDir(carpeta).filePath(
        QStringLiteral("terminal-serie-%1-%2.txt")
            .arg(puerto, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

QString motivo(int codigo)
{
    return conPalabrasDelSistema(razon(codigo), codigo);
}

QString motivoAlLeer(int codigo)
{
    // The general wording for EACCES and EPERM speaks of writing, which would mislead about a file
    // being read.
    switch (codigo) {
    case EACCES:
    case EPERM:
        return conPalabrasDelSistema(QCoreApplication::translate("mensajesArchivo", "no hay permiso de lectura"),
                                     codigo);
    // Here the code is a verdict on the kind of file, not a failed system call, so the system's
    // words for EINVAL are left out.
    case EINVAL:
        return QCoreApplication::translate("mensajesArchivo",
                                           "no es un archivo normal, sino una tubería, un dispositivo o un socket");
    default:
        return motivo(codigo);
    }
}

QString motivoAlSustituir(int codigo)
{
    // Only the permission codes change. EROFS still goes to motivo(), which blames the medium and
    // not the file.
    if (codigo == EACCES || codigo == EPERM)
        return conPalabrasDelSistema(QCoreApplication::translate("mensajesArchivo", "el archivo es de solo lectura"),
                                     codigo);
    return motivo(codigo);
}

QString bytes(qint64 n)
{
    return n == 1 ? QCoreApplication::translate("mensajesArchivo", "1 byte")
                  : QCoreApplication::translate("mensajesArchivo", "%1 bytes").arg(n);
}

QString rutaCorta(const QString &ruta)
{
    constexpr qsizetype kLargoMaximo = 60;
    if (ruta.size() <= kLargoMaximo)
        return ruta;
    // 29 characters, the ellipsis and 30 more make exactly the maximum of 60. A path of 100 loses
    // the 41 in the middle; a file name of up to 30 characters stays whole.
    return ruta.left(kLargoMaximo / 2 - 1) + QChar(0x2026) + ruta.right(kLargoMaximo / 2);
}

} // namespace mensajesArchivo
