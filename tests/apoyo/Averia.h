// A fault at a chosen moment, on a real device: a test arms it, and the
// program's own call to the system brings it about. Used where a device
// must go away between two steps of one call (a hang-up right after the
// open, before the line state is read), which no timing could hit reliably.
#pragma once

#include <functional>

// Runs averia() just before the vez-th reading of a line state (TCGETS2,
// counted from now) is handed to the kernel; once, on the thread making it.
void averiaAlLeerLinea(int vez, std::function<void()> averia);

// From now on, a line state asking for baudios (TCSETS2) is refused with
// EINVAL, as by a driver that cannot reach that speed; 0: none is.
void rechazarVelocidad(unsigned baudios);

// The program's ioctl requests are offered to servidor first, which answers
// the ones it serves (LineasModem); nullptr: none is.
using ServidorIoctl = bool (*)(int fd, unsigned long peticion, void *argumento, int &resultado);
void servirIoctl(ServidorIoctl servidor);
