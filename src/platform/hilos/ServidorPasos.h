// Runs the main-thread steps of worker threads (TThread::Synchronize).
//
// A worker stores its step in its own slot and blocks until the main thread
// has run it; a stream of received bytes asks for one step per byte. The
// hand-over is the cost of receiving, so each side waits in the cheapest way
// the moment allows:
// - The worker says when another step follows at once (its read-ahead holds
//   more bytes). Only then does the main thread wait in its turn for it;
//   otherwise the burst is over and what its steps posted is delivered.
// - A side spins only while the other side is awake. On different CPUs it
//   spins with a pause per round: the partner answers within a microsecond.
//   On the same CPU (always so when the process has only one) it yields the
//   CPU at each round, which runs the partner at once at the price of one
//   system call; sleeping would cost two and a wake-up.
// - Spins go on only while they mostly succeed within their budget: on a
//   busy machine the partner may not be running, and a spin then only burns
//   a time slice. A yield on a CPU that another program also wants hands
//   that program its whole time slice: the spin then ends long past its
//   budget and fails, even if the partner has answered meanwhile. A budget
//   worn down is tried again now and then.
// - Otherwise both sides sleep at once, on a futex.
// - A long burst served on one CPU is tried on two (RepartoCpus), and the
//   main thread stays on its CPU until a long burst ends.
// - After a burst, when bursts have been coming close together, the main
//   thread waits in its turn for the next one, asleep, rather than go back
//   through its event loop, which costs both sides more system calls.
//
// The main thread serves steps in turns, started from its event loop, at
// most kTurnoMaximo long, so that paints, timers and input stay on time.
//
// A light step (TThread::SynchronizeLigero) runs on its worker instead when
// the main thread's event loop waits for events and lets the baton go
// (Testigo): nobody wakes up for it, and nothing of the above happens.
//
// A step may run an event loop of its own. The turn that runs it is then held
// up inside the step, so the main thread counts as elsewhere for the workers
// until the step returns, and the step's loop serves their steps in turns of
// its own; the step itself is marked running, so that none of them runs it again.
#pragma once

#include "RepartoCpus.h"
#include "Testigo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

    // Whether the calling thread runs a light step now (a worker, holding the baton).
    static bool enPasoLigero();

    // A slot per live thread; reservar throws when all are taken.
    int reservar();
    void liberar(int ranura);

    // Worker side: runs paso(contexto) on the main thread, returns when it has
    // run there, and rethrows what it threw. otroEnSeguida: this thread will
    // ask for another step within microseconds of this one's end. ligero:
    // it may run on this thread instead, holding the main thread's baton.
    void ejecutar(int ranura, void (*paso)(void *), void *contexto, bool otroEnSeguida, bool ligero = false);

    // Main-thread wait that serves pending steps and nothing else, until
    // acabado() holds; a step may wait so too.
    void esperar(const std::function<bool()> &acabado);

    // A thread ended: wakes a main-thread wait.
    void avisarFin();

    // Main thread: f runs after every burst of steps served in a turn.
    void alAcabarRafaga(std::function<void()> f) { m_alAcabarRafaga = std::move(f); }
    // Main thread: whether steps are being served now, so that what they
    // post will be delivered by alAcabarRafaga.
    bool sirviendoPasos() const { return m_sirviendo; }

private:
    ServidorPasos();

    enum Estado : int { kLibre, kPendiente, kDurmiendo, kHecho };
    // Not std::hardware_destructive_interference_size: GCC warns that it may
    // change between compiler versions, and 64 holds on the CPUs we build for.
    static constexpr std::size_t kLineaCache = 64;
    // What the main thread is doing, for a worker that has just stored a step.
    enum Escucha : int {
        kAusente, // elsewhere: wake it through its event loop
        kGirando, // awake in a turn: it sees the step by itself
        kDormida, // asleep in a turn on m_escucha, waiting for a step
    };

    // Whether one kind of spin pays, judged by how it fared of late.
    class Giro {
    public:
        Giro(std::int64_t presupuestoNs, unsigned chancesSinGirar);
        // How long the next spin may last; zero: sleep at once.
        std::chrono::nanoseconds presupuesto();
        void acierto();
        void fallo();

    private:
        std::int64_t m_ns;
        unsigned m_chancesSinGirar;
        int m_credito;
        unsigned m_sinGirar = 0;
    };

    // A side's spins: for a partner awake on another CPU, for one just
    // woken there, and for one on the same CPU.
    struct Giros {
        Giro despierto;
        Giro trasDespertar;
        Giro cediendo;
        Giros();
        Giro &para(bool mismaCpu, bool trasDespertar_);
    };

    // In a flood the two sides hand a slot to each other on different CPUs
    // for every byte, and each cache line written by one side and read by
    // the other costs a transfer between them, a quarter of a microsecond:
    // what a step carries shares one line, and what only the worker touches
    // at every step keeps off it.
    struct alignas(kLineaCache) Ranura {
        std::atomic<int> estado{kLibre};
        std::atomic<int> cpu{-1}; // where the worker stored its last step
        // Written by the worker before estado becomes kPendiente, read by the main thread after.
        void (*paso)(void *) = nullptr;
        void *contexto = nullptr;
        bool otroEnSeguida = false;
        std::atomic<bool> ocupada{false};
        // The worker's; the main thread writes excepcion only when a step throws.
        alignas(kLineaCache) Giros giros;
        RepartoCpus reparto;
        std::exception_ptr excepcion;
    };

    static constexpr int kRanuras = 64;

    // Serves every pending step once; tells whether one was served, whether
    // one of them announced another, and whether its worker had to be woken.
    bool servirPendientes(bool *anunciado = nullptr, bool *desperto = nullptr);
    bool hayPendientes() const;
    void servirTurno();
    bool esperarAnunciado(std::chrono::steady_clock::time_point limite, bool trasDespertar);
    // Asleep in the turn until a step comes or hasta; tells whether one came.
    bool dormirHastaPaso(std::chrono::steady_clock::time_point hasta);
    void llamarPrincipal();
    // Every round of an event loop starts here: while a step runs, that loop is the step's own.
    void alEntrarEnBucle();

    std::thread::id m_hiloPrincipal;
    Testigo m_testigo;
    Ranura m_ranuras[kRanuras];
    // Read by a worker at every step, written by the main thread once a turn.
    alignas(kLineaCache) std::atomic<int> m_enUso{0}; // slots 0..m_enUso-1 may be occupied
    std::atomic<int> m_escucha{kAusente};
    std::atomic<int> m_cpuPrincipal{-1}; // where the main thread serves its turn

    // Main thread only, written at every step: off the workers' lines.
    alignas(kLineaCache) bool m_enCurso[kRanuras] = {}; // the slot's step runs now, maybe in a loop of its own
    int m_pasosEnCurso = 0;
    Giros m_giros;
    int m_cpuAnunciante = -1; // where the last announced step came from
    bool m_sirviendo = false;
    std::chrono::steady_clock::time_point m_finRafaga;
    std::function<void()> m_alAcabarRafaga;
    Despertador *m_despertador = nullptr;

    std::atomic<int> m_enEspera{0}; // the main thread is in esperar() (nested: more than once)
    std::mutex m_mutexEspera;
    std::condition_variable m_cvEspera;
};
