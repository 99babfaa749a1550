// The translation between the Windows records (the line-state record and the
// read timeouts) and the termios line state, kept apart so that what a
// pseudo-terminal silently ignores (data bits, parity) can still be checked.
#pragma once

#include "Comm.h"
#include "Termios2.h"

// Writes the record's settings into a raw, 8-bit-clean line state; false
// with errno EINVAL for what the Windows driver refuses or Linux cannot do,
// leaving the line state as it was. DTR and RTS are not in the line state:
// SetCommState sets them.
bool dcbALinea(const DCB &dcb, LineaTermios &linea);

// Reads the settings a record can express back out of a line state.
void lineaADcb(const LineaTermios &linea, DCB &dcb);

// The device keeps its read timing in VMIN/VTIME (tenths of a second): the
// timeouts a handle is found with are read from there, and those set are
// left there as the nearest VMIN/VTIME, VTIME saturating at 25.5 s.
COMMTIMEOUTS timeoutsDeLinea(const LineaTermios &linea);
void timeoutsALinea(const COMMTIMEOUTS &timeouts, LineaTermios &linea);
