// CPUs that the user sets by hand (taskset -p) on a thread the program has
// moved for a long burst are the user's: they stay when the burst ends, and
// the program moves no thread again. Alone in its process, since that lasts
// for the rest of the run.
#include "HilosSistema.h"
#include "RepartoCpus.h"

#include <QtTest>

#include <future>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

cpu_set_t cpusDelHilo()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    (void)sched_getaffinity(0, sizeof cpus, &cpus);
    return cpus;
}

bool sonLasDelHilo(cpu_set_t cpus)
{
    const cpu_set_t ahora = cpusDelHilo();
    return CPU_EQUAL(&ahora, &cpus);
}

// As taskset -p does it: from outside the thread, by its id.
bool fijarComoTaskset(pid_t hilo, const cpu_set_t &cpus)
{
    int resultado = -1;
    std::thread([&] { resultado = sched_setaffinity(hilo, sizeof cpus, &cpus); }).join();
    return resultado == 0;
}

// The first steps of a long burst as a worker's slot sees them, on the
// calling thread: by the last, it is off the main thread's CPU for a trial.
void empezarRafaga(RepartoCpus &reparto, int cpuPrincipal)
{
    for (int paso = 1; paso <= 2 * 32; ++paso)
        reparto.antesDePaso(true, cpuPrincipal, cpuPrincipal);
}

} // namespace

class TstCpusDelUsuario : public QObject {
    Q_OBJECT

private slots:
    void cpusDelUsuarioSeQuedan();
};

void TstCpusDelUsuario::cpusDelUsuarioSeQuedan()
{
    const int cpu = sched_getcpu();
    const cpu_set_t antes = cpusDelHilo();
    if (CPU_COUNT(&antes) < 2)
        QSKIP("a thread with one CPU is never moved");
    cpu_set_t delUsuario;
    CPU_ZERO(&delUsuario);
    CPU_SET(cpu, &delUsuario);

    // Another worker in a burst of its own, which the user leaves alone.
    std::promise<bool> otroApartado;
    std::promise<void> otroAcaba;
    bool otroDevuelto = false;
    std::thread otro([&] {
        RepartoCpus reparto;
        empezarRafaga(reparto, cpu);
        otroApartado.set_value(!sonLasDelHilo(antes));
        otroAcaba.get_future().wait();
        reparto.antesDePaso(false, cpu, cpu);
        otroDevuelto = sonLasDelHilo(antes);
    });
    const bool otroFueApartado = otroApartado.get_future().get();

    // This one is moved too, and in its burst the user pins it to the CPU it was moved off.
    RepartoCpus reparto;
    empezarRafaga(reparto, cpu);
    const bool apartado = !sonLasDelHilo(antes);
    const bool fijado = fijarComoTaskset(gettid(), delUsuario);
    reparto.antesDePaso(false, cpu, cpu);
    const bool quedanLasDelUsuario = sonLasDelHilo(delUsuario);
    otroAcaba.set_value();
    otro.join();

    QVERIFY(otroFueApartado && apartado && fijado);
    QVERIFY2(quedanLasDelUsuario, "the user's CPUs undone at the burst's end");
    QVERIFY2(otroDevuelto, "a thread the user left alone keeps the program's placement");

    // The user gives it every CPU again: from now on no burst moves a thread.
    QVERIFY(fijarComoTaskset(gettid(), antes));
    empezarRafaga(reparto, cpu);
    QVERIFY2(sonLasDelHilo(antes), "a worker moved off the main thread's CPU after the user's choice");
    reparto.antesDePaso(false, cpu, cpu);
    QVERIFY2(!quedarseEnCpu(cpu) && sonLasDelHilo(antes), "the main thread kept on its CPU after the user's choice");
}

QTEST_GUILESS_MAIN(TstCpusDelUsuario)
#include "tst_cpusdelusuario.moc"
