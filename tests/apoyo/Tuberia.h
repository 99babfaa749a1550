// A named pipe of the test's own, with its reader: one that reads, one that
// stops reading for a while, one that leaves. The reader is open from the
// start, so that a writer can open the pipe without waiting; the pipe holds
// one page, so that a writer fills it at once.
//
// rescatarPasados() guards a test against the fault it looks for: a writer
// that waits for the pipe without a limit would hang the test; past the time
// given, a thread of its own reads the pipe to its end, the writer returns,
// and the test fails instead.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

class Tuberia {
public:
    Tuberia();
    ~Tuberia();
    Tuberia(const Tuberia &) = delete;
    Tuberia &operator=(const Tuberia &) = delete;

    const QString &ruta() const { return m_ruta; }
    // What is in the pipe now, without waiting.
    QByteArray leerLoQueHay();
    // Until every writer has closed its end, for msMaximo at most.
    QByteArray leerHastaElFinal(int msMaximo = 30000);
    // Whether a writer that keeps being fed is stuck on the pipe: it holds
    // all it can, or the same amount (more than nothing) for a second, since
    // a write of up to a page is all or nothing and may wait with less than
    // a page in the pipe. Asked again and again while the writer is fed.
    bool llena();
    // The reader leaves: the next write to the pipe fails.
    void cerrar();

    void rescatarPasados(int ms);
    // Ends the watch; what the rescue read, and whether it had to.
    QByteArray sinRescate(bool *rescatado = nullptr);

private:
    QTemporaryDir m_carpeta;
    QString m_ruta;
    int m_fd = -1;
    int m_visto = 0;
    QElapsedTimer m_igual;
    std::mutex m_cerrojo;
    std::condition_variable m_fin;
    bool m_sinRescate = false;
    bool m_rescatado = false;
    QByteArray m_rescate;
    std::thread m_vigia;
};
