// What drawing the plot costs, offscreen, at the size a user gives it:
//
//   bench_grafica propia [points=1000000] [series=8] [frames=40]
//        the plot's own drawing (Grafica) of that history, all of it shown:
//        each frame's time, median and worst; the store's bytes per sample
//        per series; the process' resident memory before and after filling
//   bench_grafica charts [points=1000000] [series=8] [frames=10]
//        the same history through Qt Charts (only when built with it), two
//        ways: every point handed to a QLineSeries, and the points our own
//        decimation keeps handed over before each frame
//
// Each frame is a synchronous repaint of a widget shown offscreen (for the
// chart, after the event loop has served the layout it posts), so its time
// is what the event loop is blocked for. Prints figures; asserts nothing.
#include "Diezmado.h"
#include "Flujo.h"
#include "Grafica.h"
#include "MuestrasGrafica.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#ifdef CON_QT_CHARTS
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const QSize kTamano(1000, 500);

// A random walk with noise and an occasional spike, a series apart from the next.
void llenar(MuestrasGrafica &m, qint64 puntos, int series)
{
    for (int s = 0; s < series; ++s)
        m.nuevaSerie(QStringLiteral("s%1").arg(s));
    QRandomGenerator azar(20261218);
    std::array<double, MuestrasGrafica::kSeries> v{};
    for (qint64 i = 0; i < puntos; ++i) {
        for (int s = 0; s < series; ++s)
            v[std::size_t(s)] += azar.generateDouble() - 0.5 + (azar.bounded(10000) == 0 ? 50.0 : 0.0);
        m.anadir(i * 1000, v.data(), (1U << series) - 1);
    }
}

// Each frame's time on the clock, and on this thread's CPU: on a machine
// that others keep busy the first also counts the time they were served.
struct Cuadros {
    std::vector<double> ms;
    std::vector<double> cpuMs;
};

double cpuDelHiloMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void informarCuadros(const char *nombre, const Cuadros &c)
{
    std::printf("%s: %zu frames, median %.2f ms, worst %.2f ms; on the CPU median %.2f ms, worst %.2f ms\n", nombre,
                c.ms.size(), percentil(c.ms, 0.5), percentil(c.ms, 1.0), percentil(c.cpuMs, 0.5),
                percentil(c.cpuMs, 1.0));
    std::fflush(stdout);
}

template <typename Pintar>
Cuadros cuadros(int cuantos, Pintar pintar)
{
    Cuadros c;
    QElapsedTimer reloj;
    for (int i = 0; i < cuantos; ++i) {
        const double cpu = cpuDelHiloMs();
        reloj.start();
        pintar();
        c.ms.push_back(double(reloj.nsecsElapsed()) / 1e6);
        c.cpuMs.push_back(cpuDelHiloMs() - cpu);
    }
    return c;
}

void propia(qint64 puntos, int series, int frames)
{
    const long antes = residenteBytes();
    MuestrasGrafica m;
    m.ponerLimite(qint64(1) << 40);
    QElapsedTimer reloj;
    reloj.start();
    llenar(m, puntos, series);
    const double llenado = double(reloj.nsecsElapsed()) / 1e6;
    const long despues = residenteBytes();
    std::printf("own drawing, %lld points x %d series (filled in %.0f ms, %.0f ns a sample): store %.2f B per sample "
                "per series; resident memory grew %.2f B per sample per series\n",
                static_cast<long long>(puntos), series, llenado, llenado * 1e6 / double(puntos),
                double(m.bytes()) / double(puntos) / series, double(despues - antes) / double(puntos) / series);
    Grafica g(m);
    g.resize(kTamano);
    g.ponerUltimas(0);
    g.show();
    (void)QTest::qWaitForWindowExposed(&g);
    informarCuadros("  whole history shown, 1000 x 500", cuadros(frames, [&g] { g.repaint(); }));
    g.ponerUltimas(1000);
    informarCuadros("  the last 1000 shown", cuadros(frames, [&g] { g.repaint(); }));

    // What a board printing readings at random sends (bench_linea grafica):
    // each sample anywhere in the range, so strokes cover the plot's height.
    MuestrasGrafica ruido;
    for (int s = 0; s < series; ++s)
        ruido.nuevaSerie(QStringLiteral("s%1").arg(s));
    QRandomGenerator azar(20261218);
    std::array<double, MuestrasGrafica::kSeries> v{};
    for (qint64 i = 0; i < 10000; ++i) {
        for (int s = 0; s < series; ++s)
            v[std::size_t(s)] = azar.bounded(100);
        ruido.anadir(i * 1000, v.data(), (1U << series) - 1);
    }
    Grafica r(ruido);
    r.resize(720, 340); // the plot's window as it first opens
    r.show();
    (void)QTest::qWaitForWindowExposed(&r);
    informarCuadros("  uniform noise 0 to 99, the last 1000 shown, 720 x 340", cuadros(frames, [&r] { r.repaint(); }));
}

#ifdef CON_QT_CHARTS
void charts(qint64 puntos, int series, int frames)
{
    MuestrasGrafica m;
    m.ponerLimite(qint64(1) << 40);
    llenar(m, puntos, series);
    QChart *grafico = new QChart;
    grafico->legend()->hide();
    auto *ejeX = new QValueAxis;
    auto *ejeY = new QValueAxis;
    grafico->addAxis(ejeX, Qt::AlignBottom);
    grafico->addAxis(ejeY, Qt::AlignLeft);
    std::vector<QLineSeries *> lineas;
    double bajo = INFINITY;
    double alto = -INFINITY;
    for (int s = 0; s < series; ++s) {
        auto *l = new QLineSeries;
        grafico->addSeries(l);
        l->attachAxis(ejeX);
        l->attachAxis(ejeY);
        lineas.push_back(l);
        double a = 0;
        double b = 0;
        if (m.extremos(s, 0, puntos, a, b)) {
            bajo = std::min(bajo, a);
            alto = std::max(alto, b);
        }
    }
    ejeX->setRange(0, double(puntos - 1));
    ejeY->setRange(bajo, alto);
    QChartView vista(grafico);
    vista.resize(kTamano);
    vista.show();
    (void)QTest::qWaitForWindowExposed(&vista);

    // Every point, as the series holds them.
    const long antes = residenteBytes();
    QElapsedTimer reloj;
    reloj.start();
    for (int s = 0; s < series; ++s) {
        QList<QPointF> p;
        p.reserve(puntos);
        for (qint64 i = 0; i < puntos; ++i)
            p.append(QPointF(double(i), m.valor(s, i)));
        lineas[std::size_t(s)]->replace(p);
    }
    // The chart lays its series out from the event loop, then paints.
    const auto pintarGrafico = [&vista] {
        QCoreApplication::processEvents();
        vista.viewport()->repaint();
    };
    pintarGrafico();
    const double entrega = double(reloj.nsecsElapsed()) / 1e6;
    const long despues = residenteBytes();
    std::printf("Qt Charts, %lld points x %d series: handing them over took %.0f ms; resident memory grew %.1f B per "
                "sample per series (on top of our store)\n",
                static_cast<long long>(puntos), series, entrega, double(despues - antes) / double(puntos) / series);
    informarCuadros("  every point in the series, nothing new, 1000 x 500", cuadros(frames, pintarGrafico));
    // A new sample in each series, as while receiving.
    qint64 nueva = puntos;
    informarCuadros("  every point in the series, a new one each frame, 1000 x 500", cuadros(frames, [&] {
                        for (int s = 0; s < series; ++s)
                            lineas[std::size_t(s)]->append(double(nueva), m.valor(s, nueva % puntos));
                        ++nueva;
                        pintarGrafico();
                    }));

    // What our decimation keeps, handed over before each frame.
    const int ancho = int(grafico->plotArea().width());
    std::vector<qint64> bordes;
    std::vector<Diezmado::Columna> columnas;
    const auto decimar = [&] {
        const Diezmado d(m, Diezmado::Eje::Muestras, 0, (ancho - 1) / double(puntos - 1));
        d.bordes(ancho, bordes);
        for (int s = 0; s < series; ++s) {
            d.columnas(s, bordes, columnas);
            QList<QPointF> p;
            p.reserve(4 * ancho);
            for (int c = 0; c < ancho; ++c) {
                const Diezmado::Columna &k = columnas[std::size_t(c)];
                if (!k.hay)
                    continue;
                const double x = double(bordes[std::size_t(c)]);
                p << QPointF(x, k.primero) << QPointF(x, k.minimo) << QPointF(x, k.maximo) << QPointF(x, k.ultimo);
            }
            lineas[std::size_t(s)]->replace(p);
        }
        pintarGrafico();
    };
    informarCuadros("  decimated points handed over each frame, 1000 x 500", cuadros(frames * 4, decimar));
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    const char *modo = argc > 1 ? argv[1] : "propia";
    const qint64 puntos = argc > 2 ? std::atoll(argv[2]) : 1000000;
    const int series = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, MuestrasGrafica::kSeries) : 8;
    const int frames = argc > 4 ? std::atoi(argv[4]) : 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (std::strcmp(modo, "propia") == 0) {
        propia(puntos, series, frames > 0 ? frames : 40);
#ifdef CON_QT_CHARTS
    } else if (std::strcmp(modo, "charts") == 0) {
        charts(puntos, series, frames > 0 ? frames : 10);
#endif
    } else {
        std::printf("usage: bench_grafica propia|charts [points] [series] [frames]\n");
        return 2;
    }
    return 0;
}
