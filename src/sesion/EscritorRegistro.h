// The capture's writer: a thread of its own that writes the blocks it is
// handed, in order, to the capture's file, so that neither the port's
// worker nor the memo ever waits for the disk.
//
// The main thread fills blocks and hands each over when it is full or when
// the capture's timer says so; it gets an empty block back at once, one the
// writer has finished with or a new one. The writer keeps two spare blocks
// at most; while the disk is slower than the line, blocks wait in its
// queue, up to kColaMaxima bytes: then the queue takes no more (Desbordado)
// and the capture has to stop.
//
// After a failed write, or once the file is no longer at its path, the
// writer writes nothing more (blocks handed over are dropped) and tells the
// main thread once, through alFallar.
//
// The main thread never waits for the file without a limit. A writer that
// has not written everything by the limit it is given is abandoned: a write
// that waits for a pipe, a terminal or a device is cut short, and the
// thread closes the file and ends by itself. One held by the system in a
// write to a regular file (a mount that hangs) keeps the file and what it
// was writing until that write returns; nothing waits for it, not even the
// program's end.
#pragma once

#include "ArchivoSalida.h"

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <thread>

class Despertador;

class EscritorRegistro {
public:
    using Bloque = std::unique_ptr<char[]>;
    static constexpr qsizetype kBloque = 64 * 1024;
    // Half a minute of a 3 Mbaud line, a quarter of an hour of one at 115200.
    static constexpr qint64 kColaMaxima = 8 << 20;
    // Given at most to the writer by the waits that have no limit of their own.
    static constexpr int kEsperaMs = 2000;

    enum class Fallo {
        Ninguno,
        Escribir,   // a write failed; codigo() tells why
        Borrado,    // the file was removed
        Movido,     // the file was moved away
        Sustituido, // another file took its place
        Desmontado, // the medium it was on is gone
        Desbordado, // the queue was full
        Abandonado, // it had not written everything by the limit
    };

    // Main thread. Takes the open file and starts writing; alFallar runs on
    // the main thread after a failure.
    EscritorRegistro(std::unique_ptr<ArchivoSalida> archivo, std::function<void()> alFallar);
    // As terminar() with kEsperaMs.
    ~EscritorRegistro();
    EscritorRegistro(const EscritorRegistro &) = delete;
    EscritorRegistro &operator=(const EscritorRegistro &) = delete;

    // A block of kBloque bytes for the main thread to fill.
    Bloque bloqueVacio();
    // The first largo bytes of bloque are to be written; bloque is an empty
    // block on return. False when the queue is full: then the bytes are not
    // taken (they count as not written) and bloque is left as it was.
    bool entregar(Bloque &bloque, qsizetype largo);
    // True once everything handed over is written, or dropped after a
    // failure; false at limite.
    bool esperar(QDeadlineTimer limite);
    // Writes everything handed over until limite, then stops the thread and
    // closes the file; abandons a writer still writing then.
    void terminar(QDeadlineTimer limite);

    // Meaningful once ended, or after alFallar.
    Fallo fallo() const;
    int codigo() const;
    // Bytes handed over, or refused, that did not reach the file. Exact
    // unless a write to a regular file was still held by the system when
    // the writer was abandoned: what it held is counted as not written.
    qint64 sinEscribir() const;

private:
    struct Estado;

    static void trabajar(Estado &e);
    void abandonar();

    std::shared_ptr<Estado> m_estado; // shared with the thread, which an abandoned writer leaves behind
    std::unique_ptr<Despertador> m_despertador;
    std::thread m_hilo;
};
