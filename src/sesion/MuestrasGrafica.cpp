/*
 * Stores the plotted samples in a deque of fixed-size blocks and answers look-ups over them.
 * anadir() fills the last block, updating the extremes of the groups the sample falls in, then
 * recortar() drops the oldest blocks while the byte count is over the limit. Readers turn a sample
 * number into a block through bloqueDe(), which remembers where it ended, so even const look-ups
 * write shared state. Numbers run on from block to block; inside one, a sample's position is its
 * number less primera.
 */
#include "MuestrasGrafica.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int kBloque = MuestrasGrafica::kBloque;
constexpr int kCorto = MuestrasGrafica::kGrupoCorto;
constexpr int kLargo = MuestrasGrafica::kGrupo;
// A series' column: its values, then the least and greatest of each short
// group, then of each long one.
constexpr int kCortos = kBloque;
// Two doubles a group: 4096 samples make 512 short groups, so the long ones start at 4096 + 1024 =
// 5120, and their 64 pairs bring a column to 5248 doubles.
constexpr int kLargos = kCortos + 2 * kBloque / kCorto;
constexpr std::size_t kDoublesColumna = std::size_t(kLargos + 2 * kBloque / kLargo);
constexpr qint64 kBytesTiempos = qint64(MuestrasGrafica::kBloque) * qint64(sizeof(std::uint32_t));
constexpr qint64 kBytesColumna = qint64(kDoublesColumna * sizeof(double));
constexpr double kHueco = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty group holds +infinity as its least and -infinity as its greatest, so its first value
// replaces both, and a group of gaps changes nothing when merged.
void vaciarColumna(double *c)
{
    std::fill(c, c + kBloque, kHueco);
    for (std::size_t i = kBloque; i < kDoublesColumna; i += 2) {
        c[i] = kInf;
        c[i + 1] = -kInf;
    }
}

// The least and greatest so far, in registers: through references the
// compiler would store them at every step, since they might be the samples.
struct Extremos {
    double minimo = kInf;
    double maximo = -kInf;
};

void extremosDe(const double *v, int desde, int hasta, Extremos &e)
{
    Extremos x = e;
    for (int i = desde; i < hasta; ++i) {
        // Comparisons with NaN are false: gaps pass by.
        x.minimo = std::min(x.minimo, v[i]);
        x.maximo = std::max(x.maximo, v[i]);
    }
    e = x;
}

// Over the pairs (least, greatest) of groups desde to hasta.
void extremosDeGrupos(const double *pares, int desde, int hasta, Extremos &e)
{
    Extremos x = e;
    for (int g = desde; g < hasta; ++g) {
        x.minimo = std::min(x.minimo, pares[2 * g]);
        x.maximo = std::max(x.maximo, pares[2 * g + 1]);
    }
    e = x;
}

// Samples a to z of a column: the long groups wholly inside, the short
// groups inside at either end, the samples left over one by one; so the
// few cache lines at a column's edges are all that is read of its samples.
void extremosDeColumna(const double *c, int a, int z, Extremos &e)
{
    // Rounded inwards to multiples of 8 and clamped so that a <= a8 <= z8 <= z. With a = 5 and z =
    // 200, a8 is 8 and z8 is 200: samples 5 to 7 are read singly. With a = 5 and z = 7 both are 7,
    // and no group is read.
    const int a8 = std::min((a + kCorto - 1) / kCorto * kCorto, z);
    const int z8 = std::max(z / kCorto * kCorto, a8);
    extremosDe(c, a, a8, e);
    extremosDe(c, z8, z, e);
    // The same by 64, inside a8 to z8. From 5 to 200, a64 is 64 and z64 is 192: short groups 1 to
    // 7, short group 24, and long groups 1 and 2.
    const int a64 = std::min((a8 + kLargo - 1) / kLargo * kLargo, z8);
    const int z64 = std::max(z8 / kLargo * kLargo, a64);
    extremosDeGrupos(c + kCortos, a8 / kCorto, a64 / kCorto, e);
    extremosDeGrupos(c + kCortos, z64 / kCorto, z8 / kCorto, e);
    extremosDeGrupos(c + kLargos, a64 / kLargo, z64 / kLargo, e);
}

} // namespace

// Positions from n on must not be read in tiempos: a new array is uninitialised there, and a
// reused one still has old arrivals.
struct MuestrasGrafica::Bloque {
    qint64 primera = 0; // the number of its first sample
    int n = 0;
    qint64 base = 0; // the arrival of its first sample
    std::unique_ptr<std::uint32_t[]> tiempos{new std::uint32_t[kBloque]};
    std::array<std::unique_ptr<double[]>, kSeries> columnas; // null: gaps all through
};

MuestrasGrafica::MuestrasGrafica(QObject *parent) : QObject(parent) {}

MuestrasGrafica::~MuestrasGrafica() = default;

int MuestrasGrafica::nuevaSerie(const QString &etiqueta)
{
    if (m_series == kSeries)
        return -1;
    m_etiquetas[std::size_t(m_series)] = etiqueta;
    return m_series++;
}

// Prefers the spare block. Its columns stay allocated, so they are emptied and count in m_bytes
// again, even for a series that gives no value here.
MuestrasGrafica::Bloque &MuestrasGrafica::bloqueNuevo(qint64 tiempoUs)
{
    std::unique_ptr<Bloque> b = std::move(m_repuesto);
    if (!b)
        b = std::make_unique<Bloque>();
    b->primera = m_fin;
    b->n = 0;
    b->base = tiempoUs;
    m_bytes += kBytesTiempos;
    for (auto &c : b->columnas) {
        if (c) {
            vaciarColumna(c.get());
            m_bytes += kBytesColumna;
        }
    }
    m_bloques.push_back(std::move(b));
    return *m_bloques.back();
}

void MuestrasGrafica::anadir(qint64 tiempoUs, const double *valores, std::uint32_t presentes)
{
    Bloque *b = m_bloques.empty() ? nullptr : m_bloques.back().get();
    // A block's arrivals are 32-bit microseconds after its first: a line
    // that comes more than 71 minutes later starts a block of its own.
    if (b == nullptr || b->n == kBloque || tiempoUs - b->base > qint64(std::numeric_limits<std::uint32_t>::max()))
        b = &bloqueNuevo(tiempoUs);
    const int p = b->n;
    b->tiempos[std::size_t(p)] = std::uint32_t(tiempoUs - b->base);
    for (int s = 0; s < m_series; ++s) {
        const double v = (presentes >> s & 1U) != 0 ? valores[s] : kHueco;
        auto &c = b->columnas[std::size_t(s)];
        // A series has no column while it gives only gaps. Its first value makes one, with NaN at
        // the earlier positions, so both cases read alike in valor().
        if (!c) {
            if (std::isnan(v))
                continue;
            c.reset(new double[kDoublesColumna]);
            vaciarColumna(c.get());
            m_bytes += kBytesColumna;
        }
        c[std::size_t(p)] = v;
        // A gap leaves them as they were: std::min(x, NaN) is x.
        for (double *g : {&c[std::size_t(kCortos + 2 * (p / kCorto))], &c[std::size_t(kLargos + 2 * (p / kLargo))]}) {
            // The stored extreme must be the first argument: with v first, a NaN would enter the
            // pair and stay. Sample 100 updates short group 12, at 4096 + 24, and long group 1, at
            // 5120 + 2.
            g[0] = std::min(g[0], v);
            g[1] = std::max(g[1], v);
        }
    }
    ++b->n;
    ++m_fin;
    recortar();
    if (!m_avisado) {
        // Set before the signal, so that a directly connected slot calling visto() is not
        // overruled afterwards.
        m_avisado = true;
        emit cambiado();
    }
}

void MuestrasGrafica::recortar()
{
    // A block with one column costs 16384 + 41984 = 58368 bytes, so the default 64 MiB holds 1149
    // of them, about 4.7 million samples.
    while (m_bytes > m_limite && m_bloques.size() > 2) {
        std::unique_ptr<Bloque> b = std::move(m_bloques.front());
        m_bloques.pop_front();
        m_bytes -= kBytesTiempos;
        for (const auto &c : b->columnas)
            m_bytes -= c ? kBytesColumna : 0;
        m_primera = m_bloques.front()->primera;
        // One spare at most: an earlier one is freed here. Its memory is not counted in m_bytes.
        m_repuesto = std::move(b);
        // Every position in the deque has moved down by one, so the remembered one no longer
        // holds.
        m_ultimoBloque = 0;
    }
}

void MuestrasGrafica::ponerLimite(qint64 bytes)
{
    m_limite = bytes;
    recortar();
}

// Numbering starts again from 0 and the limit stays. The spare goes too, so no column of an old
// series can come back after borrarTodo().
void MuestrasGrafica::limpiar()
{
    m_bloques.clear();
    m_repuesto.reset();
    m_primera = m_fin = 0;
    m_bytes = 0;
    m_ultimoBloque = 0;
    m_avisado = false;
    emit cambiado();
}

void MuestrasGrafica::borrarTodo()
{
    m_series = 0;
    for (QString &e : m_etiquetas)
        e.clear();
    limpiar();
}

// muestra must lie in [m_primera, m_fin): below it, the search would step back from the first
// block. The last block used and the one after it are tried first, which spares a forward walk the
// search.
MuestrasGrafica::Bloque &MuestrasGrafica::bloqueDe(qint64 muestra) const
{
    const auto contiene = [muestra](const Bloque &b) { return muestra >= b.primera && muestra < b.primera + b.n; };
    if (m_ultimoBloque < m_bloques.size() && contiene(*m_bloques[m_ultimoBloque]))
        return *m_bloques[m_ultimoBloque];
    if (m_ultimoBloque + 1 < m_bloques.size() && contiene(*m_bloques[m_ultimoBloque + 1]))
        return *m_bloques[++m_ultimoBloque];
    // Finds the first block that starts after muestra and steps back one: with blocks starting at
    // 0, 4096 and 5000, sample 4500 stops at the third and gives the second.
    const auto i = std::upper_bound(m_bloques.begin(), m_bloques.end(), muestra,
                                    [](qint64 m, const std::unique_ptr<Bloque> &b) { return m < b->primera; });
    m_ultimoBloque = std::size_t(i - m_bloques.begin()) - 1;
    return *m_bloques[m_ultimoBloque];
}

double MuestrasGrafica::valor(int serie, qint64 muestra) const
{
    const Bloque &b = bloqueDe(muestra);
    const auto &c = b.columnas[std::size_t(serie)];
    return c ? c[std::size_t(muestra - b.primera)] : kHueco;
}

// The pointer leads into the block's own column, so it must not be kept across anadir(),
// ponerLimite() or limpiar().
const double *MuestrasGrafica::seguidos(int serie, qint64 desde, qint64 hasta) const
{
    if (desde < m_primera || hasta > m_fin || desde >= hasta)
        return nullptr;
    const Bloque &b = bloqueDe(desde);
    const double *c = b.columnas[std::size_t(serie)].get();
    return c != nullptr && hasta <= b.primera + b.n ? c + (desde - b.primera) : nullptr;
}

qint64 MuestrasGrafica::tiempoUs(qint64 muestra) const
{
    const Bloque &b = bloqueDe(muestra);
    return b.base + b.tiempos[std::size_t(muestra - b.primera)];
}

qint64 MuestrasGrafica::muestraDesde(qint64 tiempoUs) const
{
    // The first block whose last sample is not earlier than tiempoUs.
    const auto i = std::lower_bound(m_bloques.begin(), m_bloques.end(), tiempoUs,
                                    [](const std::unique_ptr<Bloque> &b, qint64 t) {
                                        return b->base + b->tiempos[std::size_t(b->n - 1)] < t;
                                    });
    if (i == m_bloques.end())
        return m_fin;
    const Bloque &b = **i;
    if (tiempoUs <= b.base)
        return b.primera;
    // The difference fits 32 bits, as tiempoUs is no later than this block's last arrival. Offsets
    // 0, 500, 500, 900 searched for 500 give position 1, the first of equals.
    const auto desplazado = std::uint32_t(tiempoUs - b.base);
    const std::uint32_t *t = b.tiempos.get();
    return b.primera + (std::lower_bound(t, t + b.n, desplazado) - t);
}

bool MuestrasGrafica::extremos(int serie, qint64 desde, qint64 hasta, double &minimo, double &maximo) const
{
    Extremos e;
    desde = std::max(desde, m_primera);
    hasta = std::min(hasta, m_fin);
    // One block a turn: with blocks starting at 0 and 4096, the range [4090, 4100) is read as 4090
    // to 4096 of the first, then 0 to 4 of the second.
    while (desde < hasta) {
        const Bloque &b = bloqueDe(desde);
        const int a = int(desde - b.primera);
        const int z = int(std::min<qint64>(hasta - b.primera, b.n));
        desde = b.primera + z;
        if (const double *c = b.columnas[std::size_t(serie)].get())
            extremosDeColumna(c, a, z, e);
    }
    minimo = e.minimo;
    maximo = e.maximo;
    // With no value found they are still +infinity and -infinity, so this is false.
    return minimo <= maximo;
}

// ---- Export ------------------------------------------------------------------

namespace {

// A label with a comma, quote or line break is quoted and its quotes doubled: a"b becomes "a""b".
void anadirCampoCsv(QByteArray &linea, const QString &texto)
{
    const QByteArray t = texto.toUtf8();
    if (!t.contains(',') && !t.contains('"') && !t.contains('\n') && !t.contains('\r')) {
        linea += t;
        return;
    }
    linea += '"';
    linea += QByteArray(t).replace("\"", "\"\"");
    linea += '"';
}

} // namespace

bool MuestrasGrafica::escribirCsv(QIODevice &destino, bool conTiempo) const
{
    QByteArray texto("muestra");
    if (conTiempo)
        texto += ",segundos";
    for (int s = 0; s < m_series; ++s) {
        texto += ',';
        anadirCampoCsv(texto, m_etiquetas[std::size_t(s)]);
    }
    texto += '\n';
    char numero[64];
    const auto poner = [&texto, &numero](auto x) {
        // std::to_chars ignores the locale, so the decimal mark is a point everywhere.
        const auto r = std::to_chars(numero, numero + sizeof numero, x);
        texto.append(numero, r.ptr - numero);
    };
    for (qint64 m = m_primera; m < m_fin; ++m) {
        poner(m);
        if (conTiempo) {
            const qint64 us = tiempoUs(m);
            texto += ',';
            poner(us / 1000000);
            char fraccion[7] = {'.'};
            // Fills six digits from the right, zeros included: 1000042 microseconds give 1 and
            // .000042.
            for (qint64 resto = us % 1000000, i = 6; i > 0; --i, resto /= 10)
                fraccion[i] = char('0' + resto % 10);
            texto.append(fraccion, sizeof fraccion);
        }
        for (int s = 0; s < m_series; ++s) {
            texto += ',';
            const double v = valor(s, m);
            if (std::isfinite(v))
                poner(v); // the shortest text that reads back as the same double
        }
        texto += '\n';
        // Written out in pieces of about 64 KiB, so a long history is not held twice; after a
        // failure, earlier pieces may already be in destino.
        if (texto.size() >= 1 << 16) {
            if (destino.write(texto) != texto.size())
                return false;
            texto.clear();
        }
    }
    return destino.write(texto) == texto.size();
}
