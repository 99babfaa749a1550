// What a screen reader is told of the memo and what it reads there: the
// events that keep it in step with the text, the caret and the selection,
// as a plain text edit sends them (received text once a frame), and the
// pieces of text (characters, words, lines, paragraphs) it reads by offset.
#include "BarraBuscar.h"
#include "MemoTexto.h"
#include "OyenteAccesible.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

// The count passed is in UTF-16 code units, as are the offsets in these tests, so an emoji counts
// as two. The pointer goes into the buffer of t and holds only while that string lives unchanged.
void insertar(MemoTexto &m, const QString &t)
{
    m.insertarEnCursor(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

} // namespace

// Every test works on a listener and a shown memo of its own, made by init(). The tests act on the
// memo through keys, its own methods or the accessible interfaces, then compare what the listener
// recorded, or what the interfaces return, with exact values.
class TestMemoAccesible : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this pair around every data row, not once per test function, so no row inherits
    // text, undo steps or recorded events from the one before.
    void init();
    void cleanup();

    void avisos_data();
    void avisos();
    void recibidoUnaVezPorCuadro();
    void consultaTrasRecibido();
    void cambioGrandeEnTrozos();
    void limites_data();
    void limites();
    void barraBuscar();

private:
    // Both helpers ask QAccessible anew at each call. The interfaces belong to Qt's accessibility
    // cache, so callers must not delete them.
    QAccessibleTextInterface *texto() const;
    QAccessibleEditableTextInterface *editable() const;

    std::unique_ptr<MemoTexto> m_memo;
    std::unique_ptr<OyenteAccesible> m_oyente;
};

void TestMemoAccesible::init()
{
    // The listener has to come before the memo: QAccessible::updateAccessibility drops events
    // while accessibility is inactive, so it must be on before the memo is built and shown.
    m_oyente = std::make_unique<OyenteAccesible>();
    QVERIFY(QAccessible::isActive());
    m_memo = std::make_unique<MemoTexto>();
    m_memo->resize(400, 300);
    m_memo->show();
    // Received text is told with a frame, so the tests that wait for such events need a window
    // that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_memo.get()));
}

void TestMemoAccesible::cleanup()
{
    // The memo goes first, while the listener still exists. Left to the member order, destruction
    // would take the listener first.
    m_memo.reset();
    m_oyente.reset();
}

QAccessibleTextInterface *TestMemoAccesible::texto() const
{
    return QAccessible::queryAccessibleInterface(m_memo.get())->textInterface();
}

QAccessibleEditableTextInterface *TestMemoAccesible::editable() const
{
    return QAccessible::queryAccessibleInterface(m_memo.get())->editableTextInterface();
}

void TestMemoAccesible::avisos_data()
{
    // The memo holds `inicial` (received, so not undoable) with the given
    // anchor and caret; then the actions run, separated by ";". The events,
    // as OyenteAccesible::resumen writes them, are a plain text edit's: the
    // text, the caret, then the selection when it changed; removed text the
    // memo no longer has (undo, received text) as spaces.
    QTest::addColumn<QString>("inicial");
    // Anchor and caret are offsets into `inicial`. Equal values mean no selection; 0 and 2 over
    // "abc" select "ab" with the caret at its end.
    QTest::addColumn<int>("ancla");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("acciones");
    // As the rows use it: +pos"text" is inserted, -pos"text" removed, ~pos"old""new" replaced,
    // ^pos the caret and [start,end] the selection. Order counts, since the whole string is
    // compared.
    QTest::addColumn<QString>("esperado");

    // Typed keys are not gathered as received text is: each letter brings its own insertion and
    // its own caret move.
    QTest::newRow("teclear") << "" << 0 << 0 << "teclear ab" << R"(+0"a" ^1 +1"b" ^2)";
    QTest::newRow("retroceso") << "abc" << 3 << 3 << "retroceso" << R"(-2"c" ^2)";
    // The closing [0,0] tells that the selection is gone. The backspace row has none, because
    // nothing was selected before or after.
    QTest::newRow("suprimir una selección") << "abc" << 0 << 2 << "suprimir" << R"(-0"ab" ^0 [0,0])";
    // Typing over a selection is one replacement, not a removal and an insertion: "bc" at 1
    // becomes "X", and the caret lands at 1 + 1 = 2.
    QTest::newRow("teclear sobre una selección") << "abc" << 1 << 3 << "teclear X" << R"(~1"bc""X" ^2 [2,2])";
    // The two typed letters make one undo step, so undo removes both in a single event and redo
    // brings them back in one, with the caret going from 5 to 3 and back to 5.
    QTest::newRow("deshacer y rehacer") << "abc" << 3 << 3 << "teclear de;deshacer;rehacer"
                                        << R"(+3"d" ^4 +4"e" ^5 -3"  " ^3 +3"de" ^5)";
    QTest::newRow("pegar") << "abc" << 1 << 1 << "pegar" << R"(+1"xy" ^3)";
    QTest::newRow("cortar") << "abc" << 0 << 3 << "cortar" << R"(-0"abc" ^0 [0,0])";
    QTest::newRow("método de entrada") << "abc" << 3 << 3 << "componer" << R"(+3"é" ^4)";
    QTest::newRow("limpiar") << "abc" << 1 << 2 << "limpiar" << R"(-0"   " ^0 [0,0])";
    // Setting the value replaces the whole text in one event and leaves the caret at the end of
    // the new one, 5 for "nuevo".
    QTest::newRow("accesible: poner el valor") << "abc" << 3 << 3 << "valor" << R"(~0"abc""nuevo" ^5)";
    QTest::newRow("accesible: reemplazar") << "abc" << 0 << 0 << "reemplazar" << R"(~1"b""X" ^2)";
    // An edit through the interface takes the caret along: it was at 3, and ends right after the
    // inserted text at 1, not at 4.
    QTest::newRow("accesible: insertar") << "abc" << 3 << 3 << "insertar" << R"(+0">" ^1)";
    QTest::newRow("accesible: borrar") << "abc" << 3 << 3 << "borrar" << R"(-0"a" ^0)";
    // Selecting 1 to 3 puts the caret at the end, 3. Placing the caret at 2 afterwards also drops
    // the selection, hence [2,2].
    QTest::newRow("accesible: selección y cursor") << "abc" << 0 << 0 << "seleccionar;poner cursor"
                                                   << "^3 [1,3] ^2 [2,2]";
    // The third key, a plain right arrow, only collapses the selection [0,2] at its end, so the
    // caret is told at 2 again. The left arrow then moves it to 1 and has no selection left to
    // report.
    QTest::newRow("flechas con y sin mayúsculas") << "abc" << 0 << 0 << "mayus+derecha;mayus+derecha;derecha;izquierda"
                                                  << "^1 [0,1] ^2 [0,2] ^2 [2,2] ^1";
    QTest::newRow("seleccionar todo") << "abc" << 1 << 1 << "todo" << "^3 [0,3]";
    // Received text: with the next frame, or before whatever comes next.
    QTest::newRow("recibido en lugar de la selección") << "abc" << 0 << 3 << "recibir Z" << R"(~0"   ""Z" ^1 [1,1])";
    // The pending "r" is told before the arrow acts, so ^2 and ^3 stay separate. Told later, the
    // insertion would come after a caret move that already counted it.
    QTest::newRow("recibido y luego una flecha") << "abc" << 1 << 1 << "recibir r;derecha" << R"(+1"r" ^2 ^3)";
    QTest::newRow("recibido y luego tecleado") << "abc" << 3 << 3 << "recibir r;teclear X" << R"(+3"r" ^4 +4"X" ^5)";
    // The "r" goes in at the caret, but the line break is added at the end of the text, now
    // "arbc", at 4. The two places cannot be joined into one insertion, yet the caret is told only
    // once, where it ends up.
    QTest::newRow("recibido en medio, el salto al final") << "abc" << 1 << 1 << "recibir r;salto"
                                                          << "+1\"r\" +4\"\n\" ^5";
}

void TestMemoAccesible::avisos()
{
    QFETCH(QString, inicial);
    QFETCH(int, ancla);
    QFETCH(int, cursor);
    QFETCH(QString, acciones);
    QFETCH(QString, esperado);
    insertar(*m_memo, inicial);
    m_memo->ponerCursor(ancla, cursor);
    // The expected strings hold no trace of the initial text, so its insertion must have been told
    // by now; only then does clearing the list remove it.
    m_oyente->avisos.clear();

    for (const QString &accion : acciones.split(QLatin1Char(';'))) {
        // Everything after the first space is the action's argument: "teclear ab" gives "ab". For
        // "poner cursor" the result goes unused, as that action is matched whole.
        const QString dato = accion.section(QLatin1Char(' '), 1);
        if (accion.startsWith(QLatin1String("teclear ")))
            QTest::keyClicks(m_memo.get(), dato);
        else if (accion == QLatin1String("retroceso"))
            QTest::keyClick(m_memo.get(), Qt::Key_Backspace);
        else if (accion == QLatin1String("suprimir"))
            QTest::keyClick(m_memo.get(), Qt::Key_Delete);
        else if (accion == QLatin1String("deshacer"))
            QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier);
        else if (accion == QLatin1String("rehacer"))
            QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else if (accion == QLatin1String("pegar")) {
            QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
            QTest::keyClick(m_memo.get(), Qt::Key_V, Qt::ControlModifier);
        } else if (accion == QLatin1String("cortar"))
            QTest::keyClick(m_memo.get(), Qt::Key_X, Qt::ControlModifier);
        else if (accion == QLatin1String("componer")) {
            // A commit string with no composition before it, sent straight to the memo, so the
            // result does not depend on the input method of the machine.
            QInputMethodEvent e;
            e.setCommitString(QStringLiteral("é"));
            QCoreApplication::sendEvent(m_memo.get(), &e);
        } else if (accion == QLatin1String("limpiar"))
            m_memo->limpiar();
        else if (accion == QLatin1String("valor"))
            QAccessible::queryAccessibleInterface(m_memo.get())->setText(QAccessible::Value, QStringLiteral("nuevo"));
        else if (accion == QLatin1String("reemplazar"))
            editable()->replaceText(1, 2, QStringLiteral("X"));
        else if (accion == QLatin1String("insertar"))
            editable()->insertText(0, QStringLiteral(">"));
        else if (accion == QLatin1String("borrar"))
            editable()->deleteText(0, 1);
        else if (accion == QLatin1String("seleccionar"))
            texto()->setSelection(0, 1, 3);
        else if (accion == QLatin1String("poner cursor"))
            texto()->setCursorPosition(2);
        else if (accion == QLatin1String("mayus+derecha"))
            QTest::keyClick(m_memo.get(), Qt::Key_Right, Qt::ShiftModifier);
        else if (accion == QLatin1String("derecha"))
            QTest::keyClick(m_memo.get(), Qt::Key_Right);
        else if (accion == QLatin1String("izquierda"))
            QTest::keyClick(m_memo.get(), Qt::Key_Left);
        else if (accion == QLatin1String("todo"))
            QTest::keyClick(m_memo.get(), Qt::Key_A, Qt::ControlModifier);
        else if (accion.startsWith(QLatin1String("recibir ")))
            insertar(*m_memo, dato);
        else if (accion == QLatin1String("salto"))
            m_memo->anadirLinea();
        else
            QFAIL(qPrintable(QStringLiteral("no such action: ") + accion));
    }
    // Waiting is needed for rows that end in received text, whose events come with a later frame.
    // The full list is compared, so a missing, doubled or misplaced event keeps it from matching.
    QTRY_COMPARE(m_oyente->resumen(m_memo.get()), esperado);
}

void TestMemoAccesible::recibidoUnaVezPorCuadro()
{
    // A burst handed over within one turn of the loop is one insertion,
    // told with the frame that shows it, and then where the caret went.
    insertar(*m_memo, QStringLiteral("ab"));
    // With the caret between "a" and "b" the burst lands inside the text, so a memo that told it
    // as added at the end would be caught.
    m_memo->ponerCursor(1, 1);
    m_oyente->avisos.clear();
    QString rafaga;
    for (int i = 0; i < 500; ++i) {
        const QString t = QStringLiteral(" %1 x").arg(i);
        insertar(*m_memo, t);
        rafaga += t;
    }
    // The loop never went back to the event loop, so no frame was drawn and nothing may have been
    // told yet.
    QVERIFY(m_oyente->avisos.empty());
    // The 500 pieces add up to 2890 characters (1390 digits and 3 more per piece), so the caret is
    // expected at 2891. The burst holds no percent sign, so the second arg() meets only its own
    // marker.
    QTRY_COMPARE(m_oyente->resumen(m_memo.get()),
                 QStringLiteral("+1\"%1\" ^%2").arg(rafaga).arg(1 + rafaga.size()));

    // Bursts over several frames: as many insertions, one after the other,
    // that add up to what came.
    m_memo->ponerCursor(m_memo->largo(), m_memo->largo());
    m_oyente->avisos.clear();
    // The memo now holds "ab" and the burst, 2 + 2890, so the insertions counted below start at
    // 2892.
    const qint64 inicio = m_memo->largo();
    QString todo;
    for (int cuadro = 0; cuadro < 5; ++cuadro) {
        // The count before each burst lets the wait below see that this burst has been told.
        // Without that wait the next one could join it, and there would be fewer than five
        // insertions.
        const qsizetype hasta = m_oyente->avisos.size();
        for (int i = 0; i < 100; ++i) {
            insertar(*m_memo, QStringLiteral("%1 ").arg(i));
            todo += QStringLiteral("%1 ").arg(i);
        }
        // Here the caret is at the end, so the line break follows directly on the received text
        // and belongs to the same insertion, unlike a break added while the caret is in the
        // middle.
        m_memo->anadirLinea();
        todo += QLatin1Char('\n');
        QTRY_VERIFY(qsizetype(m_oyente->avisos.size()) > hasta);
    }
    QString dicho;
    qint64 pos = inicio;
    int insertados = 0;
    for (const OyenteAccesible::Aviso &a : m_oyente->avisos) {
        QCOMPARE(a.objeto, m_memo.get());
        if (a.tipo != QAccessible::TextInserted)
            continue;
        // Each insertion must begin where the last one ended. A burst is 290 characters and a
        // break, so the five start at 2892, 3183, 3474, 3765 and 4056.
        QCOMPARE(qint64(a.pos), pos);
        pos += a.puesto.size();
        dicho += a.puesto;
        ++insertados;
    }
    // Together with the positions this shows that nothing was lost, repeated or told out of order.
    QCOMPARE(dicho, todo);
    QCOMPARE(insertados, 5);
    QCOMPARE(m_oyente->avisos.back().tipo, QAccessible::TextCaretMoved);
    QCOMPARE(qint64(m_oyente->avisos.back().pos), m_memo->cursor());
}

void TestMemoAccesible::consultaTrasRecibido()
{
    // A tool that reads the memo before the frame is told of what it will
    // read first: told afterwards, the text would be counted twice.
    insertar(*m_memo, QStringLiteral("abc"));
    // Tells "abc" at once, so that clearing the list drops it and only "de" is left to be told.
    m_memo->avisarPendiente();
    m_oyente->avisos.clear();
    insertar(*m_memo, QStringLiteral("de"));
    // The count is the reading that must bring out the pending notice. The next comparison does
    // not wait, so the events have to be there when characterCount() returns.
    QCOMPARE(texto()->characterCount(), 5);
    QCOMPARE(m_oyente->resumen(m_memo.get()), QStringLiteral(R"(+3"de" ^5)"));
    // And one that reads the memo as it is told of a change finds the
    // change, and is then told where the caret went, once.
    QString leido;
    // Runs inside the notification and reads the memo back from there. Caret and selection events
    // are passed over, so `leido` keeps what was found at the last change of text.
    m_oyente->alAvisar = [&](const OyenteAccesible::Aviso &a) {
        if (a.tipo != QAccessible::TextCaretMoved && a.tipo != QAccessible::TextSelectionChanged)
            leido = texto()->text(0, texto()->characterCount());
    };
    insertar(*m_memo, QStringLiteral("f"));
    QTRY_COMPARE(leido, QStringLiteral("abcdef"));
    // The list was not cleared after "de", so both insertions are in it. The reading done from
    // within the notice must not add a second ^6.
    QCOMPARE(m_oyente->resumen(m_memo.get()), QStringLiteral(R"(+3"de" ^5 +5"f" ^6)"));
    m_memo->ponerCursor(0, 6);
    m_oyente->avisos.clear();
    insertar(*m_memo, QStringLiteral("Z"));
    // Compared without waiting: text received over a selection is told during the insertion
    // itself, and the listener already reads the new text. The caret and the selection may follow
    // later, so the next comparison does wait.
    QCOMPARE(leido, QStringLiteral("Z"));
    QTRY_COMPARE(m_oyente->resumen(m_memo.get()), QStringLiteral(R"(~0"      ""Z" ^1 [1,1])"));
}

void TestMemoAccesible::cambioGrandeEnTrozos()
{
    // A paste of more than a million characters, and its undo, are told in several
    // events that together make the change, each ending on a whole
    // character: the text is a surrogate pair after an odd start, so any
    // even cut would split one.
    const QString grande = QLatin1Char('a') + QStringLiteral("\U0001F600").repeated(600000);
    insertar(*m_memo, QStringLiteral("<>"));
    // Pasting between the two marks gives the change a start other than 0 and text on both sides
    // of it.
    m_memo->ponerCursor(1, 1);
    QGuiApplication::clipboard()->setText(grande);
    m_oyente->avisos.clear();
    QTest::keyClick(m_memo.get(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_memo->texto(), QStringLiteral("<>"));

    QString puesto;
    qint64 quitados = 0;
    int insertados = 0;
    int borrados = 0;
    for (const OyenteAccesible::Aviso &a : m_oyente->avisos) {
        const QString t = a.tipo == QAccessible::TextInserted ? a.puesto : a.quitado;
        if (a.tipo != QAccessible::TextInserted && a.tipo != QAccessible::TextRemoved)
            continue;
        // A piece cut in the middle of a pair would hold a lone surrogate and fail here.
        QVERIFY(t.isValidUtf16());
        if (a.tipo == QAccessible::TextInserted) {
            // Pieces are told from left to right: each starts at 1 plus the length of those before
            // it.
            QCOMPARE(qsizetype(a.pos), 1 + puesto.size());
            puesto += t;
            ++insertados;
        } else {
            // Every removal is at 1, because taking out one piece brings the rest of the pasted
            // text back to that same place.
            QCOMPARE(a.pos, 1);
            quitados += t.size();
            ++borrados;
        }
    }
    QCOMPARE(puesto, grande);
    // Undo tells the removed text as spaces, so only its length can be checked: 1 + 600000 × 2 =
    // 1200001 units.
    QCOMPARE(quitados, grande.size());
    // The size of a piece is left open; the test only asks that neither change is told in one
    // event.
    QVERIFY(insertados > 1);
    QVERIFY(borrados > 1);
}

void TestMemoAccesible::limites_data()
{
    // textAtOffset ("en"), textBeforeOffset ("antes") and textAfterOffset
    // ("tras") for each kind of piece. "-1,-1": there is none. Rows of
    // `columnas` characters of a fixed-width font, or unwrapped (0).
    QTest::addColumn<QString>("contenido");
    QTest::addColumn<int>("columnas");
    // The boundary type travels as an int, which QFETCH can read without further registration, and
    // limites() casts it back.
    QTest::addColumn<int>("tipo");
    QTest::addColumn<int>("desplazamiento");
    QTest::addColumn<QString>("cual");
    QTest::addColumn<QString>("esperado");

    const auto fila = [](const char *nombre, const QString &contenido, int columnas, QAccessible::TextBoundaryType tipo,
                         int desplazamiento, const char *cual, const char *esperado) {
        QTest::newRow(nombre) << contenido << columnas << int(tipo) << desplazamiento << QString::fromLatin1(cual)
                              << QString::fromLatin1(esperado);
    };
    // a b ' ' 😀(3,4) c \n \n x y: a surrogate pair, an empty paragraph, a last line without a break.
    const QString t = QStringLiteral("ab \U0001F600c\n\nxy");
    // Results are start and end with the end left out: the pair fills 3 and 4, so the piece is
    // 3,5. The whole text has 10 units.
    fila("letra: un par entero", t, 0, QAccessible::CharBoundary, 3, "en", "3,5");
    fila("letra: desde la mitad del par", t, 0, QAccessible::CharBoundary, 4, "en", "3,5");
    // Offset 4 is first taken back to the start of its pair, 3. Counting from 4 would give half a
    // character, 3,4.
    fila("letra: antes de la mitad del par", t, 0, QAccessible::CharBoundary, 4, "antes", "2,3");
    fila("letra: tras el par", t, 0, QAccessible::CharBoundary, 3, "tras", "5,6");
    fila("letra: antes, tras el par", t, 0, QAccessible::CharBoundary, 5, "antes", "3,5");
    // The end of the text is a valid offset and yields an empty piece there, not -1,-1. Asking for
    // what follows the last letter, two rows down, does yield none.
    fila("letra: al final", t, 0, QAccessible::CharBoundary, 10, "en", "10,10");
    fila("letra: antes del final", t, 0, QAccessible::CharBoundary, 10, "antes", "9,10");
    fila("letra: tras la última", t, 0, QAccessible::CharBoundary, 9, "tras", "-1,-1");
    fila("letra: antes de la primera", t, 0, QAccessible::CharBoundary, 0, "antes", "-1,-1");
    fila("palabra", t, 0, QAccessible::WordBoundary, 1, "en", "0,2");
    // The space between words is a piece of its own, so offset 2, just past "ab", gives the space.
    fila("palabra: al final de una", t, 0, QAccessible::WordBoundary, 2, "en", "2,3");
    fila("palabra: tras una", t, 0, QAccessible::WordBoundary, 0, "tras", "2,3");
    // For words the end of the text belongs to the last word, while for characters it gave an
    // empty piece.
    fila("palabra: la última, al final", t, 0, QAccessible::WordBoundary, 10, "en", "8,10");
    // A line leaves out its break, at 6, although an offset on that break still belongs to the
    // line. Paragraphs, further down, include theirs: 0,7.
    fila("línea", t, 0, QAccessible::LineBoundary, 4, "en", "0,6");
    fila("línea: en su salto", t, 0, QAccessible::LineBoundary, 6, "en", "0,6");
    // An empty line is a real result with equal ends, 7,7, not to be confused with -1,-1.
    fila("línea: tras la de su salto, una vacía", t, 0, QAccessible::LineBoundary, 6, "tras", "7,7");
    fila("línea: tras la vacía", t, 0, QAccessible::LineBoundary, 7, "tras", "8,10");
    fila("línea: antes de la última", t, 0, QAccessible::LineBoundary, 8, "antes", "7,7");
    fila("línea: antes de la vacía", t, 0, QAccessible::LineBoundary, 7, "antes", "0,6");
    fila("línea: la última, al final", t, 0, QAccessible::LineBoundary, 10, "en", "8,10");
    fila("línea: tras la última", t, 0, QAccessible::LineBoundary, 8, "tras", "-1,-1");
    fila("línea: antes de la primera", t, 0, QAccessible::LineBoundary, 3, "antes", "-1,-1");
    fila("párrafo, con su salto", t, 0, QAccessible::ParagraphBoundary, 6, "en", "0,7");
    fila("párrafo vacío", t, 0, QAccessible::ParagraphBoundary, 7, "en", "7,8");
    fila("párrafo: tras uno", t, 0, QAccessible::ParagraphBoundary, 0, "tras", "7,8");
    fila("párrafo: antes del último", t, 0, QAccessible::ParagraphBoundary, 9, "antes", "7,8");
    fila("párrafo: el último, al final", t, 0, QAccessible::ParagraphBoundary, 10, "en", "8,10");
    fila("párrafo: tras el último", t, 0, QAccessible::ParagraphBoundary, 8, "tras", "-1,-1");
    // A sentence takes the space after it along, so the first ends at 5 and the next begins there.
    fila("frase", QStringLiteral("Uno. Dos."), 0, QAccessible::SentenceBoundary, 1, "en", "0,5");
    fila("frase: tras una", QStringLiteral("Uno. Dos."), 0, QAccessible::SentenceBoundary, 1, "tras", "5,9");
    fila("todo", t, 0, QAccessible::NoBoundary, 4, "en", "0,10");
    // A paragraph of 3,000 characters: its bounds lie far from the offset.
    const QString largo = QStringLiteral("palabra ").repeated(375) + QStringLiteral("\nfin");
    // 375 words of 8 characters make 3000, and the break at 3000 belongs to the paragraph, so it
    // ends at 3001.
    fila("párrafo largo", largo, 0, QAccessible::ParagraphBoundary, 2500, "en", "0,3001");
    fila("párrafo largo: tras él", largo, 0, QAccessible::ParagraphBoundary, 2500, "tras", "3001,3004");
    // 2500 falls in the word that starts at 312 × 8 = 2496; its 7 letters end at 2503, before the
    // space.
    fila("palabra en un párrafo largo", largo, 0, QAccessible::WordBoundary, 2500, "en", "2496,2503");

    // Rows of 10: "uno dos " | "tres " | "cuatro", "abcdefghij" | "klmnop" | "" (after the last break).
    const QString e = QStringLiteral("uno dos tres cuatro\nabcdefghijklmnop\n");
    fila("fila envuelta", e, 10, QAccessible::LineBoundary, 10, "en", "8,13");
    // Offset 8 is both the end of the first row and the start of the second; it counts as the
    // second.
    fila("fila envuelta: en su comienzo", e, 10, QAccessible::LineBoundary, 8, "en", "8,13");
    fila("fila envuelta: antes", e, 10, QAccessible::LineBoundary, 8, "antes", "0,8");
    fila("fila envuelta: tras", e, 10, QAccessible::LineBoundary, 8, "tras", "13,19");
    // A wrapped row ends where the next begins, but here a break lies between: the row ends at 19
    // and the next starts at 20.
    fila("fila envuelta: tras la del salto", e, 10, QAccessible::LineBoundary, 19, "tras", "20,30");
    // The word of 16 letters has no place to wrap, so it is cut after 10 and the other 6 make a
    // row.
    fila("palabra partida: su segunda fila", e, 10, QAccessible::LineBoundary, 30, "en", "30,36");
    fila("palabra partida: antes", e, 10, QAccessible::LineBoundary, 30, "antes", "20,30");
    fila("tras la fila del último salto, la vacía", e, 10, QAccessible::LineBoundary, 33, "tras", "37,37");
    fila("la fila vacía del final", e, 10, QAccessible::LineBoundary, 37, "en", "37,37");
    fila("tras la fila vacía del final", e, 10, QAccessible::LineBoundary, 37, "tras", "-1,-1");
    // Wrapping does not matter to paragraphs: all three rows and the break come back as one piece.
    fila("párrafo envuelto", e, 10, QAccessible::ParagraphBoundary, 10, "en", "0,20");
}

void TestMemoAccesible::limites()
{
    QFETCH(QString, contenido);
    QFETCH(int, columnas);
    QFETCH(int, tipo);
    QFETCH(int, desplazamiento);
    QFETCH(QString, cual);
    QFETCH(QString, esperado);
    if (columnas > 0) {
        QFont letra(QStringLiteral("DejaVu Sans Mono"));
        letra.setPixelSize(12);
        m_memo->setFont(letra);
        // Room for columnas and a half, past the margins of 4 and the caret's pixel.
        const int ancho = int(std::ceil(QFontMetricsF(letra).horizontalAdvance(QLatin1Char('x')) * (columnas + 0.5)));
        // Total width minus viewport width is what the frame and any scroll bar take; keeping it
        // leaves the viewport exactly `ancho` + 9 wide. The half character lets 10 columns fit
        // despite rounding, and never an eleventh.
        m_memo->resize(m_memo->width() - m_memo->viewport()->width() + ancho + 9, m_memo->height());
    }
    insertar(*m_memo, contenido);

    const auto limite = QAccessible::TextBoundaryType(tipo);
    // -2 is neither an offset nor the -1 that means none, so a call that leaves its results unset
    // is noticed.
    int inicio = -2;
    int fin = -2;
    QString visto;
    if (cual == QLatin1String("en"))
        visto = texto()->textAtOffset(desplazamiento, limite, &inicio, &fin);
    else if (cual == QLatin1String("antes"))
        visto = texto()->textBeforeOffset(desplazamiento, limite, &inicio, &fin);
    else
        visto = texto()->textAfterOffset(desplazamiento, limite, &inicio, &fin);
    QCOMPARE(QStringLiteral("%1,%2").arg(inicio).arg(fin), esperado);
    // The returned text must be the very slice the offsets name. An empty line and no line both
    // read as empty text, so only the offsets checked above tell them apart.
    QCOMPARE(visto, inicio < 0 ? QString() : contenido.mid(inicio, fin - inicio));
}

// The find bar: each part named, with its role; a match told as the memo's
// selection, and what the bar says of it as a change of the name of its
// line, and of the description of the field that has the focus.
void TestMemoAccesible::barraBuscar()
{
    // A window and memo of its own, beside the one from init(). Both report to the same listener,
    // so resumen() is asked per object. `barra` is declared after the window and is therefore
    // destroyed before it and its memo.
    QWidget ventana;
    auto *memo = new MemoTexto(&ventana);
    memo->setGeometry(0, 0, 300, 200);
    BarraBuscar barra(*memo);
    ventana.resize(300, 200);
    ventana.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ventana));
    insertar(*memo, QStringLiteral("uno dos uno"));
    // The caret stands at "dos", so the search must find the second "uno", at 8, and not the
    // first.
    memo->ponerCursor(4, 4);
    barra.abrir();

    const auto nombre = [](QObject *o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); };
    const auto papel = [](QObject *o) { return QAccessible::queryAccessibleInterface(o)->role(); };
    // The parts are looked up by object name; renaming one in the bar makes findChild return null
    // here.
    auto *texto = barra.findChild<QLineEdit *>(QStringLiteral("BuscarTexto"));
    auto *estado = barra.findChild<QLabel *>(QStringLiteral("BuscarEstado"));
    QCOMPARE(nombre(&barra), QStringLiteral("Buscar en el texto recibido"));
    QCOMPARE(nombre(texto), QStringLiteral("Texto a buscar"));
    QCOMPARE(papel(texto), QAccessible::EditableText);
    QCOMPARE(papel(estado), QAccessible::StaticText);
    for (const char *boton : {"BuscarAnterior", "BuscarSiguiente", "BuscarCerrar"}) {
        auto *b = barra.findChild<QToolButton *>(QLatin1String(boton));
        QVERIFY2(!nombre(b).isEmpty(), boton);
        QCOMPARE(papel(b), QAccessible::Button);
    }
    auto *mayusculas = barra.findChild<QCheckBox *>(QStringLiteral("BuscarMayusculas"));
    QCOMPARE(nombre(mayusculas), QStringLiteral("Distinguir mayúsculas y minúsculas"));
    QCOMPARE(papel(mayusculas), QAccessible::CheckBox);
    QTRY_COMPARE(QApplication::focusWidget(), texto);

    m_oyente->avisos.clear();
    QTest::keyClicks(texto, QStringLiteral("uno"));
    QTRY_COMPARE(estado->text(), QStringLiteral("Coincidencia 2 de 2."));
    // Only the end is compared, since the search may already move the selection while the word is
    // being typed.
    QVERIFY2(m_oyente->resumen(memo).endsWith(QStringLiteral("[8,11]")), qPrintable(m_oyente->resumen(memo)));
    QVERIFY2(m_oyente->resumen(estado).endsWith(QStringLiteral("=\"Coincidencia 2 de 2.\"")),
             qPrintable(m_oyente->resumen(estado)));
    QVERIFY2(m_oyente->resumen(texto).endsWith(QStringLiteral("?\"Coincidencia 2 de 2.\"")),
             qPrintable(m_oyente->resumen(texto)));
    // From here on, only what the Return key causes is recorded, so the status line can be
    // compared in full.
    m_oyente->avisos.clear();
    QTest::keyClick(texto, Qt::Key_Return);
    // After the match at 8 the search goes round to the one at 0. The notice of going round and
    // the new count must come as one change of name, not two.
    QTRY_COMPARE(m_oyente->resumen(estado),
                 QStringLiteral("=\"Se llegó al final; se siguió desde el principio. Coincidencia 1 de 2.\""));
    QVERIFY(m_oyente->resumen(memo).endsWith(QStringLiteral("[0,3]")));
}

// Makes the QApplication that widgets need and runs the tests. The class is declared in a .cpp, so
// the moc output is included after it.
QTEST_MAIN(TestMemoAccesible)
#include "tst_memoaccesible.moc"
