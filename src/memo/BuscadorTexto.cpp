#include "BuscadorTexto.h"

#include <QElapsedTimer>
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// The text one step searches: copying it out of the store and searching it
// take about a tenth of a millisecond.
constexpr qint64 kVentana = 64 * 1024;
// A turn of slices, then the event loop: the port and the timers wait at
// most this long.
constexpr qint64 kTurnoMs = 8;
// Ranges left to search. Edits in more places than this during one search
// join the nearest ones, which then search some text twice.
constexpr std::size_t kMaximoTramos = 16;

// Case folded as QString folds each character it compares, with a table
// for Latin-1, all that a narrow piece of the store holds.
class Pliegue {
public:
    Pliegue()
    {
        for (int c = 0; c < 256; ++c)
            m_latin1[c] = char16_t(QChar::toCaseFolded(char32_t(c)));
    }

    char16_t operator()(char16_t c) const
    {
        return c < 256 ? m_latin1[c] : char16_t(QChar::toCaseFolded(char32_t(c)));
    }

    void escribir(const uchar *s, qint64 n, char16_t *d) const
    {
        qint64 i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Sixteen at a time while they are ASCII, most of what a device
        // sends: 'A' to 'Z' take 32 more, and all are widened, in a few
        // instructions rather than sixteen look-ups.
        const __m128i cero = _mm_setzero_si128();
        const __m128i antesDeA = _mm_set1_epi8('A' - 1);
        const __m128i despuesDeZ = _mm_set1_epi8('Z' + 1);
        const __m128i diferencia = _mm_set1_epi8(32);
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            if (_mm_movemask_epi8(x) != 0) {
                for (int k = 0; k < 16; ++k)
                    d[i + k] = m_latin1[s[i + k]];
                continue;
            }
            const __m128i mayuscula = _mm_and_si128(_mm_cmpgt_epi8(x, antesDeA), _mm_cmplt_epi8(x, despuesDeZ));
            const __m128i y = _mm_add_epi8(x, _mm_and_si128(mayuscula, diferencia));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_unpacklo_epi8(y, cero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 8), _mm_unpackhi_epi8(y, cero));
        }
#endif
        for (; i < n; ++i)
            d[i] = m_latin1[s[i]];
    }

private:
    char16_t m_latin1[256];
};

const Pliegue &pliegue()
{
    static const Pliegue p;
    return p;
}

// The first place at or after desde where p (two characters or more) starts
// in v, or -1. Places whose first and last characters are p's are found
// eight at a time, and only those compared whole: several times faster than
// QStringMatcher's skips through what a device sends.
qint64 buscarExacto(QStringView v, QStringView p, qint64 desde)
{
    const qint64 m = p.size();
    const qint64 ultimo = v.size() - m; // where the last match could start
    const char16_t *t = v.utf16();
    const char16_t *q = p.utf16();
    const auto en = [&](qint64 i) {
        return std::memcmp(t + i + 1, q + 1, std::size_t(m - 2) * sizeof(char16_t)) == 0;
    };
    qint64 i = std::max<qint64>(desde, 0);
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i primera = _mm_set1_epi16(short(q[0]));
    const __m128i ultima = _mm_set1_epi16(short(q[m - 1]));
    for (; i + 7 <= ultimo; i += 8) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i)), primera);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i + m - 1)), ultima);
        // Two bits a place.
        for (uint mascara = uint(_mm_movemask_epi8(_mm_and_si128(a, b))); mascara != 0; mascara &= mascara - 1) {
            const qint64 k = qCountTrailingZeroBits(mascara) / 2;
            if (en(i + k))
                return i + k;
            mascara &= mascara - 1;
        }
    }
#endif
    for (; i <= ultimo; ++i)
        if (t[i] == q[0] && t[i + m - 1] == q[m - 1] && en(i))
            return i;
    return -1;
}

// Characters [desde, hasta) of the text written to d case folded. A
// surrogate is left as it is: no pattern searched this way holds one.
void escribirPlegado(const AlmacenTexto &texto, qint64 desde, qint64 hasta, char16_t *d)
{
    const Pliegue &plegar = pliegue();
    for (qint64 pos = desde; pos < hasta;) {
        const AlmacenTexto::Tramo t = texto.tramo(pos);
        const qint64 n = std::min(t.largo, hasta - pos);
        if (t.estrecho) {
            plegar.escribir(t.estrecho, n, d);
        } else {
            for (qint64 i = 0; i < n; ++i)
                d[i] = QChar::isSurrogate(t.ancho[i]) ? t.ancho[i] : plegar(t.ancho[i]);
        }
        d += n;
        pos += n;
    }
}

} // namespace

BuscadorTexto::BuscadorTexto(const AlmacenTexto &texto, QObject *parent) : QObject(parent), m_texto(texto)
{
    m_turno.setSingleShot(true);
    m_turno.setInterval(0);
    connect(&m_turno, &QTimer::timeout, this, &BuscadorTexto::turno);
}

void BuscadorTexto::empezar(Recorrido &r, const QString &patron, Qt::CaseSensitivity cs)
{
    r.activo = !patron.isEmpty();
    // Without regard to case, the pattern is folded here once and each
    // window as it is copied, and searched as it is: several times faster
    // than QString folding both at each comparison. Not a pattern that holds
    // a surrogate, which QString folds with the character it belongs to.
    r.plegar = cs == Qt::CaseInsensitive
        && std::none_of(patron.begin(), patron.end(), [](QChar c) { return c.isSurrogate(); });
    r.patron = patron;
    r.cs = cs;
    if (r.plegar) {
        for (QChar &c : r.patron)
            c = pliegue()(c.unicode());
        r.cs = Qt::CaseSensitive;
    }
    r.buscador = QStringMatcher(r.patron, r.cs);
    r.tramos.clear();
    r.tramos.reserve(kMaximoTramos + 2); // no allocation while text comes in
    r.cuenta = 0;
    r.antes = 0;
    if (m_ventana.size() < std::size_t(kVentana + patron.size() + 1))
        m_ventana.resize(std::size_t(kVentana + patron.size() + 1));
    if (r.activo && !m_turno.isActive())
        m_turno.start();
}

void BuscadorTexto::buscar(const QString &patron, Qt::CaseSensitivity cs, qint64 desde, bool adelante)
{
    Recorrido &r = m_busqueda;
    empezar(r, patron, cs);
    r.adelante = adelante;
    r.contar = false;
    const qint64 largo = m_texto.largo();
    r.origen = std::clamp<qint64>(desde, 0, largo);
    // Forward: from the origin to the end, then from the start; backward:
    // from the origin to the start, then from the end.
    if (adelante) {
        r.tramos.push_back({r.origen, largo});
        r.tramos.push_back({0, r.origen});
    } else {
        r.tramos.push_back({0, r.origen});
        r.tramos.push_back({r.origen, largo});
    }
}

void BuscadorTexto::contar(const QString &patron, Qt::CaseSensitivity cs, qint64 antesDe)
{
    Recorrido &r = m_cuenta;
    empezar(r, patron, cs);
    r.adelante = true;
    r.contar = true;
    r.origen = antesDe;
    r.tramos.push_back({0, m_texto.largo()});
}

void BuscadorTexto::parar()
{
    m_busqueda.activo = false;
    m_cuenta.activo = false;
    m_turno.stop();
}

qint64 BuscadorTexto::porBuscar() const
{
    qint64 n = 0;
    if (m_busqueda.activo)
        for (const Tramo &t : m_busqueda.tramos)
            n += std::max<qint64>(0, t.hasta - t.desde);
    return n;
}

bool BuscadorTexto::avanzar(qint64 caracteres)
{
    if (m_busqueda.activo)
        paso(m_busqueda, caracteres);
    else if (m_cuenta.activo)
        paso(m_cuenta, caracteres);
    return m_busqueda.activo || m_cuenta.activo;
}

void BuscadorTexto::turno()
{
    QElapsedTimer reloj;
    reloj.start();
    while (avanzar(kVentana)) {
        if (reloj.elapsed() >= kTurnoMs) {
            m_turno.start();
            return;
        }
    }
}

bool BuscadorTexto::paso(Recorrido &r, qint64 caracteres)
{
    const qint64 m = r.patron.size();
    // A match cannot start where what is left is shorter than it.
    const qint64 ultimo = m_texto.largo() - m + 1;
    while (!r.tramos.empty()) {
        Tramo &t = r.tramos.front();
        t.hasta = std::min(t.hasta, ultimo);
        if (t.desde < t.hasta)
            break;
        r.tramos.erase(r.tramos.begin());
    }
    if (r.tramos.empty()) {
        r.activo = false;
        if (r.contar)
            emit contado(r.cuenta, r.antes);
        else
            emit sinCoincidencias();
        return false;
    }

    Tramo &t = r.tramos.front();
    // No more than the window holds, whatever the caller asks.
    const qint64 n = std::min({t.hasta - t.desde, std::max<qint64>(caracteres, 1), kVentana});
    const qint64 a = r.adelante ? t.desde : t.hasta - n;
    // The places [a, a + n), and the text their matches would take, with the
    // character before them: case is folded as QString folds it in the whole
    // text, where a low surrogate is folded with the high one before it.
    const qint64 antes = a > 0 ? 1 : 0;
    if (r.plegar)
        escribirPlegado(m_texto, a - antes, a + n + m - 1, m_ventana.data());
    else
        m_texto.escribir(a - antes, a + n + m - 1, m_ventana.data());
    const QStringView ventana(m_ventana.data(), antes + n + m - 1);
    const auto siguiente = [&](qint64 desde) -> qint64 {
        if (desde + m > ventana.size())
            return -1;
        if (m == 1) // as QString searches for one character: faster, and folded alone
            return ventana.indexOf(r.patron.front(), desde, r.cs);
        if (r.cs == Qt::CaseSensitive)
            return buscarExacto(ventana, r.patron, desde);
        return r.buscador.indexIn(ventana, desde);
    };
    if (r.contar) {
        // Every match the window holds in one step: a count through text
        // full of them copies each window once, not once a match.
        qint64 fin = a + n;
        for (qint64 q = siguiente(antes); q >= antes; q = siguiente(q + m)) {
            const qint64 inicio = a - antes + q;
            ++r.cuenta;
            if (inicio < r.origen)
                ++r.antes;
            fin = inicio + m;
        }
        t.desde = std::max(fin, a + n);
        return true;
    }
    const qint64 q = r.adelante ? siguiente(antes)
                   : m == 1     ? ventana.lastIndexOf(r.patron.front(), antes + n - 1, r.cs)
                                : ventana.lastIndexOf(QStringView(r.patron), antes + n - 1, r.cs);
    if (q < antes) {
        if (r.adelante)
            t.desde = a + n;
        else
            t.hasta = a;
        return true;
    }
    const qint64 inicio = a - antes + q;
    r.activo = false;
    emit encontrado(inicio, inicio + m, r.adelante ? inicio < r.origen : inicio >= r.origen);
    return false;
}

void BuscadorTexto::ajustar(qint64 pos, qint64 quitados, qint64 puestos)
{
    ajustar(m_busqueda, pos, quitados, puestos);
    ajustar(m_cuenta, pos, quitados, puestos);
}

void BuscadorTexto::ajustar(Recorrido &r, qint64 pos, qint64 quitados, qint64 puestos)
{
    if (!r.activo)
        return;
    // Places after the change move with it; places in what was removed go.
    const auto mover = [&](qint64 x) {
        if (x <= pos)
            return x;
        return x >= pos + quitados ? x - quitados + puestos : pos + puestos;
    };
    for (Tramo &t : r.tramos) {
        t.desde = mover(t.desde);
        t.hasta = mover(t.hasta);
    }
    r.origen = mover(r.origen);
    r.tramos.erase(std::remove_if(r.tramos.begin(), r.tramos.end(), [](const Tramo &t) { return t.desde >= t.hasta; }),
                   r.tramos.end());
    // A match may now start where one of its characters is new, or where it
    // would reach across the place of a removal.
    anadir(r, {std::max<qint64>(0, pos - r.patron.size() + 1), pos + puestos});
}

void BuscadorTexto::anadir(Recorrido &r, Tramo t)
{
    if (t.desde >= t.hasta)
        return;
    // Joined to the ranges it meets, in the place of the first of them in
    // the order; after all of them when it meets none.
    std::size_t donde = r.tramos.size();
    for (std::size_t i = 0; i < r.tramos.size();) {
        const Tramo &o = r.tramos[i];
        if (t.desde <= o.hasta && o.desde <= t.hasta) {
            t = {std::min(t.desde, o.desde), std::max(t.hasta, o.hasta)};
            donde = std::min(donde, i);
            r.tramos.erase(r.tramos.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
    if (r.tramos.size() < kMaximoTramos) {
        r.tramos.insert(r.tramos.begin() + std::ptrdiff_t(donde), t);
        return;
    }
    // Too many: the nearest range takes it in, and what lies between.
    std::size_t cerca = 0;
    qint64 hueco = -1;
    for (std::size_t i = 0; i < r.tramos.size(); ++i) {
        const Tramo &o = r.tramos[i];
        const qint64 h = o.desde > t.hasta ? o.desde - t.hasta : t.desde - o.hasta;
        if (hueco < 0 || h < hueco) {
            hueco = h;
            cerca = i;
        }
    }
    const Tramo o = r.tramos[cerca];
    r.tramos.erase(r.tramos.begin() + std::ptrdiff_t(cerca));
    anadir(r, {std::min(t.desde, o.desde), std::max(t.hasta, o.hasta)});
}
