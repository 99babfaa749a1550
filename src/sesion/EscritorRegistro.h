// The capture's writer: a thread of its own that writes the blocks it is
// handed, in order, to the capture's file, so that neither the port's
// worker nor the memo ever waits for the disk.
//
// The main thread fills blocks and hands each over when it is full or when
// the capture's timer says so; it gets an empty block back at once, one the
// writer has finished with or a new one. The writer keeps two spare blocks
// at most; while the disk is slower than the line, blocks wait in its queue.
//
// After a failed write, or once the file is no longer at its path, the
// writer writes nothing more (blocks handed over are dropped) and tells the
// main thread once, through alFallar.
#pragma once

#include "ArchivoSalida.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Despertador;

class EscritorRegistro {
public:
    using Bloque = std::unique_ptr<char[]>;
    static constexpr qsizetype kBloque = 64 * 1024;

    enum class Fallo {
        Ninguno,
        Escribir,   // a write failed; codigo() tells why
        Borrado,    // the file was removed
        Movido,     // the file was moved away
        Sustituido, // another file took its place
    };

    // Main thread. Takes the open file and starts writing; alFallar runs on
    // the main thread after a failure.
    EscritorRegistro(std::unique_ptr<ArchivoSalida> archivo, std::function<void()> alFallar);
    // Writes what it was handed and closes the file, as terminar() does.
    ~EscritorRegistro();
    EscritorRegistro(const EscritorRegistro &) = delete;
    EscritorRegistro &operator=(const EscritorRegistro &) = delete;

    // A block of kBloque bytes for the main thread to fill.
    Bloque bloqueVacio();
    // The first largo bytes of lleno are to be written; returns an empty block.
    Bloque entregar(Bloque lleno, qsizetype largo);
    // Returns once everything handed over is written, or dropped after a failure.
    void esperar();
    // Writes everything handed over, stops the thread and closes the file.
    void terminar();

    Fallo fallo() const;
    int codigo() const;

private:
    struct Lleno {
        Bloque datos;
        qsizetype largo;
    };

    void trabajar();
    Fallo escribir(const std::deque<Lleno> &lote);

    std::unique_ptr<ArchivoSalida> m_archivo; // the writer's alone while it runs
    std::unique_ptr<Despertador> m_despertador;

    mutable std::mutex m_cerrojo;
    std::condition_variable m_hayTrabajo;
    std::condition_variable m_escrito;
    std::deque<Lleno> m_cola;
    std::vector<Bloque> m_libres;
    bool m_escribiendo = false;
    bool m_terminar = false;
    Fallo m_fallo = Fallo::Ninguno;
    int m_codigo = 0;

    std::thread m_hilo;
};
