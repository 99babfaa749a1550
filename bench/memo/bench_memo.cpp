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
//   blancos [largest MiB=8] [kinds=letras,espacios,tabuladores,letras-usuario,tabuladores-usuario]
//       one line without LF of 1, 2, 4... MiB of one character, fed 64 KiB a
//       turn into an 800x600 memo: letters, spaces or tabs received, or
//       (-usuario) the user's way, typed or pasted, recorded for undo; the
//       time until it settles, the CPU its caret's blink takes while idle,
//       and on the largest line the time of End, Home, a click and a resize
//   buscar [MiB=1024]
//       a memo of that many MiB of lines, shown, searched from its end for
//       a text it does not hold (Buscar siguiente), case folded and not,
//       three times each, with a line received every 20 ms meanwhile: the
//       time until the search ends, and the worst lateness of a 50 ms
//       timer; then the count of matches where the find bar offers it
#include "Flujo.h"
#include "MemoTexto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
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

// Until the rows stop changing and the loop is idle again: when the last
// busy turn of the loop ended.
qint64 asentado(MemoTexto &memo, QElapsedTimer &reloj)
{
    qint64 desde = reloj.elapsed();
    for (qint64 antes = memo.filas(), quietas = 0; quietas < 5;) {
        const qint64 t0 = reloj.elapsed();
        QTest::qWait(10);
        const qint64 t1 = reloj.elapsed();
        if (memo.filas() != antes || t1 - t0 > 15) {
            antes = memo.filas();
            desde = t1;
            quietas = 0;
        } else {
            ++quietas;
        }
    }
    return desde;
}

// The median of three goes of a step, each followed by a full paint.
double mediana(const std::function<void()> &paso, MemoTexto &memo)
{
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer reloj;
        reloj.start();
        paso();
        memo.viewport()->repaint();
        ms.push_back(double(reloj.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    return percentil(ms, 0.5);
}

void blancos(double mayor, const QStringList &clases)
{
    constexpr int kTurno = 65536;
    for (const QString &clase : clases) {
        const bool delUsuario = clase.endsWith(QLatin1String("-usuario"));
        const QChar letra = clase.startsWith(QLatin1String("letras")) ? QLatin1Char('x')
            : clase.startsWith(QLatin1String("espacios"))            ? QLatin1Char(' ')
                                                                      : QLatin1Char('\t');
        const QString turno(kTurno, letra);
        for (double mib = std::min(1.0, mayor); mib <= mayor; mib *= 2) {
            MemoTexto memo;
            memo.resize(800, 600);
            memo.show();
            memo.activateWindow();
            memo.setFocus();
            (void)QTest::qWaitForWindowExposed(&memo);
            QElapsedTimer reloj;
            reloj.start();
            const qint64 total = qint64(mib * 1048576);
            for (qint64 n = 0; n < total; n += kTurno) {
                if (delUsuario)
                    memo.reemplazar(memo.cursor(), memo.cursor(), turno);
                else
                    recibir(memo, turno);
                QCoreApplication::processEvents();
            }
            const qint64 ms = asentado(memo, reloj);
            std::printf("%-19s %4.2g MiB: settled in %7lld ms, %lld rows; idle with the caret blinking: %.1f%% CPU\n",
                        qPrintable(clase), mib, static_cast<long long>(ms), static_cast<long long>(memo.filas()),
                        cpuEnReposo(2));
            std::fflush(stdout);
            if (mib * 2 <= mayor)
                continue;
            QWidget *v = memo.viewport();
            const double fin = mediana([&] { QTest::keyClick(&memo, Qt::Key_End); }, memo);
            const double inicio = mediana([&] { QTest::keyClick(&memo, Qt::Key_Home); }, memo);
            const double clic = mediana([&] { QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(400, 300)); }, memo);
            int paso = 0;
            const double tamano = mediana([&] { memo.resize(800 - 3 * ++paso, 600); }, memo);
            std::printf("%-19s %4.2g MiB: End %.1f ms, Home %.1f ms, click %.1f ms, resize %.1f ms (medians of 3)\n",
                        qPrintable(clase), mib, fin, inicio, clic, tamano);
            std::fflush(stdout);
        }
    }
}

// The worst lateness of a 50 ms timer while it runs.
class Retraso : public QObject {
public:
    Retraso()
    {
        m_tic.setTimerType(Qt::PreciseTimer);
        m_tic.setInterval(50);
        connect(&m_tic, &QTimer::timeout, this, [this] {
            const qint64 ahora = m_reloj.elapsed();
            m_peor = std::max(m_peor, ahora - m_ultimo - 50);
            m_ultimo = ahora;
        });
        m_reloj.start();
        m_tic.start();
    }
    qint64 peor() const { return m_peor; }

private:
    QTimer m_tic;
    QElapsedTimer m_reloj;
    qint64 m_ultimo = 0;
    qint64 m_peor = 0;
};

void buscar(double mib)
{
    MemoTexto memo;
    memo.resize(500, 300);
    memo.show();
    (void)QTest::qWaitForWindowExposed(&memo);
    const QString linea = QStringLiteral("0123456789 abcdefghij ABCDEFGHIJ klmnopqrst KLMNOPQRST uvwxyz 13  10 \n");
    QString bloque;
    while (bloque.size() < 65536)
        bloque += linea;
    const auto llenar = [&](qint64 total) {
        for (int n = 0; memo.largo() + bloque.size() <= total; ++n) {
            recibir(memo, bloque);
            if (n % 64 == 0)
                QCoreApplication::processEvents();
        }
    };
    QElapsedTimer reloj;
    reloj.start();
    llenar(qint64(mib * 1048576));
    QTest::qWait(100);
    std::printf("memo of %lld characters filled in %.1f s; store %.0f MB\n", static_cast<long long>(memo.largo()),
                double(reloj.elapsed()) / 1000, double(memo.bytesDelTexto()) / 1e6);
    std::fflush(stdout);

    BuscadorTexto &b = memo.buscador();
    bool acabado = false;
    QObject::connect(&b, &BuscadorTexto::sinCoincidencias, [&] { acabado = true; });
    QObject::connect(&b, &BuscadorTexto::encontrado, [&] { acabado = true; });
    qint64 cuenta = -1;
    QObject::connect(&b, &BuscadorTexto::contado, [&](qint64 n, qint64) { cuenta = n; });
    // Receiving goes on: a line every 20 ms, at the caret (the end).
    QTimer llega;
    llega.setInterval(20);
    QObject::connect(&llega, &QTimer::timeout, [&] {
        recibir(memo, QStringLiteral("una linea mas 13  10 "));
        memo.anadirLinea();
    });
    for (const auto cs : {Qt::CaseInsensitive, Qt::CaseSensitive}) {
        std::vector<double> ms;
        qint64 peor = 0;
        for (int vez = 0; vez < 3; ++vez) {
            acabado = false;
            const Retraso retraso;
            llega.start();
            QTest::qWait(120);
            reloj.restart();
            b.buscar(QStringLiteral("aguja"), cs, memo.largo(), true);
            while (!acabado)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ms.push_back(double(reloj.nsecsElapsed()) / 1e6);
            QTest::qWait(120);
            llega.stop();
            peor = std::max(peor, retraso.peor());
        }
        std::printf("find next, no match, %s: %.0f ms (median of 3, worst %.0f); 50 ms timer at most %lld ms late\n",
                    cs == Qt::CaseSensitive ? "match case" : "any case", percentil(ms, 0.5), percentil(ms, 1.0),
                    static_cast<long long>(peor));
        std::fflush(stdout);
    }
    // What the find bar counts at most: as much of the same text.
    memo.limpiar();
    llenar(BuscadorTexto::kMaximoParaContar);
    std::vector<double> ms;
    for (int vez = 0; vez < 3; ++vez) {
        reloj.restart();
        b.contar(QStringLiteral("klmno"), Qt::CaseInsensitive);
        while (b.contando())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ms.push_back(double(reloj.nsecsElapsed()) / 1e6);
    }
    std::printf("count of %lld matches in %lld characters: %.0f ms (median of 3)\n", static_cast<long long>(cuenta),
                static_cast<long long>(memo.largo()), percentil(ms, 0.5));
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
    } else if (argc > 1 && std::strcmp(argv[1], "blancos") == 0) {
        blancos(numero(2, 8), QString::fromLatin1(argc > 3 ? argv[3] : "letras,espacios,tabuladores,letras-usuario,tabuladores-usuario")
                                  .split(QLatin1Char(',')));
    } else if (argc > 1 && std::strcmp(argv[1], "buscar") == 0) {
        buscar(numero(2, 1024));
    } else {
        std::printf("usage: bench_memo sinpintar [lines before] [lines per batch] [batches] | redimensionar [MiB]"
                    " | blancos [largest MiB] [kinds] | buscar [MiB]\n");
        return 2;
    }
    return 0;
}
