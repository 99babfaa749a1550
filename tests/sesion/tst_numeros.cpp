// The numbers read from received lines, their history and what the plot
// draws of it, without a window: the reader fed byte by byte as the port
// feeds it, the store over its blocks and its memory limit, the per-column
// extremes against every sample, the CSV.
#include "Diezmado.h"
#include "LectorNumeros.h"

#include <QBuffer>
#include <QLocale>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Follows numbers from received bytes to what is drawn or exported. A reader fed one byte at a
// time gathers the values of a line and, at its LF, adds them as one sample to a store with a
// series per label; missing values are gaps, read back as NaN. The store keeps its sample
// numbering when old blocks are dropped, so its readers go from its first kept sample to its end.
// The reader's cases are compared as flat text; the store and the column reduction are also tested
// directly, with series created before the samples that fill them.
constexpr double kHueco = std::numeric_limits<double>::quiet_NaN();

// Passes bytes as unsigned: where char is signed, 0xFF would otherwise arrive as -1 and not as
// 255.
void enviar(LectorNumeros &l, const QByteArray &bytes)
{
    for (const char c : bytes)
        l.recibido(std::uint8_t(c));
}

// The labels, then a row a sample: "t h | 23.5 41 | 24 _", "_" a gap.
QString contenido(const MuestrasGrafica &m)
{
    QStringList partes;
    QStringList etiquetas;
    for (int s = 0; s < m.series(); ++s)
        etiquetas << m.etiqueta(s);
    partes << etiquetas.join(' ');
    // Starts at the first sample kept, not at 0: after a memory limit has dropped blocks the lower
    // numbers no longer exist.
    for (qint64 i = m.primera(); i < m.fin(); ++i) {
        QStringList fila;
        for (int s = 0; s < m.series(); ++s) {
            const double v = m.valor(s, i);
            // The shortest text that reads back as the same double keeps expectations plain: 0.1
            // appears as 0.1, without rounding digits.
            fila << (std::isnan(v) ? QStringLiteral("_") : QString::number(v, 'g', QLocale::FloatingPointShortest));
        }
        partes << fila.join(' ');
    }
    return partes.join(QStringLiteral(" | "));
}

} // namespace

class TestNumeros : public QObject {
    Q_OBJECT

private slots:
    void lineas_data();
    void lineas();
    void lineaSinFinTieneMemoriaAcotada();
    void lineaEnCursoAlAbrir();
    void limiteDeMemoria();
    void tiemposYBusqueda();
    void diezmadoComoCadaPunto();
    void csv();
};

void TestNumeros::lineas_data()
{
    QTest::addColumn<QByteArray>("recibido");
    QTest::addColumn<QString>("esperado");
    // Counts lines that end without a single number, empty ones included; deMas counts values that
    // found no series because sixteen exist.
    QTest::addColumn<int>("sinNumeros");
    QTest::addColumn<int>("deMas");

    QTest::newRow("commas") << QByteArray("512,498,77\r\n") << "Serie 1 Serie 2 Serie 3 | 512 498 77" << 0 << 0;
    QTest::newRow("spaces, tabs, semicolons") << QByteArray("1  2\t3;4\n") << "Serie 1 Serie 2 Serie 3 Serie 4 | 1 2 3 4" << 0 << 0;
    QTest::newRow("comma and space") << QByteArray("1, 2, 3\n") << "Serie 1 Serie 2 Serie 3 | 1 2 3" << 0 << 0;
    QTest::newRow("names with =") << QByteArray("t=23.5 h=41\n") << "t h | 23.5 41" << 0 << 0;
    QTest::newRow("names with :") << QByteArray("ax:0.12 ay:-0.98 az:0.03\n") << "ax ay az | 0.12 -0.98 0.03" << 0 << 0;
    QTest::newRow("name, blank, value") << QByteArray("Temp: 23.5 Hum = 41\n") << "Temp Hum | 23.5 41" << 0 << 0;
    // Values go by label, not by place: the second line gives b first, yet its row reads 4 3.
    QTest::newRow("names in another order")
        << QByteArray("a=1 b=2\nb=3 a=4\n") << "a b | 1 2 | 4 3" << 0 << 0;
    // A value without a name takes the label of its place in the line, hence Serie 2 with no Serie
    // 1.
    QTest::newRow("named and unnamed") << QByteArray("x=1 2\n") << "x Serie 2 | 1 2" << 0 << 0;
    // A comma between digits is decimal when something else splits the values: 23,5 41,25 gives
    // two numbers. In "1, 2, 3" above a blank follows each comma, so it still splits.
    QTest::newRow("decimal comma, split by blanks") << QByteArray("23,5 41,25\n") << "Serie 1 Serie 2 | 23.5 41.25" << 0 << 0;
    QTest::newRow("decimal comma, split by semicolons")
        << QByteArray("t=23,5;h=-0,5\n") << "t h | 23.5 -0.5" << 0 << 0;
    QTest::newRow("a comma only splits") << QByteArray("23,5\n") << "Serie 1 Serie 2 | 23 5" << 0 << 0;
    // A number takes one decimal comma: 1,5 becomes 1.5, and the next comma ends it, leaving 2 and
    // 3.
    QTest::newRow("no second decimal comma") << QByteArray("1,5,2 3\n") << "Serie 1 Serie 2 Serie 3 | 1.5 2 3" << 0 << 0;
    // The blank has no value after it, so it doesn't count as the separator and the comma splits:
    // 1 and 2, not 1.2.
    QTest::newRow("a trailing blank decides nothing") << QByteArray("1,2 \n") << "Serie 1 Serie 2 | 1 2" << 0 << 0;
    QTest::newRow("signs, exponents, bare points")
        << QByteArray("+1 -2 1e3 2.5E-1 .5 5.\n") << "Serie 1 Serie 2 Serie 3 Serie 4 Serie 5 Serie 6 | 1 -2 1000 0.25 0.5 5"
        << 0 << 0;
    // A gap still takes its place: the four unusable values fill series 1 to 4, so that 0 and 7
    // land in the fifth and sixth.
    QTest::newRow("overflow, nan, inf are gaps; underflow is 0")
        << QByteArray("1e999 nan -inf Infinity 1e-999 7\n")
        << "Serie 1 Serie 2 Serie 3 Serie 4 Serie 5 Serie 6 | _ _ _ _ 0 7" << 0 << 0;
    // A token that is not wholly a number is passed over, not cut: 0x1F gives no 0, 12:30:05 no
    // 12. T has neither = nor : after it, so 23.5 gets no name. The first line is the one counted
    // without numbers.
    QTest::newRow("words and units passed over")
        << QByteArray("Sensor listo\nT 23.5 C, ok 0x1F 12:30:05 --5 + 3\n") << "Serie 1 Serie 2 | 23.5 3" << 1 << 0;
    // Four lines without numbers: the garbage, the empty one, the bare CR and the one of
    // separators.
    QTest::newRow("garbage, empty lines, a bare CR")
        << QByteArray("\xff\xfe\x01\x80\n\n\r\n,,;;\n4\n") << "Serie 1 | 4" << 4 << 0;
    // A series that appears late has gaps in the samples before it, so all series share one
    // numbering.
    QTest::newRow("series appear mid-stream") << QByteArray("1\n2 3\n4 5 6\n")
                                              << "Serie 1 Serie 2 Serie 3 | 1 _ _ | 2 3 _ | 4 5 6" << 0 << 0;
    QTest::newRow("fewer numbers: gaps") << QByteArray("1 2\n3\n") << "Serie 1 Serie 2 | 1 2 | 3 _" << 0 << 0;
    QByteArray veinte;
    for (int i = 1; i <= 20; ++i)
        veinte += QByteArray::number(i) + ' ';
    QString dieciseis;
    QString valores;
    for (int i = 1; i <= 16; ++i) {
        dieciseis += QStringLiteral("Serie %1 ").arg(i);
        valores += QStringLiteral("%1 ").arg(i);
    }
    // Twenty values leave 4 over, and z=1 can't open a seventeenth series, which makes 5. That
    // second line adds no sample and is not counted as lacking numbers either.
    QTest::newRow("sixteen series, the rest counted")
        << veinte + "\nz=1\n" << dieciseis + "| " + valores.trimmed() << 0 << 5;
    QByteArray diezMil;
    for (int i = 0; i < 10000; ++i)
        diezMil += "1.5,";
    QTest::newRow("ten thousand numbers in a line")
        << diezMil + "\n" << dieciseis + "| " + QString("1.5 ").repeated(15) + "1.5" << 0 << 10000 - 16;
    QTest::newRow("a long word across buffers")
        << QByteArray(10000, 'x') + " 5\n" << "Serie 1 | 5" << 0 << 0;
    // Names are cut to 32 characters, so both become the same label; within a line the later
    // value, 2, replaces the earlier one.
    QTest::newRow("a long name") << QByteArray(40, 'n') + "=1 " + QByteArray(40, 'n') + "=2\n"
                                 << QString(32, 'n') + " | 2" << 0 << 0;
}

void TestNumeros::lineas()
{
    QFETCH(QByteArray, recibido);
    QFETCH(QString, esperado);
    QFETCH(int, sinNumeros);
    QFETCH(int, deMas);
    LectorNumeros l;
    // True takes the first byte received as the start of a line, so the first line counts; with
    // false it is skipped up to its LF.
    l.activar(true);
    enviar(l, recibido);
    QCOMPARE(contenido(l.muestras()), esperado);
    QCOMPARE(l.lineasSinNumeros(), sinNumeros);
    QCOMPARE(l.valoresDeMas(), deMas);
}

// Minutes of a line without an LF hold no more than the buffer and plot
// nothing; its numbers are all there when it ends.
void TestNumeros::lineaSinFinTieneMemoriaAcotada()
{
    LectorNumeros l;
    l.activar(true);
    QSignalSpy cambios(&l.muestras(), &MuestrasGrafica::cambiado);
    // Each turn sends three values: 600000 in all, and with the closing 4 they are 600001, of
    // which 16 are kept and the rest counted.
    for (int i = 0; i < 200000; ++i)
        enviar(l, "1;2;3 ");
    QCOMPARE(l.muestras().cantidad(), 0);
    QCOMPARE(cambios.count(), 0);
    QCOMPARE(l.muestras().bytes(), 0);
    enviar(l, "4\n");
    // The labels are skipped; five rounds of 1 2 3 and one more 1 fill the sixteen series.
    QCOMPARE(contenido(l.muestras()).section(" | ", 1), QStringLiteral("1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1"));
    QCOMPARE(l.valoresDeMas(), 600001 - 16);
    // One notice for the finished sample, although the same line also created sixteen series.
    QCOMPARE(cambios.count(), 1);
}

void TestNumeros::lineaEnCursoAlAbrir()
{
    LectorNumeros l;
    l.activar(false);
    // The first line may be the tail of a longer one, where 3.5 could be the end of 23.5, so none
    // of it is used, not even the whole 17.
    enviar(l, "3.5 17\n8 9\n");
    QCOMPARE(contenido(l.muestras()), QStringLiteral("Serie 1 Serie 2 | 8 9"));
    // Deactivating empties the store, series included, and the bytes that follow are ignored.
    l.desactivar();
    enviar(l, "1 2\n");
    QCOMPARE(l.muestras().series(), 0);
    QCOMPARE(l.muestras().cantidad(), 0);
}

// Over the limit the oldest blocks go, whole; the numbers of those kept,
// their values and the extremes stay right.
void TestNumeros::limiteDeMemoria()
{
    MuestrasGrafica m;
    m.nuevaSerie("a");
    m.nuevaSerie("b");
    // Five full blocks and a partly filled one, so that the limit has whole blocks to drop and a
    // last one still growing.
    const qint64 n = 5 * MuestrasGrafica::kBloque + 100;
    for (qint64 i = 0; i < n; ++i) {
        const double v[2] = {double(i), -double(i)};
        // Bit s of the mask says whether series s has a value: 3 fills both, 1 leaves a gap in b.
        // So b has values at even samples alone.
        m.anadir(i * 1000, v, i % 2 == 0 ? 3U : 1U);
    }
    // The memory per sample of each series, as the issue counts it.
    QVERIFY2(double(m.bytes()) / double(n) / 2 <= 16, qPrintable(QString::number(double(m.bytes()) / double(n) / 2)));
    const qint64 todo = m.bytes();
    m.ponerLimite(todo / 2);
    QVERIFY(m.bytes() <= todo / 2);
    // Dropping old samples leaves the end number as it was: those kept are not renumbered.
    QCOMPARE(m.fin(), n);
    QCOMPARE(m.primera() % MuestrasGrafica::kBloque, 0);
    QVERIFY(m.primera() > 0);
    QCOMPARE(m.valor(0, m.primera()), double(m.primera()));
    QCOMPARE(m.tiempoUs(n - 1), (n - 1) * 1000);
    double lo = 0;
    double hi = 0;
    // The range asked for begins at 0, before the first sample kept; what is missing is left out
    // of the extremes.
    QVERIFY(m.extremos(1, 0, n, lo, hi));
    // b falls as i grows, so its minimum is at the last even sample: if n - 1 were 7, 7 - 1 = 6.
    // Its maximum is at the first one kept, which must be even to hold a value.
    QCOMPARE(lo, -double(n - 1 - (n - 1) % 2));
    QCOMPARE(hi, -double(m.primera()));
    // Gaps all through: no extremes.
    m.nuevaSerie("c");
    QVERIFY(!m.extremos(2, 0, n, lo, hi));
    m.limpiar();
    QCOMPARE(m.cantidad(), 0);
    QCOMPARE(m.bytes(), 0);
    // Clearing removes the samples and their memory but keeps the three series.
    QCOMPARE(m.series(), 3);
}

// A line more than 71 minutes after the last starts a block; looking up by
// time finds the first sample at or after it.
void TestNumeros::tiemposYBusqueda()
{
    MuestrasGrafica m;
    m.nuevaSerie("a");
    const qint64 hora = qint64(3600) * 1000000;
    // The repeated 10 checks that a search gives the first of equal times; the jumps to 2 and 5
    // hours both pass the 71 minutes, so block changes are crossed twice.
    const qint64 tiempos[] = {0, 10, 10, 2 * hora, 2 * hora + 5, 5 * hora};
    for (const qint64 t : tiempos) {
        const double v = double(t);
        m.anadir(t, &v, 1);
    }
    for (int i = 0; i < 6; ++i)
        QCOMPARE(m.tiempoUs(i), tiempos[i]);
    QCOMPARE(m.muestraDesde(-1), 0);
    QCOMPARE(m.muestraDesde(10), 1);
    QCOMPARE(m.muestraDesde(11), 3);
    QCOMPARE(m.muestraDesde(2 * hora + 1), 4);
    QCOMPARE(m.muestraDesde(5 * hora), 5);
    // Later than every sample: the answer is the end number, one past the last.
    QCOMPARE(m.muestraDesde(5 * hora + 1), 6);
}

// Random series (gaps, runs of equal values, spikes), random views on both
// axes: each column's first, last and extreme values equal those found by
// placing every sample in its column.
void TestNumeros::diezmadoComoCadaPunto()
{
    // A failure prints its seed, which set in this variable repeats the same series and views;
    // otherwise each run draws a new one.
    const quint32 semilla = qEnvironmentVariableIsSet("TERMINAL_SERIE_AZAR_SEMILLA")
        ? qEnvironmentVariable("TERMINAL_SERIE_AZAR_SEMILLA").toUInt()
        : QRandomGenerator::global()->generate();
    QRandomGenerator azar(semilla);
    const int vueltas = qEnvironmentVariableIsSet("TERMINAL_SERIE_AZAR_VUELTAS")
        ? qEnvironmentVariableIntValue("TERMINAL_SERIE_AZAR_VUELTAS")
        : 12;
    for (int vuelta = 0; vuelta < vueltas; ++vuelta) {
        MuestrasGrafica m;
        m.nuevaSerie("a");
        m.nuevaSerie("b");
        const qint64 n = azar.bounded(1, 40000);
        qint64 t = 0;
        double v[2] = {0, 0};
        for (qint64 i = 0; i < n; ++i) {
            // About one time in three the clock doesn't advance, so several samples share an
            // instant and fall in the same column on the time axis.
            t += azar.bounded(3) == 0 ? 0 : azar.bounded(1, 5000);
            v[0] = azar.bounded(10) == 0 ? kHueco : v[0] + azar.generateDouble() - 0.5;
            // Values of 0, 1 or 2 give runs of equal ones; about one in fifty is a spike of up to
            // a million, easily lost if a sample were skipped.
            v[1] = azar.bounded(50) == 0 ? azar.generateDouble() * 1e6 : double(azar.bounded(3));
            m.anadir(t, v, azar.bounded(20) == 0 ? 1U : 3U);
        }
        if (azar.bounded(2) == 0)
            m.ponerLimite(m.bytes() / 2);
        const auto eje = azar.bounded(2) == 0 ? Diezmado::Eje::Muestras : Diezmado::Eje::Tiempo;
        const int ancho = azar.bounded(1, 1500);
        // The length is in samples or in seconds, as the axis is; the extra millisecond keeps it
        // above zero when all times are 0, since the scale divides by it.
        const double largo = eje == Diezmado::Eje::Muestras ? double(n) : double(t) * 1e-6 + 1e-3;
        // The view starts between 20 % of the length before the data and 80 % into it, so that
        // columns without samples occur too.
        const double x0 = (azar.generateDouble() - 0.2) * largo;
        // Columns per unit of the axis: 1000 columns over 10000 samples with a factor of 0.1 give
        // one column per sample; smaller factors spread samples apart, larger ones pile them up.
        const double escala = ancho / (largo * (0.001 + azar.generateDouble()));
        const Diezmado d(m, eje, x0, escala);
        std::vector<qint64> bordes;
        // Edges depend on the horizontal axis alone, so one set serves both series.
        d.bordes(ancho, bordes);
        for (int s = 0; s < 2; ++s) {
            std::vector<Diezmado::Columna> columnas;
            d.columnas(s, bordes, columnas);
            std::vector<Diezmado::Columna> cada(std::size_t(ancho), {false, kHueco, kHueco, kHueco, kHueco});
            std::vector<bool> vista(std::size_t(ancho), false);
            for (qint64 i = m.primera(); i < m.fin(); ++i) {
                const double c = d.columna(i);
                // Tested before the conversion to an index: -0.5 would be cut to 0 and wrongly
                // counted in the first column.
                if (c < 0 || c >= ancho)
                    continue;
                Diezmado::Columna &k = cada[std::size_t(c)];
                const double x = m.valor(s, i);
                // Kept apart from hay: a column whose samples are all gaps has been seen and has a
                // first value, NaN, but no extremes.
                if (!vista[std::size_t(c)])
                    k.primero = x;
                vista[std::size_t(c)] = true;
                k.ultimo = x;
                if (std::isfinite(x)) {
                    k.minimo = k.hay ? std::min(k.minimo, x) : x;
                    k.maximo = k.hay ? std::max(k.maximo, x) : x;
                    k.hay = true;
                }
            }
            // NaN differs from itself, so two gaps need their own test to count as equal.
            const auto igual = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
            for (int c = 0; c < ancho; ++c) {
                const Diezmado::Columna &a = columnas[std::size_t(c)];
                const Diezmado::Columna &b = cada[std::size_t(c)];
                // Extremes are compared where the column has a finite value; without one they mean
                // nothing.
                const bool bien = a.hay == b.hay && igual(a.primero, b.primero) && igual(a.ultimo, b.ultimo)
                    && (!a.hay || (a.minimo == b.minimo && a.maximo == b.maximo));
                if (!bien)
                    QFAIL(qPrintable(QStringLiteral("seed %1 (TERMINAL_SERIE_AZAR_SEMILLA=%1), round %2, series %3, "
                                                    "column %4 of %5: first %6/%7 last %8/%9 min %10/%11 max %12/%13")
                                         .arg(semilla)
                                         .arg(vuelta)
                                         .arg(s)
                                         .arg(c)
                                         .arg(ancho)
                                         .arg(a.primero).arg(b.primero).arg(a.ultimo).arg(b.ultimo)
                                         .arg(a.minimo).arg(b.minimo).arg(a.maximo).arg(b.maximo)));
            }
        }
    }
}

// Labels quoted where CSV needs it, gaps empty, each value as the shortest
// text that reads back the same, arrivals in seconds.
void TestNumeros::csv()
{
    LectorNumeros l;
    qint64 ns = 0;
    // The clock reads ns by reference, so changing the variable between lines sets each line's
    // arrival.
    l.ponerReloj([&ns] { return ns; });
    l.activar(true);
    enviar(l, "\"a\"=1 1,5=2\n");
    // 1500000 ns are 0.0015 s, written as 0.001500; the later 2000001000 ns become 2.000001, the
    // last digit being a microsecond.
    ns = 1500000;
    // x=inf creates the series though its value is a gap, so x has a column in the heading and an
    // empty field in all three rows.
    enviar(l, "\"a\"=0.1 x=inf\n");
    ns = 2000001000;
    enviar(l, "\"a\"=-3e-7\n");
    QBuffer salida;
    salida.open(QIODevice::WriteOnly);
    QVERIFY(l.muestras().escribirCsv(salida, true));
    QCOMPARE(salida.data(), QByteArray("muestra,segundos,\"\"\"a\"\"\",\"1,5\",x\n"
                                       "0,0.000000,1,2,\n"
                                       "1,0.001500,0.1,,\n"
                                       "2,2.000001,-3e-07,,\n"));
    QBuffer sinTiempo;
    sinTiempo.open(QIODevice::WriteOnly);
    QVERIFY(l.muestras().escribirCsv(sinTiempo, false));
    // Without times both the heading and the field of the seconds disappear; the sample number
    // stays.
    QVERIFY(sinTiempo.data().startsWith("muestra,\"\"\"a\"\"\",\"1,5\",x\n0,1,2,\n"));
}

QTEST_GUILESS_MAIN(TestNumeros)
#include "tst_numeros.moc"
