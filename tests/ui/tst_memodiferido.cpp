// The memo that gathers received text must show and edit exactly as if
// every byte had been inserted on its own. A plain QPlainTextEdit fed byte
// by byte is the yardstick; the user acts on both at the same moments.
#include "MemoDiferido.h"

#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

namespace {

// The yardstick: each piece inserted at the caret the moment it comes.
class MemoPorByte : public QPlainTextEdit {
public:
    void insertarEnCursor(const QString &t)
    {
        QTextCursor c = textCursor();
        c.insertText(t);
        // textCursor() hands out a copy, so the edited copy is set back: the caret then stands
        // after the piece, and a selection that insertText() replaced is gone.
        setTextCursor(c);
    }
    void anadirLinea()
    {
        QTextCursor c = textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral("\n"));
        // Moves the caret to the very end, dropping any selection without deleting its text, so
        // the next piece starts the new line.
        setTextCursor(c);
    }
};

void insertar(MemoDiferido &m, const QString &t)
{
    // The length counts UTF-16 units, not characters, to match the pointer.
    m.insertarEnCursor(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

} // namespace

class TestMemoDiferido : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void igualQuePorByte_data();
    void igualQuePorByte();
    void llegaSolo();
    void antesDePintar();
    void limpiarDescartaLoPendiente();

private:
    void mostrar(QPlainTextEdit &m);

    std::unique_ptr<MemoDiferido> m_memo;
    std::unique_ptr<MemoPorByte> m_patron;
};

// Runs before each data row too, so every seed starts from two empty memos.
void TestMemoDiferido::init()
{
    m_memo = std::make_unique<MemoDiferido>();
    m_patron = std::make_unique<MemoPorByte>();
    mostrar(*m_memo);
    mostrar(*m_patron);
}

void TestMemoDiferido::cleanup()
{
    m_memo.reset();
    m_patron.reset();
}

void TestMemoDiferido::mostrar(QPlainTextEdit &m)
{
    // Tall enough never to scroll: the same click must hit the same text in both.
    m.resize(400, 900);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
}

void TestMemoDiferido::igualQuePorByte_data()
{
    QTest::addColumn<quint32>("semilla");
    for (quint32 s : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << s;
}

void TestMemoDiferido::igualQuePorByte()
{
    QFETCH(quint32, semilla);
    // A fixed seed draws the same steps on each run, so a failing row can be replayed.
    QRandomGenerator azar(semilla);
    const QStringList trozos{"a", "b", "Z", " ", "~", " 13 ", " 0 ", " 255 "};

    for (int paso = 0; paso < 600; ++paso) {
        const int dado = azar.bounded(100);
        // Of 100 values, 0 to 69 insert a piece, 70 to 75 end a line and 76 to 99 act as the user.
        // The first two skip the comparison, since the text may still be waiting in the memo.
        if (dado < 70) {
            const QString t = trozos[azar.bounded(trozos.size())];
            insertar(*m_memo, t);
            m_patron->insertarEnCursor(t);
            continue;
        }
        if (dado < 76) {
            insertar(*m_memo, QStringLiteral(" 10 "));
            m_memo->anadirLinea();
            m_patron->insertarEnCursor(QStringLiteral(" 10 "));
            m_patron->anadirLinea();
            continue;
        }

        // The user acts on both; the gathered text must be in place first.
        const int accion = azar.bounded(7);
        const QPoint punto(azar.bounded(400), azar.bounded(300));
        const Qt::Key teclas[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,
                                  Qt::Key_Down, Qt::Key_Home,  Qt::Key_End};
        const Qt::Key tecla = teclas[azar.bounded(6)];
        // Shift with a movement key leaves a selection, which the next piece must replace in both.
        const Qt::KeyboardModifiers mayus = azar.bounded(2) ? Qt::ShiftModifier : Qt::NoModifier;
        for (QPlainTextEdit *m : {static_cast<QPlainTextEdit *>(m_memo.get()),
                                  static_cast<QPlainTextEdit *>(m_patron.get())}) {
            switch (accion) {
            case 0: QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, punto); break;
            case 1: QTest::mouseDClick(m->viewport(), Qt::LeftButton, {}, punto); break;
            case 2: QTest::keyClick(m, tecla, mayus); break;
            case 3: QTest::keyClick(m, Qt::Key_X); break;
            case 4: QTest::keyClick(m, Qt::Key_Backspace); break;
            case 5: QTest::keyClick(m, Qt::Key_Delete); break;
            case 6: QTest::keyClick(m, Qt::Key_A, Qt::ControlModifier); break;
            }
        }
        // Compared at once, without waiting: the action itself must have brought the pending text
        // in. Position and anchor together also check which way a selection runs.
        QCOMPARE(m_memo->toPlainText(), m_patron->toPlainText());
        QCOMPARE(m_memo->textCursor().position(), m_patron->textCursor().position());
        QCOMPARE(m_memo->textCursor().anchor(), m_patron->textCursor().anchor());
    }
    // The last steps may have left text pending, so this one retries while the event loop runs.
    QTRY_COMPARE(m_memo->toPlainText(), m_patron->toPlainText());
    QCOMPARE(m_memo->textCursor().position(), m_patron->textCursor().position());
}

void TestMemoDiferido::llegaSolo()
{
    insertar(*m_memo, QStringLiteral("abc"));
    m_memo->anadirLinea();
    // No event has been handled since the insertion, so the text must still be waiting here.
    QVERIFY(m_memo->hayPendiente());
    QTRY_COMPARE(m_memo->toPlainText(), QStringLiteral("abc\n"));
    QVERIFY(!m_memo->hayPendiente());
}

void TestMemoDiferido::antesDePintar()
{
    insertar(*m_memo, QStringLiteral("abc"));
    // repaint() paints before it returns, so the plain comparison below proves that painting alone
    // brings the text in.
    m_memo->viewport()->repaint();
    QCOMPARE(m_memo->toPlainText(), QStringLiteral("abc"));
}

void TestMemoDiferido::limpiarDescartaLoPendiente()
{
    insertar(*m_memo, QStringLiteral("abc"));
    // Puts "abc" in place, so that limpiar() meets both shown text and the pending "def".
    m_memo->volcar();
    insertar(*m_memo, QStringLiteral("def"));
    m_memo->limpiar();
    QCOMPARE(m_memo->texto(), QString());
    insertar(*m_memo, QStringLiteral("g"));
    // "defg" here would mean that the discarded piece had come back.
    QCOMPARE(m_memo->texto(), QStringLiteral("g"));
}

QTEST_MAIN(TestMemoDiferido)
#include "tst_memodiferido.moc"
