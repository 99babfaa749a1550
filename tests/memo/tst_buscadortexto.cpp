// Finding text in the memo against QString's own search of the same text:
// random texts, patterns, places, directions and case; then with text
// received, typed and cleared between the slices of a search, which must
// still end with a match the text holds, or with none only when the text
// then holds none.
//
// TERMINAL_SERIE_AZAR_SEMILLAS (seeds, comma-separated) and
// TERMINAL_SERIE_AZAR_PASOS (searches a seed) lengthen it: scripts/azar-memo.
#include "MemoTexto.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

namespace {

int entorno(const char *nombre, int porOmision)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nombre, &ok);
    return ok && v > 0 ? v : porOmision;
}

// Letters whose case QString folds across the store's narrow and wide
// pieces (µ and μ, ß and ẞ, k and the Kelvin sign), Spanish letters, a line
// break, and a character outside the BMP.
const QString kLetras = QStringLiteral("aAbB \n\u00B5\u03BC\u039C\u00DF\u1E9EkK\u212A\u00E9\u00C9\u00F1\u00D1x\U0001F600");

QString alAzar(QRandomGenerator &azar, int largo)
{
    // Whole characters: a surrogate pair is two entries of kLetras' end.
    QString s;
    while (s.size() < largo) {
        const int i = int(azar.bounded(kLetras.size() - 1));
        s += kLetras.at(i).isHighSurrogate() ? kLetras.mid(i, 2) : QString(kLetras.at(i));
    }
    return s;
}

void recibir(MemoTexto &memo, const QString &t, bool alFinal)
{
    qsizetype desde = 0;
    while (desde <= t.size()) {
        qsizetype fin = t.indexOf(QLatin1Char('\n'), desde);
        if (fin < 0)
            fin = t.size();
        const auto *letras = reinterpret_cast<const char16_t *>(t.utf16()) + desde;
        if (alFinal)
            memo.anadirAlFinal(letras, fin - desde);
        else
            memo.insertarEnCursor(letras, fin - desde);
        if (fin == t.size())
            break;
        if (alFinal)
            memo.anadirAlFinal(u"\n", 1);
        else
            memo.anadirLinea();
        desde = fin + 1;
    }
}

struct Resultado {
    bool terminado = false;
    qint64 desde = -1;
    qint64 hasta = -1;
    bool vuelta = false;
    qint64 cuenta = -1;
    qint64 antes = -1;
};

// What QString finds, as the search should.
std::optional<std::pair<qint64, bool>> referencia(const QString &t, const QString &p, Qt::CaseSensitivity cs,
                                                  qint64 desde, bool adelante)
{
    if (adelante) {
        if (const qint64 i = t.indexOf(p, desde, cs); i >= 0)
            return std::pair{i, false};
        if (const qint64 i = t.indexOf(p, 0, cs); i >= 0)
            return std::pair{i, true};
        return std::nullopt;
    }
    if (desde > 0)
        if (const qint64 i = t.lastIndexOf(p, desde - 1, cs); i >= 0)
            return std::pair{i, false};
    if (const qint64 i = t.lastIndexOf(p, -1, cs); i >= 0)
        return std::pair{i, true};
    return std::nullopt;
}

// The matches that do not overlap, and those of them before antesDe.
std::pair<qint64, qint64> contarReferencia(const QString &t, const QString &p, Qt::CaseSensitivity cs, qint64 antesDe)
{
    qint64 n = 0;
    qint64 antes = 0;
    for (qint64 i = t.indexOf(p, 0, cs); i >= 0; i = t.indexOf(p, i + p.size(), cs)) {
        ++n;
        antes += i < antesDe;
    }
    return {n, antes};
}

} // namespace

class TestBuscadorTexto : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void comoQString_data();
    void comoQString();
    void conTextoLlegando_data();
    void conTextoLlegando();
    void casos_data();
    void casos();
    void pasoMayorQueLaVentana();
    void cadaLetra_data();
    void cadaLetra();
    void contarDeVentanaEnVentana();

private:
    // Runs the search or the count in steps of at most `paso` places, with
    // entre() between steps.
    Resultado esperar(int paso, const std::function<void()> &entre = {});
    void semillas();

    std::unique_ptr<MemoTexto> m_memo;
    Resultado m_resultado;
};

void TestBuscadorTexto::init()
{
    m_memo = std::make_unique<MemoTexto>();
    m_resultado = Resultado();
    BuscadorTexto &b = m_memo->buscador();
    connect(&b, &BuscadorTexto::encontrado, this, [this](qint64 desde, qint64 hasta, bool vuelta) {
        m_resultado.terminado = true;
        m_resultado.desde = desde;
        m_resultado.hasta = hasta;
        m_resultado.vuelta = vuelta;
    });
    connect(&b, &BuscadorTexto::sinCoincidencias, this, [this] { m_resultado.terminado = true; });
    connect(&b, &BuscadorTexto::contado, this, [this](qint64 n, qint64 antes) {
        m_resultado.cuenta = n;
        m_resultado.antes = antes;
    });
}

void TestBuscadorTexto::cleanup()
{
    m_memo.reset();
}

Resultado TestBuscadorTexto::esperar(int paso, const std::function<void()> &entre)
{
    m_resultado = Resultado();
    while (m_memo->buscador().avanzar(paso))
        if (entre)
            entre();
    return m_resultado;
}

void TestBuscadorTexto::semillas()
{
    QTest::addColumn<quint32>("semilla");
    QTest::addColumn<int>("busquedas");
    const int busquedas = entorno("TERMINAL_SERIE_AZAR_PASOS", 300);
    QList<quint32> lista{11, 22, 33};
    if (!qEnvironmentVariableIsEmpty("TERMINAL_SERIE_AZAR_SEMILLAS")) {
        lista.clear();
        for (const QString &s : qEnvironmentVariable("TERMINAL_SERIE_AZAR_SEMILLAS").split(QLatin1Char(',')))
            lista.append(s.toUInt());
    }
    for (const quint32 s : lista)
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << s << busquedas;
}

void TestBuscadorTexto::comoQString_data()
{
    semillas();
}

// Nothing changes during the search: the very match QString finds, and the
// count of those that do not overlap.
void TestBuscadorTexto::comoQString()
{
    QFETCH(quint32, semilla);
    QFETCH(int, busquedas);
    QRandomGenerator azar(semilla);
    for (int n = 0; n < busquedas; ++n) {
        if (n % 20 == 0) {
            m_memo->limpiar();
            recibir(*m_memo, alAzar(azar, int(azar.bounded(2000))), false);
        }
        const QString t = m_memo->texto();
        const QString p = azar.bounded(3) == 0 || t.size() < 4 ? alAzar(azar, 1 + int(azar.bounded(3)))
                                                                : t.mid(azar.bounded(t.size() - 3), 1 + azar.bounded(3));
        const auto cs = azar.bounded(2) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const qint64 desde = azar.bounded(t.size() + 1);
        const bool adelante = azar.bounded(2);
        const int paso = 1 + int(azar.bounded(azar.bounded(2) ? 8 : 5000));
        const QString donde = QStringLiteral("semilla %1, búsqueda %2: \"%3\" %4 %5 desde %6, de %7 en %7")
                                  .arg(semilla).arg(n).arg(p).arg(cs == Qt::CaseSensitive ? "Aa" : "aa")
                                  .arg(adelante ? "adelante" : "atrás").arg(desde).arg(paso);

        m_memo->buscador().buscar(p, cs, desde, adelante);
        const Resultado r = esperar(paso);
        QVERIFY2(r.terminado, qPrintable(donde));
        const auto esperado = referencia(t, p, cs, desde, adelante);
        QVERIFY2(esperado.has_value() == (r.desde >= 0), qPrintable(donde));
        if (esperado) {
            QVERIFY2(r.desde == esperado->first && r.hasta == r.desde + p.size(), qPrintable(donde + QStringLiteral(": found at %1, not %2").arg(r.desde).arg(esperado->first)));
            QVERIFY2(r.vuelta == esperado->second, qPrintable(donde));
        }
        m_memo->buscador().contar(p, cs, desde);
        const Resultado c = esperar(paso);
        QVERIFY2(std::pair(c.cuenta, c.antes) == contarReferencia(t, p, cs, desde), qPrintable(donde));
    }
}

void TestBuscadorTexto::conTextoLlegando_data()
{
    semillas();
}

// Text received at the caret or at the end, lines, the user's edits and a
// clear come between the steps of a search.
void TestBuscadorTexto::conTextoLlegando()
{
    QFETCH(quint32, semilla);
    QFETCH(int, busquedas);
    QRandomGenerator azar(semilla);
    for (int n = 0; n < busquedas; ++n) {
        if (n % 20 == 0) {
            m_memo->limpiar();
            recibir(*m_memo, alAzar(azar, int(azar.bounded(2000))), false);
        }
        const QString antes = m_memo->texto();
        const QString p = alAzar(azar, 1 + int(azar.bounded(3)));
        const auto cs = azar.bounded(2) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const qint64 desde = azar.bounded(antes.size() + 1);
        const bool adelante = azar.bounded(2);
        const int paso = 1 + int(azar.bounded(30));
        QString cambios;
        const auto cambiar = [&] {
            if (azar.bounded(3) != 0)
                return;
            const qint64 largo = m_memo->largo();
            switch (azar.bounded(8)) {
            case 0:
            case 1:
                recibir(*m_memo, alAzar(azar, 1 + int(azar.bounded(4))), false);
                cambios += QStringLiteral("c");
                break;
            case 2:
            case 3:
                recibir(*m_memo, alAzar(azar, 1 + int(azar.bounded(4))), true);
                cambios += QStringLiteral("f");
                break;
            case 4: {
                const qint64 a = azar.bounded(largo + 1);
                m_memo->ponerCursor(a, std::min(largo, a + qint64(azar.bounded(5))));
                cambios += QStringLiteral("s");
                break;
            }
            case 5:
            case 6: {
                const qint64 a = azar.bounded(largo + 1);
                m_memo->reemplazar(a, std::min(largo, a + qint64(azar.bounded(4))), alAzar(azar, int(azar.bounded(3))));
                cambios += QStringLiteral("e");
                break;
            }
            default:
                if (azar.bounded(20) == 0) {
                    m_memo->limpiar();
                    cambios += QStringLiteral("0");
                }
            }
        };
        const QString donde = QStringLiteral("semilla %1, búsqueda %2: \"%3\" %4 %5 desde %6")
                                  .arg(semilla).arg(n).arg(p).arg(cs == Qt::CaseSensitive ? "Aa" : "aa")
                                  .arg(adelante ? "adelante" : "atrás").arg(desde);

        m_memo->buscador().buscar(p, cs, desde, adelante);
        const Resultado r = esperar(paso, cambiar);
        const QString t = m_memo->texto();
        const QString que = donde + QStringLiteral(", changes %1").arg(cambios);
        QVERIFY2(r.terminado, qPrintable(que));
        if (r.desde >= 0)
            QVERIFY2(r.hasta == r.desde + p.size() && QStringView(t).mid(r.desde, p.size()).compare(p, cs) == 0,
                     qPrintable(que + QStringLiteral(": no match at %1").arg(r.desde)));
        else
            QVERIFY2(t.indexOf(p, 0, cs) < 0, qPrintable(que + QStringLiteral(": a match at %1 was missed").arg(t.indexOf(p, 0, cs))));
    }
}

void TestBuscadorTexto::casos_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("patron");
    QTest::addColumn<bool>("mayusculas");
    QTest::addColumn<int>("desde");
    QTest::addColumn<bool>("adelante");
    QTest::addColumn<int>("esperado"); // -1: none
    QTest::addColumn<bool>("vuelta");

    QTest::newRow("siguiente") << "ab ab ab" << "ab" << true << 1 << true << 3 << false;
    QTest::newRow("desde la coincidencia misma") << "ab ab" << "ab" << true << 3 << true << 3 << false;
    QTest::newRow("da la vuelta") << "ab ab" << "ab" << true << 4 << true << 0 << true;
    QTest::newRow("la única, otra vez") << "xx ab" << "ab" << true << 5 << true << 3 << true;
    QTest::newRow("anterior") << "ab ab ab" << "ab" << true << 6 << false << 3 << false;
    QTest::newRow("anterior da la vuelta") << "ab ab" << "ab" << true << 0 << false << 3 << true;
    QTest::newRow("mayúsculas") << "Ab aB ab" << "ab" << true << 0 << true << 6 << false;
    QTest::newRow("sin mayúsculas") << "Ab aB ab" << "ab" << false << 1 << true << 3 << false;
    QTest::newRow("ninguna") << "abc" << "abd" << false << 0 << true << -1 << false;
    QTest::newRow("más largo que el texto") << "ab" << "abc" << false << 0 << true << -1 << false;
    QTest::newRow("memo vacío") << "" << "a" << false << 0 << false << -1 << false;
    QTest::newRow("a través de líneas") << "uno\ndos" << "o\nd" << true << 0 << true << 2 << false;
    QTest::newRow("ancho y estrecho") << "23,5 °C 日本 µs" << "μS" << false << 0 << true << 11 << false;
    QTest::newRow("eñe") << "año AÑO" << "Ñ" << true << 0 << true << 5 << false;
    QTest::newRow("eñe sin mayúsculas") << "EL AÑO" << "año" << false << 0 << true << 3 << false;
    QTest::newRow("é") << "café CAFÉ" << "É" << true << 0 << true << 8 << false;
    QTest::newRow("é sin mayúsculas, anterior") << "CAFÉ café" << "É" << false << 8 << false << 3 << false;
}

void TestBuscadorTexto::casos()
{
    QFETCH(QString, texto);
    QFETCH(QString, patron);
    QFETCH(bool, mayusculas);
    QFETCH(int, desde);
    QFETCH(bool, adelante);
    QFETCH(int, esperado);
    QFETCH(bool, vuelta);
    recibir(*m_memo, texto, false);
    m_memo->buscador().buscar(patron, mayusculas ? Qt::CaseSensitive : Qt::CaseInsensitive, desde, adelante);
    // The slices run from the event loop.
    QTRY_VERIFY(!m_memo->buscador().buscando());
    QCOMPARE(m_resultado.desde, qint64(esperado));
    if (esperado >= 0)
        QCOMPARE(m_resultado.vuelta, vuelta);
}

// A caller that asks for a step larger than the window the searcher copies
// the text into gets a step of the window's size, not a copy past its end.
void TestBuscadorTexto::pasoMayorQueLaVentana()
{
    const QString texto = QString(300000, u'a') + QStringLiteral("aguja");
    recibir(*m_memo, texto, false);
    m_memo->buscador().buscar(QStringLiteral("aguja"), Qt::CaseSensitive, 0, true);
    const Resultado r = esperar(1 << 30);
    QCOMPARE(r.desde, texto.size() - 5);
}

void TestBuscadorTexto::cadaLetra_data()
{
    QTest::addColumn<bool>("ancho");
    QTest::newRow("Latin-1") << false;
    QTest::newRow("con texto escrito más allá") << true;
}

// Every Latin-1 character and those whose case meets theirs, each searched
// for without regard to case and counted in runs of ASCII, of the rest of
// Latin-1 and of both, as QString finds them: in the store's narrow pieces,
// or in a wide one.
void TestBuscadorTexto::cadaLetra()
{
    QFETCH(bool, ancho);
    QString latin1;
    QString mayusculas; // those that stay in Latin-1: not µ, ÿ
    for (int c = 0; c < 256; ++c) {
        latin1 += QChar(c);
        const QChar m = QChar(c).toUpper();
        mayusculas += m.unicode() < 256 ? m : QChar(c);
    }
    QString texto = ancho ? QStringLiteral("日") : QString();
    texto += latin1 + mayusculas + QString(40, u'x') + latin1.mid(128) + latin1.left(128);
    recibir(*m_memo, texto, false);
    QStringList patrones;
    for (const QChar c : latin1 + QStringLiteral("\u03BC\u039C\u1E9E\u212A\u0178"))
        patrones << QString(c) << QString(c) + QStringLiteral("x");
    for (const QString &p : patrones) {
        const QString que = QStringLiteral("U+%1%2").arg(p.front().unicode(), 4, 16, QLatin1Char('0')).arg(p.mid(1));
        m_memo->buscador().buscar(p, Qt::CaseInsensitive, 0, true);
        const Resultado r = esperar(1 << 30);
        QVERIFY2(r.terminado, qPrintable(que));
        QVERIFY2(r.desde == texto.indexOf(p, 0, Qt::CaseInsensitive), qPrintable(que));
        m_memo->buscador().contar(p, Qt::CaseInsensitive, 0);
        const Resultado c = esperar(1 << 30);
        QVERIFY2(std::pair(c.cuenta, c.antes) == contarReferencia(texto, p, Qt::CaseInsensitive, 0), qPrintable(que));
    }
}

// A count through text full of matches takes a step a window, however many
// matches the window holds: the find bar's count of a memo it offers to
// count then takes a few tenths of a second, not a minute.
void TestBuscadorTexto::contarDeVentanaEnVentana()
{
    recibir(*m_memo, QString(300000, u'a'), false);
    for (const auto cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        m_memo->buscador().contar(QStringLiteral("a"), cs, 0);
        int pasos = 0;
        m_resultado = Resultado();
        while (m_memo->buscador().avanzar(1 << 30))
            ++pasos;
        QCOMPARE(m_resultado.cuenta, 300000);
        QVERIFY2(pasos <= 300000 / (64 * 1024) + 2, qPrintable(QString::number(pasos)));
    }
}

QTEST_MAIN(TestBuscadorTexto)
#include "tst_buscadortexto.moc"
