// The rows of huge paragraphs: a place far into a paragraph not yet wrapped
// that far is found without wrapping everything before it (an island), and
// once the idle wrap is done every row is the row that a wrap from the
// paragraph's start with nothing kept gives (the rule alone, row after row),
// however edits, width changes and far-flung lookups came in between.
#include "AlmacenTexto.h"
#include "FilasTexto.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

class TestFilasTexto : public QObject {
    Q_OBJECT

private slots:
    void lejosSinEnvolverLoDeAntes();
    void cambioJustoTrasLoConocido();
    void rachasDeBlancos_data();
    void rachasDeBlancos();
    void filaQueLlegaAUnaMarca();
    void comoUnaEnvolturaSinMarcas_data();
    void comoUnaEnvolturaSinMarcas();
};

namespace {

QFont letra()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// Where letters differ in width, a blank and a short word can be narrower
// than one letter of the next word, which fixed pitch never shows.
QFont proporcional()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// Words and blanks, the way a device's lines look, with no line break; now
// and then a word longer than a row, or a long run of blanks (padding, a
// progress bar drawn with spaces, tabs pasted).
QString palabras(QRandomGenerator &azar, qint64 largo)
{
    static const char *const trozos[] = {"dato", "OK", " ", " ", "  ", "13", "temperatura=21.5", "\t", "x"};
    QString t;
    while (t.size() < largo) {
        const int dado = azar.bounded(40);
        if (dado == 0)
            t += QString(1 + azar.bounded(300), QLatin1Char('M'));
        else if (dado == 1)
            t += QString(1 + azar.bounded(2000), azar.bounded(3) ? QLatin1Char(' ') : QLatin1Char('\t'));
        else
            t += QLatin1String(trozos[azar.bounded(9)]);
    }
    t.truncate(largo);
    return t;
}

void insertar(AlmacenTexto &texto, qint64 pos, const QString &t)
{
    texto.insertar(pos, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

// Text of three paragraphs, the middle one huge; rows told of all of it.
void llenar(AlmacenTexto &texto, FilasTexto &filas, QRandomGenerator &azar, qint64 largo)
{
    const QString t = palabras(azar, 300) + QLatin1Char('\n') + palabras(azar, largo) + QLatin1Char('\n')
        + palabras(azar, 500);
    insertar(texto, 0, t);
    filas.cambiado(0, 0, 0, texto.finParrafo(0));
    filas.reemplazados(1, 0, texto.parrafos() - 1);
    filas.actualizar();
}

// Where each row of paragraph k starts in a wrap from its start with nothing
// kept: the rule alone, row after row.
std::vector<qint64> sinMarcas(const AlmacenTexto &texto, const FilasTexto &filas, qint64 k)
{
    const qint64 fin = texto.finParrafo(k);
    std::vector<qint64> inicios{texto.inicioParrafo(k)};
    for (qint64 s = inicios[0]; (s = filas.finDeFila(s, fin)) < fin;)
        inicios.push_back(s);
    return inicios;
}

// Paragraph k's rows walked by position from its start must be those rows,
// numbered as they come once all of them are known, and as many as counted;
// and none wider than twice the room, but for a lone character: no walk
// over a row is longer than that. Empty if so, else what differs.
QString contraSinMarcas(const AlmacenTexto &texto, FilasTexto &filas, qint64 k, qreal ancho)
{
    const std::vector<qint64> inicios = sinMarcas(texto, filas, k);
    const qint64 fin = texto.finParrafo(k);
    const bool exactas = filas.exactas(k);
    std::size_t r = 0;
    for (qint64 pos = inicios[0];; ++r) {
        const auto [n, f] = filas.filaEn(k, pos);
        const qint64 finSinMarcas = r + 1 < inicios.size() ? inicios[r + 1] : fin;
        if (r >= inicios.size() || f.inicio != inicios[r] || f.fin != finSinMarcas)
            return QStringLiteral("row %1 walked is [%2, %3), a wrap without marks has [%4, %5)")
                .arg(r).arg(f.inicio).arg(f.fin).arg(r < inicios.size() ? inicios[r] : -1).arg(finSinMarcas);
        if (exactas && n != qint64(r))
            return QStringLiteral("row %1 walked is numbered %2").arg(r).arg(n);
        if (f.fin - f.inicio > 1 && filas.x(f, f.fin) > 2 * ancho)
            return QStringLiteral("row [%1, %2) is %3 px wide").arg(f.inicio).arg(f.fin).arg(filas.x(f, f.fin));
        if (f.fin >= fin)
            break;
        pos = f.fin;
    }
    if (r + 1 != inicios.size() || (exactas && filas.filasDe(k) != qint64(r + 1)))
        return QStringLiteral("%1 rows counted, %2 walked, %3 without marks")
            .arg(filas.filasDe(k)).arg(r + 1).arg(inicios.size());
    return {};
}

// Wraps all that is left to idle time.
void terminar(FilasTexto &filas)
{
    while (filas.quedaPorEnvolver())
        filas.envolverPendientes(QDeadlineTimer(1000));
}

} // namespace

void TestFilasTexto::lejosSinEnvolverLoDeAntes()
{
    AlmacenTexto texto;
    FilasTexto filas(texto);
    filas.ponerLetra(letra());
    filas.ponerAncho(300);
    QRandomGenerator azar(7);
    llenar(texto, filas, azar, 2'000'000);
    terminar(filas);
    QVERIFY(filas.exactas(1));

    // A new width: the view at the end of the huge paragraph asks for its rows.
    filas.ponerAncho(233);

    const qint64 fin = texto.finParrafo(1);
    const qint64 r = filas.filaDe(1, fin);
    const FilasTexto::Fila ultima = filas.fila(1, r);
    QCOMPARE(ultima.fin, fin);
    QVERIFY(!filas.exactas(1)); // what comes before is left to idle time
    // The rows above it follow on from each other, walked by position.
    FilasTexto::Fila abajo = ultima;
    for (int i = 0; i < 200; ++i) {
        const auto [n, f] = filas.filaEn(1, abajo.inicio - 1);
        QCOMPARE(f.fin, abajo.inicio);
        QCOMPARE(filas.fila(1, n).inicio, f.inicio);
        abajo = f;
    }
    // Done in idle time, every row is what a wrap without marks makes of it.
    terminar(filas);
    QVERIFY(filas.exactas(1));
    const QString error = contraSinMarcas(texto, filas, 1, 233);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestFilasTexto::cambioJustoTrasLoConocido()
{
    // Rows known only up to a row start; a change to the word that starts
    // there can make it fit in the last known row, which must then take it.
    AlmacenTexto texto;
    FilasTexto filas(texto);
    filas.ponerLetra(letra());
    filas.ponerAncho(10.5 * filas.avanceEstrecho('x')); // ten characters a row
    // Rows: "aaaa bbbb " "cccc dddd " "eeee ffff " "ggggg " "iiiii jjjj " ...
    const QString t = QStringLiteral("-\naaaa bbbb cccc dddd eeee ffff ggggg iiiii jjjj kkkk llll");
    insertar(texto, 0, t);
    filas.reemplazados(1, 0, 1); // a new paragraph: its rows estimated
    QCOMPARE(filas.fila(1, 3).inicio - texto.inicioParrafo(1), 30); // wraps no further than it needs
    texto.borrar(texto.inicioParrafo(1) + 36, texto.inicioParrafo(1) + 37); // "iiii" now fits after "ggggg "
    filas.cambiado(1, 36, 1, 0);
    const FilasTexto::Fila f = filas.fila(1, 3);
    QCOMPARE(f.fin - f.inicio, 11); // "ggggg iiii ", its blank hanging
    QCOMPARE(filas.fila(1, 4).inicio, f.fin);
}

void TestFilasTexto::rachasDeBlancos_data()
{
    // Where each row starts, in rows of a fixed-pitch font 10.25 characters
    // wide: blanks hang past the edge up to twice the row's width, then a
    // row breaks before the blank that would reach past that. Tabs stop
    // every eight characters.
    QTest::addColumn<QString>("texto");
    QTest::addColumn<qreal>("letras");
    QTest::addColumn<QList<qint64>>("inicios");
    QTest::newRow("unos pocos espacios cuelgan")
        << QStringLiteral("aaaaaaaaaa   b") << 10.25 << QList<qint64>{0, 13};
    QTest::newRow("una racha larga de espacios hace filas de espacios")
        << QStringLiteral("aaaa") + QString(40, QLatin1Char(' ')) + QStringLiteral("b") << 10.25
        << QList<qint64>{0, 20, 40};
    QTest::newRow("los tabuladores, hasta el doble de la fila")
        << QStringLiteral("a\t\t\t\tb") << 10.25 << QList<qint64>{0, 3, 5};
    QTest::newRow("un tabulador más ancho que eso va solo en su fila")
        << QStringLiteral("a\tb") << 3.25 << QList<qint64>{0, 1, 2};
}

void TestFilasTexto::rachasDeBlancos()
{
    QFETCH(QString, texto);
    QFETCH(qreal, letras);
    QFETCH(QList<qint64>, inicios);
    AlmacenTexto almacen;
    FilasTexto filas(almacen);
    filas.ponerLetra(letra());
    filas.ponerAncho(letras * filas.avanceEstrecho('x'));
    insertar(almacen, 0, texto);
    filas.cambiado(0, 0, 0, texto.size());
    QList<qint64> vistos;
    for (qint64 pos = 0; vistos.isEmpty() || pos < texto.size(); pos = filas.filaEn(0, pos).second.fin)
        vistos.append(filas.filaEn(0, pos).second.inicio);
    QCOMPARE(vistos, inicios);
    QCOMPARE(filas.filasDe(0), inicios.size());
}

void TestFilasTexto::filaQueLlegaAUnaMarca()
{
    // A row "i " after a blank break, then a word longer than a row whose
    // first row ends just where a saved row start is (every kCada-th row):
    // scanned only up to that mark, "i " and the word's first row became
    // one, and the rows counted were one more than those walked. First as
    // it was seen (a 400 px memo, the application's font), then built from
    // the font's own widths so that the mark falls there with any font
    // whose "M" is wider than "i ".
    for (const bool comoSeVio : {true, false}) {
        AlmacenTexto texto;
        FilasTexto filas(texto);
        filas.ponerLetra(proporcional());
        qreal ancho = 391;
        qint64 equis = 3410;
        if (!comoSeVio) {
            ancho = 0;
            for (const QChar c : QStringLiteral("i ") + QString(37, QLatin1Char('M')))
                ancho += filas.avance(c.unicode(), 0, ancho);
            QVERIFY2(filas.avanceEstrecho('M') > filas.avanceEstrecho('i') + filas.avanceEstrecho(' '),
                     "this font's M is no wider than \"i \": pick another letter");
            qint64 porFila = 0;
            for (qreal x = 0; x + filas.avanceEstrecho('x') <= ancho; x += filas.avanceEstrecho('x'))
                ++porFila;
            equis = 62 * porFila; // rows 0 to 61, the blank hanging at the end of the last
        }
        filas.ponerAncho(ancho);
        const QString t = QString(equis, QLatin1Char('x')) + QStringLiteral(" i ") + QString(330, QLatin1Char('M'));
        insertar(texto, 0, t);
        filas.cambiado(0, 0, 0, t.size());
        filas.actualizar();
        const FilasTexto::Fila i = filas.filaEn(0, equis + 1).second;
        QCOMPARE(i.inicio, equis + 1);
        QCOMPARE(i.fin, equis + 3);
        const QString error = contraSinMarcas(texto, filas, 0, ancho);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestFilasTexto::comoUnaEnvolturaSinMarcas_data()
{
    // Widths where rows once ran into one; each starts a run that moves on
    // to others, these among them. Odd seeds in a proportional font, even
    // ones in a fixed-pitch one. TERMINAL_SERIE_AZAR_SEMILLAS: the seeds to
    // run (comma-separated; scripts/azar-memo runs many), the widths in turn.
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<qreal>("ancho");
    static const qreal anchos[] = {18, 25, 126, 236, 300};
    QList<quint32> semillas{2, 3, 9, 21};
    if (!qEnvironmentVariableIsEmpty("TERMINAL_SERIE_AZAR_SEMILLAS")) {
        semillas.clear();
        for (const QString &s : qEnvironmentVariable("TERMINAL_SERIE_AZAR_SEMILLAS").split(QLatin1Char(',')))
            semillas.append(s.toUInt());
    }
    for (const quint32 s : semillas) {
        const qreal ancho = anchos[(s + 4) % 5];
        QTest::newRow(qPrintable(QStringLiteral("%1 px, semilla %2").arg(ancho).arg(s))) << s << ancho;
    }
}

void TestFilasTexto::comoUnaEnvolturaSinMarcas()
{
    QFETCH(quint32, semilla);
    QFETCH(qreal, ancho);
    static const qreal anchos[] = {18, 25, 126, 236};
    QRandomGenerator azar(semilla);
    AlmacenTexto texto;
    FilasTexto filas(texto);
    filas.ponerLetra(semilla % 2 ? proporcional() : letra());
    filas.ponerAncho(ancho);
    llenar(texto, filas, azar, 200'000);

    for (int ronda = 0; ronda < 6; ++ronda) {
        for (int paso = 0; paso < 120; ++paso) {
            const QString donde = QStringLiteral("semilla %1, ronda %2, paso %3").arg(semilla).arg(ronda).arg(paso);
            const qint64 inicio = texto.inicioParrafo(1);
            const qint64 largo = texto.finParrafo(1) - inicio;
            const int dado = azar.bounded(100);
            if (dado < 30) {
                // Received at the end, or typed anywhere.
                const qint64 o = azar.bounded(3) ? largo : azar.bounded(int(largo + 1));
                const QString t = palabras(azar, 1 + azar.bounded(azar.bounded(8) ? 40 : 3000));
                insertar(texto, inicio + o, t);
                filas.cambiado(1, o, 0, t.size());
            } else if (dado < 40) {
                const qint64 o = azar.bounded(int(largo));
                const qint64 n = std::min<qint64>(largo - o, 1 + azar.bounded(60));
                texto.borrar(inicio + o, inicio + o + n);
                filas.cambiado(1, o, n, 0);
            } else if (dado < 45) {
                ancho = azar.bounded(2) ? anchos[azar.bounded(4)] : 10 + azar.bounded(500);
                filas.ponerAncho(ancho);
            } else if (dado < 55) {
                filas.envolverPendientes(QDeadlineTimer(1));
            } else {
                // Anywhere, the rows of a place follow on from each other.
                filas.actualizar();
                const qint64 pos = inicio + azar.bounded(int(largo + 1));
                const auto [r, f] = filas.filaEn(1, pos);
                QVERIFY2(f.inicio <= pos && pos <= f.fin, qPrintable(donde));
                QVERIFY2(filas.fila(1, r).inicio == f.inicio, qPrintable(donde));
                if (f.fin < texto.finParrafo(1))
                    QVERIFY2(filas.filaEn(1, f.fin).second.inicio == f.fin, qPrintable(donde));
                if (f.inicio > inicio)
                    QVERIFY2(filas.filaEn(1, f.inicio - 1).second.fin == f.inicio, qPrintable(donde));
            }
        }
        const QString donde = QStringLiteral("semilla %1, ronda %2, %3 px").arg(semilla).arg(ronda).arg(ancho);
        filas.actualizar();
        terminar(filas);
        for (qint64 k = 0; k < texto.parrafos(); ++k) {
            QVERIFY(filas.exactas(k));
            const QString error = contraSinMarcas(texto, filas, k, ancho);
            QVERIFY2(error.isEmpty(), qPrintable(donde + QStringLiteral(": ") + error));
        }
        const std::vector<qint64> inicios = sinMarcas(texto, filas, 1);
        for (int i = 0; i < 200; ++i) {
            const qint64 r = azar.bounded(int(inicios.size()));
            QVERIFY2(filas.fila(1, r).inicio == inicios[std::size_t(r)], qPrintable(donde));
        }
    }
}

QTEST_MAIN(TestFilasTexto)
#include "tst_filastexto.moc"
