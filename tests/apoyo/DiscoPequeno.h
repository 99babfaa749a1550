// A small file system of the test's own, for a disk that fills up or a
// medium that is read-only: a tmpfs mounted on a temporary folder. Mounting
// needs root (CI runs as root); elsewhere montado() is false and motivo()
// says why, and the test falls back to what it can do without one.
#pragma once

#include <QString>
#include <QTemporaryDir>

class DiscoPequeno {
public:
    explicit DiscoPequeno(qint64 bytes = 64 * 1024);
    ~DiscoPequeno();
    DiscoPequeno(const DiscoPequeno &) = delete;
    DiscoPequeno &operator=(const DiscoPequeno &) = delete;

    bool montado() const { return m_montado; }
    const QString &motivo() const { return m_motivo; }
    QString carpeta() const { return m_carpeta.path(); }
    // Mounted again read-only: what is on it stays readable.
    bool soloLectura();
    // Unmounted lazily, as a medium pulled out: files open on it stay open,
    // and its folder is an empty folder of the disk below.
    bool desmontar();

private:
    QTemporaryDir m_carpeta;
    bool m_montado = false;
    QString m_motivo;
};
