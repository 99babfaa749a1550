/*
 * Keeps a long text in pieces of at most kCapacidad characters, stored in one byte each where they
 * fit and in two otherwise. Two ascending lists of starts, of pieces and of paragraphs, turn a
 * position into an index by binary search; insertar and borrar must keep both lists, the pieces
 * and m_largo in step. Each list holds back its latest shift, so a run of edits in one place need
 * not rewrite every later start. Copia shares the buffers instead of copying them, which is why a
 * piece goes through propio before its bytes change.
 */
#include "AlmacenTexto.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// Small enough that an insertion's move within a piece costs well under a
// microsecond, large enough that the per-piece bookkeeping stays a small
// fraction of a byte per character.
constexpr qint64 kCapacidad = 2048;

bool hayAncho(const char16_t *t, qint64 n)
{
    for (qint64 i = 0; i < n; ++i)
        if (t[i] > 0xFF)
            return true;
    return false;
}

} // namespace

// Writes the pending shift into the starts after m_desde, which until then are stored short by
// m_delta. Afterwards m_desde is -1, meaning that nothing is pending.
void AlmacenTexto::Inicios::aplicar()
{
    if (m_delta != 0)
        for (std::size_t i = m_desde + 1; i < m_v.size(); ++i)
            m_v[i] += m_delta;
    m_delta = 0;
    m_desde = std::size_t(-1);
}

void AlmacenTexto::Inicios::desplazar(std::size_t i, qint64 delta)
{
    if (delta == 0 || i + 1 >= m_v.size())
        return;
    // Only one shift can be pending, from one index. Typing three letters one by one into piece 5
    // just brings m_delta to 3 for the starts from 6 on; an edit elsewhere has to settle that
    // first.
    if (m_delta != 0 && i != m_desde)
        aplicar();
    m_desde = i;
    m_delta += delta;
}

void AlmacenTexto::Inicios::insertar(std::size_t i, qint64 valor)
{
    if (i == m_v.size()) {
        // Past m_desde whenever a shift is pending: stored without it.
        m_v.push_back(m_desde != std::size_t(-1) ? valor - m_delta : valor);
        return;
    }
    // An insertion in the middle renumbers the starts, and m_desde would then point at the wrong
    // one.
    aplicar();
    m_v.insert(m_v.begin() + std::ptrdiff_t(i), valor);
}

void AlmacenTexto::Inicios::borrar(std::size_t desde, std::size_t hasta)
{
    if (hasta <= desde)
        return;
    aplicar();
    m_v.erase(m_v.begin() + std::ptrdiff_t(desde), m_v.begin() + std::ptrdiff_t(hasta));
}

void AlmacenTexto::Inicios::vaciar()
{
    // The swap gives the memory back, which clear() need not do.
    std::deque<qint64>().swap(m_v);
    m_delta = 0;
    m_desde = std::size_t(-1);
}

// How many starts are at or before valor; one less is the index of the element that holds it. With
// starts 0, 10 and 25, valor 10 gives 2, so index 1. It reads through the operator, so a pending
// shift need not be written out first.
std::size_t AlmacenTexto::Inicios::cuantosHasta(qint64 valor) const
{
    std::size_t bajo = 0;
    std::size_t alto = m_v.size();
    while (bajo < alto) {
        const std::size_t medio = bajo + (alto - bajo) / 2;
        if ((*this)[medio] <= valor)
            bajo = medio + 1;
        else
            alto = medio;
    }
    return bajo;
}

AlmacenTexto::AlmacenTexto()
{
    // Even an empty text has one paragraph, starting at 0. Lookups that subtract one from the
    // count rely on that start being there.
    m_parrafos.insertar(0, 0);
}

qint64 AlmacenTexto::finParrafo(qint64 k) const
{
    // The end leaves out the line break, which is the character just before the next start. The
    // last paragraph ends with the text.
    return k + 1 < parrafos() ? inicioParrafo(k + 1) - 1 : m_largo;
}

qint64 AlmacenTexto::parrafoDe(qint64 pos) const
{
    return qint64(m_parrafos.cuantosHasta(pos)) - 1;
}

// With pieces starting at 0 and 2048, position 2048 gives piece 0 here, whereas tramo reads it
// from piece 1. Position 0 finds no start before it and gives piece 0.
std::size_t AlmacenTexto::trozoDe(qint64 pos) const
{
    // The piece that pos ends or falls in: text inserted at a boundary
    // goes to the end of the earlier piece, where it moves nothing.
    const std::size_t n = m_inicios.cuantosHasta(pos - 1);
    return n == 0 ? 0 : n - 1;
}

// The characters from pos to the end of its piece, with only one of the two pointers set. They
// point into the piece's own buffer, so the result must not be kept across a change to the text.
AlmacenTexto::Tramo AlmacenTexto::tramo(qint64 pos) const
{
    Tramo t;
    if (pos < 0 || pos >= m_largo)
        return t;
    const std::size_t c = m_inicios.cuantosHasta(pos) - 1;
    const Trozo &tr = m_trozos[c];
    const qint64 dentro = pos - m_inicios[c];
    t.largo = tr.largo - dentro;
    if (tr.ancho)
        t.ancho = tr.anchos() + dentro;
    else
        t.estrecho = tr.estrecho() + dentro;
    return t;
}

char16_t AlmacenTexto::letra(qint64 pos) const
{
    const Tramo t = tramo(pos);
    return t.largo > 0 ? t[0] : char16_t(0);
}

namespace {

void escribirTramo(const uchar *estrecho, const char16_t *ancho, qint64 n, char16_t *d)
{
    if (ancho) {
        std::memcpy(d, ancho, std::size_t(n) * sizeof(char16_t));
        return;
    }
    qint64 i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen at a time: a search copies the whole text out this way.
    const __m128i cero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(estrecho + i));
        // Interleaving with zeros puts each byte in the low half of a 16-bit unit: 0x41 becomes
        // 0x0041. The fewer than sixteen left over go through the plain loop.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_unpacklo_epi8(x, cero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 8), _mm_unpackhi_epi8(x, cero));
    }
#endif
    for (; i < n; ++i)
        d[i] = estrecho[i];
}

} // namespace

QString AlmacenTexto::texto(qint64 desde, qint64 hasta) const
{
    desde = std::clamp<qint64>(desde, 0, m_largo);
    // Limited from below by the desde just clamped, so a reversed range such as 8 to 3 gives an
    // empty string, not a negative length.
    hasta = std::clamp<qint64>(hasta, desde, m_largo);
    QString s(hasta - desde, Qt::Uninitialized);
    escribir(desde, hasta, reinterpret_cast<char16_t *>(s.data()));
    return s;
}

// Goes piece by piece, as a range may cross several of both widths. desde must not be negative,
// since an empty tramo would not move pos on, and d needs room for the whole range.
void AlmacenTexto::escribir(qint64 desde, qint64 hasta, char16_t *d) const
{
    hasta = std::min(hasta, m_largo);
    for (qint64 pos = desde; pos < hasta;) {
        const Tramo t = tramo(pos);
        const qint64 n = std::min(t.largo, hasta - pos);
        escribirTramo(t.estrecho, t.ancho, n, d);
        d += n;
        pos += n;
    }
}

AlmacenTexto::Copia AlmacenTexto::copia(qint64 desde, qint64 hasta) const
{
    desde = std::clamp<qint64>(desde, 0, m_largo);
    hasta = std::clamp<qint64>(hasta, desde, m_largo);
    Copia c;
    for (qint64 pos = desde; pos < hasta;) {
        const std::size_t i = m_inicios.cuantosHasta(pos) - 1;
        const Trozo &tr = m_trozos[i];
        const auto dentro = qint32(pos - m_inicios[i]);
        const auto n = qint32(std::min<qint64>(tr.largo - dentro, hasta - pos));
        c.m_inicios.push_back(c.m_largo);
        // Only the reference to the buffer is taken, not its characters. A later edit sees it
        // shared and works on a buffer of its own, so the copy keeps the text as it was.
        c.m_piezas.push_back({tr.datos, dentro, n, tr.ancho});
        c.m_largo += n;
        pos += n;
    }
    return c;
}

// Positions count from the start of the copy and are not clamped: the range must lie within it. If
// its pieces start at 0 and 2048, position 3000 is read from piece 1, 952 characters in.
void AlmacenTexto::Copia::escribir(qint64 desde, qint64 hasta, char16_t *destino) const
{
    std::size_t i = std::size_t(std::upper_bound(m_inicios.begin(), m_inicios.end(), desde) - m_inicios.begin()) - 1;
    for (qint64 pos = desde; pos < hasta; ++i) {
        const Pieza &p = m_piezas[i];
        const qint64 dentro = p.desde + (pos - m_inicios[i]);
        const qint64 n = std::min<qint64>(p.desde + p.largo - dentro, hasta - pos);
        escribirTramo(p.ancho ? nullptr : p.datos.get() + dentro,
                      p.ancho ? reinterpret_cast<const char16_t *>(p.datos.get()) + dentro : nullptr, n, destino);
        destino += n;
        pos += n;
    }
}

AlmacenTexto::Trozo AlmacenTexto::nuevoTrozo(bool ancho)
{
    Trozo t;
    // Room for a full piece from the outset, left uninitialized: largo says how much of it is
    // text, and growing up to kCapacidad needs no new allocation.
    t.datos.reset(new uchar[std::size_t(ancho ? 2 * kCapacidad : kCapacidad)]);
    t.ancho = ancho;
    return t;
}

// Has to run before any write to a piece's buffer, or the change would show in the copies that
// share it.
void AlmacenTexto::propio(Trozo &t)
{
    if (t.datos.use_count() <= 1)
        return;
    Trozo propio = nuevoTrozo(t.ancho);
    std::memcpy(propio.datos.get(), t.datos.get(), std::size_t(t.largo * (t.ancho ? 2 : 1)));
    propio.largo = t.largo;
    t = std::move(propio);
}

void AlmacenTexto::ensanchar(Trozo &t)
{
    Trozo ancho = nuevoTrozo(true);
    for (qint32 i = 0; i < t.largo; ++i)
        ancho.anchos()[i] = t.estrecho()[i];
    ancho.largo = t.largo;
    t = std::move(ancho);
}

namespace {

// The narrow branch cuts each character to a byte, so the caller must have made sure that none is
// above 0xFF.
void copiarEn(uchar *datos, bool ancho, qint64 en, const char16_t *t, qint64 n)
{
    if (ancho) {
        std::memcpy(reinterpret_cast<char16_t *>(datos) + en, t, std::size_t(n) * sizeof(char16_t));
        return;
    }
    for (qint64 i = 0; i < n; ++i)
        datos[en + i] = uchar(t[i]);
}

} // namespace

void AlmacenTexto::insertar(qint64 pos, const char16_t *texto, qint64 largo)
{
    if (largo <= 0)
        return;
    pos = std::clamp<qint64>(pos, 0, m_largo);

    // What the port sends, at the end: a copy and nothing else.
    if (pos == m_largo && !m_trozos.empty()) {
        Trozo &u = m_trozos.back();
        if (!u.ancho && u.largo + largo <= kCapacidad) {
            propio(u);
            uchar *d = u.estrecho() + u.largo;
            qint64 i = 0;
            for (; i < largo; ++i) {
                const char16_t c = texto[i];
                // A line break needs a new paragraph start and a wide character a wide piece, so
                // both take the long way. The bytes already written lie beyond largo and do not
                // count as text.
                if (c > 0xFF || c == u'\n')
                    break;
                d[i] = uchar(c);
            }
            if (i == largo) {
                u.largo += qint32(largo);
                m_largo += largo;
                return;
            }
        }
    }

    // Paragraph starts after pos move; every line break starts a new one.
    const std::size_t k = m_parrafos.cuantosHasta(pos) - 1;
    // Shifted before the new starts go in, since those are already final positions. Inserting
    // "x\ny" at 4 in "ab\ncd" keeps starts 0 and 3 and adds 4 + 1 + 1 = 6, where "yd" begins.
    m_parrafos.desplazar(k, largo);
    std::size_t siguiente = k + 1;
    for (qint64 i = 0; i < largo; ++i)
        if (texto[i] == u'\n')
            m_parrafos.insertar(siguiente++, pos + i + 1);

    if (m_trozos.empty()) {
        m_trozos.push_back(nuevoTrozo(false));
        m_inicios.insertar(0, 0);
    }
    const std::size_t c = trozoDe(pos);
    insertarEnTrozo(c, pos - m_inicios[c], texto, largo);
    m_largo += largo;
}

void AlmacenTexto::insertarEnTrozo(std::size_t c, qint64 dentro, const char16_t *texto, qint64 largo)
{
    if (!m_trozos[c].ancho && hayAncho(texto, largo))
        ensanchar(m_trozos[c]);
    Trozo *tr = &m_trozos[c];
    // A piece just widened has a fresh buffer, so this copies only one that is still shared.
    propio(*tr);

    if (tr->largo + largo <= kCapacidad) {
        const qint64 esc = tr->ancho ? 2 : 1;
        std::memmove(tr->datos.get() + (dentro + largo) * esc, tr->datos.get() + dentro * esc,
                     std::size_t((tr->largo - dentro) * esc));
        copiarEn(tr->datos.get(), tr->ancho, dentro, texto, largo);
        tr->largo += qint32(largo);
        m_inicios.desplazar(c, largo);
        return;
    }

    // It does not fit: the piece's tail becomes a piece of its own, and the
    // text goes to the end of this one and into new pieces between the two.
    if (dentro < tr->largo) {
        Trozo cola = nuevoTrozo(tr->ancho);
        const qint64 esc = tr->ancho ? 2 : 1;
        cola.largo = qint32(tr->largo - dentro);
        std::memcpy(cola.datos.get(), tr->datos.get() + dentro * esc, std::size_t(cola.largo * esc));
        tr->largo = qint32(dentro);
        // The tail's start as it is before the new text; each desplazar below moves it on by what
        // was put in ahead of it.
        const qint64 inicioCola = m_inicios[c] + dentro;
        m_trozos.insert(m_trozos.begin() + std::ptrdiff_t(c + 1), std::move(cola));
        m_inicios.insertar(c + 1, inicioCola);
        // Inserting into a deque invalidates pointers to its elements.
        tr = &m_trozos[c];
    }
    // Putting 5000 characters at 1000 in a piece of 2000 splits off a tail of 1000. This piece
    // takes 1048 and two new ones take 2048 and 1904, so the tail's start ends up 5000 further on.
    const qint64 cabe = std::min<qint64>(kCapacidad - tr->largo, largo);
    copiarEn(tr->datos.get(), tr->ancho, tr->largo, texto, cabe);
    tr->largo += qint32(cabe);
    m_inicios.desplazar(c, cabe);
    for (qint64 hecho = cabe; hecho < largo;) {
        const qint64 n = std::min(kCapacidad, largo - hecho);
        // Each new piece chooses its own width, so a wide character doubles the cost of its own
        // piece and not of the others.
        Trozo nuevo = nuevoTrozo(hayAncho(texto + hecho, n));
        copiarEn(nuevo.datos.get(), nuevo.ancho, 0, texto + hecho, n);
        nuevo.largo = qint32(n);
        ++c;
        const qint64 inicio = m_inicios[c - 1] + m_trozos[c - 1].largo;
        m_trozos.insert(m_trozos.begin() + std::ptrdiff_t(c), std::move(nuevo));
        m_inicios.insertar(c, inicio);
        m_inicios.desplazar(c, n);
        hecho += n;
    }
}

void AlmacenTexto::borrar(qint64 desde, qint64 hasta)
{
    desde = std::clamp<qint64>(desde, 0, m_largo);
    hasta = std::clamp<qint64>(hasta, desde, m_largo);
    const qint64 n = hasta - desde;
    if (n == 0)
        return;
    if (n == m_largo) {
        vaciar();
        return;
    }

    // A paragraph start goes when the break just before it is deleted, so those after desde and up
    // to hasta inclusive. Deleting the break at 2 in "ab\ncd" removes start 3. Start 0 always
    // stays, so k0 is at least 1.
    const std::size_t k0 = m_parrafos.cuantosHasta(desde);
    m_parrafos.borrar(k0, m_parrafos.cuantosHasta(hasta));
    m_parrafos.desplazar(k0 - 1, -n);

    std::size_t c = m_inicios.cuantosHasta(desde) - 1;
    const qint64 dentro = desde - m_inicios[c];
    const auto quitarDe = [](Trozo &tr, qint64 en, qint64 cuantos) {
        propio(tr);
        const qint64 esc = tr.ancho ? 2 : 1;
        std::memmove(tr.datos.get() + en * esc, tr.datos.get() + (en + cuantos) * esc,
                     std::size_t((tr.largo - en - cuantos) * esc));
        tr.largo -= qint32(cuantos);
    };
    if (dentro + n <= m_trozos[c].largo) {
        quitarDe(m_trozos[c], dentro, n);
        m_inicios.desplazar(c, -n);
        // Empty pieces are not kept. On both branches c ends as the index of the piece after the
        // deletion, which the joining step below expects.
        if (m_trozos[c].largo == 0) {
            m_trozos.erase(m_trozos.begin() + std::ptrdiff_t(c));
            m_inicios.borrar(c, c + 1);
        } else {
            ++c;
        }
    } else {
        // Across pieces: those wholly deleted go at once, uncopied, however
        // many (one by one, each would move all the starts after it); the
        // first keeps its head, the last its tail, which starts at desde.
        qint64 resto = n;
        if (dentro > 0) {
            resto -= m_trozos[c].largo - dentro;
            quitarDe(m_trozos[c], dentro, m_trozos[c].largo - dentro);
            ++c;
        }
        std::size_t fin = c;
        // Stops at the piece that is only partly deleted, if there is one; resto is then what must
        // come off its front. With resto at 0 the deletion ended on a boundary.
        for (; fin < m_trozos.size() && m_trozos[fin].largo <= resto; ++fin)
            resto -= m_trozos[fin].largo;
        if (resto > 0)
            quitarDe(m_trozos[fin], 0, resto);
        m_trozos.erase(m_trozos.begin() + std::ptrdiff_t(c), m_trozos.begin() + std::ptrdiff_t(fin));
        // The start of piece fin goes too and comes back as desde. Deleting 1000 to 5000 from
        // three pieces of 2048 leaves 1000 in the first, drops the second and takes 904 off the
        // third, whose start of 4096 becomes 1000.
        m_inicios.borrar(c, std::min(fin + 1, m_inicios.tamano()));
        if (c < m_trozos.size()) {
            m_inicios.insertar(c, desde);
            m_inicios.desplazar(c, -n);
        }
    }
    m_largo -= n;

    // Deleting bit by bit must not leave a trail of small pieces: the piece
    // where the deletion ended joins the one before it when both fit in one.
    if (c > 0 && c < m_trozos.size()) {
        Trozo &a = m_trozos[c - 1];
        Trozo &b = m_trozos[c];
        // The piece before keeps its start and those after do not move, so only the joined one's
        // start goes. Its buffer is just read and may stay shared; the one written to is made wide
        // first if need be.
        if (a.largo + b.largo <= kCapacidad) {
            if (b.ancho && !a.ancho)
                ensanchar(a);
            propio(a);
            if (a.ancho) {
                for (qint32 i = 0; i < b.largo; ++i)
                    a.anchos()[a.largo + i] = b.ancho ? b.anchos()[i] : b.estrecho()[i];
            } else {
                std::memcpy(a.estrecho() + a.largo, b.estrecho(), std::size_t(b.largo));
            }
            a.largo += b.largo;
            m_trozos.erase(m_trozos.begin() + std::ptrdiff_t(c));
            m_inicios.borrar(c, c + 1);
        }
    }
}

void AlmacenTexto::vaciar()
{
    std::deque<Trozo>().swap(m_trozos);
    m_inicios.vaciar();
    m_parrafos.vaciar();
    // Back to the state the constructor leaves: no pieces, and the one paragraph start that
    // lookups need.
    m_parrafos.insertar(0, 0);
    m_largo = 0;
}

qint64 AlmacenTexto::bytesOcupados() const
{
    qint64 n = qint64(m_trozos.size() * sizeof(Trozo));
    // Counts each buffer at its full capacity, as allocated, not by the text in it.
    for (const Trozo &t : m_trozos)
        n += t.ancho ? 2 * kCapacidad : kCapacidad;
    return n + qint64((m_inicios.tamano() + m_parrafos.tamano()) * sizeof(qint64));
}
