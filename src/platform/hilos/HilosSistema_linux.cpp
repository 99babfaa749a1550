#include "HilosSistema.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the kernel sleeps on the int itself");

namespace {

// The CPUs the calling thread had before apartarDeCpu or quedarseEnCpu, and those they gave it.
thread_local cpu_set_t t_cpusAntes;
thread_local cpu_set_t t_cpusPuestas;
thread_local bool t_cpusCambiadas = false;

// Someone else changed a thread's CPUs after we had: from then on they place
// the threads, and we change no thread's CPUs again.
std::atomic<bool> g_cpusAjenas{false};

int *direccion(const std::atomic<int> &palabra)
{
    return reinterpret_cast<int *>(const_cast<std::atomic<int> *>(&palabra));
}

// The calling thread's CPUs become those of its own for which enCpu(cpu) holds.
template <class EnCpu>
bool cambiarCpus(EnCpu enCpu)
{
    cpu_set_t ahora;
    if (t_cpusCambiadas || g_cpusAjenas.load(std::memory_order_relaxed)
        || ::sched_getaffinity(0, sizeof ahora, &ahora) != 0)
        return false;
    cpu_set_t nuevas;
    CPU_ZERO(&nuevas);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &ahora) && enCpu(cpu))
            CPU_SET(cpu, &nuevas);
    }
    // A change by someone else between the read above and this write is lost:
    // no call sets a thread's CPUs only if they are still those read.
    if (CPU_COUNT(&nuevas) == 0 || CPU_EQUAL(&nuevas, &ahora) || ::sched_setaffinity(0, sizeof nuevas, &nuevas) != 0)
        return false;
    t_cpusAntes = ahora;
    t_cpusPuestas = nuevas;
    t_cpusCambiadas = true;
    return true;
}

} // namespace

void dormirMientras(const std::atomic<int> &palabra, int esperado, long microsegundos)
{
    timespec limite{microsegundos / 1000000, (microsegundos % 1000000) * 1000};
    // EAGAIN (the value changed first), EINTR and ETIMEDOUT all mean: look again.
    (void)::syscall(SYS_futex, direccion(palabra), FUTEX_WAIT_PRIVATE, esperado,
                    microsegundos < 0 ? nullptr : &limite, nullptr, 0);
}

void despertarA(std::atomic<int> &palabra)
{
    (void)::syscall(SYS_futex, direccion(palabra), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

int cpuActual()
{
    return ::sched_getcpu();
}

void cederCpu()
{
    (void)::sched_yield(); // never fails on Linux
}

bool apartarDeCpu(int cpu)
{
    return cambiarCpus([cpu](int otra) { return otra != cpu; });
}

bool quedarseEnCpu(int cpu)
{
    return cambiarCpus([cpu](int otra) { return otra == cpu; });
}

void devolverCpus()
{
    if (!t_cpusCambiadas)
        return;
    t_cpusCambiadas = false;
    // Changed since by taskset or a cpuset: whoever did it chose, and it
    // stays. A CPU taken offline meanwhile looks the same, since the read
    // leaves it out: the thread then keeps ours, less that CPU.
    cpu_set_t ahora;
    if (::sched_getaffinity(0, sizeof ahora, &ahora) != 0 || !CPU_EQUAL(&ahora, &t_cpusPuestas)) {
        g_cpusAjenas.store(true, std::memory_order_relaxed);
        return;
    }
    // Fails only when none of those CPUs is online any more; the thread then keeps the others.
    (void)::sched_setaffinity(0, sizeof t_cpusAntes, &t_cpusAntes);
}

void nombrarHilo(std::thread &hilo, const char *nombre)
{
    char corto[16] = {};
    std::strncpy(corto, nombre, sizeof corto - 1);
    (void)::pthread_setname_np(hilo.native_handle(), corto); // only a name: nothing depends on it
}
