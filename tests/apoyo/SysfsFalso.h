// A sysfs tree of the test's own, where a device node (a pseudo-terminal's
// slave, which the real sysfs does not list) is given the identity of an
// adapter: <raiz>/dev/char/MAJOR:MINOR leads, as in the kernel's tree, to a
// tty folder under a USB device's interface, or under a board's device.
#pragma once

#include <QString>
#include <QTemporaryDir>

class SysfsFalso {
public:
    SysfsFalso();

    QString raiz() const { return m_raiz.path(); }

    // The node at ruta (links followed) as port 0 of a USB adapter plugged
    // into the socket conector; serie empty for an adapter without one.
    void usb(const QString &ruta, const QString &fabricante, const QString &producto, const QString &serie,
             const QString &conector = QStringLiteral("1-1"), const QString &interfaz = QStringLiteral("00"));
    // The node at ruta as a device that is not USB, at lugar under the root
    // ("devices/pnp0/00:00/tty/ttyS0").
    void sistema(const QString &ruta, const QString &lugar);

private:
    void enlazar(const QString &ruta, const QString &carpeta);

    QTemporaryDir m_raiz;
    int m_tty = 0;
};
