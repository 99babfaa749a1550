// What the screen shows, frame after frame, must be the memo painted whole:
// frames that scroll what is already drawn and paint only the rows that
// changed may leave no row, and no caret, out of date. The screen is the
// window's backing store, read back; the yardstick is a second memo with the
// same text, selection and view, painted whole, with the caret drawn on it
// or not (it blinks).
//
// CI runs a few seeds briefly; scripts/probar-pantalla runs many, long.
// TERMINAL_SERIE_PANTALLA_PASOS: steps per seed; TERMINAL_SERIE_PANTALLA_SEMILLAS:
// seeds to run (comma-separated) instead of the usual ones.
#include "MemoTexto.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

namespace {

void insertar(MemoTexto &m, const QString &t)
{
    m.insertarEnCursor(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

// Received bytes as the window hands them over: one call per byte's text,
// and a line break after each LF.
void recibir(MemoTexto &m, const QString &t)
{
    for (const QChar c : t) {
        if (c == QLatin1Char('\n')) {
            insertar(m, QStringLiteral(" 10 "));
            m.anadirLinea();
        } else {
            insertar(m, QString(c));
        }
    }
}

// The viewport as the window's backing store holds it: what was painted,
// with nothing painted anew for the asking.
QImage pantalla(MemoTexto &m)
{
    QWidget *ventana = m.window();
    const QPixmap todo = QGuiApplication::primaryScreen()->grabWindow(ventana->winId());
    const QPoint origen = m.viewport()->mapTo(ventana, QPoint(0, 0));
    return todo.copy(QRect(origen, m.viewport()->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

// What the screen shows of m: the memo painted whole, with the caret drawn
// or not (it blinks), or something else.
enum class Visto { Otra, SinCursor, ConCursor };
Visto queMuestra(MemoTexto &m)
{
    MemoTexto otra;
    otra.setAttribute(Qt::WA_DontShowOnScreen);
    otra.resize(m.size());
    otra.show();
    QCoreApplication::processEvents(); // the window takes its size: rows wrap to it from the start
    // A paragraph at a time, as received text comes: each is wrapped at
    // once, and row numbers are exact from the start.
    const QStringList parrafos = m.texto().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parrafos.size(); ++i) {
        if (i > 0)
            otra.anadirLinea();
        insertar(otra, parrafos[i]);
    }
    otra.ponerCursor(m.ancla(), m.cursor());
    otra.verticalScrollBar()->setValue(m.verticalScrollBar()->value());
    QImage entera = otra.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage visto = pantalla(m);
    if (visto == entera)
        return Visto::SinCursor;
    QPainter p(&entera);
    p.fillRect(m.rectanguloEn(m.cursor()), m.palette().color(QPalette::Text));
    p.end();
    return visto == entera ? Visto::ConCursor : Visto::Otra;
}

bool comoPintadaEntera(MemoTexto &m)
{
    return queMuestra(m) != Visto::Otra;
}

// The area of the viewport that each paint covers, in rows.
class Pinturas : public QObject {
public:
    explicit Pinturas(int alto) : m_alto(alto) {}
    QList<int> filas;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            filas.append(static_cast<QPaintEvent *>(e)->region().boundingRect().height() / m_alto);
        return false;
    }

private:
    int m_alto;
};

int ajuste(const char *nombre, int omision)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nombre, &ok);
    return ok && v > 0 ? v : omision;
}

} // namespace

class TestPantalla : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void alRitmoDeLaLineaPintaPoco();
    void parpadeoSoloDondeElCursor();
    void siempreComoPintadaEntera_data();
    void siempreComoPintadaEntera();

private:
    std::unique_ptr<MemoTexto> m_memo;
};

void TestPantalla::init()
{
    m_memo = std::make_unique<MemoTexto>();
    m_memo->resize(400, 300);
    m_memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_memo.get()));
    QApplication::setActiveWindow(m_memo.get());
    m_memo->setFocus();
    QTRY_VERIFY(m_memo->hasFocus());
}

void TestPantalla::cleanup()
{
    m_memo.reset();
}

// A few characters at the end paint a row or two, and a line that moves
// the view by a row paints the row it uncovers and the rows that changed,
// not the whole view.
void TestPantalla::alRitmoDeLaLineaPintaPoco()
{
    for (int i = 0; i < 60; ++i)
        recibir(*m_memo, QStringLiteral("linea %1 de prueba\n").arg(i));
    QTRY_VERIFY(comoPintadaEntera(*m_memo));
    const int filasVista = m_memo->viewport()->height() / m_memo->rectanguloEn(0).height();
    Pinturas pinturas(m_memo->rectanguloEn(0).height());
    m_memo->viewport()->installEventFilter(&pinturas);

    recibir(*m_memo, QStringLiteral("abc"));
    QTRY_VERIFY(!pinturas.filas.isEmpty());
    QTRY_VERIFY(comoPintadaEntera(*m_memo));
    const int barra = m_memo->verticalScrollBar()->value();
    recibir(*m_memo, QStringLiteral("def\nghi"));
    QTRY_VERIFY(comoPintadaEntera(*m_memo));
    QCOMPARE(m_memo->verticalScrollBar()->value(), barra + 1);
    m_memo->viewport()->removeEventFilter(&pinturas);
    for (const int filas : pinturas.filas)
        QVERIFY2(filas <= 4, qPrintable(QStringLiteral("%1 rows of %2").arg(filas).arg(filasVista)));
}

// The caret blinks on the screen, and only its place is painted for it.
void TestPantalla::parpadeoSoloDondeElCursor()
{
    // A look at the screen takes a whole second on a loaded machine under a
    // sanitizer: a slow blink, so that no look can step over a phase.
    QStyleHints *pistas = QGuiApplication::styleHints();
    struct Restaurar {
        QStyleHints *pistas;
        int antes;
        ~Restaurar() { pistas->setCursorFlashTime(antes); }
    } restaurar{pistas, pistas->cursorFlashTime()};
    pistas->setCursorFlashTime(6000);
    m_memo->clearFocus();
    m_memo->setFocus(); // the blink takes its pace from the focus
    QTRY_VERIFY(m_memo->hasFocus());

    for (int i = 0; i < 30; ++i)
        recibir(*m_memo, QStringLiteral("linea %1 de prueba\n").arg(i));
    recibir(*m_memo, QStringLiteral("abc"));
    QTRY_VERIFY(comoPintadaEntera(*m_memo));
    Pinturas pinturas(m_memo->rectanguloEn(0).height());
    m_memo->viewport()->installEventFilter(&pinturas);
    for (int vez = 0; vez < 2; ++vez) {
        QTRY_COMPARE_WITH_TIMEOUT(queMuestra(*m_memo), Visto::ConCursor, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(queMuestra(*m_memo), Visto::SinCursor, 30000);
    }
    m_memo->viewport()->removeEventFilter(&pinturas);
    QVERIFY(!pinturas.filas.isEmpty());
    for (const int filas : pinturas.filas)
        QCOMPARE(filas, 1);
}

void TestPantalla::siempreComoPintadaEntera_data()
{
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<int>("pasos");
    const int pasos = ajuste("TERMINAL_SERIE_PANTALLA_PASOS", 40);
    QList<quint32> semillas{11, 22, 33};
    if (!qEnvironmentVariableIsEmpty("TERMINAL_SERIE_PANTALLA_SEMILLAS")) {
        semillas.clear();
        for (const QString &s : qEnvironmentVariable("TERMINAL_SERIE_PANTALLA_SEMILLAS").split(QLatin1Char(',')))
            semillas.append(s.toUInt());
    }
    for (const quint32 s : semillas)
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << s << pasos;
}

// Bursts of every size, with many line breaks, few or none, now and then
// the caret or a selection moved, the view scrolled away, or the memo
// resized; after each, the screen must come to show the memo as a whole
// paint shows it.
void TestPantalla::siempreComoPintadaEntera()
{
    QFETCH(quint32, semilla);
    QFETCH(int, pasos);
    QRandomGenerator azar(semilla);
    const QString letras = QStringLiteral("abcdefghij   KLMNO~#");
    for (int paso = 0; paso < pasos; ++paso) {
        QString que;
        const int dado = azar.bounded(100);
        if (dado < 70) {
            const int largo = 1 + azar.bounded(azar.bounded(2) ? 20 : 400);
            const int cadaLinea = azar.bounded(3) == 0 ? 0 : 5 + azar.bounded(80); // 0: no LF
            QString t;
            for (int i = 0; i < largo; ++i)
                t += cadaLinea > 0 && azar.bounded(cadaLinea) == 0 ? QChar(u'\n') : letras[azar.bounded(letras.size())];
            recibir(*m_memo, t);
            que = QStringLiteral("%1 received").arg(largo);
        } else if (dado < 82) {
            const qint64 a = azar.bounded(m_memo->largo() + 1);
            const qint64 c = azar.bounded(3) == 0 ? azar.bounded(m_memo->largo() + 1) : a;
            m_memo->ponerCursor(a, c);
            que = QStringLiteral("caret to %1, anchor %2").arg(c).arg(a);
        } else if (dado < 92) {
            QScrollBar *barra = m_memo->verticalScrollBar();
            barra->setValue(azar.bounded(barra->maximum() + 1));
            que = QStringLiteral("view to row %1").arg(barra->value());
        } else {
            m_memo->resize(200 + azar.bounded(400), 100 + azar.bounded(300));
            que = QStringLiteral("resized to %1x%2").arg(m_memo->width()).arg(m_memo->height());
        }
        if (!QTest::qWaitFor([&] { return comoPintadaEntera(*m_memo); }, 5000))
            QFAIL(qPrintable(QStringLiteral("semilla %1, paso %2 (%3): the screen is not the memo painted whole")
                                 .arg(semilla)
                                 .arg(paso)
                                 .arg(que)));
    }
}

QTEST_MAIN(TestPantalla)
#include "tst_memopantalla.moc"
