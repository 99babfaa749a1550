// What a port's handle names on this system, shared by the files that stand
// in for the communications calls: Comm_unix.cpp (the handles, the line
// state, reading and sending) and LineasModem_unix.cpp (DTR, RTS, BREAK and
// the modem lines). Only they include it.
#pragma once

#include "Comm.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace comm {

// The read-ahead lets one system call serve many one-byte reads; only the
// thread that reads touches it, except PurgeComm, which the owner calls
// while no read is under way.
struct Puerto {
    int fd = -1;
    bool exclusivo = false;
    COMMTIMEOUTS timeouts{};
    // The timeouts the handle was found with and the VMIN/VTIME they were
    // read from: setting those timeouts back puts back the device's own
    // values, which the translation would otherwise round.
    COMMTIMEOUTS timeoutsHallados{};
    std::uint8_t vminHallado = 0;
    std::uint8_t vtimeHallado = 0;
    // What the device holds now, which a blocking read obeys.
    std::uint8_t vmin = 0;
    std::uint8_t vtime = 0;
    // Sending at the line's pace: whether a read's wait also ends for
    // sending, whether bytes wait to be sent, and the eventfd that ends a
    // wait under way (made on the first use). Set by the owner, read by the reader.
    std::atomic<bool> esperaConEnvio{false};
    std::atomic<bool> envioPendiente{false};
    std::atomic<int> aviso{-1};
    std::size_t inicio = 0;
    std::size_t fin = 0;
    unsigned char adelanto[4096];
    // Waiting for the modem lines: the events waited for (SetCommMask), a
    // count of the mask's changes, which ends a wait begun under an older
    // one, the inputs as last reported (TIOCM bits, -1 while unknown), and
    // the thread that waits and the count it began under: a change of mask
    // wakes it with a signal. sondear: the driver has no TIOCMIWAIT, so the
    // lines are read at intervals.
    std::atomic<DWORD> mascara{0};
    std::atomic<unsigned> cambiosDeMascara{0};
    std::atomic<int> referencia{-1};
    std::atomic<bool> enEspera{false};
    std::atomic<pthread_t> hiloEnEspera{};
    std::atomic<unsigned> serieDeLaEspera{0};
    std::atomic<bool> sondear{false};
};

// The port a live handle names; null for a closed or foreign one.
Puerto *puertoDe(HANDLE h);

// As puertoDe, failing as the calls that fill or read a record do:
// ERROR_INVALID_HANDLE, or EINVAL for a missing record.
Puerto *puertoYRegistro(HANDLE h, const void *registro);

// Leaves codigo for GetLastError and gives FALSE.
BOOL fallo(int codigo);

// Ends a WaitCommEvent under way on the port (it returns with no event) and
// returns once it has left; SetCommMask and CloseHandle call it.
void soltarEspera(Puerto &p);

// SetCommState's share of the modem lines: DTR and RTS as the record has
// them. False with errno set when the device refuses.
bool aplicarLineasDeControl(int fd, const DCB &dcb);

} // namespace comm
