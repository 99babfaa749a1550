/*
 * Stats the path once, then tries the classes in a fixed order and returns at the first that fits:
 * by-id link, node without a sysfs folder, USB ancestor, and last a plain system device. A failed
 * stat ends it earlier, with only the error code set. Nothing is kept between calls.
 */
#include "IdentidadDispositivo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A sysfs attribute without its line end; empty when the device has none.
QString atributo(const QString &carpeta, const char *nombre)
{
    QFile f(carpeta + QLatin1Char('/') + QLatin1String(nombre));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray valor = f.read(4096);
    if (valor.endsWith('\n'))
        valor.chop(1);
    return QString::fromUtf8(valor);
}

} // namespace

IdentidadDispositivo leerIdentidad(const QString &ruta, const QString &raizSys)
{
    IdentidadDispositivo id;
    struct stat nodo {};
    if (::stat(QFile::encodeName(ruta).constData(), &nodo) != 0) {
        id.codigo = errno;
        return id;
    }
    // Filled before the class is chosen, so mismoNodo can compare results of different classes.
    // stat follows links, so for a by-id name these describe the node behind it.
    id.numero = nodo.st_rdev;
    id.archivo = nodo.st_dev;
    id.inodo = nodo.st_ino;
    id.cambioNs = std::int64_t{nodo.st_ctim.tv_sec} * 1000000000 + nodo.st_ctim.tv_nsec;

    if (const QFileInfo enlace(ruta); enlace.isSymLink() && enlace.dir().dirName() == QLatin1String("by-id")) {
        id.clase = IdentidadDispositivo::Clase::PorNombre;
        id.nombre = ruta;
        return id;
    }

    // The root must be canonical like the folder below, or the prefix test and the cut for lugar
    // would not match.
    const QString raiz = QFileInfo(raizSys).canonicalFilePath();
    // A device sysfs does not list (a pseudo-terminal) has no link here.
    const QString carpeta = QFileInfo(QStringLiteral("%1/dev/char/%2:%3")
                                          .arg(raizSys)
                                          .arg(major(nodo.st_rdev))
                                          .arg(minor(nodo.st_rdev)))
                                .canonicalFilePath();
    if (!S_ISCHR(nodo.st_mode) || raiz.isEmpty() || carpeta.isEmpty()) {
        id.clase = IdentidadDispositivo::Clase::Nodo;
        return id;
    }
    // Up from the tty: its port (usb-serial), its interface, its USB device.
    QString puerto;
    QString interfaz;
    // The added slash ends the climb at the root itself and keeps /sys2 from passing for /sys. The
    // nearest non-empty port and interface win.
    for (QString c = carpeta; c.startsWith(raiz + QLatin1Char('/')); c = QFileInfo(c).path()) {
        if (puerto.isEmpty())
            puerto = atributo(c, "port_number");
        if (interfaz.isEmpty())
            interfaz = atributo(c, "bInterfaceNumber");
        if (const QString fabricante = atributo(c, "idVendor"); !fabricante.isEmpty()) {
            id.clase = IdentidadDispositivo::Clase::Usb;
            id.fabricante = fabricante;
            id.puerto = puerto;
            id.interfaz = interfaz;
            id.producto = atributo(c, "idProduct");
            id.serie = atributo(c, "serial");
            if (id.serie.isEmpty())
                id.conector = QFileInfo(c).fileName();
            return id;
        }
    }
    id.clase = IdentidadDispositivo::Clase::Sistema;
    // The leading slash stays: /sys/devices/a under /sys gives /devices/a.
    id.lugar = carpeta.mid(raiz.size());
    return id;
}
