/*
 * Mounts a size-limited tmpfs over the object's temporary folder and detaches it on destruction. A
 * refused mount does not throw: it leaves m_montado false, with the system's reason in m_motivo.
 */
#include "DiscoPequeno.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

DiscoPequeno::DiscoPequeno(qint64 bytes)
{
    const QByteArray donde = QFile::encodeName(m_carpeta.path());
    const QByteArray opciones = "size=" + QByteArray::number(bytes) + ",mode=0777";
    m_montado = ::mount("tmpfs", donde.constData(), "tmpfs", MS_NOSUID | MS_NODEV, opciones.constData()) == 0;
    if (!m_montado)
        m_motivo = QStringLiteral("no se pudo montar un tmpfs en %1: %2")
                       .arg(m_carpeta.path(), QString::fromLocal8Bit(std::strerror(errno)));
}

DiscoPequeno::~DiscoPequeno()
{
    // This body runs before m_carpeta is destroyed, so the mount is gone when QTemporaryDir
    // removes the folder underneath.
    if (m_montado)
        (void)::umount2(QFile::encodeName(m_carpeta.path()).constData(), MNT_DETACH); // the folder goes next anyway
}

bool DiscoPequeno::soloLectura()
{
    return m_montado
           && ::mount("tmpfs", QFile::encodeName(m_carpeta.path()).constData(), "tmpfs",
                      MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
                  == 0;
}

bool DiscoPequeno::desmontar()
{
    if (!m_montado || ::umount2(QFile::encodeName(m_carpeta.path()).constData(), MNT_DETACH) != 0)
        return false;
    // Cleared so that the destructor does not unmount a second time.
    m_montado = false;
    return true;
}
