#include "AvisosAccesibles.h"

#include <algorithm>
#include <climits>

namespace {

// The most text one event carries. A change of megabytes (a paste, its
// undo, clearing a day of traffic) is told as several events, so that none
// needs a string of the whole change, nor more than the bus takes in one
// message.
constexpr qint64 kPorAviso = qint64(1) << 20;

int entero(qint64 v)
{
    return int(std::clamp<qint64>(v, 0, INT_MAX));
}

// Where the slice of a change that starts at i ends: kPorAviso further at
// most, and never between the halves of a surrogate pair, which would reach
// the tool as two broken characters.
template <typename Letra>
qint64 finDeTajada(qint64 i, qint64 total, Letra letra)
{
    qint64 fin = std::min(total, i + kPorAviso);
    if (fin < total && letra(fin - 1).isHighSurrogate())
        --fin;
    return fin;
}

} // namespace

AvisosAccesibles::AvisosAccesibles(QObject *memo, const AlmacenTexto &texto)
    : m_activa(QAccessible::isActive()), m_memo(memo), m_texto(texto)
{
    QAccessible::installActivationObserver(this);
}

AvisosAccesibles::~AvisosAccesibles()
{
    QAccessible::removeActivationObserver(this);
}

void AvisosAccesibles::avisarRecibido()
{
    if (m_hasta == m_desde)
        return;
    const qint64 desde = m_desde;
    // Told before it is sent: a tool that reads the memo on the event must
    // not have it told again.
    m_desde = m_hasta;
    cambiado(desde, 0, QString(), m_hasta - desde);
}

void AvisosAccesibles::cambiado(qint64 pos, qint64 quitados, const QString &quitado, qint64 puestos)
{
    if (!m_activa || (quitados == 0 && puestos == 0))
        return;
    m_cursorMovido = true;
    const bool conQuitado = quitado.size() == quitados;
    const auto textoQuitado = [&](qint64 desde, qint64 hasta) {
        if (!conQuitado)
            return QString(hasta - desde, QLatin1Char(' '));
        return hasta - desde == quitado.size() ? quitado : quitado.mid(desde, hasta - desde);
    };
    const auto puesto = [&](qint64 desde, qint64 hasta) { return m_texto.texto(pos + desde, pos + hasta); };

    if (quitados > 0 && puestos > 0 && quitados <= kPorAviso && puestos <= kPorAviso) {
        QAccessibleTextUpdateEvent e(m_memo, entero(pos), textoQuitado(0, quitados), puesto(0, puestos));
        QAccessible::updateAccessibility(&e);
        return;
    }
    for (qint64 i = 0; i < quitados;) {
        const qint64 fin = finDeTajada(i, quitados, [&](qint64 k) { return conQuitado ? quitado[k] : QChar(); });
        QAccessibleTextRemoveEvent e(m_memo, entero(pos), textoQuitado(i, fin));
        QAccessible::updateAccessibility(&e);
        i = fin;
    }
    for (qint64 i = 0; i < puestos;) {
        const qint64 fin = finDeTajada(i, puestos, [&](qint64 k) { return QChar(m_texto.letra(pos + k)); });
        QAccessibleTextInsertEvent e(m_memo, entero(pos + i), puesto(i, fin));
        QAccessible::updateAccessibility(&e);
        i = fin;
    }
}

void AvisosAccesibles::movido(qint64 cursor, qint64 ancla, bool siempre)
{
    const bool habia = m_cursor != m_ancla;
    const bool hay = cursor != ancla;
    const bool cursorNuevo = siempre || cursor != m_cursor;
    const bool seleccionNueva = hay != habia || (hay && (cursor != m_cursor || ancla != m_ancla));
    m_cursor = cursor;
    m_ancla = ancla;
    m_cursorMovido = false;
    if (!m_activa)
        return;
    if (cursorNuevo) {
        QAccessibleTextCursorEvent e(m_memo, entero(cursor));
        QAccessible::updateAccessibility(&e);
    }
    if (seleccionNueva) {
        // As the anchor and the caret, the way a plain text edit tells it.
        QAccessibleTextSelectionEvent e(m_memo, entero(ancla), entero(cursor));
        QAccessible::updateAccessibility(&e);
    }
}
