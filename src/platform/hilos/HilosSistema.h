// What the step hand-over and the thread class need of the system's threads
// beyond the standard library: sleeping on an atomic int until another
// thread changes it (the cheapest sleep there is, no lock on either side),
// which CPU the caller runs on, handing the CPU over, and a thread's name.
// On Windows these would be WaitOnAddress, WakeByAddressAll,
// GetCurrentProcessorNumber, SwitchToThread, SetThreadDescription and
// SetThreadAffinityMask.
#pragma once

#include <atomic>
#include <thread>

// Returns when *palabra no longer holds esperado, when woken, or after
// microsegundos (negative: no limit); spurious returns are allowed, so the
// caller looks again.
void dormirMientras(const std::atomic<int> &palabra, int esperado, long microsegundos = -1);

// Wakes every thread asleep on palabra.
void despertarA(std::atomic<int> &palabra);

// The CPU the calling thread runs on now.
int cpuActual();

// Lets another thread ready on this CPU run first.
void cederCpu();

// Keeps the calling thread off cpu, on the other CPUs it may use now; false,
// changing nothing, when there are none or they cannot be set, or once
// devolverCpus has found a thread's CPUs changed by someone else.
bool apartarDeCpu(int cpu);

// Keeps the calling thread on cpu alone; false, changing nothing, as above
// or when it may not run there.
bool quedarseEnCpu(int cpu);

// Gives the calling thread back the CPUs it had before apartarDeCpu or
// quedarseEnCpu; nothing when neither changed them. When someone else
// (taskset, a cpuset) has changed them since, the thread keeps theirs, and
// from then on the user places the threads: neither call above changes any
// thread's CPUs for the rest of the run.
void devolverCpus();

// Names a thread for debuggers and system tools; only the first 15
// characters are kept on Linux.
void nombrarHilo(std::thread &hilo, const char *nombre);
