/*
 * Builds a directory tree shaped like sysfs in a temporary folder. usb and sistema create the
 * folder of a device, usb also writes the attribute files around it, and both finish in enlazar,
 * which links the node's major and minor numbers to that folder. A folder or link that cannot be
 * made throws std::runtime_error.
 */
#include "SysfsFalso.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QtGlobal>

#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

void escribir(const QString &archivo, const QString &valor)
{
    QFile f(archivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(valor.toUtf8() + '\n') < 0)
        throw std::runtime_error("cannot write the fake sysfs");
}

} // namespace

SysfsFalso::SysfsFalso()
{
    if (!m_raiz.isValid() || !QDir().mkpath(m_raiz.filePath(QStringLiteral("dev/char"))))
        throw std::runtime_error("cannot make the fake sysfs");
}

void SysfsFalso::usb(const QString &ruta, const QString &fabricante, const QString &producto,
                     const QString &serie, const QString &conector, const QString &interfaz)
{
    // A bus of its own for each adapter, so that one made later never
    // changes what an earlier one reads. The root hub has an idVendor too:
    // the port's own device is the first one up.
    const QString bus = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb%1").arg(m_tty + 1);
    // The first call with the default socket and interface gives usb1/1-1 under the PCI path for
    // the adapter, usb1/1-1/1-1:1.0/ttyUSB0 for the port, and tty/ttyUSB0 below that for the
    // folder linked. bus has to be built before m_tty is incremented on the next line.
    const QString usb = QStringLiteral("%1/%2").arg(bus, conector);
    const QString tty = QStringLiteral("ttyUSB%1").arg(m_tty++);
    // The folder name takes the interface number without padding, 01 becoming 1, while
    // bInterfaceNumber below keeps the text as given.
    const QString puerto = QStringLiteral("%1/%2:1.%3/%4").arg(usb, conector, QString::number(interfaz.toInt()), tty);
    const QString carpeta = puerto + QStringLiteral("/tty/") + tty;
    if (!QDir().mkpath(m_raiz.filePath(carpeta)))
        throw std::runtime_error("cannot make the fake sysfs");
    escribir(m_raiz.filePath(bus + QStringLiteral("/idVendor")), QStringLiteral("1d6b"));
    escribir(m_raiz.filePath(usb + QStringLiteral("/idVendor")), fabricante);
    escribir(m_raiz.filePath(usb + QStringLiteral("/idProduct")), producto);
    // An adapter without a serial number has no serial file at all, rather than an empty one.
    if (serie.isEmpty())
        QFile::remove(m_raiz.filePath(usb + QStringLiteral("/serial")));
    else
        escribir(m_raiz.filePath(usb + QStringLiteral("/serial")), serie);
    // path() drops the last component of puerto, the ttyUSB folder, which leaves the interface's
    // folder.
    escribir(m_raiz.filePath(QFileInfo(puerto).path() + QStringLiteral("/bInterfaceNumber")), interfaz);
    escribir(m_raiz.filePath(puerto + QStringLiteral("/port_number")), QStringLiteral("0"));
    enlazar(ruta, carpeta);
}

void SysfsFalso::sistema(const QString &ruta, const QString &lugar)
{
    if (!QDir().mkpath(m_raiz.filePath(lugar)))
        throw std::runtime_error("cannot make the fake sysfs");
    enlazar(ruta, lugar);
}

void SysfsFalso::enlazar(const QString &ruta, const QString &carpeta)
{
    // stat follows links, so ruta may be a link to the node; st_rdev is the number of the device
    // the node stands for.
    struct stat nodo {};
    if (::stat(QFile::encodeName(ruta).constData(), &nodo) != 0)
        throw std::runtime_error("no node to give an identity to");
    // A node with major 136 and minor 5 gets dev/char/136:5, and the ../../ of its target climbs
    // from there back to the root.
    const QString enlace = m_raiz.filePath(QStringLiteral("dev/char/%1:%2").arg(major(nodo.st_rdev)).arg(minor(nodo.st_rdev)));
    // QFile::link does not replace an existing entry, so the old link goes first and a node can be
    // given a new identity.
    QFile::remove(enlace);
    // Relative, as the kernel's are.
    if (!QFile::link(QStringLiteral("../../") + carpeta, enlace))
        throw std::runtime_error("cannot link in the fake sysfs");
}
