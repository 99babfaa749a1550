// A file read ahead of what sends it, in pieces, from a thread of its own:
// a slow or stalled disk never holds up the main thread, and a file of any
// size costs a few pieces of memory. Each piece is read as it was when the
// file was opened: a file that shrinks or is written to meanwhile stops the
// reading, seen after each read and every kVistazoMs while it waits for the
// sender, and the pieces read and not yet taken are never handed out.
//
// Made, asked and deleted on the main thread.
#pragma once

#include "ArchivoPorTrozos.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <thread>

class LectorArchivo {
public:
    static constexpr qint64 kTrozo = 64 * 1024;
    // Pieces read and not yet taken, at most.
    static constexpr int kAdelantados = 3;
    static constexpr int kVistazoMs = 250;
    // How long going away waits for a read under way before it leaves it.
    static constexpr int kEsperaMs = 2000;

    enum class Fallo { Ninguno, Lectura, Acortado, Cambiado };

    LectorArchivo() = default;
    ~LectorArchivo();
    LectorArchivo(const LectorArchivo &) = delete;
    LectorArchivo &operator=(const LectorArchivo &) = delete;

    // Opens ruta (ArchivoPorTrozos::abrir's codes) and starts reading it.
    bool abrir(const QString &ruta, int &codigo);
    // Its size when opened.
    qint64 tamano() const { return m_tamano; }

    // The next piece, in order; false when none is ready: not yet, or never
    // again (acabado() or fallo()).
    bool tomar(QByteArray &trozo);
    // Every piece was taken, and the file was still as opened at its end.
    bool acabado() const;
    // Whether something stopped the reading (fallo() tells what).
    bool fallado() const;
    // What stopped the reading; with its system code (Lectura) or the size
    // the file has now (Acortado, Cambiado).
    Fallo fallo(int &codigo, qint64 &tamanoAhora) const;

private:
    struct Estado;
    static void leer(const std::shared_ptr<Estado> &e);

    qint64 m_tamano = 0;
    std::shared_ptr<Estado> m_estado; // shared with the thread, which a read left behind keeps
    std::thread m_hilo;
};
