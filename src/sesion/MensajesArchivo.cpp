#include "MensajesArchivo.h"

#include "WinTipos.h"

#include <QChar>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>

namespace mensajesArchivo {

namespace {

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
    default:
        return QCoreApplication::translate("mensajesArchivo", "error del sistema");
    }
}

} // namespace

QString rutaPropuesta(const QString &puerto)
{
    QString carpeta = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (carpeta.isEmpty())
        carpeta = QDir::homePath();
    return QDir(carpeta).filePath(
        QStringLiteral("terminal-serie-%1-%2.txt")
            .arg(puerto, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

QString motivo(int codigo)
{
    return QStringLiteral("%1 (%2)").arg(razon(codigo),
                                         QString::fromLocal8Bit(describirError(DWORD(codigo)).c_str()));
}

QString rutaCorta(const QString &ruta)
{
    constexpr qsizetype kLargoMaximo = 60;
    if (ruta.size() <= kLargoMaximo)
        return ruta;
    return ruta.left(kLargoMaximo / 2 - 1) + QChar(0x2026) + ruta.right(kLargoMaximo / 2);
}

} // namespace mensajesArchivo
