// The memo must hold and edit text exactly as a QPlainTextEdit fed byte by
// byte would. A plain QPlainTextEdit is the yardstick; the user acts on both
// at the same moments. The memo lays out rows its own way, so where an
// action depends on the layout (a click, Up, Down, Home, End) the caret it
// leaves in the memo is given to the yardstick too; everything else is done
// to both and must come out the same.
#include "MemoPorByte.h"
#include "MemoTexto.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

namespace {

class ContadorPinturas : public QObject {
public:
    int pinturas = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++pinturas;
        return false;
    }
};

} // namespace

class TestMemo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void igualQuePorByte_data();
    void igualQuePorByte();
    void clicEnCadaLetra();
    void filasComoAlEnvolverDeNuevo_data();
    void filasComoAlEnvolverDeNuevo();
    void llegaSolo();
    void sinPintarSigueAlTexto();
    void limpiar();
    void deshacerTrasLoRecibido_data();
    void deshacerTrasLoRecibido();
    void deshacerYRehacerEntreLoRecibido_data();
    void deshacerYRehacerEntreLoRecibido();
    void parDeSustitutos();
    void cursorNuncaEntreSustitutos_data();
    void cursorNuncaEntreSustitutos();
    void teclaFueraDelPlanoBasico();
    void borrarParrafosConLaVistaAbajo_data();
    void borrarParrafosConLaVistaAbajo();
    void lejosDeLaVista();
    void metodoDeEntrada();
    void accesible();
    void menuContextual();
    void barraYRueda();

private:
    void mostrar(QAbstractScrollArea &m);
    void igualar();

    std::unique_ptr<MemoTexto> m_memo;
    std::unique_ptr<MemoPorByte> m_patron;
};

void TestMemo::init()
{
    m_memo = std::make_unique<MemoTexto>();
    m_patron = std::make_unique<MemoPorByte>();
    mostrar(*m_memo);
    mostrar(*m_patron);
}

void TestMemo::cleanup()
{
    m_memo.reset();
    m_patron.reset();
}

void TestMemo::mostrar(QAbstractScrollArea &m)
{
    m.resize(400, 300);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
}

void TestMemo::igualar()
{
    m_patron->ponerCursor(m_memo->ancla(), m_memo->cursor());
}

void TestMemo::igualQuePorByte_data()
{
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<int>("largoInicial"); // a paragraph to start with; the caret in its middle
    QTest::addColumn<bool>("conLineas");
    for (quint32 s : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("con LF, semilla %1").arg(s))) << s << 0 << true;
    for (quint32 s : {5u, 6u})
        QTest::newRow(qPrintable(QStringLiteral("sin LF, semilla %1").arg(s))) << s << 0 << false;
    for (quint32 s : {7u, 8u})
        QTest::newRow(qPrintable(QStringLiteral("en medio de un párrafo largo, semilla %1").arg(s)))
            << s << 40000 << false;
    QTest::newRow("en medio de un párrafo largo, con LF") << 9u << 40000 << true;
}

void TestMemo::igualQuePorByte()
{
    QFETCH(quint32, semilla);
    QFETCH(int, largoInicial);
    QFETCH(bool, conLineas);
    QRandomGenerator azar(semilla);
    const QStringList trozos{"a", "b", "Z", " ", "~", " 13 ", " 0 ", " 255 "};

    QString inicial;
    for (int i = 0; i < largoInicial; ++i)
        inicial += trozos[azar.bounded(trozos.size())];
    insertar(*m_memo, inicial);
    m_patron->insertarEnCursor(inicial);
    m_memo->ponerCursor(inicial.size() / 2, inicial.size() / 2);
    igualar();

    for (int paso = 0; paso < 600; ++paso) {
        const int dado = azar.bounded(100);
        if (dado < 70) {
            const QString t = trozos[azar.bounded(trozos.size())];
            insertar(*m_memo, t);
            m_patron->insertarEnCursor(t);
            continue;
        }
        if (dado < 76) {
            if (!conLineas)
                continue;
            insertar(*m_memo, QStringLiteral(" 10 "));
            m_memo->anadirLinea();
            m_patron->insertarEnCursor(QStringLiteral(" 10 "));
            m_patron->anadirLinea();
            continue;
        }

        const int accion = azar.bounded(8);
        const QPoint punto(azar.bounded(400), azar.bounded(300));
        const Qt::Key teclas[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End};
        const Qt::Key tecla = teclas[azar.bounded(4)];
        const Qt::Key lado = azar.bounded(2) ? Qt::Key_Left : Qt::Key_Right;
        const Qt::KeyboardModifiers mayus = azar.bounded(2) ? Qt::ShiftModifier : Qt::NoModifier;
        switch (accion) {
        // What depends on where rows break: the memo's caret is the outcome.
        case 0:
            QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, mayus, punto);
            igualar();
            break;
        case 1:
            QTest::mouseDClick(m_memo->viewport(), Qt::LeftButton, {}, punto);
            igualar();
            break;
        case 2:
            QTest::keyClick(m_memo.get(), tecla, mayus);
            igualar();
            break;
        // The rest must come out the same in both.
        default:
            for (QWidget *m : {static_cast<QWidget *>(m_memo.get()), static_cast<QWidget *>(m_patron.get())}) {
                switch (accion) {
                case 3: QTest::keyClick(m, lado, mayus); break;
                case 4: QTest::keyClick(m, Qt::Key_X); break;
                case 5: QTest::keyClick(m, Qt::Key_Backspace); break;
                case 6: QTest::keyClick(m, Qt::Key_Delete); break;
                case 7: QTest::keyClick(m, Qt::Key_A, Qt::ControlModifier); break;
                }
            }
        }
        QCOMPARE(m_memo->texto(), m_patron->toPlainText());
        QCOMPARE(m_memo->cursor(), m_patron->textCursor().position());
        QCOMPARE(m_memo->ancla(), m_patron->textCursor().anchor());
        // What the view shows holds the caret.
        QVERIFY(m_memo->viewport()->rect().intersects(m_memo->rectanguloEn(m_memo->cursor())));
    }
    QCOMPARE(m_memo->texto(), m_patron->toPlainText());
    QCOMPARE(m_memo->cursor(), m_patron->textCursor().position());
}

void TestMemo::clicEnCadaLetra()
{
    // Wrapped rows, spaces at row ends, a long word broken anywhere, a tab.
    QString t = QStringLiteral("uno dos  tres\tcuatro ") + QString(120, QLatin1Char('w')) + QStringLiteral(" fin");
    t += QStringLiteral("\n\nsegunda línea");
    m_memo->reemplazar(0, 0, t);
    for (qint64 pos = 0; pos < t.size(); ++pos) {
        const QRect r = m_memo->rectanguloEn(pos);
        QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, {}, r.topLeft() + QPoint(1, r.height() / 2));
        // A click just right of a row's last letter lands after it, which is
        // also the start of the next row: the same position.
        QCOMPARE(m_memo->cursor(), pos);
    }
}

void TestMemo::filasComoAlEnvolverDeNuevo_data()
{
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<int>("largoInicial");
    QTest::newRow("al final") << 11u << 0;
    QTest::newRow("en medio de un párrafo largo") << 12u << 60000;
}

void TestMemo::filasComoAlEnvolverDeNuevo()
{
    // Rows wrapped bit by bit, where the text changed, must be the rows a
    // fresh memo wraps from the whole text.
    QFETCH(quint32, semilla);
    QFETCH(int, largoInicial);
    QRandomGenerator azar(semilla);
    const QStringList trozos{"a", "bb", "ccc", " ", " ", "  ", " 10 ", "\t", "W"};
    QString inicial;
    while (inicial.size() < largoInicial)
        inicial += trozos[azar.bounded(trozos.size())];
    insertar(*m_memo, inicial);
    m_memo->ponerCursor(inicial.size() / 2, inicial.size() / 2);
    for (int paso = 0; paso < 3000; ++paso) {
        const int dado = azar.bounded(100);
        if (dado < 90) {
            insertar(*m_memo, trozos[azar.bounded(trozos.size())]);
        } else if (dado < 93) {
            m_memo->anadirLinea();
        } else if (dado < 97) {
            const qint64 a = azar.bounded(int(m_memo->largo() + 1));
            m_memo->reemplazar(a, std::min(m_memo->largo(), a + azar.bounded(50)), QString());
        } else {
            const qint64 a = azar.bounded(int(m_memo->largo() + 1));
            m_memo->ponerCursor(a, a);
        }
        if (paso % 100 == 0)
            QTest::qWait(0);
        if (paso % 500 == 0)
            m_memo->viewport()->repaint(); // rows worked out part way through
    }

    MemoTexto fresco;
    mostrar(fresco);
    fresco.reemplazar(0, 0, m_memo->texto());
    for (qint64 pos = 0; pos <= m_memo->largo(); pos += 37)
        QCOMPARE(m_memo->limitesFila(pos), fresco.limitesFila(pos));
    QTRY_COMPARE(fresco.filas(), m_memo->filas());
}

void TestMemo::llegaSolo()
{
    ContadorPinturas pinturas;
    m_memo->viewport()->installEventFilter(&pinturas);
    QTRY_VERIFY(pinturas.pinturas == 0 || (QTest::qWait(50), true));
    pinturas.pinturas = 0;
    insertar(*m_memo, QStringLiteral("abc"));
    m_memo->anadirLinea();
    QCOMPARE(m_memo->texto(), QStringLiteral("abc\n"));
    // On screen within a frame, without anyone asking.
    QTRY_VERIFY(pinturas.pinturas > 0);
}

void TestMemo::sinPintarSigueAlTexto()
{
    // A minimized window is never painted; its rows and bar must keep pace
    // with what arrives all the same, or every change costs more than the last.
    m_memo->hide();
    QString recibido;
    for (int i = 0; i < 30; ++i) {
        const QString t = QStringLiteral("línea %1 ").arg(i).repeated(12);
        insertar(*m_memo, t);
        m_memo->anadirLinea();
        recibido += t + QLatin1Char('\n');
        QTest::qWait(1);
    }
    MemoTexto fresco;
    mostrar(fresco);
    fresco.reemplazar(0, 0, recibido);
    QCOMPARE(m_memo->texto(), recibido);
    QTRY_COMPARE(m_memo->filas(), fresco.filas());
    QTRY_COMPARE(m_memo->verticalScrollBar()->maximum(), fresco.verticalScrollBar()->maximum());
}

void TestMemo::limpiar()
{
    m_memo->reemplazar(0, 0, QStringLiteral("mío"));
    insertar(*m_memo, QStringLiteral("abc"));
    m_memo->anadirLinea();
    m_memo->limpiar();
    QCOMPARE(m_memo->texto(), QString());
    QCOMPARE(m_memo->cursor(), 0);
    m_memo->deshacer();
    QCOMPARE(m_memo->texto(), QString());
    insertar(*m_memo, QStringLiteral("g"));
    QCOMPARE(m_memo->texto(), QStringLiteral("g"));
}

void TestMemo::deshacerTrasLoRecibido_data()
{
    QTest::addColumn<qint64>("clic"); // where the user types "XY" into "0123456789"
    QTest::addColumn<qint64>("recibeEn"); // where the caret stands when text arrives
    QTest::addColumn<QString>("tras"); // after both
    QTest::addColumn<QString>("deshecho"); // after undo
    // Received text goes to the caret, and its line break to the end.
    QTest::newRow("en el cursor, tras lo escrito") << qint64(5) << qint64(-1) << "01234XYr 10 56789\n"
                                                   << "01234r 10 56789\n";
    QTest::newRow("antes de lo escrito") << qint64(5) << qint64(2) << "01r 10 234XY56789\n"
                                         << "01r 10 23456789\n";
    QTest::newRow("después de lo escrito") << qint64(5) << qint64(9) << "01234XY5678r 10 9\n"
                                           << "012345678r 10 9\n";
    QTest::newRow("al final") << qint64(5) << qint64(10) << "01234XY56789r 10 \n" << "0123456789r 10 \n";
}

void TestMemo::deshacerTrasLoRecibido()
{
    QFETCH(qint64, clic);
    QFETCH(qint64, recibeEn);
    QFETCH(QString, tras);
    QFETCH(QString, deshecho);
    insertar(*m_memo, QStringLiteral("0123456789"));
    m_memo->ponerCursor(clic, clic);
    QTest::keyClicks(m_memo.get(), QStringLiteral("XY"));
    if (recibeEn >= 0) {
        // The caret moves in the text as it was before "XY".
        const qint64 donde = recibeEn > clic ? recibeEn + 2 : recibeEn;
        m_memo->ponerCursor(donde, donde);
    }
    insertar(*m_memo, QStringLiteral("r 10 "));
    m_memo->anadirLinea();
    QCOMPARE(m_memo->texto(), tras);

    QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_memo->texto(), deshecho);
    // Received text was never undoable: nothing more to undo.
    QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_memo->texto(), deshecho);
    QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_memo->texto(), tras);
}

void TestMemo::deshacerYRehacerEntreLoRecibido_data()
{
    // A script of actions, one word each, and the memo's text after each:
    // «…» text received at the caret; ^Z undo, ^⇧Z redo, ^A select all;
    // ⌫ ⌦ ⇱ ⇲ ← → the keys, ⇧ with Shift; any other word is typed.
    QTest::addColumn<QString>("guion");
    QTest::addColumn<QStringList>("textos");
    // Text received at the place of a deleted text lands after it.
    QTest::newRow("retroceso, y lo recibido en su lugar")
        << "XY ⌫ «r» ^Z ^Z ^⇧Z ^⇧Z" << QStringList{"XY", "X", "Xr", "XYr", "r", "XYr", "Xr"};
    QTest::newRow("Inicio y Suprimir, y lo recibido en su lugar")
        << "XY ⇱ ⌦ «r» ^Z ^Z ^⇧Z ^⇧Z" << QStringList{"XY", "XY", "Y", "rY", "XrY", "r", "XrY", "rY"};
    QTest::newRow("lo escrito al final, borrado, y lo recibido")
        << "«ab» Y ⌫ «r» ^Z ^Z ^⇧Z ^⇧Z" << QStringList{"ab", "abY", "ab", "abr", "abYr", "abr", "abYr", "abr"};
    QTest::newRow("una selección en lugar de la que llega un byte")
        << "«uno\ndos» ^A «Z» ^Z ^Z ^⇧Z"
        << QStringList{"uno\ndos", "uno\ndos", "Z", "uno\ndosZ", "uno\ndosZ", "Z"};
    QTest::newRow("antes, dentro y después de lo escrito")
        << "XY ← «r» ⇱ «s» ⇲ «t» ^Z ^⇧Z"
        << QStringList{"XY", "XY", "XrY", "XrY", "sXrY", "sXrY", "sXrYt", "srt", "sXrYt"};
    // Typing on joins a text typed over a selection; the same text typed
    // over itself changes nothing and leaves no undo that does nothing.
    QTest::newRow("lo escrito sobre una selección, y lo escrito tras ello")
        << "ab ⇧← x c «r» ^Z ^Z ^⇧Z ^⇧Z"
        << QStringList{"ab", "ab", "ax", "axc", "axcr", "abr", "r", "abr", "axcr"};
    QTest::newRow("lo mismo escrito sobre la selección")
        << "ab ⇧← b ^Z ^⇧Z" << QStringList{"ab", "ab", "ab", "", "ab"};
    QTest::newRow("lo mismo escrito sobre la selección, y lo escrito tras ello")
        << "ab ⇧← b c «r» ^Z ^⇧Z" << QStringList{"ab", "ab", "ab", "abc", "abcr", "r", "abcr"};
    QTest::newRow("en medio de lo escrito seguido")
        << "abcd ← ← «r» e ^Z ^Z ^⇧Z ^⇧Z"
        << QStringList{"abcd", "abcd", "abcd", "abrcd", "abrecd", "abrcd", "r", "abrcd", "abrecd"};
    // An undone text comes back before what came at its place since.
    QTest::newRow("rehacer lo escrito tras lo recibido")
        << "XY ⌫ ^Z ^Z «r» ^⇧Z ^⇧Z ^Z" << QStringList{"XY", "X", "XY", "", "r", "XYr", "Xr", "XYr"};
    QTest::newRow("rehacer una sustitución con lo recibido en su lugar")
        << "«abc» ^A X ^Z ⇱ «r» ^⇧Z ^Z" << QStringList{"abc", "abc", "X", "abc", "abc", "rabc", "Xr", "rabc"};
    // Typed where a text was deleted, so after it; received before it.
    QTest::newRow("rehacer lo escrito donde se borró, con lo recibido delante")
        << "«abc» ⇱ → ⌦ Z ^Z ^Z ← «r» ^⇧Z ^⇧Z"
        << QStringList{"abc", "abc", "abc", "ac", "aZc", "ac", "abc", "abc", "arbc", "arc", "arZc"};
    QTest::newRow("rehacer un borrado con lo recibido dentro")
        << "«abcd» ⇱ ⇧→ ⇧→ ⌦ ^Z ← «r» ^⇧Z ^Z"
        << QStringList{"abcd", "abcd", "abcd", "abcd", "cd", "abcd", "abcd", "arbcd", "rcd", "arbcd"};
}

void TestMemo::deshacerYRehacerEntreLoRecibido()
{
    QFETCH(QString, guion);
    QFETCH(QStringList, textos);
    const struct {
        QString nombre;
        Qt::Key tecla;
        Qt::KeyboardModifiers modificadores;
    } teclas[] = {
        {QStringLiteral("^Z"), Qt::Key_Z, Qt::ControlModifier},
        {QStringLiteral("^⇧Z"), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
        {QStringLiteral("^A"), Qt::Key_A, Qt::ControlModifier},
        {QStringLiteral("⌫"), Qt::Key_Backspace, Qt::NoModifier},
        {QStringLiteral("⌦"), Qt::Key_Delete, Qt::NoModifier},
        {QStringLiteral("⇱"), Qt::Key_Home, Qt::NoModifier},
        {QStringLiteral("⇲"), Qt::Key_End, Qt::NoModifier},
        {QStringLiteral("←"), Qt::Key_Left, Qt::NoModifier},
        {QStringLiteral("→"), Qt::Key_Right, Qt::NoModifier},
        {QStringLiteral("⇧←"), Qt::Key_Left, Qt::ShiftModifier},
        {QStringLiteral("⇧→"), Qt::Key_Right, Qt::ShiftModifier},
    };
    const QStringList acciones = guion.split(QLatin1Char(' '));
    QCOMPARE(acciones.size(), textos.size());
    for (qsizetype i = 0; i < acciones.size(); ++i) {
        const QString &accion = acciones[i];
        const auto tecla = std::find_if(std::begin(teclas), std::end(teclas),
                                        [&](const auto &t) { return t.nombre == accion; });
        if (accion.startsWith(QChar(u'«')))
            insertar(*m_memo, accion.mid(1, accion.size() - 2));
        else if (tecla != std::end(teclas))
            QTest::keyClick(m_memo.get(), tecla->tecla, tecla->modificadores);
        else
            QTest::keyClicks(m_memo.get(), accion);
        QVERIFY2(m_memo->texto() == textos[i], qPrintable(QStringLiteral("tras %1 (acción %2): «%3», no «%4»")
                                                              .arg(accion)
                                                              .arg(i + 1)
                                                              .arg(m_memo->texto(), textos[i])));
    }
}

void TestMemo::parDeSustitutos()
{
    // Text a user types beyond Latin-1, a surrogate pair among it.
    const QString t = QStringLiteral("a\U0001F600b\u65E5");
    m_memo->reemplazar(0, 0, t);
    m_memo->ponerCursor(0, 0);
    QTest::keyClick(m_memo.get(), Qt::Key_Right);
    QTest::keyClick(m_memo.get(), Qt::Key_Right);
    QCOMPARE(m_memo->cursor(), 3); // over both halves at once
    QTest::keyClick(m_memo.get(), Qt::Key_Backspace);
    QCOMPARE(m_memo->texto(), QStringLiteral("ab\u65E5"));
    insertar(*m_memo, QStringLiteral("xyz"));
    QCOMPARE(m_memo->texto(), QStringLiteral("axyzb\u65E5"));
    for (qint64 pos = 0; pos <= m_memo->largo(); ++pos)
        QVERIFY(m_memo->rectanguloEn(pos).left() >= m_memo->rectanguloEn(std::max<qint64>(0, pos - 1)).left());
}

void TestMemo::cursorNuncaEntreSustitutos_data()
{
    // Every way of placing the caret or a selection, aimed between the two
    // halves of a surrogate pair (at 2) or between a letter and its mark (at 5).
    QTest::addColumn<QString>("como");
    QTest::addColumn<int>("donde");
    for (const char *como : {"accesible: cursor", "accesible: selección", "método de entrada", "ponerCursor"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, par").arg(QLatin1String(como)))) << QString::fromLatin1(como) << 2;
        QTest::newRow(qPrintable(QStringLiteral("%1, marca").arg(QLatin1String(como)))) << QString::fromLatin1(como) << 5;
    }
}

void TestMemo::cursorNuncaEntreSustitutos()
{
    QFETCH(QString, como);
    QFETCH(int, donde);
    const QString t = QStringLiteral("a\U0001F600be\u0301z");
    m_memo->reemplazar(0, 0, t);
    QAccessibleTextInterface *a = QAccessible::queryAccessibleInterface(m_memo.get())->textInterface();
    if (como == QLatin1String("accesible: cursor")) {
        a->setCursorPosition(donde);
    } else if (como == QLatin1String("accesible: selección")) {
        a->setSelection(0, donde, donde);
    } else if (como == QLatin1String("método de entrada")) {
        m_memo->ponerCursor(7, 7);
        QInputMethodEvent e;
        e.setCommitString(QStringLiteral("x"), donde - 7, 0);
        QCoreApplication::sendEvent(m_memo.get(), &e);
    } else {
        m_memo->ponerCursor(donde, donde);
    }
    insertar(*m_memo, QStringLiteral("r"));
    const QString despues = m_memo->texto();
    // Received text lands beside the character, never inside it.
    QVERIFY2(despues.isValidUtf16(), qPrintable(despues));
    QVERIFY2(despues.contains(QStringLiteral("\U0001F600")) && despues.contains(QStringLiteral("e\u0301")),
             qPrintable(despues));
}

void TestMemo::teclaFueraDelPlanoBasico()
{
    m_memo->setFocus();
    for (const QString &t : {QStringLiteral("\U0001F600"), QStringLiteral("\U0001D400"), QStringLiteral("\u00F1")}) {
        QKeyEvent pulsada(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, t);
        QCoreApplication::sendEvent(m_memo.get(), &pulsada);
    }
    QCOMPARE(m_memo->texto(), QStringLiteral("\U0001F600\U0001D400\u00F1"));
}

void TestMemo::borrarParrafosConLaVistaAbajo_data()
{
    QTest::addColumn<int>("como");
    QTest::newRow("Ctrl+A y Suprimir") << 0;
    QTest::newRow("un byte recibido en lugar de la selección") << 1;
    QTest::newRow("deshacer un pegado") << 2;
}

void TestMemo::borrarParrafosConLaVistaAbajo()
{
    // Paragraphs that go while the view shows the last of them: the view's
    // top must follow before anything looks at it.
    QFETCH(int, como);
    QString lineas;
    for (int i = 0; i < 3000; ++i)
        lineas += QStringLiteral("línea %1\n").arg(i);
    if (como == 2) {
        QGuiApplication::clipboard()->setText(lineas);
        QTest::keyClick(m_memo.get(), Qt::Key_V, Qt::ControlModifier);
    } else {
        insertar(*m_memo, lineas.chopped(1));
        m_memo->anadirLinea();
    }
    m_memo->viewport()->repaint();
    QScrollBar *barra = m_memo->verticalScrollBar();
    QTRY_VERIFY(barra->value() > 2900);
    switch (como) {
    case 0:
        QTest::keyClick(m_memo.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_memo.get(), Qt::Key_Delete);
        break;
    case 1:
        QTest::keyClick(m_memo.get(), Qt::Key_A, Qt::ControlModifier);
        insertar(*m_memo, QStringLiteral("Z"));
        break;
    case 2:
        QTest::keyClick(m_memo.get(), Qt::Key_Z, Qt::ControlModifier);
        break;
    }
    QCOMPARE(m_memo->texto(), como == 1 ? QStringLiteral("Z") : QString());
    m_memo->viewport()->repaint();
    QTRY_COMPARE(barra->maximum(), 0);
    QCOMPARE(barra->value(), 0);
    QVERIFY(m_memo->viewport()->rect().intersects(m_memo->rectanguloEn(m_memo->cursor())));
}

void TestMemo::lejosDeLaVista()
{
    // Rows times their height past what an int holds between a place and
    // the view: the place is still above the view, not somewhere below it.
    QFont enorme = m_memo->font();
    enorme.setPixelSize(4000);
    m_memo->setFont(enorme);
    insertar(*m_memo, QString(700000, QLatin1Char('w')));
    QTRY_VERIFY(m_memo->filas() > 600000);
    QTRY_VERIFY(m_memo->verticalScrollBar()->value() > 600000);
    QVERIFY(m_memo->rectanguloEn(0).bottom() < 0);
    QVERIFY(m_memo->rectanguloEn(m_memo->largo()).top() >= 0);
}

void TestMemo::metodoDeEntrada()
{
    insertar(*m_memo, QStringLiteral("hola"));
    m_memo->setFocus();
    QInputMethodEvent componiendo(QStringLiteral("e"), {});
    QCoreApplication::sendEvent(m_memo.get(), &componiendo);
    QCOMPARE(m_memo->texto(), QStringLiteral("hola"));
    QInputMethodEvent hecho;
    hecho.setCommitString(QStringLiteral("é"));
    QCoreApplication::sendEvent(m_memo.get(), &hecho);
    QCOMPARE(m_memo->texto(), QStringLiteral("holaé"));
    const QWidget *w = m_memo.get();
    QCOMPARE(w->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("holaé"));
    QCOMPARE(w->inputMethodQuery(Qt::ImCursorPosition).toInt(), 5);
    QVERIFY(w->inputMethodQuery(Qt::ImCursorRectangle).toRectF().isValid());
}

void TestMemo::accesible()
{
    insertar(*m_memo, QStringLiteral("uno dos"));
    m_memo->anadirLinea();
    insertar(*m_memo, QStringLiteral("tres"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(m_memo.get());
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QVERIFY(a->state().multiLine);
    QVERIFY(a->state().editable);
    QAccessibleTextInterface *t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), 12);
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("uno dos\ntres"));
    QCOMPARE(t->text(4, 7), QStringLiteral("dos"));
    QCOMPARE(t->cursorPosition(), 12);
    int inicio = 0;
    int fin = 0;
    QCOMPARE(t->textAtOffset(5, QAccessible::WordBoundary, &inicio, &fin), QStringLiteral("dos"));
    QCOMPARE(t->textAtOffset(9, QAccessible::ParagraphBoundary, &inicio, &fin), QStringLiteral("tres"));
    t->setSelection(0, 4, 7);
    QCOMPARE(m_memo->seleccion(), QStringLiteral("dos"));
    QCOMPARE(t->selectionCount(), 1);
    t->selection(0, &inicio, &fin);
    QCOMPARE(inicio, 4);
    QCOMPARE(fin, 7);
    QVERIFY(t->characterRect(5).isValid());

    QAccessibleEditableTextInterface *e = a->editableTextInterface();
    QVERIFY(e);
    e->replaceText(4, 7, QStringLiteral("DOS"));
    QCOMPARE(m_memo->texto(), QStringLiteral("uno DOS\ntres"));
    a->setText(QAccessible::Value, QStringLiteral("nuevo"));
    QCOMPARE(m_memo->texto(), QStringLiteral("nuevo"));
}

void TestMemo::menuContextual()
{
    insertar(*m_memo, QStringLiteral("copiame"));
    QContextMenuEvent pedido(QContextMenuEvent::Mouse, QPoint(10, 10), m_memo->viewport()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(m_memo->viewport(), &pedido);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = m_memo->findChild<QMenu *>(QStringLiteral("menuMemo"))) != nullptr);
    const auto accion = [&](const QString &principio) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text().remove(QLatin1Char('&')).startsWith(principio))
                return a;
        return nullptr;
    };
    QVERIFY(accion(QStringLiteral("Copy")));
    QVERIFY(!accion(QStringLiteral("Copy"))->isEnabled());
    accion(QStringLiteral("Select All"))->trigger();
    QCOMPARE(m_memo->seleccion(), QStringLiteral("copiame"));
    menu->close();
    QTest::keyClick(m_memo.get(), Qt::Key_C, Qt::ControlModifier);
    // What was copied stays so while the memo changes.
    QTest::keyClick(m_memo.get(), Qt::Key_Delete);
    insertar(*m_memo, QStringLiteral("copia"));
    QTest::keyClicks(m_memo.get(), QStringLiteral("me"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copiame"));
    QTest::keyClick(m_memo.get(), Qt::Key_End);
    QTest::keyClick(m_memo.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_memo->texto(), QStringLiteral("copiamecopiame"));
}

void TestMemo::barraYRueda()
{
    for (int i = 0; i < 200; ++i) {
        insertar(*m_memo, QStringLiteral("línea %1").arg(i));
        m_memo->anadirLinea();
    }
    QScrollBar *barra = m_memo->verticalScrollBar();
    // With the next frame the view has followed the caret down to the end.
    QTRY_VERIFY(barra->maximum() > 150);
    QCOMPARE(barra->value(), barra->maximum());
    barra->setValue(0);
    const QPoint centro = m_memo->viewport()->rect().center();
    QWheelEvent rueda(centro, m_memo->viewport()->mapToGlobal(centro), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_memo->viewport(), &rueda);
    QCOMPARE(barra->value(), QApplication::wheelScrollLines());
    // The top row shown is the bar's.
    QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, {}, QPoint(5, 6));
    const auto fila = m_memo->limitesFila(m_memo->cursor());
    QCOMPARE(m_memo->texto(fila.first, fila.second), QStringLiteral("línea %1").arg(barra->value()));
}

QTEST_MAIN(TestMemo)
#include "tst_memodiferido.moc"
