/*
 * Moves a terminal's line state between LineaTermios and the kernel's termios2, with the speed
 * kept apart from the flags. Reading strips the speed bits from cflag and reports the output speed
 * as a number; applying turns that number back into speed bits and sets it beside them.
 */
#include "Termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cstring>

// <sys/ioctl.h> would drag in glibc's termios declarations next to the kernel's.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace {

struct VelocidadConocida {
    std::uint32_t baudios;
    tcflag_t constante;
};

constexpr VelocidadConocida kVelocidades[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

bool leerLinea(int fd, LineaTermios &linea)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    linea.iflag = t.c_iflag;
    linea.oflag = t.c_oflag;
    // CBAUD shifted by IBSHIFT is the input speed's field, so neither speed is left in cflag.
    linea.cflag = t.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT));
    linea.lflag = t.c_lflag;
    static_assert(sizeof(linea.cc) == sizeof(t.c_cc), "c_cc sizes differ");
    std::memcpy(linea.cc, t.c_cc, sizeof(linea.cc));
    linea.baudios = t.c_ospeed;
    return true;
}

bool aplicarLinea(int fd, const LineaTermios &linea)
{
    termios2 t{};
    // Read first, so that what LineaTermios does not carry, such as c_line, goes back unchanged.
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = linea.iflag;
    t.c_oflag = linea.oflag;
    t.c_lflag = linea.lflag;
    std::memcpy(t.c_cc, linea.cc, sizeof(linea.cc));

    // BOTHER stays when the table has no match: 9600 becomes B9600, while 14400 keeps BOTHER and
    // the kernel takes the number from c_ospeed.
    tcflag_t velocidad = BOTHER;
    for (const auto &v : kVelocidades)
        if (v.baudios == linea.baudios)
            velocidad = v.constante;
    // The input speed follows the output speed (no bits in CIBAUD).
    t.c_cflag = (linea.cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | velocidad;
    t.c_ispeed = t.c_ospeed = linea.baudios;
    return ioctl(fd, TCSETS2, &t) == 0;
}
