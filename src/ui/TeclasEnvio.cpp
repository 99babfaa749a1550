/*
 * Filters a line edit's key presses: the arrows walk a history of lines and Enter clicks a button.
 * A key handled here returns true and never reaches the box; the rest go on to it. recorrer()
 * keeps its place only while the box's text and the history's size are as it left them.
 */
#include "TeclasEnvio.h"

#include "HistorialEnvio.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>

TeclasEnvio::TeclasEnvio(QLineEdit &caja, QAbstractButton &enviar, const HistorialEnvio &historial,
                         std::function<bool()> introEnvia)
    : QObject(&caja), m_caja(caja), m_enviar(enviar), m_historial(historial), m_introEnvia(std::move(introEnvia))
{
    setObjectName(QStringLiteral("TeclasEnvio"));
    m_caja.installEventFilter(this);
}

bool TeclasEnvio::eventFilter(QObject *objeto, QEvent *evento)
{
    if (objeto != &m_caja || evento->type() != QEvent::KeyPress)
        return false;
    const auto *tecla = static_cast<QKeyEvent *>(evento);
    // Keys of the keypad carry KeypadModifier, so its Enter still counts; with Shift, Ctrl or Alt
    // the key is left to the box.
    if (tecla->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (tecla->key()) {
    case Qt::Key_Up:
        recorrer(-1);
        return true;
    case Qt::Key_Down:
        recorrer(+1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_introEnvia())
            return false;
        m_enviar.click(); // nothing while it is disabled, as a click
        return true;
    default:
        return false;
    }
}

void TeclasEnvio::recorrer(int paso)
{
    const QStringList &lineas = m_historial.lineas();
    // Typed over, or a line sent since: the walk starts again from the newest.
    if (m_caja.text() != m_puesta || lineas.size() != m_tamano) {
        // m_tamano starts at -1, which no history has, so the first arrow pressed always comes
        // through here and saves the draft.
        m_posicion = lineas.size();
        m_tamano = lineas.size();
        m_borrador = m_caja.text();
    }
    // With three lines, Up goes from 3 to 2, the newest, and Down returns to 3, the draft. Past
    // either end nothing changes.
    const qsizetype nueva = m_posicion + paso;
    if (nueva < 0 || nueva > lineas.size())
        return;
    m_posicion = nueva;
    m_puesta = nueva == lineas.size() ? m_borrador : lineas[nueva];
    m_caja.setText(m_puesta);
}
