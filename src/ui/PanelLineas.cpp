/*
 * Builds the buttons and lamps once, and afterwards only mostrar changes them, from the state it
 * is handed. The buttons are bound to the menu's actions, so a change to an action shows in both
 * places. The restart and BREAK actions have no button here, but mostrar keeps their availability
 * and tool tips up to date too. Throughout, an empty reason text means that the thing is
 * available.
 */
#include "PanelLineas.h"

#include "zLed.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

struct Lampara {
    const char *nombre; // also the object name, with "Lampara" before it
    DWORD bit;
};
// In the order of m_lamparas, with as many entries: both loops below use one index for the two
// arrays.
constexpr Lampara kLamparas[] = {{"CTS", MS_CTS_ON}, {"DSR", MS_DSR_ON}, {"DCD", MS_RLSD_ON}, {"RI", MS_RING_ON}};

// The shortcut as the user's keyboard names it.
QString atajo(const QAction *a)
{
    return a->shortcut().toString(QKeySequence::NativeText);
}

} // namespace

PanelLineas::PanelLineas(const BarraMenus::Acciones &acciones, QWidget *parent)
    : QWidget(parent), m_dtr(acciones.dtr), m_rts(acciones.rts), m_reiniciar(acciones.reiniciarPlaca),
      m_break(acciones.enviarBreak)
{
    setObjectName(QStringLiteral("PanelLineas"));
    setAccessibleName(tr("Líneas de control"));
    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(4);
    for (QAction *a : {m_dtr, m_rts}) {
        auto *boton = new QToolButton(this);
        // The name is taken from the action, which must therefore have its own before the panel is
        // built.
        boton->setObjectName(QStringLiteral("Boton") + a->objectName());
        boton->setDefaultAction(a);
        boton->setAutoRaise(true);
        // Reached by the shortcut and the menu: Tab keeps to the window's controls.
        boton->setFocusPolicy(Qt::NoFocus);
        fila->addWidget(boton);
    }
    const int alto = fontMetrics().height();
    for (std::size_t i = 0; i < m_lamparas.size(); ++i) {
        auto *lampara = new TzLed(this);
        lampara->setObjectName(QStringLiteral("Lampara") + QLatin1String(kLamparas[i].nombre));
        lampara->setAccessibleName(QLatin1String(kLamparas[i].nombre));
        // Three quarters of the text's height, in whole pixels: a height of 15 gives a lamp of 11
        // by 11.
        lampara->setFixedSize(alto * 3 / 4, alto * 3 / 4);
        auto *etiqueta = new QLabel(QLatin1String(kLamparas[i].nombre), this);
        etiqueta->setBuddy(lampara);
        fila->addSpacing(i == 0 ? 4 : 2);
        fila->addWidget(lampara);
        fila->addWidget(etiqueta);
        m_lamparas[i] = lampara;
    }
}

void PanelLineas::mostrar(const LineasDeControl::Estado &e)
{
    const auto poner = [](QAction *a, const QString &nombre, const QString &motivo, const QString &que) {
        a->setEnabled(motivo.isEmpty());
        a->setToolTip(motivo.isEmpty() ? QStringLiteral("%1 (%2)").arg(que, atajo(a))
                                       : tr("%1: no disponible, %2").arg(nombre, motivo));
    };
    // setChecked emits toggled when the state changes but never triggered, so showing the port's
    // state is not taken for a click by whatever listens to triggered.
    m_dtr->setChecked(e.dtr);
    m_rts->setChecked(e.rts);
    poner(m_dtr, QStringLiteral("DTR"), e.motivoDtr, e.dtr ? tr("DTR activa; pulse para desactivarla") : tr("DTR inactiva; pulse para activarla"));
    poner(m_rts, QStringLiteral("RTS"), e.motivoRts, e.rts ? tr("RTS activa; pulse para desactivarla") : tr("RTS inactiva; pulse para activarla"));
    poner(m_reiniciar, tr("Reiniciar placa"), e.motivoReinicio, tr("Reinicia la placa con DTR y RTS"));
    poner(m_break, tr("BREAK"), e.motivoBreak, tr("Envía un BREAK"));
    for (std::size_t i = 0; i < m_lamparas.size(); ++i) {
        TzLed *l = m_lamparas[i];
        const QString nombre = QLatin1String(kLamparas[i].nombre);
        const bool conocida = e.motivoModem.isEmpty();
        // The bits count only when the modem state is known. With MS_CTS_ON and MS_DSR_ON set, the
        // first two lamps are lit and the other two are not; with a reason given, all four are
        // unlit whatever e.modem holds.
        const bool activa = conocida && (e.modem & kLamparas[i].bit) != 0;
        l->setLEDColor(conocida ? TzLed::lctGreen : TzLed::lctRed);
        // Enabled stands for lit here, and the colour only tells known from unknown.
        l->setEnabled(activa);
        const QString estado = !conocida ? tr("no disponible, %1").arg(e.motivoModem) : activa ? tr("activa") : tr("inactiva");
        l->setToolTip(nombre + QStringLiteral(": ") + estado);
        l->setAccessibleDescription(estado);
    }
}
