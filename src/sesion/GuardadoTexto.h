// Saves a copy of the memo's text to a file, as UTF-8, from a thread of its
// own: a day of traffic is written without freezing the window, and the
// file at the path is replaced only once all of it is on the disk.
//
// Made, asked and deleted on the main thread. The copy shares the memo's
// pieces of text; the thread only reads them, and they are let go here, on
// the main thread, once the thread has ended or has been left.
//
// A path that stops taking data (a pipe whose reader pauses, a mount that
// hangs) is not waited for without a limit: the save is left, its write cut
// short where the system can, and the thread ends by itself, nothing waiting
// for it, once its write returns.
#pragma once

#include "AlmacenTexto.h"

#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class GuardadoTexto {
public:
    static constexpr int kEsperaMs = 2000;

    // Starts at once.
    GuardadoTexto(AlmacenTexto::Copia copia, const QString &ruta);
    // As codigo(), with kEsperaMs.
    ~GuardadoTexto();
    GuardadoTexto(const GuardadoTexto &) = delete;
    GuardadoTexto &operator=(const GuardadoTexto &) = delete;

    const QString &ruta() const { return m_ruta; }
    bool terminado() const;
    // Characters written so far, of total().
    qint64 escritos() const;
    qint64 total() const { return m_total; }
    // Waits for the save to end until limite: 0 when all was saved, or the
    // system's code for why not; ECANCELED for one still writing then, which
    // is left.
    int codigo(QDeadlineTimer limite = QDeadlineTimer(kEsperaMs));

private:
    struct Estado;

    static void trabajar(Estado &e);

    QString m_ruta;
    qint64 m_total;
    std::shared_ptr<Estado> m_estado; // shared with the thread, which a save left behind keeps
    std::thread m_hilo;
};
