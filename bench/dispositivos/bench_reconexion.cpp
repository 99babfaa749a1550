// The window's port on an adapter that is unplugged and plugged back, as the
// tests play it: a pseudo-terminal behind a /dev/serial/by-id-like link in a
// temporary folder. Prints the time from the link's return to the port open
// again (median and worst of the rounds) and the share of a CPU the program
// takes while it waits.
//
//   bench_reconexion [rondas] [segundos de espera medidos]
#include "CazaAvisos.h"
#include "Flujo.h"
#include "Form1.h"
#include "ParPty.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Serves the event loop until hecho() holds; false when the time ran out.
template <typename F>
bool esperar(F hecho, int msMaximo = 10000)
{
    QElapsedTimer reloj;
    reloj.start();
    while (!hecho()) {
        if (reloj.elapsed() > msMaximo)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication aplicacion(argc, argv);
    const int rondas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int segundosEspera = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    QTemporaryDir carpeta;
    const QString porId = carpeta.filePath(QStringLiteral("by-id"));
    const QString enlace = porId + QStringLiteral("/usb-Acme_Adaptador_A1-if00-port0");
    qputenv("TERMINAL_SERIE_COM1", enlace.toLocal8Bit());
    auto pty = std::make_unique<ParPty>(0);
    QDir().mkpath(porId);
    QFile::link(pty->rutaEsclavo(), enlace);

    TForm1 ventana;
    ventana.show();
    ventana.BAbrirPuerto->click();
    if (!ventana.PuertoSeries1->abierto()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    std::vector<double> ms;
    double cpu = -1;
    for (int r = 0; r < rondas; ++r) {
        {
            CazaAvisos avisos; // the loss is told in a box
            pty->cerrarMaestro();
            QFile::remove(enlace);
            if (!esperar([&] { return ventana.esperandoDispositivo() && !avisos.textos().isEmpty(); })) {
                std::fprintf(stderr, "round %d: the loss was not seen\n", r);
                return 1;
            }
        }
        if (r == 0)
            cpu = cpuEnReposo(segundosEspera);
        pty = std::make_unique<ParPty>(0);
        QElapsedTimer reloj;
        reloj.start();
        QFile::link(pty->rutaEsclavo(), enlace);
        if (!esperar([&] { return ventana.PuertoSeries1->abierto(); })) {
            std::fprintf(stderr, "round %d: the port did not reopen\n", r);
            return 1;
        }
        ms.push_back(double(reloj.nsecsElapsed()) / 1e6);
    }
    std::printf("reconnection: %d rounds, link back to port open: median %.2f ms, worst %.2f ms\n", rondas,
                percentil(ms, 0.5), *std::max_element(ms.begin(), ms.end()));
    std::printf("waiting for the device: %.3f %% of one CPU over %d s\n", cpu, segundosEspera);
    return 0;
}
