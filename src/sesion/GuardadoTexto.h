// Saves a copy of the memo's text to a file, as UTF-8, from a thread of its
// own: a day of traffic is written without freezing the window, and the
// file at the path is replaced only once all of it is on the disk.
//
// Made, asked and deleted on the main thread. The copy shares the memo's
// pieces of text; the thread only reads them, and they are let go here, on
// the main thread, once the thread has ended.
#pragma once

#include "AlmacenTexto.h"

#include <QString>

#include <atomic>
#include <thread>

class GuardadoTexto {
public:
    // Starts at once.
    GuardadoTexto(AlmacenTexto::Copia copia, const QString &ruta);
    // Waits for the thread: a save once begun is finished.
    ~GuardadoTexto();
    GuardadoTexto(const GuardadoTexto &) = delete;
    GuardadoTexto &operator=(const GuardadoTexto &) = delete;

    const QString &ruta() const { return m_ruta; }
    bool terminado() const { return m_terminado.load(std::memory_order_acquire); }
    // Characters written so far, of total().
    qint64 escritos() const { return m_escritos.load(std::memory_order_relaxed); }
    qint64 total() const { return m_copia.largo(); }
    // Once terminado(): 0 when all was saved, or the system's code for why not.
    int codigo();

private:
    void trabajar();

    AlmacenTexto::Copia m_copia;
    QString m_ruta;
    int m_codigo = 0; // the thread's until it ends
    std::atomic<qint64> m_escritos{0};
    std::atomic<bool> m_terminado{false};
    std::thread m_hilo;
};
