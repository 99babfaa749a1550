// The plot's window beside the main one, offscreen, with a pseudo-terminal
// as COM1: a known stream of lines, then what the plot holds and shows, the
// values under the pointer and what it exports, compared with what was sent.
#include "Form1.h"
#include "Grafica.h"
#include "LectorNumeros.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "VentanaGrafica.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kLineas = 240;

// Line i: "a:<i/4> b=<-i> <(37 i) mod 101>", the last a gap every 50th line;
// after line 100 one that has no number.
struct Flujo {
    QByteArray bytes;
    std::vector<std::array<double, 3>> valores;
};

Flujo flujo()
{
    Flujo f;
    for (int i = 0; i < kLineas; ++i) {
        const double c = i % 50 == 49 ? NAN : double(37 * i % 101);
        f.valores.push_back({i * 0.25, double(-i), c});
        f.bytes += "a:" + QByteArray::number(i * 0.25) + " b=" + QByteArray::number(-i) + ' '
            + (std::isnan(c) ? QByteArray("nan") : QByteArray::number(c)) + "\r\n";
        if (i == 100)
            f.bytes += "reiniciando...\r\n";
    }
    return f;
}

// What the memo shows for bytes that are printable but CR and LF.
QString enElMemo(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes).replace("\r", " 13 ").replace("\n", " 10 \n");
}

// The pointer moved over w with no button down (QTest moves the system's
// cursor for that, which an offscreen screen does not follow).
void mover(QWidget *w, QPoint a)
{
    QMouseEvent e(QEvent::MouseMove, a, w->mapToGlobal(a), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Empty when a and b hold the same pixels; else how many differ, and where.
// A step or two in a channel is let pass: text blended over the legend's
// box rounds so in one format and not in another.
QString diferencias(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    int cuantos = 0;
    QRect donde;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                || std::abs(qBlue(p) - qBlue(q)) > 2) {
                ++cuantos;
                donde |= QRect(x, y, 1, 1);
            }
        }
    }
    if (cuantos == 0)
        return {};
    return QStringLiteral("%1 pixels differ, within (%2, %3) to (%4, %5)")
        .arg(cuantos)
        .arg(donde.left())
        .arg(donde.top())
        .arg(donde.right())
        .arg(donde.bottom());
}

} // namespace

class TestGrafica : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cerradaNoHayNada();
    void flujoConocido();
    void pausaYArrastre();
    void contraElTiempo();
    void imagenes();
    void trazosComoQPainter();
    void novedadesPintadas();
    void cerrarLaVentanaLaApaga();
    void recuerdaSuLugar();

private:
    VentanaGrafica *abrirGrafica();
    // Sends the known stream and waits for all of it in the plot.
    void enviarFlujo();

    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
    VentanaGrafica *m_ventana = nullptr;
    Flujo m_flujo = flujo();
};

void TestGrafica::init()
{
    m_pty = std::make_unique<ParPty>(1);
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->BAbrirPuerto->click();
    QVERIFY(m_form->PuertoSeries1->abierto());
}

void TestGrafica::cleanup()
{
    m_form.reset();
    m_pty.reset();
    m_ventana = nullptr;
}

VentanaGrafica *TestGrafica::abrirGrafica()
{
    QAction *accion = m_form->findChild<QAction *>(QStringLiteral("accionGrafica"));
    accion->trigger();
    auto *v = m_form->findChild<VentanaGrafica *>();
    if (v == nullptr || !QTest::qWaitForWindowExposed(v))
        qFatal("the plot's window did not show");
    return v;
}

void TestGrafica::enviarFlujo()
{
    m_pty->escribir(m_flujo.bytes);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->sesion().numeros().muestras().cantidad(), qint64(kLineas), 20000);
}

// Until it is opened, nothing reads numbers and no window exists.
void TestGrafica::cerradaNoHayNada()
{
    QAction *accion = m_form->findChild<QAction *>(QStringLiteral("accionGrafica"));
    QVERIFY(accion->isCheckable());
    QVERIFY(!accion->isChecked());
    m_pty->escribir("1 2 3\n4 5 6\n");
    QTRY_COMPARE(m_form->Memo1->texto(), enElMemo("1 2 3\n4 5 6\n"));
    QVERIFY(!m_form->sesion().numeros().activo());
    QCOMPARE(m_form->sesion().numeros().muestras().series(), 0);
    QVERIFY(m_form->findChild<VentanaGrafica *>() == nullptr);
}

void TestGrafica::flujoConocido()
{
    // Opened halfway through a line: that line is passed over.
    m_pty->escribir("9 9 ");
    QTRY_COMPARE(m_form->Memo1->texto(), QStringLiteral("9 9 "));
    m_ventana = abrirGrafica();
    m_pty->escribir("9\n");
    Grafica *g = m_ventana->grafica();
    auto *ultimas = m_ventana->findChild<QSpinBox *>(QStringLiteral("EUltimas"));
    ultimas->setValue(0); // all of them
    enviarFlujo();

    // Every byte still in the memo.
    QTRY_COMPARE(m_form->Memo1->texto(), enElMemo("9 9 9\n" + m_flujo.bytes));
    const LectorNumeros &lector = m_form->sesion().numeros();
    const MuestrasGrafica &m = lector.muestras();
    QCOMPARE(m.series(), 3);
    QCOMPARE(m.etiqueta(0), QStringLiteral("a"));
    QCOMPARE(m.etiqueta(1), QStringLiteral("b"));
    QCOMPARE(m.etiqueta(2), QStringLiteral("Serie 3"));
    for (int i = 0; i < kLineas; ++i) {
        for (int s = 0; s < 3; ++s) {
            const double v = m_flujo.valores[std::size_t(i)][std::size_t(s)];
            QVERIFY2(std::isnan(v) ? std::isnan(m.valor(s, i)) : m.valor(s, i) == v,
                     qPrintable(QStringLiteral("sample %1, series %2").arg(i).arg(s)));
        }
    }
    QCOMPARE(lector.lineasSinNumeros(), 1);
    QTRY_VERIFY(m_ventana->findChild<QLabel *>(QStringLiteral("LEstadoGrafica"))->text().contains(" de 64 MB"));

    // Auto-scaled to all that is shown, 5 % to spare either side; the
    // third series hidden by a click on its entry in the legend.
    QCOMPARE(g->rangoX().desde, 0.0);
    QCOMPARE(g->rangoX().hasta, double(kLineas - 1));
    const auto holgado = [](double a, double b) { return std::array<double, 2>{a - (b - a) * 0.05, b + (b - a) * 0.05}; };
    QCOMPARE((std::array<double, 2>{g->rangoY().desde, g->rangoY().hasta}), holgado(-(kLineas - 1), 100));
    const QRect area = g->area();
    // The legend's third entry stands to the right of the first two.
    QPoint entrada;
    for (int px = area.left() + 4; px < area.right() && entrada.isNull(); px += 2) {
        QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(px, area.top() + 10));
        if (!g->visible(2))
            entrada = QPoint(px, area.top() + 10);
        else if (!g->visible(0) || !g->visible(1))
            QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(px, area.top() + 10)); // shown again
    }
    QVERIFY(!entrada.isNull());
    QCOMPARE((std::array<double, 2>{g->rangoY().desde, g->rangoY().hasta}), holgado(-(kLineas - 1), (kLineas - 1) * 0.25));
    QTest::mouseClick(g, Qt::LeftButton, {}, entrada);
    QVERIFY(g->visible(2));

    // Under the pointer: the nearest sample and every series' value.
    const double kx = (area.width() - 1) / (g->rangoX().hasta - g->rangoX().desde);
    for (const int i : {0, 1, 49, 137, kLineas - 1}) {
        mover(g, QPoint(area.left() + int(std::lround(i * kx)), area.center().y()));
        const Grafica::Cursor c = g->cursor();
        QVERIFY(c.hay);
        QCOMPARE(c.muestra, i);
        for (int s = 0; s < 3; ++s) {
            const double v = m_flujo.valores[std::size_t(i)][std::size_t(s)];
            QVERIFY(std::isnan(v) ? std::isnan(c.valores[std::size_t(s)]) : c.valores[std::size_t(s)] == v);
        }
    }

    // The CSV holds what was sent, as it was written.
    QTemporaryDir dir;
    const QString ruta = dir.filePath("muestras.csv");
    QCOMPARE(m_ventana->exportarCsv(ruta), QString());
    QByteArray esperado = "muestra,a,b,Serie 3\n";
    for (int i = 0; i < kLineas; ++i) {
        const auto &v = m_flujo.valores[std::size_t(i)];
        esperado += QByteArray::number(i) + ',' + QByteArray::number(v[0]) + ',' + QByteArray::number(v[1]) + ','
            + (std::isnan(v[2]) ? QByteArray() : QByteArray::number(v[2])) + '\n';
    }
    QFile csv(ruta);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), esperado);
    // A folder that is not there: told, nothing written.
    QVERIFY(m_ventana->exportarCsv(dir.filePath("no/hay/muestras.csv")).contains("no/hay/muestras.csv"));
}

// Paused, the plot holds still while lines go on arriving, and catches up
// on resume; a drag sideways pauses it and moves along the axis, a drag
// upwards fixes the range; the wheel while following changes how many
// samples are shown.
void TestGrafica::pausaYArrastre()
{
    m_ventana = abrirGrafica();
    Grafica *g = m_ventana->grafica();
    auto *pausa = m_ventana->findChild<QAction *>(QStringLiteral("accionPausa"));
    auto *ultimas = m_ventana->findChild<QSpinBox *>(QStringLiteral("EUltimas"));
    ultimas->setValue(100);
    enviarFlujo();
    QCOMPARE(g->rangoX().hasta, double(kLineas - 1));
    pausa->trigger();
    QVERIFY(g->pausa());
    m_pty->escribir("1 2 3\n4 5 6\n");
    QTRY_COMPARE(m_form->sesion().numeros().muestras().cantidad(), qint64(kLineas + 2));
    QCOMPARE(g->rangoX().hasta, double(kLineas - 1));
    pausa->trigger();
    QCOMPARE(g->rangoX().hasta, double(kLineas + 1));

    const QPoint centro = g->area().center();
    // Two notches towards the user: more shown.
    QWheelEvent rueda(centro, g->mapToGlobal(centro), {}, QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g, &rueda);
    QCOMPARE(ultimas->value(), 156);

    QTest::mousePress(g, Qt::LeftButton, {}, centro);
    QTest::mouseMove(g, centro + QPoint(40, 0));
    QVERIFY(g->pausa());
    QVERIFY(pausa->isChecked());
    QVERIFY(g->rangoX().hasta < kLineas + 1);
    QTest::mouseMove(g, centro + QPoint(40, -30));
    QTest::mouseRelease(g, Qt::LeftButton, {}, centro + QPoint(40, -30));
    QVERIFY(!g->autoescala());
    QVERIFY(!m_ventana->findChild<QAction *>(QStringLiteral("accionAutoescala"))->isChecked());
}

// Against time: the CSV has each sample's arrival, never going back.
void TestGrafica::contraElTiempo()
{
    m_ventana = abrirGrafica();
    m_ventana->findChild<QAction *>(QStringLiteral("accionContraTiempo"))->trigger();
    QCOMPARE(m_ventana->grafica()->eje(), Grafica::Eje::Tiempo);
    enviarFlujo();
    QTemporaryDir dir;
    QCOMPARE(m_ventana->exportarCsv(dir.filePath("t.csv")), QString());
    QFile csv(dir.filePath("t.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> filas = csv.readAll().split('\n');
    QCOMPARE(filas.front(), QByteArray("muestra,segundos,a,b,Serie 3"));
    double antes = 0;
    for (int i = 1; i <= kLineas; ++i) {
        const QList<QByteArray> campos = filas[i].split(',');
        QCOMPARE(campos[0].toInt(), i - 1);
        const double t = campos[1].toDouble();
        QVERIFY(t >= antes);
        antes = t;
        QCOMPARE(campos[2].toDouble(), m_flujo.valores[std::size_t(i - 1)][0]);
    }
    const Grafica::Rango x = m_ventana->grafica()->rangoX();
    QVERIFY(x.hasta > x.desde);
}

void TestGrafica::imagenes()
{
    m_ventana = abrirGrafica();
    enviarFlujo();
    QTemporaryDir dir;
    const QSize tamano = m_ventana->grafica()->size();
    QCOMPARE(m_ventana->exportarImagen(dir.filePath("g.png")), QString());
    QCOMPARE(m_ventana->exportarImagen(dir.filePath("g.svg")), QString());
    const QImage png(dir.filePath("g.png"));
    QCOMPARE(png.size(), tamano);
    // Not blank: the curves are there in their colours.
    QVERIFY(png.pixelColor(m_ventana->grafica()->area().center()) != QColor(Qt::black));
    int coloreados = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x)
            coloreados += png.pixel(x, y) == Grafica::color(1).rgb() ? 1 : 0;
    }
    QVERIFY(coloreados > 100);
    QVERIFY(QFileInfo(dir.filePath("g.svg")).size() > 0);
    QSvgRenderer svg(dir.filePath("g.svg"));
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox(), QRect(QPoint(), tamano));
}

// Noisy series drawn as strokes a pixel wide, written straight into a
// 32-bit image: the same pixels as QPainter sets where it draws them
// itself (a 24-bit image), at the edges of the area and past a fixed range.
void TestGrafica::trazosComoQPainter()
{
    MuestrasGrafica m;
    for (int s = 0; s < 3; ++s)
        m.nuevaSerie(QStringLiteral("s%1").arg(s));
    std::mt19937 azar(20261218);
    std::uniform_int_distribution<int> valor(0, 99);
    for (int i = 0; i < 3000; ++i) {
        const double v[3] = {double(valor(azar)), double(valor(azar)), i % 97 == 0 ? NAN : double(valor(azar))};
        m.anadir(i * 1000, v, 0b111);
    }
    Grafica g(m);
    g.resize(420, 260);
    for (const qint64 ultimas : {qint64(1000), qint64(0), qint64(300)}) {
        g.ponerUltimas(ultimas);
        // And on a screen of twice the pixels.
        for (const int escala : {1, 2}) {
            const auto pintada = [&g, escala](QImage::Format formato) {
                QImage imagen(g.size() * escala, formato);
                imagen.setDevicePixelRatio(escala);
                QPainter p(&imagen);
                g.pintar(p, g.rect());
                p.end();
                return imagen.convertToFormat(QImage::Format_RGB32);
            };
            const QImage comoQPainter = pintada(QImage::Format_RGB888);
            for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
                const QString d = diferencias(pintada(f), comoQPainter);
                QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("%1 shown, scale %2, format %3: %4")
                                                     .arg(ultimas)
                                                     .arg(escala)
                                                     .arg(f)
                                                     .arg(d)));
            }
        }
    }
    // Ctrl+wheel closer: values past the range on both sides, only what
    // falls inside the area drawn.
    g.ponerUltimas(1000);
    const QPoint centro = g.area().center();
    QWheelEvent rueda(centro, g.mapToGlobal(centro), {}, QPoint(0, 360), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&g, &rueda);
    QVERIFY(!g.autoescala());
    QVERIFY(g.rangoY().desde > 10 && g.rangoY().hasta < 90);
    QImage directa(g.size(), QImage::Format_RGB32);
    QImage comoQPainter(g.size(), QImage::Format_RGB888);
    for (QImage *imagen : {&directa, &comoQPainter}) {
        QPainter p(imagen);
        g.pintar(p, imagen->rect());
    }
    const QString d = diferencias(directa, comoQPainter.convertToFormat(QImage::Format_RGB32));
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

// News is painted once the wait after the last paint is over, never sooner
// than a frame after it, however soon it comes.
void TestGrafica::novedadesPintadas()
{
    MuestrasGrafica m;
    m.nuevaSerie(QStringLiteral("a"));
    Grafica g(m);
    g.resize(420, 260);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // A sample just after each paint, while the wait runs.
    struct Pinturas : QObject {
        MuestrasGrafica *m = nullptr;
        std::vector<qint64> ms;
        QElapsedTimer reloj;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && ms.size() < 6) {
                ms.push_back(reloj.elapsed());
                QTimer::singleShot(0, this, [this] {
                    const double v = double(ms.size());
                    m->anadir(qint64(ms.size()) * 1000, &v, 1);
                });
            }
            return false;
        }
    } pinturas;
    pinturas.m = &m;
    pinturas.reloj.start();
    g.installEventFilter(&pinturas);
    g.update();
    QTRY_COMPARE_WITH_TIMEOUT(pinturas.ms.size(), std::size_t(6), 10000);
    for (std::size_t i = 1; i < pinturas.ms.size(); ++i)
        QVERIFY2(pinturas.ms[i] - pinturas.ms[i - 1] >= Grafica::kFrameMs - 1, qPrintable(QString::number(i)));
}

// Closed by its own button, the toggle in Ver goes off and so does reading;
// opened again, a new history.
void TestGrafica::cerrarLaVentanaLaApaga()
{
    m_ventana = abrirGrafica();
    enviarFlujo();
    m_ventana->close();
    QAction *accion = m_form->findChild<QAction *>(QStringLiteral("accionGrafica"));
    QVERIFY(!accion->isChecked());
    QVERIFY(!m_form->sesion().numeros().activo());
    QCOMPARE(m_form->sesion().numeros().muestras().cantidad(), 0);
    m_pty->escribir("1\n");
    QTRY_VERIFY(m_form->Memo1->texto().endsWith("1 10 \n"));
    QCOMPARE(m_form->sesion().numeros().muestras().cantidad(), 0);
    QCOMPARE(abrirGrafica(), m_ventana);
    QVERIFY(accion->isChecked());
    m_pty->escribir("7 8\n");
    QTRY_COMPARE(m_form->sesion().numeros().muestras().cantidad(), 1);
    QCOMPARE(m_form->sesion().numeros().muestras().valor(1, 0), 8.0);
}

void TestGrafica::recuerdaSuLugar()
{
    m_ventana = abrirGrafica();
    m_ventana->setGeometry(QRect(70, 90, 530, 310));
    const QRect lugar = m_ventana->geometry();
    m_ventana->close();
    cleanup();
    init();
    m_ventana = abrirGrafica();
    QCOMPARE(m_ventana->geometry(), lugar);
}

QTEST_MAIN(TestGrafica)
#include "tst_grafica.moc"
