#include "BuscadorTexto.h"

#include <QElapsedTimer>

#include <algorithm>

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
    r.patron = patron;
    r.cs = cs;
    r.buscador = QStringMatcher(patron, cs);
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
    m_texto.escribir(a - antes, a + n + m - 1, m_ventana.data());
    const QStringView ventana(m_ventana.data(), antes + n + m - 1);
    qint64 q = -1;
    if (m == 1) // as QString searches for one character: faster, and folded alone
        q = r.adelante ? ventana.indexOf(r.patron.front(), antes, r.cs)
                       : ventana.lastIndexOf(r.patron.front(), antes + n - 1, r.cs);
    else
        q = r.adelante ? r.buscador.indexIn(ventana, antes)
                       : ventana.lastIndexOf(QStringView(r.patron), antes + n - 1, r.cs);
    if (q < antes) {
        if (r.adelante)
            t.desde = a + n;
        else
            t.hasta = a;
        return true;
    }
    const qint64 inicio = a - antes + q;
    if (r.contar) {
        ++r.cuenta;
        if (inicio < r.origen)
            ++r.antes;
        t.desde = inicio + m;
        return true;
    }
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
