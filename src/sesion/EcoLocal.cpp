/*
 * Takes the port's sent-byte callback, renders each byte with its own TextoRecibido and emits it
 * through mostrar; m_enRacha tells whether a « still awaits its ».
 */
#include "EcoLocal.h"

EcoLocal::EcoLocal(TPuertoSeries &puerto, const TextoRecibido &vista, QObject *parent)
    : QObject(parent), m_puerto(&puerto), m_vista(vista)
{
}

EcoLocal::~EcoLocal()
{
    // The callback holds a bare this, so it must not outlive this object.
    if (m_puerto)
        m_puerto->OnDatoEnviado = nullptr;
}

// Unassigned while off, so the worker posts nothing for the bytes it sends.
void EcoLocal::ponerActivo(bool si)
{
    m_activo = si;
    if (!m_puerto)
        return;
    if (si)
        m_puerto->OnDatoEnviado = [this](QObject *, BYTE x, bool ultimo) { enviado(x, ultimo); };
    else
        m_puerto->OnDatoEnviado = nullptr;
    if (!si && m_enRacha)
        cerrarRacha();
}

void EcoLocal::ponerMarcado(bool si)
{
    if (!si && m_enRacha)
        cerrarRacha();
    m_marcado = si;
}

void EcoLocal::enviado(BYTE x, bool ultimo)
{
    // With marks on, three bytes of which the third is the last give one « before the first and
    // one » after the third.
    if (m_marcado && !m_enRacha) {
        m_enRacha = true;
        emit mostrar(u"«", 1, false);
    }
    // Copied at each byte, so a change of view shows from the next one.
    m_texto.ponerHexadecimal(m_vista.hexadecimal());
    m_texto.ponerMarcas(m_vista.marcas());
    const TextoRecibido::Texto t = m_texto.texto(x);
    if (!ultimo || !m_enRacha)
        return emit mostrar(t.letras, t.largo, x == 10);
    // The run's end before the line break that follows an LF.
    emit mostrar(t.letras, t.largo, false);
    m_enRacha = false;
    emit mostrar(u"»", 1, x == 10);
}

void EcoLocal::cerrarRacha()
{
    m_enRacha = false;
    emit mostrar(u"»", 1, false);
}
