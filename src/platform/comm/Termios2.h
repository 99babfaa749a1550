// The kernel's own line-state interface (termios2 with TCGETS2/TCSETS2), the
// one that carries any speed exactly. Its header cannot share a translation
// unit with <termios.h>, so the line state crosses this boundary as a record
// of plain fields. The flag values and c_cc indices are the kernel's, which
// glibc's <termios.h> repeats unchanged on Linux.
#pragma once

#include <cstdint>

struct LineaTermios {
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0; // without the speed bits
    std::uint32_t lflag = 0;
    std::uint8_t cc[19] = {};
    std::uint32_t baudios = 0; // the output speed in bits per second
};

// Reads the device's line state; false with errno set on failure.
bool leerLinea(int fd, LineaTermios &linea);

// Applies the line state: a speed with a kernel constant through that
// constant, any other (14400, 56000, 250000, one typed) exactly through
// BOTHER. False with errno set when the kernel rejects the request.
bool aplicarLinea(int fd, const LineaTermios &linea);
