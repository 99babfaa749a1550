#include "HistorialDeshacer.h"

#include <algorithm>
#include <iterator>

namespace {

// Beyond this a copy of the store's pieces costs less than the characters:
// it holds pieces the store held anyway, where a string would hold the
// text once more at two bytes a character. Below it, a copy would hold a
// piece the store still writes into (at the end, with every received
// byte), and the store would then copy that piece.
constexpr qint64 kLargo = 4096;

} // namespace

HistorialDeshacer::Texto::Texto(const AlmacenTexto &almacen, qint64 desde, qint64 hasta) : m_largo(hasta - desde)
{
    if (m_largo <= kLargo)
        m_cadena = almacen.texto(desde, hasta);
    else
        m_copia = std::make_shared<const AlmacenTexto::Copia>(almacen.copia(desde, hasta));
}

HistorialDeshacer::Texto HistorialDeshacer::Texto::parte(qint64 desde, qint64 hasta) const
{
    if (!m_copia)
        return Texto(m_cadena.mid(desde, hasta - desde));
    Texto t;
    t.m_copia = m_copia;
    t.m_desde = m_desde + desde;
    t.m_largo = hasta - desde;
    return t;
}

void HistorialDeshacer::Texto::insertarEn(AlmacenTexto &almacen, qint64 pos) const
{
    if (!m_copia) {
        almacen.insertar(pos, reinterpret_cast<const char16_t *>(m_cadena.utf16()), m_largo);
        return;
    }
    char16_t trozo[kLargo];
    for (qint64 hecho = 0; hecho < m_largo;) {
        const qint64 n = std::min<qint64>(std::size(trozo), m_largo - hecho);
        m_copia->escribir(m_desde + hecho, m_desde + hecho + n, trozo);
        almacen.insertar(pos + hecho, trozo, n);
        hecho += n;
    }
}

QString HistorialDeshacer::Texto::cadena() const
{
    if (!m_copia)
        return m_cadena;
    QString s(m_largo, Qt::Uninitialized);
    m_copia->escribir(m_desde, m_desde + m_largo, reinterpret_cast<char16_t *>(s.data()));
    return s;
}

void HistorialDeshacer::Texto::anadir(const Texto &t)
{
    if (m_copia)
        *this = Texto(cadena());
    m_cadena += t.cadena();
    m_largo = m_cadena.size();
}

void HistorialDeshacer::Texto::anteponer(const Texto &t)
{
    if (m_copia)
        *this = Texto(cadena());
    m_cadena.prepend(t.cadena());
    m_largo = m_cadena.size();
}

void HistorialDeshacer::anotar(qint64 pos, const Texto &quitado, const Texto &puesto, Tipo tipo)
{
    asentarCorrida();
    m_pasos.resize(m_hechos);
    if (!m_pasos.empty() && tipo == m_ultimoTipo) {
        Paso &u = m_pasos.back();
        // Typing on joins text typed over a selection too, as a plain text
        // edit does: one undo takes back both and brings the selection's
        // text back, with no step between them that may change nothing
        // (the same text typed over the selection).
        if (tipo == Tipo::Escritura && quitado.largo() == 0 && pos == u.pos + u.puesto.largo()) {
            u.puesto.anadir(puesto);
            return;
        }
        if (tipo == Tipo::Borrado && u.puesto.largo() == 0 && puesto.largo() == 0) {
            if (pos + quitado.largo() == u.pos) { // backwards
                u.pos = pos;
                u.quitado.anteponer(quitado);
                return;
            }
            if (pos == u.pos) { // forwards
                u.quitado.anadir(quitado);
                return;
            }
        }
    }
    m_pasos.push_back({pos, quitado, puesto});
    m_hechos = m_pasos.size();
    m_ultimoTipo = tipo;
}

void HistorialDeshacer::recibido(qint64 pos, qint64 largo)
{
    if (m_pasos.empty() || largo <= 0)
        return;
    if (m_corridaLargo > 0 && pos == m_corridaPos + m_corridaLargo) {
        m_corridaLargo += largo;
        return;
    }
    asentarCorrida();
    m_corridaPos = pos;
    m_corridaLargo = largo;
}

void HistorialDeshacer::asentarCorrida()
{
    if (m_corridaLargo == 0)
        return;
    const qint64 largo = m_corridaLargo;
    m_corridaLargo = 0;
    transformar(m_corridaPos, largo);
}

// Each change is kept in the text as it was right after it (those in the
// text) or right before it (those undone), so the received text is carried
// back through the later ones, change by change, and forward through the
// undone ones. At each, it lies wholly before the change, wholly after it,
// or inside it, which splits the change in two (see the header).
void HistorialDeshacer::transformar(qint64 pos, qint64 largo)
{
    // Going back, the received text always lies after the hidden text at
    // its place: it came after every change made there.
    qint64 p = pos;
    for (std::size_t i = m_hechos; i-- > 0;) {
        Paso &s = m_pasos[i];
        const qint64 puesto = s.puesto.largo();
        if (p < s.pos || (p == s.pos && puesto > 0)) {
            s.pos += largo;
        } else if (p >= s.pos + puesto) {
            p += s.quitado.largo() - puesto;
        } else {
            // Among what it put. What it removed lies after all of that, so
            // after the received text: it goes with the second part.
            const qint64 k = p - s.pos;
            Paso resto{p + largo, s.quitado, s.puesto.parte(k, puesto), true};
            s.quitado = Texto();
            s.puesto = s.puesto.parte(0, k);
            p = s.pos;
            m_pasos.insert(m_pasos.begin() + std::ptrdiff_t(i + 1), std::move(resto));
            ++m_hechos;
        }
    }

    // Going forward, a change redone may hide text that lies after the
    // received text at its place. Every later change made at that place
    // came after that text, so after the received text too.
    p = pos;
    bool antesDeOcultos = false;
    for (std::size_t i = m_hechos; i < m_pasos.size(); ++i) {
        Paso &s = m_pasos[i];
        const qint64 quitado = s.quitado.largo();
        const qint64 puesto = s.puesto.largo();
        if (p < s.pos || (p == s.pos && (puesto == 0 || antesDeOcultos))) {
            antesDeOcultos = antesDeOcultos || (p == s.pos && quitado > 0);
            s.pos += largo;
        } else if (p >= s.pos + quitado) {
            p += puesto - quitado;
        } else {
            // Among what it removes, or right after what it puts back there:
            // the text it puts and what it removes before the received text
            // form the first part, the rest the second.
            const qint64 k = p - s.pos;
            Paso resto{s.pos + puesto + largo, s.quitado.parte(k, quitado), Texto(), true};
            s.quitado = s.quitado.parte(0, k);
            p = s.pos + puesto;
            antesDeOcultos = true;
            m_pasos.insert(m_pasos.begin() + std::ptrdiff_t(++i), std::move(resto));
        }
    }
    m_ultimoTipo = Tipo::Otro;
}

std::vector<HistorialDeshacer::Paso> HistorialDeshacer::deshacer()
{
    std::vector<Paso> cambios;
    if (!puedeDeshacer())
        return cambios;
    asentarCorrida();
    do {
        const Paso &s = m_pasos[--m_hechos];
        cambios.push_back({s.pos, s.puesto, s.quitado});
    } while (m_pasos[m_hechos].conAnterior);
    m_ultimoTipo = Tipo::Otro;
    return cambios;
}

std::vector<HistorialDeshacer::Paso> HistorialDeshacer::rehacer()
{
    std::vector<Paso> cambios;
    if (!puedeRehacer())
        return cambios;
    asentarCorrida();
    do {
        const Paso &s = m_pasos[m_hechos++];
        cambios.push_back({s.pos, s.quitado, s.puesto});
    } while (m_hechos < m_pasos.size() && m_pasos[m_hechos].conAnterior);
    m_ultimoTipo = Tipo::Otro;
    return cambios;
}

void HistorialDeshacer::vaciar()
{
    std::vector<Paso>().swap(m_pasos);
    m_hechos = 0;
    m_corridaLargo = 0;
    m_ultimoTipo = Tipo::Otro;
}
