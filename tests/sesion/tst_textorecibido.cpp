// What received bytes are shown as with UTF-8, escape sequences and CR
// inicia línea: each case fed whole, and cut in two at every byte, what the
// first part shows being the start of what the whole shows.
#include "TextoRecibido.h"

#include <QTest>

namespace {

// Rows below also fill this by position, as in Opciones{false, Quitadas, true, false}, so swapping
// two of the bool members would still compile and quietly change what those rows test.
struct Opciones {
    bool utf8 = false;
    TextoRecibido::Escapes escapes = TextoRecibido::Escapes::TalCual;
    bool cr = false;
    bool hexadecimal = false;
};

void aplicar(TextoRecibido &t, const Opciones &o)
{
    t.ponerUtf8(o.utf8);
    t.ponerEscapes(o.escapes);
    t.ponerCrIniciaLinea(o.cr);
    t.ponerHexadecimal(o.hexadecimal);
}

// The memo's text: the letters, and a line break for each flag.
QString comoTexto(const TextoRecibido::Texto &t)
{
    // The break goes ahead of the letters when an earlier CR still owed it: in "a\rb" with CR on,
    // it comes out with the b.
    QString s;
    if (t.saltoAntes)
        s += QLatin1Char('\n');
    s += QString::fromUtf16(t.letras, t.largo);
    if (t.salto)
        s += QLatin1Char('\n');
    return s;
}

// The object keeps its state between calls, so two calls on the same one stand for two reads of
// the port.
QString mostrar(TextoRecibido &t, const QByteArray &bytes)
{
    QString s;
    // The cast keeps high bytes positive: 0xC3 goes in as 195, also where char is signed.
    for (const char c : bytes)
        s += comoTexto(t.texto(std::uint8_t(c)));
    return s;
}

} // namespace

// Lets a test table hold an Opciones in a column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Opciones)

class TestTextoRecibido : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, and its partner
    // runs once for each row.
    void casos_data();
    void casos();
    void cortado_data();
    void cortado();
    void opcionCambiadaEnMedio();
    void marcasConSecuencias();
};

void TestTextoRecibido::casos_data()
{
    QTest::addColumn<Opciones>("opciones");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("esperado");

    Opciones utf8;
    utf8.utf8 = true;
    Opciones quitadas;
    quitadas.escapes = TextoRecibido::Escapes::Quitadas;
    Opciones ambas = utf8;
    ambas.escapes = TextoRecibido::Escapes::Quitadas;
    Opciones cr;
    cr.cr = true;
    Opciones hex = ambas;
    hex.hexadecimal = true;
    hex.cr = true;

    // The literal is split before C because C is a hex digit, and \xB0C would be read as one
    // escape.
    QTest::newRow("por omisión: bytes") << Opciones() << QByteArray("23,5 \xC2\xB0" "C \x1B[0m\r\n")
                                        << QStringLiteral("23,5  194  176 C  27 [0m 13  10 \n");
    QTest::newRow("dos bytes") << utf8 << QByteArray("23,5 \xC2\xB0" "C a\xC3\xB1o") << QStringLiteral("23,5 °C año");
    QTest::newRow("tres bytes") << utf8 << QByteArray("\xE2\x82\xAC" "5") << QStringLiteral("€5");
    QTest::newRow("cuatro bytes") << utf8 << QByteArray("<\xF0\x9F\x98\x80>") << QStringLiteral("<\U0001F600>");
    QTest::newRow("LF tras un carácter") << utf8 << QByteArray("\xC3\xA9\n") << QStringLiteral("é 10 \n");
    QTest::newRow("continuación sola") << utf8 << QByteArray("a\x80" "b") << QStringLiteral("a 128 b");
    // C0 AF and E0 80 AF both spell U+002F, the slash, in more bytes than it needs, so each byte
    // is shown as a number.
    QTest::newRow("demasiado largo") << utf8 << QByteArray("\xC0\xAF\xE0\x80\xAF")
                                     << QStringLiteral(" 192  175  224  128  175 ");
    // These three bytes decode to U+D800, half of a surrogate pair and no character by itself.
    QTest::newRow("sustituto") << utf8 << QByteArray("\xED\xA0\x80") << QStringLiteral(" 237  160  128 ");
    // F4 90 80 80 would be U+110000, one past the last code point, and F5 cannot begin a
    // character.
    QTest::newRow("más allá de U+10FFFF") << utf8 << QByteArray("\xF4\x90\x80\x80\xF5")
                                         << QStringLiteral(" 244  144  128  128  245 ");
    QTest::newRow("cortado por ASCII") << utf8 << QByteArray("\xE2\x82" "A") << QStringLiteral(" 226  130 A");
    // The second C3 ends the broken character and also begins the next one, so only the first is
    // shown as 195.
    QTest::newRow("cortado por otro") << utf8 << QByteArray("\xC3\xC3\xA9") << QStringLiteral(" 195 é");
    QTest::newRow("cortado por LF") << utf8 << QByteArray("\xF0\x9F\n") << QStringLiteral(" 240  159  10 \n");
    // U+0085 is well formed but a control, so its bytes are shown; U+00A0, just past that range,
    // is shown as a character.
    QTest::newRow("control C1") << utf8 << QByteArray("\xC2\x85" "\xC2\xA0") << QStringLiteral(" 194  133 \u00A0");

    QTest::newRow("color quitado") << quitadas << QByteArray("\x1B[0;32mI (12) wifi\x1B[0m\r\n")
                                   << QStringLiteral("I (12) wifi 13  10 \n");
    QTest::newRow("OSC hasta BEL") << quitadas << QByteArray("\x1B]0;t\xC3\xADtulo\x07ok") << QStringLiteral("ok");
    QTest::newRow("OSC hasta ST") << quitadas << QByteArray("\x1B]8;;http://x/\x1B\\enlace\x1B]8;;\x1B\\")
                                  << QStringLiteral("enlace");
    QTest::newRow("cortas") << quitadas << QByteArray("\x1B(B\x1B[m\x1B" "7a\x1B=") << QStringLiteral("a");
    // The LF gives back what was held and still breaks the line; the A after it is plain text, not
    // the end of the sequence.
    QTest::newRow("CSI roto por LF") << quitadas << QByteArray("\x1B[12\nA") << QStringLiteral(" 27 [12 10 \nA");
    QTest::newRow("CSI roto por un byte alto") << quitadas << QByteArray("\x1B[1\x80m")
                                               << QStringLiteral(" 27 [1 128 m");
    QTest::newRow("ESC ESC") << quitadas << QByteArray("\x1B\x1B[1mz") << QStringLiteral(" 27 z");
    QTest::newRow("ESC y un control") << quitadas << QByteArray("\x1B\ra") << QStringLiteral(" 27  13 a");
    // An ESC with no backslash after it drops the OSC read so far and starts a sequence of its
    // own, unlike a broken CSI, which is shown.
    QTest::newRow("OSC cortado por ESC") << quitadas << QByteArray("\x1B]2;x\x1B[1mb") << QStringLiteral("b");
    QTest::newRow("OSC sin fin") << quitadas << QByteArray("\x1B]" + QByteArray(300, 'a') + "\n")
                                 << QStringLiteral(" 27 ]") + QString(300, u'a') + QStringLiteral(" 10 \n");
    // The m would end a valid sequence, yet all of it is shown: what is held has a limit, and 300
    // digits exceed it.
    QTest::newRow("CSI sin fin") << quitadas << QByteArray("\x1B[" + QByteArray(300, '1') + "m")
                                 << QStringLiteral(" 27 [") + QString(300, u'1') + QStringLiteral("m");
    QTest::newRow("ambas") << ambas << QByteArray("\x1B[1;31m23,5 \xC2\xB0" "C\x1B[0m") << QStringLiteral("23,5 °C");
    QTest::newRow("ESC corta un carácter") << ambas << QByteArray("\xC3\x1B[mx") << QStringLiteral(" 195 x");

    QTest::newRow("CR solo") << cr << QByteArray("a\rb") << QStringLiteral("a 13 \nb");
    // The break waits for the byte after the CR, so that an LF there gives one break and not two.
    QTest::newRow("CR LF, una línea") << cr << QByteArray("a\r\nb") << QStringLiteral("a 13  10 \nb");
    QTest::newRow("CR CR") << cr << QByteArray("a\r\rb") << QStringLiteral("a 13 \n 13 \nb");
    QTest::newRow("LF CR") << cr << QByteArray("a\n\rb") << QStringLiteral("a 10 \n 13 \nb");
    // The sequence taken out between the two CRs neither loses the break the first one owes nor
    // adds another.
    QTest::newRow("CR y ESC") << Opciones{false, TextoRecibido::Escapes::Quitadas, true, false}
                              << QByteArray("a\r\x1B[K\rb\r\n") << QStringLiteral("a 13 \n 13 \nb 13  10 \n");
    // Every option is on here: hexadecimal overrides UTF-8 and the removal of sequences, while CR
    // still breaks lines.
    QTest::newRow("hexadecimal: cada byte") << hex << QByteArray("\xC3\xA9\x1B\r\n\rA")
                                            << QStringLiteral("C3 A9 1B 0D 0A \n0D \n41 ");
}

void TestTextoRecibido::casos()
{
    QFETCH(Opciones, opciones);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, esperado);
    TextoRecibido t;
    aplicar(t, opciones);
    QCOMPARE(mostrar(t, bytes), esperado);
    // Cut between two reads at every byte: the first part shows the start
    // of the whole, and holds back nothing it could show.
    for (qsizetype corte = 1; corte < bytes.size(); ++corte) {
        // A new object for each cut, so that nothing held from the previous one leaks in.
        TextoRecibido partido;
        aplicar(partido, opciones);
        const QString antes = mostrar(partido, bytes.left(corte));
        // Cut after the C2 of "23,5 °C", the first part must be "23,5 "; showing 194 already would
        // fail, as the whole has a degree sign there.
        QVERIFY2(esperado.startsWith(antes), qPrintable(QStringLiteral("cut at %1: %2").arg(corte).arg(antes)));
        QCOMPARE(antes + mostrar(partido, bytes.mid(corte)), esperado);
    }
}

// The port closes with something held back: it is shown as it would be
// if nothing more came.
void TestTextoRecibido::cortado_data()
{
    QTest::addColumn<Opciones>("opciones");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("esperado");

    const Opciones todas{true, TextoRecibido::Escapes::Quitadas, true, false};
    QTest::newRow("a medio carácter") << todas << QByteArray("x\xE2\x82") << QStringLiteral("x 226  130 ");
    QTest::newRow("a media secuencia") << todas << QByteArray("x\x1B[12") << QStringLiteral("x 27 [12");
    QTest::newRow("tras un CR") << todas << QByteArray("x\r") << QStringLiteral("x 13 \n");
    // The LF has already given the break, so nothing is owed and closing must not add a second
    // one.
    QTest::newRow("nada") << todas << QByteArray("x\r\n") << QStringLiteral("x 13  10 \n");
}

void TestTextoRecibido::cortado()
{
    QFETCH(Opciones, opciones);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, esperado);
    TextoRecibido t;
    aplicar(t, opciones);
    QString visto = mostrar(t, bytes);
    visto += comoTexto(t.pendiente());
    QCOMPARE(visto, esperado);
    QVERIFY(t.alDia());
    // Asking again gives nothing: what was held is handed over once.
    QCOMPARE(comoTexto(t.pendiente()), QString());
    QCOMPARE(mostrar(t, "\xC3\xA9"), QStringLiteral("é")); // and it goes on
}

// Turned off while a character or a sequence is half read: what it held
// is shown as it came, and the rest as the options now say.
void TestTextoRecibido::opcionCambiadaEnMedio()
{
    TextoRecibido t;
    t.ponerUtf8(true);
    QString visto = mostrar(t, "\xE2\x82");
    // The change shows nothing by itself; the two bytes held come out with the next one, ahead of
    // it.
    t.ponerUtf8(false);
    visto += mostrar(t, "\xAC");
    QCOMPARE(visto, QStringLiteral(" 226  130  172 "));

    t.ponerEscapes(TextoRecibido::Escapes::Quitadas);
    visto = mostrar(t, "\x1B[1");
    t.ponerEscapes(TextoRecibido::Escapes::TalCual);
    visto += mostrar(t, "m");
    QCOMPARE(visto, QStringLiteral(" 27 [1m"));

    t.ponerUtf8(true);
    visto = mostrar(t, "\xC3");
    // The held C3 keeps the decimal form of the option it came under, and only A9 is shown in
    // hexadecimal.
    t.ponerHexadecimal(true);
    visto += mostrar(t, "\xA9");
    QCOMPARE(visto, QStringLiteral(" 195 A9 "));
}

// The stamp goes before the first letter a line shows, not before a
// sequence taken out or a character not yet whole.
void TestTextoRecibido::marcasConSecuencias()
{
    TextoRecibido t;
    // A fixed clock keeps the stamps from changing between runs.
    t.ponerReloj([] { return qint64(0); });
    t.ponerMarcas(true);
    t.ponerUtf8(true);
    t.ponerEscapes(TextoRecibido::Escapes::Quitadas);
    t.ponerCrIniciaLinea(true);
    const QString visto = mostrar(t, "\x1B[32m\xC3\xA9xito\r\x1B[0mdos\n");
    const QStringList lineas = visto.split(QLatin1Char('\n'));
    QCOMPARE(lineas.size(), 3);
    QVERIFY2(lineas[0].endsWith(QStringLiteral("] éxito 13 ")), qPrintable(lineas[0]));
    QVERIFY2(lineas[1].endsWith(QStringLiteral("] dos 10 ")), qPrintable(lineas[1]));
    // The 9 is "éxito", five letters, and " 13 ", four; the stamp's length includes the space
    // after its bracket.
    QCOMPARE(lineas[0].size(), TextoRecibido::kLargoMarca + 9);
    // The last LF opens a line with no letters yet, so it has no stamp.
    QCOMPARE(lineas[2], QString());
}

QTEST_GUILESS_MAIN(TestTextoRecibido)
#include "tst_textorecibido.moc"
