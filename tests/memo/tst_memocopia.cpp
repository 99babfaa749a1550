// What a copy puts on the clipboard: the text selected when it was taken,
// whole however long, whatever the memo does afterwards, and as often as
// it is pasted.
#include "MemoTexto.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace {

void insertar(MemoTexto &m, const QString &t)
{
    m.insertarEnCursor(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

// How many characters agree from the start: a short figure where a
// comparison of megabytes would print them all.
qsizetype iguales(const QString &a, const QString &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

class TestMemoCopia : public QObject {
    Q_OBJECT

private slots:
    void copiaLarga_data();
    void copiaLarga();
};

void TestMemoCopia::copiaLarga_data()
{
    QTest::addColumn<int>("lineas"); // of 60 received characters and a break
    QTest::addColumn<QString>("tecleado"); // put in the middle by the user before the copy
    QTest::newRow("3.000.000 caracteres recibidos") << 49181 << QString();
    QTest::newRow("con texto tecleado más allá de Latin-1") << 49181 << QStringLiteral("ñ€\U0001F600");
}

void TestMemoCopia::copiaLarga()
{
    QFETCH(int, lineas);
    QFETCH(QString, tecleado);
    MemoTexto memo;
    memo.resize(400, 300);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    QString linea;
    for (int i = 0; i < 60; ++i)
        linea += QLatin1Char(char('!' + i));
    for (int i = 0; i < lineas; ++i) {
        insertar(memo, linea);
        memo.anadirLinea();
    }
    memo.reemplazar(memo.largo() / 2, memo.largo() / 2, tecleado);
    const QString original = memo.texto();
    QVERIFY(original.size() >= 3000000);

    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    // Turns of the loop, as a user takes before pasting, with the memo
    // changing meanwhile in the pieces the copy shares.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    memo.ponerCursor(10, 10);
    QTest::keyClicks(&memo, QStringLiteral("XY"));
    insertar(memo, QStringLiteral("recibido"));
    memo.ponerCursor(original.size() - 5, original.size() + 10);
    QTest::keyClick(&memo, Qt::Key_Delete);

    const QString copiado = QGuiApplication::clipboard()->text();
    QCOMPARE(copiado.size(), original.size());
    QCOMPARE(iguales(copiado, original), original.size());
    // Pasted back, and again: each reader gets it whole.
    memo.limpiar();
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo.largo(), 2 * original.size());
    QCOMPARE(iguales(memo.texto(), original + original), 2 * original.size());
}

QTEST_MAIN(TestMemoCopia)
#include "tst_memocopia.moc"
