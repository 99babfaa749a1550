/*
 * Holds DTR, RTS, the modem lines, a timed board reset and a timed BREAK in one state, m_estado. A
 * request first looks at its own reason there: an empty one lets it through, any other makes it do
 * nothing. What the device refuses is kept in m_sinLineas and m_sinBreak until the next abierto();
 * actualizarMotivos() derives the reasons from these and from what is under way, then emits
 * cambiado(). The reset and the BREAK advance by two single-shot timers rather than by waiting.
 */
#include "LineasDeControl.h"

#include <QCoreApplication>

#include <cerrno>
#include <initializer_list>
#include <iterator>

namespace {

QString tr(const char *texto)
{
    return QCoreApplication::translate("LineasDeControl", texto);
}

// Why the device refused, ours first, then the system's own words.
QString razon(DWORD codigo)
{
    QString texto;
    switch (codigo) {
    case ENOTTY: texto = tr("el dispositivo no tiene líneas de control"); break;
    case EINVAL: texto = tr("el dispositivo no lo admite"); break;
    case EIO: texto = tr("el dispositivo no responde"); break;
    default: texto = tr("el dispositivo lo rechazó"); break;
    }
    return texto + QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(describirError(codigo).c_str()));
}

} // namespace

LineasDeControl::LineasDeControl(TPuertoSeries &puerto, QObject *parent) : QObject(parent), m_puerto(puerto)
{
    // The board's circuit and the device at the other end count these times.
    for (QTimer *reloj : {&m_reloj, &m_relojBreak}) {
        reloj->setSingleShot(true);
        reloj->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_reloj, &QTimer::timeout, this, &LineasDeControl::siguientePaso);
    connect(&m_relojBreak, &QTimer::timeout, this, &LineasDeControl::finBreak);
    m_puerto.OnModemCambiado = [this](QObject *, DWORD estado, DWORD error) { modemCambiado(estado, error); };
    actualizarMotivos();
}

void LineasDeControl::abierto()
{
    // The timers and flags of an earlier opening go first: a step still pending would otherwise
    // move the lines of the new one.
    m_reloj.stop();
    m_relojBreak.stop();
    m_paso = -1;
    m_enBreak = false;
    m_sinLineas.clear();
    m_sinBreak.clear();
    m_estado = {};
    m_estado.abierto = true;
    // As the open's line-state record left them.
    m_estado.dtr = m_estado.rts = m_puerto.ajustesAmpliados().alAbrir == TLineasAlAbrir::Subidas;
    DWORD modem = 0;
    DWORD codigo = m_puerto.estadoModem(modem);
    if (codigo == 0)
        codigo = m_puerto.vigilarModem(true);
    // vigilarModem() is tried only once estadoModem() has succeeded, so codigo holds the first
    // failure of the two.
    if (codigo != 0) {
        m_estado.motivoModem = razon(codigo);
        // No modem requests at all: DTR and RTS cannot be set either.
        if (codigo == ENOTTY)
            m_sinLineas = m_estado.motivoModem;
    }
    m_estado.modem = codigo == 0 ? modem : 0;
    actualizarMotivos();
}

void LineasDeControl::cerrado()
{
    // With both timers stopped, no reset step and no end of BREAK is sent to a closed port.
    m_reloj.stop();
    m_relojBreak.stop();
    m_paso = -1;
    m_enBreak = false;
    m_estado.abierto = false;
    m_estado.modem = 0;
    actualizarMotivos();
}

void LineasDeControl::ponerDtr(bool alta)
{
    // The other line is passed at its present value, so ponerLineas() sends a request for DTR
    // alone.
    if (m_estado.motivoDtr.isEmpty())
        ponerLineas(alta, m_estado.rts);
    actualizarMotivos();
}

void LineasDeControl::ponerRts(bool alta)
{
    if (m_estado.motivoRts.isEmpty())
        ponerLineas(m_estado.dtr, alta);
    actualizarMotivos();
}

bool LineasDeControl::ponerLineas(bool dtr, bool rts)
{
    // DTR first: see reiniciarPlaca.
    const struct {
        bool LineasDeControl::Estado::*linea;
        bool valor;
        DWORD subir, bajar;
    } cambios[] = {{&Estado::dtr, dtr, SETDTR, CLRDTR}, {&Estado::rts, rts, SETRTS, CLRRTS}};
    for (const auto &c : cambios) {
        // A line already at its value costs no request. The state is updated after each accepted
        // request, so when DTR is taken and RTS refused it shows the new DTR and the old RTS.
        if (m_estado.*c.linea == c.valor)
            continue;
        if (const DWORD codigo = m_puerto.lineaDeControl(c.valor ? c.subir : c.bajar); codigo != 0) {
            m_sinLineas = razon(codigo);
            return false;
        }
        m_estado.*c.linea = c.valor;
    }
    return true;
}

void LineasDeControl::reiniciarPlaca()
{
    if (!m_estado.motivoReinicio.isEmpty())
        return;
    // Saved before the first step, which overwrites the state.
    m_antes = {m_estado.dtr, m_estado.rts};
    m_paso = 0;
    siguientePaso();
}

void LineasDeControl::siguientePaso()
{
    // DTR off, RTS on; both off; DTR on; then as they were.
    constexpr Paso kPasos[] = {{false, true}, {false, false}, {true, false}};
    // m_paso goes through 0, 1 and 2 in kPasos; 3 stands for putting m_antes back. With both lines
    // on at the start, DTR goes off at once, RTS off after 100 ms, DTR on after 200 and RTS on
    // after 300. A refusal ends the sequence at that step, and m_paso returns to -1.
    const bool ultimo = m_paso == int(std::size(kPasos));
    const Paso p = ultimo ? m_antes : kPasos[m_paso];
    if (ponerLineas(p.dtr, p.rts) && !ultimo) {
        ++m_paso;
        m_reloj.start(kMsReinicio);
    } else {
        m_paso = -1;
    }
    actualizarMotivos();
}

void LineasDeControl::enviarBreak(int ms)
{
    // While a BREAK is on its reason is not empty, so a second request cannot restart the timer
    // and lengthen it.
    if (!m_estado.motivoBreak.isEmpty())
        return;
    if (const DWORD codigo = m_puerto.lineaDeControl(SETBREAK); codigo != 0) {
        m_sinBreak = razon(codigo);
    } else {
        m_enBreak = true;
        m_relojBreak.start(ms);
    }
    actualizarMotivos();
}

void LineasDeControl::finBreak()
{
    m_enBreak = false;
    if (const DWORD codigo = m_puerto.lineaDeControl(CLRBREAK); codigo != 0)
        m_sinBreak = razon(codigo);
    actualizarMotivos();
}

void LineasDeControl::modemCambiado(DWORD estado, DWORD error)
{
    if (error != 0) {
        m_estado.modem = 0;
        // This reason lasts until the port closes or opens again: actualizarMotivos() leaves
        // motivoModem alone while the port is open.
        m_estado.motivoModem = razon(error);
    } else {
        m_estado.modem = estado;
    }
    emit cambiado();
}

void LineasDeControl::actualizarMotivos()
{
    Estado &e = m_estado;
    if (!e.abierto) {
        e.motivoDtr = e.motivoRts = e.motivoReinicio = e.motivoBreak = e.motivoModem = tr("el puerto está cerrado");
        emit cambiado();
        return;
    }
    const QString reiniciando = m_paso >= 0 ? tr("se está reiniciando la placa") : QString();
    const QString rtsDelFlujo = m_puerto.ajustesAmpliados().flujo == TControlFlujo::RtsCts
                                    ? tr("RTS lo lleva el control de flujo RTS/CTS")
                                    : QString();
    const auto primero = [](std::initializer_list<QString> motivos) {
        for (const QString &m : motivos) {
            if (!m.isEmpty())
                return m;
        }
        return QString();
    };
    // The first reason that is not empty wins, so a lasting refusal hides a passing one such as
    // the reset under way. The reset shares the reason of RTS because it has to move that line
    // too.
    e.motivoDtr = primero({m_sinLineas, reiniciando});
    e.motivoRts = e.motivoReinicio = primero({m_sinLineas, rtsDelFlujo, reiniciando});
    e.motivoBreak = primero({m_sinBreak, m_enBreak ? tr("se está enviando un BREAK") : QString()});
    emit cambiado();
}
