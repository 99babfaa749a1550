// Runs the main-thread steps of worker threads (TThread::Synchronize).
//
// A worker stores its step in its own slot and blocks until the main thread
// has run it. The main thread, once woken, keeps serving back-to-back steps
// for a short while (a stream of received bytes asks for one step per byte)
// and then returns to its event loop so that paints and timers stay on time.
// While the main thread listens, the worker spins briefly before it sleeps,
// so a step served at once costs no system call on either side; when the
// main thread must first be woken, the worker sleeps at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class Despertador;

class ServidorPasos {
public:
    // The first use must be on the main thread (the one running the Qt event loop).
    static ServidorPasos &instancia();

    bool enHiloPrincipal() const { return std::this_thread::get_id() == m_hiloPrincipal; }

    // A slot per live thread; reservar throws when all are taken.
    int reservar();
    void liberar(int ranura);

    // Worker side: runs paso(contexto) on the main thread, returns when it has
    // run there, and rethrows what it threw.
    void ejecutar(int ranura, void (*paso)(void *), void *contexto);

    // Main-thread wait that serves pending steps and nothing else, until acabado() holds.
    void esperar(const std::function<bool()> &acabado);

    // A thread ended: wakes a main-thread wait.
    void avisarFin();

private:
    ServidorPasos();

    enum Estado : int { kLibre, kPendiente, kDurmiendo, kHecho };

    struct Ranura {
        std::atomic<bool> ocupada{false};
        std::atomic<int> estado{kLibre};
        // Written by the worker before estado becomes kPendiente, read by the main thread after.
        void (*paso)(void *) = nullptr;
        void *contexto = nullptr;
        std::exception_ptr excepcion;
    };

    static constexpr int kRanuras = 64;

    bool servirPendientes();
    bool hayPendientes() const;
    void servirTurno();
    void llamarPrincipal();

    std::thread::id m_hiloPrincipal;
    Ranura m_ranuras[kRanuras];
    std::atomic<int> m_enUso{0}; // slots 0..m_enUso-1 may be occupied
    std::atomic<bool> m_escuchando{false};
    Despertador *m_despertador = nullptr;

    std::mutex m_mutexDormir; // workers asleep on their step
    std::condition_variable m_cvDormir;
    std::mutex m_mutexEspera; // main thread asleep in esperar()
    std::condition_variable m_cvEspera;
};
