// The thread class the worker derives from: created suspended, resumed,
// asked to stop, waited for, optionally self-deleting, and able to run a
// method of its own on the main thread while it waits (Synchronize).
//
// Ending. A thread ends one of two ways, never both:
// - Its owner ends it: Terminate(), then WaitFor(), then delete. Deleting a
//   resumed thread whose body still runs ends the program with a message:
//   by the time the base destructor runs, the derived part that the body
//   uses is gone, so there is nothing safe left to do. A thread that was
//   never resumed may be deleted at once; its body never runs.
// - It frees itself: with FreeOnTerminate set by the time the body returns,
//   the object deletes itself right then. Nobody else may then delete it or
//   call WaitFor() or anything else on it once it may have ended, since it
//   can be gone already; such a thread tells of its own end (a Synchronize
//   step, a posted message).
//
// What a Synchronize step may do. It runs on the main thread while its thread
// waits, so it may do what the main thread does: touch widgets, post
// messages, run an event loop of its own (a modal dialog, a QEventLoop,
// events processed by hand until something happens), and wait for another
// thread with WaitFor(). Other threads' steps are served meanwhile, by that
// loop or by that wait, and the step runs once however deep they nest. It
// may throw: Synchronize rethrows in its thread. It must not wait for its own
// thread, nor delete it: that thread is blocked in Synchronize until the
// step returns.
//
// A light step (SynchronizeLigero, ours) does less: it touches no widget and
// no object that lives on the main thread (Qt's checks there fire on the
// wrong thread), runs no event loop, asks for no step and waits for no
// thread (debug builds check these two). It reads and writes the main
// thread's data as any step does: while the main thread's event loop waits
// for events, it runs on its own thread holding the main thread's baton
// (Testigo), otherwise on the main thread; either way once, in order,
// serialized with everything the main thread does, and its thread blocked
// until it has run. What it posts wakes the main thread once per batch.
#pragma once

#include "WinTipos.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TThread {
public:
    using TThreadMethod = void (TThread::*)();

    // The system thread exists from here on (creation failures throw here),
    // but the body waits for Resume(). A base constructor cannot start a body
    // that the derived class has not finished building, so a class created
    // with CreateSuspended false calls Resume() at the end of its own constructor.
    explicit TThread(bool CreateSuspended);
    // The body must not be running (see above).
    virtual ~TThread();

    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Resume();
    // Names the system thread for debuggers, ps and perf.
    void NameThreadForDebugging(const char *nombre);
    void Terminate() { m_terminado.store(true); }
    bool Terminated() const { return m_terminado.load(); }
    bool Finished() const { return m_acabado.load(); }

    // Waits for the body to end. On the main thread the wait keeps running
    // the thread's pending Synchronize steps (and nothing else: posted
    // messages stay queued), so a thread blocked in a step cannot dead-lock it.
    DWORD WaitFor();

    // When set as the body ends, the object deletes itself (see above).
    std::atomic<bool> FreeOnTerminate{false};

protected:
    virtual void Execute() = 0;

    // Runs Method on the main thread and returns when it has run there.
    // otroEnSeguida (ours): this thread will ask for another step within
    // microseconds of this one's end, say for input it has already read;
    // the main thread then waits for it instead of going back to its loop.
    void Synchronize(TThreadMethod Method, bool otroEnSeguida = false);
    template <class T>
    void Synchronize(void (T::*Method)(), bool otroEnSeguida = false)
    {
        Synchronize(static_cast<TThreadMethod>(Method), otroEnSeguida);
    }
    // A light step (see above).
    void SynchronizeLigero(TThreadMethod Method, bool otroEnSeguida = false);
    template <class T>
    void SynchronizeLigero(void (T::*Method)(), bool otroEnSeguida = false)
    {
        SynchronizeLigero(static_cast<TThreadMethod>(Method), otroEnSeguida);
    }

private:
    void pedirPaso(TThreadMethod Method, bool otroEnSeguida, bool ligero);
    static void ejecutarPaso(void *hilo);
    void cuerpo();

    int m_ranura = -1;
    TThreadMethod m_paso = nullptr;
    bool m_reanudado = false; // owner's side only
    std::atomic<bool> m_terminado{false};
    std::atomic<bool> m_acabado{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_arrancar = false; // guarded by m_mutex
    bool m_omitirCuerpo = false; // guarded by m_mutex
    std::thread m_hilo;
};
