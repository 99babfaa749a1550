// The memo's text store against a plain QString doing the same edits:
// pieces split and joined, starts shifted lazily, paragraphs indexed.
#include "AlmacenTexto.h"

#include <QRandomGenerator>
#include <QTest>

class TestAlmacenTexto : public QObject {
    Q_OBJECT

private slots:
    void comoUnQString_data();
    void comoUnQString();
    void anadirAlFinal();
};

namespace {

// Paragraph starts of s, the first at 0.
QList<qint64> inicios(const QString &s)
{
    QList<qint64> v{0};
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i] == QLatin1Char('\n'))
            v.append(i + 1);
    return v;
}

void comparar(const AlmacenTexto &a, const QString &s, QRandomGenerator &azar)
{
    QCOMPARE(a.largo(), s.size());
    QCOMPARE(a.texto(), s);
    const QList<qint64> v = inicios(s);
    QCOMPARE(a.parrafos(), v.size());
    for (qsizetype k = 0; k < v.size(); ++k) {
        QCOMPARE(a.inicioParrafo(k), v[k]);
        QCOMPARE(a.finParrafo(k), k + 1 < v.size() ? v[k + 1] - 1 : s.size());
    }
    for (int i = 0; i < 50 && !s.isEmpty(); ++i) {
        const qint64 pos = azar.bounded(int(s.size()));
        QCOMPARE(a.letra(pos), s[pos].unicode());
        QCOMPARE(a.parrafoDe(pos), qint64(std::upper_bound(v.begin(), v.end(), pos) - v.begin()) - 1);
        const qint64 hasta = std::min<qint64>(s.size(), pos + azar.bounded(5000));
        QCOMPARE(a.texto(pos, hasta), s.mid(pos, hasta - pos));
    }
}

} // namespace

void TestAlmacenTexto::comoUnQString_data()
{
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<bool>("anchas");
    QTest::newRow("Latin-1") << 1u << false;
    QTest::newRow("Latin-1, otra semilla") << 2u << false;
    QTest::newRow("con letras más allá de Latin-1") << 3u << true;
}

void TestAlmacenTexto::comoUnQString()
{
    QFETCH(quint32, semilla);
    QFETCH(bool, anchas);
    QRandomGenerator azar(semilla);
    const QString letras = anchas ? QStringLiteral("ab \n\u00E9\u65E5") : QStringLiteral("ab \n\u00E9");
    AlmacenTexto a;
    QString s;
    // A copy taken now and then must keep its text whatever the store does after.
    AlmacenTexto::Copia copia;
    QString copiado;
    for (int paso = 0; paso < 400; ++paso) {
        if (paso % 20 == 5) {
            const qint64 desde = azar.bounded(int(s.size() + 1));
            const qint64 hasta = desde + azar.bounded(int(s.size() - desde + 1));
            copia = a.copia(desde, hasta);
            copiado = s.mid(desde, hasta - desde);
        }
        if (paso % 20 == 15) {
            QCOMPARE(copia.largo(), copiado.size());
            QString escrito(copia.largo(), Qt::Uninitialized);
            copia.escribir(0, copia.largo(), reinterpret_cast<char16_t *>(escrito.data()));
            QCOMPARE(escrito, copiado);
        }
        const int dado = azar.bounded(100);
        if (dado < 60) {
            // Mostly short insertions where the last one was, as typing and
            // received text make them; some long ones anywhere.
            QString t;
            const int n = azar.bounded(10) == 0 ? azar.bounded(6000) : 1 + azar.bounded(8);
            for (int i = 0; i < n; ++i)
                t += letras[azar.bounded(letras.size())];
            qint64 pos = azar.bounded(int(s.size() + 1));
            for (int veces = azar.bounded(30); veces >= 0; --veces) {
                a.insertar(pos, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
                s.insert(pos, t);
                pos += veces % 3 == 0 ? 0 : t.size(); // before or after the last
            }
        } else if (dado < 95) {
            const qint64 desde = azar.bounded(int(s.size() + 1));
            const qint64 hasta = std::min<qint64>(s.size(), desde + azar.bounded(azar.bounded(10) == 0 ? 20000 : 30));
            a.borrar(desde, hasta);
            s.remove(desde, hasta - desde);
        } else {
            a.vaciar();
            s.clear();
        }
        if (paso % 20 == 0)
            comparar(a, s, azar);
    }
    comparar(a, s, azar);
}

void TestAlmacenTexto::anadirAlFinal()
{
    // The port's way: a character at a time at the end, a line break now and then.
    AlmacenTexto a;
    QString s;
    QRandomGenerator azar(7);
    for (int i = 0; i < 100000; ++i) {
        const char16_t c = azar.bounded(80) == 0 ? u'\n' : char16_t(u' ' + azar.bounded(95));
        a.insertar(a.largo(), &c, 1);
        s.append(QChar(c));
    }
    comparar(a, s, azar);
    // One byte a character, and little besides.
    QVERIFY2(a.bytesOcupados() < s.size() * 5 / 4, qPrintable(QString::number(a.bytesOcupados())));
}

QTEST_MAIN(TestAlmacenTexto)
#include "tst_almacentexto.moc"
