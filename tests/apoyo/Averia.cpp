#include "Averia.h"

// The kernel's request numbers; <termios.h> and <sys/ioctl.h> cannot share
// this translation unit with them.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> g_faltan{0};
std::function<void()> g_averia; // written before g_faltan arms it
std::atomic<ServidorIoctl> g_servidor{nullptr};
std::atomic<unsigned> g_velocidadRechazada{0};

} // namespace

void averiaAlLeerLinea(int vez, std::function<void()> averia)
{
    g_averia = std::move(averia);
    g_faltan.store(vez);
}

void rechazarVelocidad(unsigned baudios)
{
    g_velocidadRechazada.store(baudios);
}

void servirIoctl(ServidorIoctl servidor)
{
    g_servidor.store(servidor);
}

// Every ioctl of the program comes here first, this executable's definition
// taking the place of the C library's; what no servidor answers goes to the
// kernel unchanged.
extern "C" int ioctl(int fd, unsigned long peticion, ...) noexcept
{
    va_list argumentos;
    va_start(argumentos, peticion);
    void *argumento = va_arg(argumentos, void *);
    va_end(argumentos);
    if (const ServidorIoctl servidor = g_servidor.load()) {
        int resultado = 0;
        if (servidor(fd, peticion, argumento, resultado))
            return resultado;
    }
    if (peticion == TCSETS2 && g_velocidadRechazada.load() != 0
        && static_cast<const termios2 *>(argumento)->c_ospeed == g_velocidadRechazada.load()) {
        errno = EINVAL;
        return -1;
    }
    if (peticion == TCGETS2 && g_faltan.load() > 0 && g_faltan.fetch_sub(1) == 1) {
        const std::function<void()> averia = std::move(g_averia);
        g_averia = nullptr;
        averia();
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, peticion, argumento));
}
