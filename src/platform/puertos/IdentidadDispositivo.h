// Which device a path leads to, as far as the system can tell, so that a
// device found again where one was lost can be told apart from another one
// put there meanwhile: a kernel name such as /dev/ttyUSB0 goes to whichever
// adapter the kernel names so next.
//
// Linux. A name in a by-id folder (udev's /dev/serial/by-id) is made of the
// vendor, product, serial number and interface: the name is the identity,
// and nothing else is read. Otherwise the node's device number leads,
// through sysfs (<raiz>/dev/char/MAJOR:MINOR), to the device behind it;
// going up from there, the first folder with an idVendor is the USB device.
// A USB port is its vendor and product numbers, its serial number, the
// interface it is on and its number on that interface (adapters with several
// ports). One with no serial number cannot be told from another of its model
// but by where it is plugged in: the USB socket's name ("1-1.2") stands in
// for the serial number, as in udev's by-path names. A device that is not USB
// (a UART on the board, a PCI card) is its folder in sysfs. A node sysfs
// knows nothing of (a pseudo-terminal, a system without sysfs) is its device
// number only: another node with that number passes for the same device.
// (On Windows the port's device instance ID, USB\VID_0403&PID_6001\A50285BI,
// tells the same.)
//
// Any thread; a few small reads of sysfs, never a wait on the device.
#pragma once

#include <QString>

#include <cstdint>

struct IdentidadDispositivo {
    enum class Clase : std::uint8_t {
        Ninguna,  // nothing at the path, or it cannot be looked at: codigo says why
        PorNombre, // nombre
        Usb,      // fabricante, producto, serie or conector, interfaz, puerto
        Sistema,  // lugar
        Nodo,     // numero
    };
    Clase clase = Clase::Ninguna;
    QString nombre;     // the path, as given
    QString fabricante; // idVendor, four hexadecimal digits
    QString producto;   // idProduct
    QString serie;      // empty when the device has none
    QString conector;   // the USB socket; only when there is no serial number
    QString interfaz;   // bInterfaceNumber, "00"; empty when sysfs has none
    QString puerto;     // port_number on the interface; empty for a one-port driver
    QString lugar;      // the device's folder, under the sysfs root
    // The node the path leads to, whatever the class: its device number,
    // which file it is, and when its status last changed (a node made again
    // has a later time, even where its inode number comes back: devpts).
    std::uint64_t numero = 0;
    std::uint64_t archivo = 0;
    std::uint64_t inodo = 0;
    std::int64_t cambioNs = 0;
    int codigo = 0;

    bool mismoNodo(const IdentidadDispositivo &otra) const
    {
        return clase != Clase::Ninguna && otra.clase != Clase::Ninguna && numero == otra.numero
               && archivo == otra.archivo && inodo == otra.inodo && cambioNs == otra.cambioNs;
    }
};

// The identity of the device at ruta, links followed; raizSys is where sysfs
// is mounted (a test gives a tree of its own).
IdentidadDispositivo leerIdentidad(const QString &ruta, const QString &raizSys = QStringLiteral("/sys"));
