// The rows of huge paragraphs: a place far into a paragraph not yet wrapped
// that far is found without wrapping everything before it (an island), and
// once the idle wrap is done every row is the row a fresh wrap gives, however
// edits, width changes and far-flung lookups came in between.
#include "AlmacenTexto.h"
#include "FilasTexto.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QRandomGenerator>
#include <QTest>

class TestFilasTexto : public QObject {
    Q_OBJECT

private slots:
    void lejosSinEnvolverLoDeAntes();
    void cambioJustoTrasLoConocido();
    void comoUnaEnvolturaNueva_data();
    void comoUnaEnvolturaNueva();
};

namespace {

QFont letra()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// Words and blanks, the way a device's lines look, with no line break.
QString palabras(QRandomGenerator &azar, qint64 largo)
{
    static const char *const trozos[] = {"dato", "OK", " ", " ", "  ", "13", "temperatura=21.5", "\t", "x"};
    QString t;
    while (t.size() < largo)
        t += QLatin1String(trozos[azar.bounded(9)]);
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
    // Done in idle time, the last row is what a fresh wrap makes of it.
    terminar(filas);
    QVERIFY(filas.exactas(1));
    FilasTexto fresca(texto);
    fresca.ponerLetra(letra());
    fresca.ponerAncho(233);
    terminar(fresca);
    QCOMPARE(filas.filasDe(1), fresca.filasDe(1));
    const qint64 rf = fresca.filaDe(1, fin);
    QCOMPARE(filas.filaDe(1, fin), rf);
    QCOMPARE(filas.fila(1, rf).inicio, fresca.fila(1, rf).inicio);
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

void TestFilasTexto::comoUnaEnvolturaNueva_data()
{
    QTest::addColumn<quint32>("semilla");
    for (quint32 s : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << s;
}

void TestFilasTexto::comoUnaEnvolturaNueva()
{
    QFETCH(quint32, semilla);
    QRandomGenerator azar(semilla);
    AlmacenTexto texto;
    FilasTexto filas(texto);
    filas.ponerLetra(letra());
    filas.ponerAncho(300);
    llenar(texto, filas, azar, 400'000);
    qreal ancho = 300;

    for (int ronda = 0; ronda < 6; ++ronda) {
        for (int paso = 0; paso < 120; ++paso) {
            const QString donde = QStringLiteral("semilla %1, ronda %2, paso %3").arg(semilla).arg(ronda).arg(paso);
            const qint64 inicio = texto.inicioParrafo(1);
            const qint64 largo = texto.finParrafo(1) - inicio;
            const int dado = azar.bounded(100);
            if (dado < 30) {
                // Received at the end, or typed anywhere.
                const qint64 o = azar.bounded(3) ? largo : azar.bounded(int(largo + 1));
                const QString t = palabras(azar, 1 + azar.bounded(40));
                insertar(texto, inicio + o, t);
                filas.cambiado(1, o, 0, t.size());
            } else if (dado < 40) {
                const qint64 o = azar.bounded(int(largo));
                const qint64 n = std::min<qint64>(largo - o, 1 + azar.bounded(60));
                texto.borrar(inicio + o, inicio + o + n);
                filas.cambiado(1, o, n, 0);
            } else if (dado < 45) {
                ancho = 150 + azar.bounded(300);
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
        filas.actualizar();
        terminar(filas);
        FilasTexto fresca(texto);
        fresca.ponerLetra(letra());
        fresca.ponerAncho(ancho);
        terminar(fresca);
        for (qint64 k = 0; k < texto.parrafos(); ++k) {
            QVERIFY(filas.exactas(k));
            QCOMPARE(filas.filasDe(k), fresca.filasDe(k));
        }
        for (int i = 0; i < 200; ++i) {
            const qint64 r = azar.bounded(int(fresca.filasDe(1)));
            QCOMPARE(filas.fila(1, r).inicio, fresca.fila(1, r).inicio);
        }
    }
}

QTEST_MAIN(TestFilasTexto)
#include "tst_filastexto.moc"
