// The memo driven at random the way a device and a user drive it together:
// received text and line breaks interleaved with typing, deleting, moving
// and selecting by keys and mouse, copy, cut and paste, undo and redo, and
// resizes. After every step it must hold the same text, caret and selection
// as a QPlainTextEdit driven the same way; now and then its rows must be
// those that a fresh memo wraps from the same text.
//
// Where an outcome rests on the memo's own rules (where rows break, what a
// word is, what undo leaves out), the memo's result is given to the
// yardstick and the run goes on from there.
//
// CI runs a few seeds briefly; scripts/azar-memo runs many, long.
// TERMINAL_SERIE_AZAR_PASOS: steps per seed; TERMINAL_SERIE_AZAR_SEMILLAS:
// seeds to run (comma-separated) instead of the usual ones.
#include "MemoPorByte.h"
#include "MemoTexto.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

namespace {

void teclearTexto(QWidget *w, const QString &t)
{
    QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, t);
    QCoreApplication::sendEvent(w, &e);
}

int entorno(const char *nombre, int porOmision)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nombre, &ok);
    return ok && v > 0 ? v : porOmision;
}

} // namespace

class TestMemoAzar : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void conduccion_data();
    void conduccion();

private:
    void mostrar(QAbstractScrollArea &m, QSize tamano);
    void igualar();
    void copiarAlPatron();
    bool comoRecienEnvuelto(QString *error);

    std::unique_ptr<MemoTexto> m_memo;
    std::unique_ptr<MemoPorByte> m_patron;
};

void TestMemoAzar::init()
{
    m_memo = std::make_unique<MemoTexto>();
    m_patron = std::make_unique<MemoPorByte>();
    mostrar(*m_memo, QSize(320, 200));
    mostrar(*m_patron, QSize(320, 200));
}

void TestMemoAzar::cleanup()
{
    m_memo.reset();
    m_patron.reset();
}

void TestMemoAzar::mostrar(QAbstractScrollArea &m, QSize tamano)
{
    m.resize(tamano);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
}

void TestMemoAzar::igualar()
{
    m_patron->ponerCursor(m_memo->ancla(), m_memo->cursor());
}

void TestMemoAzar::copiarAlPatron()
{
    m_patron->setPlainText(m_memo->texto());
    igualar();
}

bool TestMemoAzar::comoRecienEnvuelto(QString *error)
{
    MemoTexto fresco;
    fresco.resize(m_memo->size());
    fresco.show();
    if (!QTest::qWaitForWindowExposed(&fresco))
        return false;
    fresco.reemplazar(0, 0, m_memo->texto());
    // Rows far into a huge paragraph are an estimate until the idle wrap
    // has reached them, in both: compared once both are done.
    for (MemoTexto *m : {m_memo.get(), &fresco}) {
        for (qint64 antes = -1; antes != m->filas();) {
            antes = m->filas();
            QTest::qWait(30);
        }
    }
    QRandomGenerator azar(quint32(m_memo->largo()));
    for (int i = 0; i <= 60; ++i) {
        const qint64 pos = i == 60 ? m_memo->largo() : azar.bounded(int(m_memo->largo() + 1));
        const auto visto = m_memo->limitesFila(pos);
        const auto esperado = fresco.limitesFila(pos);
        if (visto != esperado) {
            *error = QStringLiteral("row of %1: [%2, %3) where a fresh wrap gives [%4, %5)")
                         .arg(pos).arg(visto.first).arg(visto.second).arg(esperado.first).arg(esperado.second);
            return false;
        }
    }
    if (!QTest::qWaitFor([&] { return fresco.filas() == m_memo->filas(); })) {
        *error = QStringLiteral("%1 rows where a fresh wrap gives %2").arg(m_memo->filas()).arg(fresco.filas());
        return false;
    }
    // As many rows as counted, walked one after the other.
    qint64 andadas = 0;
    for (qint64 pos = 0; pos <= m_memo->largo(); ++andadas) {
        const qint64 fin = m_memo->limitesFila(pos).second;
        pos = fin == m_memo->largo() || m_memo->texto(fin, fin + 1) == QLatin1String("\n") ? fin + 1 : fin;
    }
    if (andadas != m_memo->filas()) {
        *error = QStringLiteral("%1 rows counted, %2 walked").arg(m_memo->filas()).arg(andadas);
        return false;
    }
    return true;
}

void TestMemoAzar::conduccion_data()
{
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<int>("pasos");
    const int pasos = entorno("TERMINAL_SERIE_AZAR_PASOS", 1200);
    QList<quint32> semillas{101, 202, 303, 404, 505};
    if (!qEnvironmentVariableIsEmpty("TERMINAL_SERIE_AZAR_SEMILLAS")) {
        semillas.clear();
        for (const QString &s : qEnvironmentVariable("TERMINAL_SERIE_AZAR_SEMILLAS").split(QLatin1Char(',')))
            semillas.append(s.toUInt());
    }
    for (const quint32 s : semillas)
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << s << pasos;
}

void TestMemoAzar::conduccion()
{
    QFETCH(quint32, semilla);
    QFETCH(int, pasos);
    QRandomGenerator azar(semilla);
    const QStringList recibidos{QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral("Z"), QStringLiteral(" "),
                                QStringLiteral("~"), QStringLiteral(" 13 "), QStringLiteral(" 0 "),
                                QStringLiteral(" 255 "), QStringLiteral("palabra "), QStringLiteral(" 9 ")};
    const QStringList tecleados{QStringLiteral("x"), QStringLiteral(" "), QStringLiteral("\u00F1"),
                                QStringLiteral("\u65E5"), QStringLiteral("\U0001F600"), QStringLiteral("e\u0301"),
                                QStringLiteral("\t")};
    QString ultima;
    QString antes;
    qint64 cursorAntes = 0;
    qint64 anclaAntes = 0;
    const auto dos = [&](const std::function<void(QWidget *)> &f) {
        f(m_memo.get());
        f(m_patron.get());
    };
    for (int paso = 0; paso < pasos; ++paso) {
        const int dado = azar.bounded(100);
        const Qt::KeyboardModifiers mayus = azar.bounded(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
        if (dado < 40) {
            // A burst from the device: sometimes long, so paragraphs grow past many rows.
            // Now and then a run of blanks wider than the view: padding, a
            // progress bar drawn with spaces, tabs.
            QString t;
            const int piezas = azar.bounded(8) == 0 ? 200 : 1 + azar.bounded(4);
            for (int i = 0; i < piezas; ++i)
                t += azar.bounded(60) == 0
                    ? QString(1 + azar.bounded(300), azar.bounded(3) ? QLatin1Char(' ') : QLatin1Char('\t'))
                    : recibidos[azar.bounded(recibidos.size())];
            insertar(*m_memo, t);
            m_patron->insertarEnCursor(t);
            ultima = QStringLiteral("recibido \"%1\"").arg(t.left(20));
        } else if (dado < 45) {
            insertar(*m_memo, QStringLiteral(" 10 "));
            m_memo->anadirLinea();
            m_patron->insertarEnCursor(QStringLiteral(" 10 "));
            m_patron->anadirLinea();
            ultima = QStringLiteral("LF recibido");
        } else if (dado < 55) {
            const QString t = tecleados[azar.bounded(tecleados.size())];
            dos([&](QWidget *w) { teclearTexto(w, t); });
            ultima = QStringLiteral("tecleado \"%1\"").arg(t);
        } else if (dado < 65) {
            static const Qt::Key iguales[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Backspace, Qt::Key_Delete,
                                              Qt::Key_Return};
            const Qt::Key tecla = iguales[azar.bounded(5)];
            const Qt::KeyboardModifiers mod = tecla == Qt::Key_Left || tecla == Qt::Key_Right ? mayus : Qt::NoModifier;
            dos([&](QWidget *w) { QTest::keyClick(w, tecla, mod); });
            ultima = QStringLiteral("tecla %1").arg(QKeySequence(tecla | mod).toString());
        } else if (dado < 75) {
            // Rows and words are the memo's own: its caret is the outcome.
            static const Qt::Key propias[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                                              Qt::Key_PageUp, Qt::Key_PageDown};
            if (azar.bounded(3) == 0) {
                const Qt::Key tecla = azar.bounded(2) ? Qt::Key_Left : Qt::Key_Right;
                QTest::keyClick(m_memo.get(), tecla, mayus | Qt::ControlModifier);
                ultima = QStringLiteral("Ctrl+flecha");
            } else {
                const Qt::Key tecla = propias[azar.bounded(6)];
                QTest::keyClick(m_memo.get(), tecla, mayus);
                ultima = QStringLiteral("tecla de filas %1").arg(QKeySequence(tecla | mayus).toString());
            }
            igualar();
        } else if (dado < 81) {
            const QPoint punto(azar.bounded(m_memo->viewport()->width()), azar.bounded(m_memo->viewport()->height()));
            if (azar.bounded(4) == 0)
                QTest::mouseDClick(m_memo->viewport(), Qt::LeftButton, {}, punto);
            else
                QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, mayus, punto);
            igualar();
            ultima = QStringLiteral("clic en %1,%2").arg(punto.x()).arg(punto.y());
        } else if (dado < 88) {
            switch (azar.bounded(4)) {
            case 0:
                dos([](QWidget *w) { QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); });
                ultima = QStringLiteral("Ctrl+A");
                break;
            case 1:
                QTest::keyClick(m_memo.get(), Qt::Key_C, Qt::ControlModifier);
                ultima = QStringLiteral("Ctrl+C");
                break;
            case 2:
                dos([](QWidget *w) { QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier); });
                ultima = QStringLiteral("Ctrl+X");
                break;
            case 3:
                dos([](QWidget *w) { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); });
                ultima = QStringLiteral("Ctrl+V");
                break;
            }
        } else if (dado < 95) {
            // What undo leaves out is the memo's own rule: its text is the outcome.
            const int veces = 1 + azar.bounded(azar.bounded(4) == 0 ? 16 : 3);
            const bool rehacer = azar.bounded(3) == 0;
            for (int i = 0; i < veces; ++i)
                QTest::keyClick(m_memo.get(), Qt::Key_Z,
                                rehacer ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
            copiarAlPatron();
            ultima = QStringLiteral("%1 x%2").arg(rehacer ? QStringLiteral("rehacer") : QStringLiteral("deshacer")).arg(veces);
        } else if (dado < 97) {
            QTest::keyClick(m_memo.get(), azar.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete, Qt::ControlModifier);
            copiarAlPatron();
            ultima = QStringLiteral("borrar palabra");
        } else if (dado < 99) {
            const QSize tamano(120 + azar.bounded(400), 80 + azar.bounded(300));
            m_memo->resize(tamano);
            m_patron->resize(tamano);
            ultima = QStringLiteral("redimensionado a %1x%2").arg(tamano.width()).arg(tamano.height());
        } else {
            QTest::qWait(20); // a frame and some idle time
            ultima = QStringLiteral("espera");
        }

        const QString donde = QStringLiteral("semilla %1, paso %2, tras %3").arg(semilla).arg(paso).arg(ultima);
        const QString texto = m_memo->texto();
        if (texto != m_patron->toPlainText()) {
            const QString patron = m_patron->toPlainText();
            qsizetype i = 0;
            while (i < std::min(texto.size(), patron.size()) && texto[i] == patron[i])
                ++i;
            QFAIL(qPrintable(donde + QStringLiteral(": from %1 the memo holds \"%2\" and the yardstick \"%3\"")
                                         .arg(i).arg(texto.mid(i, 30), patron.mid(i, 30))));
        }
        QVERIFY2(texto.isValidUtf16(), qPrintable(donde));
        QVERIFY2(m_memo->cursor() == m_patron->textCursor().position()
                     && m_memo->ancla() == m_patron->textCursor().anchor(),
                 qPrintable(donde + QStringLiteral(": caret %1, anchor %2 where the yardstick has %3, %4")
                                        .arg(m_memo->cursor()).arg(m_memo->ancla())
                                        .arg(m_patron->textCursor().position()).arg(m_patron->textCursor().anchor())));
        // The view follows the caret when the text or the caret changed: the
        // caret is on a row the view shows (blanks at a row's end may hang
        // past its right edge).
        const bool cambio = texto != antes || m_memo->cursor() != cursorAntes || m_memo->ancla() != anclaAntes;
        antes = texto;
        cursorAntes = m_memo->cursor();
        anclaAntes = m_memo->ancla();
        const QRect caret = m_memo->rectanguloEn(m_memo->cursor());
        QVERIFY2(!cambio || (caret.bottom() >= 0 && caret.top() < m_memo->viewport()->height()),
                 qPrintable(donde + QStringLiteral(": the caret at %1 is drawn at y %2, outside the view, %3 high")
                                        .arg(m_memo->cursor()).arg(caret.y()).arg(m_memo->viewport()->height())));
        if (paso % 150 == 149 || ultima.startsWith(QLatin1String("deshacer")) || ultima.startsWith(QLatin1String("rehacer"))) {
            if (paso % 150 != 149 && azar.bounded(4) != 0)
                continue;
            QString error;
            QVERIFY2(comoRecienEnvuelto(&error), qPrintable(donde + QStringLiteral(": ") + error));
        }
    }
}

QTEST_MAIN(TestMemoAzar)
#include "tst_memoazar.moc"
