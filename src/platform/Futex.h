// Sleeping on an atomic int until another thread changes it and wakes us:
// the cheapest sleep the step hand-over can have (no lock on either side).
// On Windows these would be WaitOnAddress and WakeByAddressAll.
#pragma once

#include <atomic>

// Returns when *palabra no longer holds esperado, when woken, or after
// microsegundos (negative: no limit); spurious returns are allowed, so the
// caller looks again.
void dormirMientras(const std::atomic<int> &palabra, int esperado, long microsegundos = -1);

// Wakes every thread asleep on palabra.
void despertarA(std::atomic<int> &palabra);
