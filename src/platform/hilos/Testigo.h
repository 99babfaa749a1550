// The main thread's baton: who holds it may do what the main thread does.
//
// The main thread holds it whenever it runs anything, and lets it go only
// while its event loop waits for events (nested loops too: a modal dialog's
// waits in the same place). A worker with a light step to run
// (TThread::SynchronizeLigero) takes it when it is free and runs the step on
// its own thread: the step is serialized with everything the main thread
// does, as if the main thread had run it, without waking that thread and
// without handing a CPU back and forth for it.
//
// The main thread is never kept waiting for more than one step: when its
// wait ends it takes the baton back, or asks for it from the worker that
// holds it, which gives it back as soon as its step returns. Its wake-up may
// take a while on a busy machine, and a worker runs a step in well under a
// microsecond: one wait lets through at most kCupo steps, and a worker past
// them asks the main thread as any step does. So what they post never piles
// up beyond what the window handles at once even with slow handlers (300 us
// a message in tst_hilos: 65536 let the loop's timer wait for more than a
// thousand of them), and the hidden windows hand messages on for a few
// milliseconds at a time. The price: a flood beyond a paced line's bursts
// goes back to the hand-over for all but kCupo steps of each wait.
//
// Where the event loop's wait cannot be reached, the baton is never let go
// and every step runs on the main thread, as all did before.
#pragma once

#include <atomic>

class Testigo {
public:
    static constexpr int kCupo = 1024;

    // Main thread, once its event loop exists: lets the baton go inside that
    // loop's wait for events. Says whether it could.
    bool instalar();

    // Main thread, around its event loop's wait.
    void soltarPrincipal();
    void tomarPrincipal();

    // Worker: whether it holds the baton now; then it gives it back with soltar().
    bool tomar();
    void soltar();

private:
    enum Estado : int {
        kPrincipal, // the main thread's
        kLibre, // the main thread waits for events
        kHilo, // a worker runs a step
        kReclamado, // a worker runs a step, and the main thread waits for it
    };
    std::atomic<int> m_estado{kPrincipal};
    int m_cupo = 0; // written only by the holder
};
