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

int *direccion(const std::atomic<int> &palabra)
{
    return reinterpret_cast<int *>(const_cast<std::atomic<int> *>(&palabra));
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

void nombrarHilo(std::thread &hilo, const char *nombre)
{
    char corto[16] = {};
    std::strncpy(corto, nombre, sizeof corto - 1);
    (void)::pthread_setname_np(hilo.native_handle(), corto); // only a name: nothing depends on it
}
