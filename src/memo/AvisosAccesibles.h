// What the memo tells assistive tools (screen readers, through Qt's
// accessibility and its AT-SPI bridge) of changes to its text, caret and
// selection: the events a plain text edit sends, in its order (the text,
// then the caret, then the selection). A replacement is one update event;
// removed text the caller no longer has is told as spaces, as Qt's own
// edits tell it.
//
// Received text is told once a display frame, as one insertion of all that
// came since, so that a flood does not flood the bus; the caret it moved
// follows it. Everything else is told at once, received text too where it
// takes the memo's general way (replacing a selection, bringing line
// breaks). The memo has what is pending told (alDia) before anything else
// changes its text, caret or selection, and before a tool reads them:
// events keep their order, and their offsets are right for the text a tool
// then finds.
//
// Nothing is kept or sent while no tool listens. Whether one does is kept
// as Qt tells it (an activation observer): the receive path tests a flag,
// where QAccessible::isActive() would cost three calls into Qt per byte.
// Offsets beyond INT_MAX, which Qt's events cannot carry, are told as
// INT_MAX. Main thread only.
#pragma once

#include "AlmacenTexto.h"

#include <QAccessible>

class AvisosAccesibles : private QAccessible::ActivationObserver {
public:
    AvisosAccesibles(QObject *memo, const AlmacenTexto &texto);
    ~AvisosAccesibles() override;
    AvisosAccesibles(const AvisosAccesibles &) = delete;
    AvisosAccesibles &operator=(const AvisosAccesibles &) = delete;

    // Whether a tool listens, so that what only it needs is worked out.
    bool escuchan() const { return m_activa; }

    // Received text about to be inserted at pos: joined to what came just
    // before it, and told with the next frame. The receive path: no
    // allocation, and nothing at all while no tool listens.
    void recibido(qint64 pos, qint64 largo)
    {
        if (!m_activa)
            return;
        if (pos != m_hasta) {
            avisarRecibido();
            m_desde = m_hasta = pos;
        }
        m_hasta += largo;
        m_cursorMovido = true;
    }

    // Tells the received text not told yet, then where it left the caret
    // and the selection.
    void alDia(qint64 cursor, qint64 ancla)
    {
        avisarRecibido();
        if (m_cursorMovido)
            movido(cursor, ancla, false);
    }

    // Any other change of the text, told right after it is made, with
    // nothing pending: at pos, quitados characters (whose text is quitado,
    // when the caller has it) gave way to the puestos characters now there.
    // Where it left the caret is told by the caller (movido), or else with
    // what is pending.
    void cambiado(qint64 pos, qint64 quitados, const QString &quitado, qint64 puestos);

    // The caret and the anchor as they are now. The caret is told when it
    // moved, or always (siempre: a move by the user, which a plain text edit
    // tells even when it lands where it was); the selection when it changed.
    void movido(qint64 cursor, qint64 ancla, bool siempre);

private:
    void accessibilityActiveChanged(bool activa) override { m_activa = activa; }
    void avisarRecibido();

    bool m_activa;
    QObject *m_memo;
    const AlmacenTexto &m_texto;
    // Received text not told yet: [m_desde, m_hasta).
    qint64 m_desde = 0;
    qint64 m_hasta = 0;
    // The caret and anchor last told, and whether a change may have moved
    // them since.
    qint64 m_cursor = 0;
    qint64 m_ancla = 0;
    bool m_cursorMovido = false;
};
