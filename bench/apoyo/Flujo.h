// What the window benchmarks share: the streams a device sends, the text the
// memo must show for them, a device played by another process, and the
// process's own CPU time and memory.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

// A continuous 115200-baud line, 8N1, in bytes a second.
constexpr double kLineaContinua = 11520;

// 60 characters then CR LF (or no line breaks at all), about one byte in ten
// neither printable nor a line end; the same bytes for the same seed.
QByteArray flujo(qsizetype tamano, bool conLineas, unsigned semilla);

// What the memo must show for datos, written apart from the window's code.
QString representacion(const QByteArray &datos);

// The value below which the fraction p (0..1) of the samples lies.
double percentil(std::vector<double> muestras, double p);

double segundosCpu(); // this process, every thread, user and system
long residenteBytes();
// Runs the event loop for that long with nothing of its own to wake it,
// and tells the share of one CPU this process took meanwhile, in percent.
double cpuEnReposo(int segundos);

// A child process that writes datos to fd in bursts of rafaga bytes, spaced
// so that bytesPorSegundo are sent on average (0: as fast as they are
// taken). It runs on any CPU, whatever this process is pinned to.
pid_t alimentar(int fd, const QByteArray &datos, int rafaga, double bytesPorSegundo);
// Waits for the child; true when it wrote everything.
bool esperarHijo(pid_t hijo);

// Child processes that spin forever, one pinned to each CPU in cpus.
std::vector<pid_t> ocuparCpus(const std::vector<int> &cpus);
void liberarCpus(std::vector<pid_t> &ocupantes);

// Pins this process (and the threads it starts from now on) to one CPU.
bool fijarEnCpu(int cpu);
int cpusPermitidas();
