// Local echo: each byte the driver takes shown in the memo as it leaves, for
// a device that does not echo what it is sent. It is shown as a received
// byte would be, in the view chosen for those (decimal or hexadecimal, time
// stamps), so that the memo, the saved text and a capture of the text read
// as the screen of a terminal with echo would. A capture of bytes never
// holds it: that is what the line brought, byte for byte.
//
// Told apart only when the user asks for it (marcar): each run of echoed
// text is then shown between « and », which received bytes never show as in
// either view. A run ends when the queue has sent its last byte, or before
// a received byte is shown (antesDeRecibido).
//
// Main thread only.
#pragma once

#include "PuertoSeries.h"
#include "TextoRecibido.h"

#include <QObject>
#include <QPointer>

class EcoLocal : public QObject {
    Q_OBJECT

public:
    // vista: the rendering of received bytes, whose view options it follows.
    EcoLocal(TPuertoSeries &puerto, const TextoRecibido &vista, QObject *parent = nullptr);
    ~EcoLocal() override;

    void ponerActivo(bool si);
    void ponerMarcado(bool si);
    bool activo() const { return m_activo; }

    // On the received-byte path: a run shown unclosed is closed first.
    void antesDeRecibido()
    {
        if (m_enRacha)
            cerrarRacha();
    }

signals:
    // Text to show at the memo's caret, as a received byte's is; finDeLinea:
    // a line break follows it, as after a received LF.
    void mostrar(const char16_t *letras, qsizetype largo, bool finDeLinea);

private:
    void enviado(BYTE x, bool ultimo);
    void cerrarRacha();

    QPointer<TPuertoSeries> m_puerto; // gone first when the window goes
    const TextoRecibido &m_vista;
    TextoRecibido m_texto; // its own line starts, for the stamps
    bool m_activo = false;
    bool m_marcado = false;
    bool m_enRacha = false;
};
