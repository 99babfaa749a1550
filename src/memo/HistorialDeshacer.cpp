#include "HistorialDeshacer.h"

void HistorialDeshacer::anotar(qint64 pos, const QString &quitado, const QString &puesto, Tipo tipo)
{
    asentarCorrida();
    m_pasos.resize(m_hechos);
    if (!m_pasos.empty() && tipo == m_ultimoTipo) {
        Paso &u = m_pasos.back();
        if (tipo == Tipo::Escritura && u.quitado.isEmpty() && quitado.isEmpty()
            && pos == u.pos + u.puesto.size()) {
            u.puesto += puesto;
            return;
        }
        if (tipo == Tipo::Borrado && u.puesto.isEmpty() && puesto.isEmpty()) {
            if (pos + quitado.size() == u.pos) { // backwards
                u.pos = pos;
                u.quitado.prepend(quitado);
                return;
            }
            if (pos == u.pos) { // forwards
                u.quitado += quitado;
                return;
            }
        }
    }
    m_pasos.push_back({pos, quitado, puesto});
    m_hechos = m_pasos.size();
    m_ultimoTipo = tipo;
}

void HistorialDeshacer::recibido(qint64 pos, qint64 quitados, qint64 puestos)
{
    if (m_pasos.empty())
        return;
    if (quitados == 0 && m_corridaLargo > 0 && pos == m_corridaPos + m_corridaLargo) {
        m_corridaLargo += puestos;
        return;
    }
    asentarCorrida();
    if (quitados == 0) {
        m_corridaPos = pos;
        m_corridaLargo = puestos;
    } else {
        transformar(pos, quitados, puestos);
    }
}

void HistorialDeshacer::asentarCorrida()
{
    if (m_corridaLargo == 0)
        return;
    const qint64 largo = m_corridaLargo;
    m_corridaLargo = 0;
    transformar(m_corridaPos, 0, largo);
}

// Each change is kept in the text as it was right after it (those in the
// text) or right before it (those undone), so the received change is carried
// back through the later ones, step by step. Received text that splits a
// recorded change cuts the history there: what lies beyond can no longer be
// undone exactly.
void HistorialDeshacer::transformar(qint64 pos, qint64 quitados, qint64 puestos)
{
    const auto mover = [&](Paso &s, qint64 p, qint64 ocupa) {
        if (p + quitados <= s.pos) {
            s.pos += puestos - quitados;
            return true;
        }
        return p >= s.pos + ocupa;
    };

    qint64 p = pos;
    for (std::size_t i = m_hechos; i-- > 0;) {
        Paso &s = m_pasos[i];
        const qint64 antes = s.pos;
        if (!mover(s, p, s.puesto.size())) {
            m_pasos.erase(m_pasos.begin(), m_pasos.begin() + std::ptrdiff_t(i + 1));
            m_hechos -= i + 1;
            break;
        }
        if (p >= antes + s.puesto.size())
            p += s.quitado.size() - s.puesto.size();
    }
    p = pos;
    for (std::size_t i = m_hechos; i < m_pasos.size(); ++i) {
        Paso &s = m_pasos[i];
        const qint64 antes = s.pos;
        if (!mover(s, p, s.quitado.size())) {
            m_pasos.resize(i);
            break;
        }
        if (p >= antes + s.quitado.size())
            p += s.puesto.size() - s.quitado.size();
    }
    m_ultimoTipo = Tipo::Otro;
}

bool HistorialDeshacer::puedeDeshacer()
{
    asentarCorrida();
    return m_hechos > 0;
}

bool HistorialDeshacer::puedeRehacer()
{
    asentarCorrida();
    return m_hechos < m_pasos.size();
}

std::optional<HistorialDeshacer::Paso> HistorialDeshacer::deshacer()
{
    if (!puedeDeshacer())
        return std::nullopt;
    const Paso &s = m_pasos[--m_hechos];
    m_ultimoTipo = Tipo::Otro;
    return Paso{s.pos, s.puesto, s.quitado};
}

std::optional<HistorialDeshacer::Paso> HistorialDeshacer::rehacer()
{
    if (!puedeRehacer())
        return std::nullopt;
    const Paso &s = m_pasos[m_hechos++];
    m_ultimoTipo = Tipo::Otro;
    return Paso{s.pos, s.quitado, s.puesto};
}

void HistorialDeshacer::vaciar()
{
    std::vector<Paso>().swap(m_pasos);
    m_hechos = 0;
    m_corridaLargo = 0;
    m_ultimoTipo = Tipo::Otro;
}
