// The memo alone, fed as the main window feeds it (each byte's text at the
// caret, a line break appended for each LF), where a window's life strains it.
// Prints figures; asserts nothing.
//
//   bench_memo sinpintar [lines before=100000] [lines per batch=8000] [batches=6]
//       the time each batch of received lines takes, frames included, with
//       the memo shown and with it hidden (never painted, as when minimized)
//   redimensionar [MiB=64]
//       one paragraph that long (a device that ends lines with CR alone),
//       the view at its end; the time of each step of a resize drag
#include "Flujo.h"
#include "MemoTexto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void recibir(MemoTexto &memo, const QString &t)
{
    memo.insertarEnCursor(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

// Lets the memo's frame timer run, as it would between bursts of a stream.
void unCuadro()
{
    QTest::qWait(17);
}

void sinPintar(int antes, int porTanda, int tandas)
{
    const QString linea = QStringLiteral("0123456789 abcdefghij ABCDEFGHIJ klmnopqrst KLMNOPQRST uvwxyz 13 ");
    for (const bool mostrado : {true, false}) {
        MemoTexto memo;
        memo.resize(400, 300);
        memo.show();
        (void)QTest::qWaitForWindowExposed(&memo);
        const auto lineas = [&](int n) {
            for (int i = 0; i < n; ++i) {
                recibir(memo, linea);
                memo.anadirLinea();
                if (i % 100 == 99)
                    QCoreApplication::processEvents(); // the stream's bursts, served by the loop
            }
        };
        lineas(antes);
        unCuadro();
        if (!mostrado)
            memo.hide();
        std::printf("%s, %d lines received before; each batch of %d lines (ms):", mostrado ? "shown" : "not painted",
                    antes, porTanda);
        for (int t = 0; t < tandas; ++t) {
            QElapsedTimer reloj;
            reloj.start();
            lineas(porTanda);
            unCuadro();
            std::printf(" %lld", static_cast<long long>(reloj.elapsed()) - 17);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
}

void redimensionar(double mib)
{
    MemoTexto memo;
    memo.resize(500, 300);
    memo.show();
    (void)QTest::qWaitForWindowExposed(&memo);
    const QByteArray datos = flujo(qsizetype(mib * 1048576), false, 20261217);
    const QString texto = representacion(datos);
    for (qsizetype i = 0; i < texto.size(); i += 65536) {
        recibir(memo, texto.mid(i, 65536));
        QCoreApplication::processEvents();
    }
    // Every row wrapped in idle time, and the view at the end.
    QTest::qWait(200);
    for (qint64 antes = -1; antes != memo.filas();) {
        antes = memo.filas();
        QTest::qWait(100);
    }
    std::printf("one paragraph of %lld characters, %lld rows at 500 px\n", static_cast<long long>(memo.largo()),
                static_cast<long long>(memo.filas()));
    std::vector<double> pasos;
    QElapsedTimer reloj;
    for (int paso = 1; paso <= 40; ++paso) {
        reloj.restart();
        memo.resize(500 - 3 * paso, 300);
        memo.viewport()->repaint();
        pasos.push_back(double(reloj.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents(); // idle wrapping between steps, as a drag allows
    }
    std::printf("resize steps (40, 3 px each, the view at the caret): median %.1f ms, p90 %.1f ms, worst %.1f ms\n",
                percentil(pasos, 0.5), percentil(pasos, 0.9), percentil(pasos, 1.0));
    reloj.restart();
    for (qint64 antes = -1; antes != memo.filas();) {
        antes = memo.filas();
        QTest::qWait(100);
    }
    std::printf("rows exact again within %lld ms (%lld rows)\n", static_cast<long long>(reloj.elapsed() - 100),
                static_cast<long long>(memo.filas()));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto numero = [&](int i, double porOmision) { return argc > i ? std::atof(argv[i]) : porOmision; };
    if (argc > 1 && std::strcmp(argv[1], "sinpintar") == 0) {
        sinPintar(int(numero(2, 100000)), int(numero(3, 8000)), int(numero(4, 6)));
    } else if (argc > 1 && std::strcmp(argv[1], "redimensionar") == 0) {
        redimensionar(numero(2, 64));
    } else {
        std::printf("usage: bench_memo sinpintar [lines before] [lines per batch] [batches] | redimensionar [MiB]\n");
        return 2;
    }
    return 0;
}
