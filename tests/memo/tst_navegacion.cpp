// The caret's moves over text and rows, without a widget: each row of the
// table is a text, a move from a place, and where it lands. Rows are ten
// characters of a fixed-pitch font wide, so where they break is plain to see.
#include "AlmacenTexto.h"
#include "FilasTexto.h"
#include "Navegacion.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QTest>

// Checks caret moves, word bounds, input context and row breaks by comparing positions, counted in
// UTF-16 units. A table feeds each test except the one for the surroundings, which builds its own
// text, and every check gets a fresh Montaje, so no row depends on another. The private slots
// named with _data fill the table that the slot of the same name fetches, so column names and
// types must match between the two.
class TestNavegacion : public QObject {
    Q_OBJECT

private slots:
    void movidas_data();
    void movidas();
    void palabras_data();
    void palabras();
    void alrededor();
    void cortes_data();
    void cortes();
};

namespace {

// Text, rows and navigation wired together with no widget. The members are built in the order they
// are declared, and each takes the ones above it, so that order must stay.
struct Montaje {
    AlmacenTexto texto;
    FilasTexto filas{texto};
    Navegacion nav{texto, filas};

    explicit Montaje(const QString &t)
    {
        const QFont letra = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        filas.ponerLetra(letra);
        // Half a character beyond ten: the tenth fits whatever the rounding of the advances, and
        // the eleventh does not.
        filas.ponerAncho(10.5 * filas.avanceEstrecho('x'));
        texto.insertar(0, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
        // No memo is here to tell the rows about the insertion, so it is done by hand before they
        // are brought up to date: the paragraphs that came after the first, then the new content
        // of the first. A text with two line breaks has three paragraphs, so 2 is passed.
        filas.reemplazados(1, 0, texto.parrafos() - 1);
        filas.cambiado(0, 0, 0, texto.finParrafo(0));
        filas.actualizar();
    }
};

} // namespace

void TestNavegacion::movidas_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("movida");
    QTest::addColumn<int>("desde");
    QTest::addColumn<int>("esperado");

    // The emoji takes places 1 and 2, so b is at 3 and the end at 4. In the other text the accent
    // at 2 belongs to the e at 1, and y is at 3. Place 2 is therefore no caret stop in either.
    const QString par = QStringLiteral("a\U0001F600b");
    const QString marca = QStringLiteral("xe\u0301y");
    QTest::newRow("siguiente salta el par entero") << par << "siguiente" << 1 << 3;
    QTest::newRow("anterior salta el par entero") << par << "anterior" << 3 << 1;
    QTest::newRow("siguiente salta la marca") << marca << "siguiente" << 1 << 3;
    QTest::newRow("anterior salta la marca") << marca << "anterior" << 3 << 1;
    QTest::newRow("siguiente al final se queda") << par << "siguiente" << 4 << 4;
    QTest::newRow("anterior al principio se queda") << par << "anterior" << 0 << 0;
    QTest::newRow("ajustar dentro del par") << par << "ajustar" << 2 << 1;
    QTest::newRow("ajustar ante la marca") << marca << "ajustar" << 2 << 1;
    QTest::newRow("ajustar fuera del texto") << par << "ajustar" << 99 << 4;

    // The words are 0 to 3, 4 to 12 and 14 to 20. Blanks and the comma are skipped on the way to a
    // word: from 12 forward the move ends at 20, and from 14 back it starts at 4.
    const QString frase = QStringLiteral("uno dos_tres, cuatro");
    QTest::newRow("fin de palabra: el guion bajo es de la palabra") << frase << "finPalabra" << 3 << 12;
    QTest::newRow("fin de palabra tras la coma") << frase << "finPalabra" << 12 << 20;
    QTest::newRow("principio de palabra desde el espacio") << frase << "inicioPalabra" << 14 << 4;
    QTest::newRow("principio de palabra en medio") << frase << "inicioPalabra" << 17 << 14;
    QTest::newRow("palabras con letras fuera del plano básico")
        << QStringLiteral("ab \U0001D400\U0001D401 cd") << "finPalabra" << 2 << 7;

    // Rows of ten characters: "aaaa bbbb " | "cccc dddd" , then "ee" and an empty paragraph.
    const QString filas = QStringLiteral("aaaa bbbb cccc dddd\nee\n");
    // The rows start at 0, 10, 20 and 23, the last one empty.
    QTest::newRow("inicio de fila envuelta") << filas << "inicioFila" << 13 << 10;
    // Place 10 already belongs to the second row, so the end of the first is 9, before the blank
    // that closes it.
    QTest::newRow("fin de fila envuelta: antes del primer lugar de la siguiente") << filas << "finFila" << 2 << 9;
    QTest::newRow("fin de la última fila del párrafo") << filas << "finFila" << 12 << 19;
    QTest::newRow("abajo conserva la columna") << filas << "abajo" << 2 << 12;
    QTest::newRow("abajo pasa al párrafo siguiente") << filas << "abajo" << 12 << 22;
    // Column 7 does not exist in "ee", so the caret stops at that row's end, 22.
    QTest::newRow("abajo a una fila más corta") << filas << "abajo" << 17 << 22;
    QTest::newRow("abajo a un párrafo vacío") << filas << "abajo" << 21 << 23;
    // Without the final line break "ee" is the last row, and there is nothing below to move to.
    QTest::newRow("abajo desde la última fila: el final") << filas.chopped(1) << "abajo" << 20 << 22;
    QTest::newRow("arriba desde la primera fila: el principio") << filas << "arriba" << 3 << 0;
    QTest::newRow("arriba a la última fila del párrafo anterior") << filas << "arriba" << 21 << 11;
    QTest::newRow("página abajo, tres filas") << filas << "paginaAbajo" << 1 << 23;
    QTest::newRow("página arriba, tres filas") << filas << "paginaArriba" << 23 << 0;
    QTest::newRow("principio de párrafo") << filas << "inicioParrafo" << 15 << 0;
    QTest::newRow("fin de párrafo") << filas << "finParrafo" << 3 << 19;
    QTest::newRow("fin de un párrafo vacío") << filas << "finParrafo" << 23 << 23;
}

void TestNavegacion::movidas()
{
    QFETCH(QString, texto);
    QFETCH(QString, movida);
    QFETCH(int, desde);
    QFETCH(int, esperado);
    Montaje m(texto);
    // No column is carried over from an earlier move, so a vertical move takes it from the
    // starting place: from 2, one row down gives 12.
    qreal x = -1;
    qint64 llega = -1;
    if (movida == QLatin1String("siguiente"))
        llega = m.nav.siguiente(desde);
    else if (movida == QLatin1String("anterior"))
        llega = m.nav.anterior(desde);
    else if (movida == QLatin1String("ajustar"))
        llega = m.nav.ajustar(desde);
    else if (movida == QLatin1String("finPalabra"))
        llega = m.nav.finPalabra(desde);
    else if (movida == QLatin1String("inicioPalabra"))
        llega = m.nav.inicioPalabra(desde);
    else if (movida == QLatin1String("inicioFila"))
        llega = m.nav.inicioFila(desde);
    else if (movida == QLatin1String("finFila"))
        llega = m.nav.finFila(desde);
    else if (movida == QLatin1String("abajo"))
        llega = m.nav.verticalmente(desde, 1, x);
    else if (movida == QLatin1String("arriba"))
        llega = m.nav.verticalmente(desde, -1, x);
    else if (movida == QLatin1String("paginaAbajo"))
        llega = m.nav.verticalmente(desde, 3, x);
    else if (movida == QLatin1String("paginaArriba"))
        llega = m.nav.verticalmente(desde, -3, x);
    else if (movida == QLatin1String("inicioParrafo"))
        llega = m.nav.inicioParrafo(desde);
    else if (movida == QLatin1String("finParrafo"))
        llega = m.nav.finParrafo(desde);
    else
        QFAIL("unknown move");
    QCOMPARE(llega, esperado);
}

void TestNavegacion::palabras_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<bool>("laDeAntes");
    QTest::addColumn<int>("inicio");
    QTest::addColumn<int>("fin");
    // "uno  dos,, x\U0001F600y\ntres": words, a run of blanks, a run of other
    // characters, a surrogate pair among letters, a paragraph's end.
    QTest::newRow("en una palabra") << 1 << false << 0 << 3;
    QTest::newRow("espacios tras una palabra") << 3 << false << 3 << 5;
    QTest::newRow("el doble clic tras una palabra la toma") << 3 << true << 0 << 3;
    QTest::newRow("signos seguidos") << 9 << false << 8 << 10;
    // Letters x and y are at 11 and 14, with the pair between them at 12 and 13. It forms a run of
    // its own, although no blank separates it.
    QTest::newRow("un emoji es otra cosa que letra") << 12 << false << 12 << 14;
    QTest::newRow("dentro del par: el par entero") << 13 << false << 12 << 14;
    QTest::newRow("al final del párrafo: lo de antes") << 15 << false << 14 << 15;
    QTest::newRow("párrafo siguiente") << 16 << false << 16 << 20;
}

void TestNavegacion::palabras()
{
    QFETCH(int, pos);
    QFETCH(bool, laDeAntes);
    QFETCH(int, inicio);
    QFETCH(int, fin);
    // The places in the table count on this exact text: the words start at 0, 5 and 16, the commas
    // at 8, and the line break is at 15.
    Montaje m(QStringLiteral("uno  dos,, x\U0001F600y\ntres"));
    QCOMPARE(m.nav.palabraEn(pos, laDeAntes), std::make_pair(qint64(inicio), qint64(fin)));
}

void TestNavegacion::alrededor()
{
    // Within the caret's paragraph, so much either side of the selection,
    // and never half a surrogate pair at either end.
    QString t = QStringLiteral("antes\n") + QString(3000, QLatin1Char('a')) + QStringLiteral("\ndespués");
    // The paragraph starts at 6, so the pair's halves land at 499 and 500. A start 1000 before
    // 1500 would fall on the second half, and must step back to 499.
    t[6 + 493] = QChar(0xD83D);
    t[6 + 494] = QChar(0xDE00);
    Montaje m(t);
    QCOMPARE(m.nav.alrededor(10, 12), std::make_pair(qint64(6), qint64(12 + Navegacion::kAlrededor)));
    QCOMPARE(m.nav.alrededor(1500, 1500), std::make_pair(qint64(499), qint64(2500)));
    // The selection runs backwards here, yet the end is still measured from its later place, and
    // stops at the paragraph's end, 6 + 3000.
    QCOMPARE(m.nav.alrededor(3000, 2990).second, qint64(3006));
}

void TestNavegacion::cortes_data()
{
    // Where the second row of ten characters starts.
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("segunda");
    QTest::newRow("una palabra larga se corta donde no cabe") << QStringLiteral("aaaaaaaaaaaaa") << 10;
    QTest::newRow("tras el último espacio que cabe") << QStringLiteral("aaaa bbbbbbbb") << 5;
    // The three blanks do not fit in the width but stay on the first row, so the second starts at
    // the b, 13.
    QTest::newRow("los espacios al final cuelgan") << QStringLiteral("aaaaaaaaaa   b") << 13;
    QTest::newRow("un carácter fuera del plano básico que no cabe pasa entero")
        << QStringLiteral("aaaaaaaaaa\U0001F600b") << 10;
    // Nine letters and the blank fill the row. The mark at 10 stays with the blank, so the break
    // comes after it, at 11.
    QTest::newRow("la marca tras un espacio va con él") << QStringLiteral("aaaaaaaaa \u0301bbb") << 11;
    QTest::newRow("la marca tras una letra no se separa de ella") << QStringLiteral("aaaaaaaaaae\u0301") << 10;
}

void TestNavegacion::cortes()
{
    QFETCH(QString, texto);
    QFETCH(int, segunda);
    Montaje m(texto);
    // Each text fills exactly two rows, so the row holding the text's end is the second. The first
    // row's end is exclusive and must be the same place, leaving no gap or overlap.
    QCOMPARE(m.nav.inicioFila(texto.size()), segunda);
    QCOMPARE(m.nav.renglonDe(0).f.fin, segunda);
}

// Looking up the system font needs a GUI application object, which this main creates before the
// tests run.
QTEST_MAIN(TestNavegacion)
#include "tst_navegacion.moc"
