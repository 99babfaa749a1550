// The control lines of the open port, without any widget: DTR and RTS as
// the user sets them, the modem lines (CTS, DSR, DCD, RI) as they change, a
// board reset by a pulse of DTR and RTS, and BREAK for a chosen time.
//
// What the device at hand cannot do is kept as a reason for the window's
// tool tips, found out once: at the open, or at the first request it
// refuses. Nothing here shows a box.
//
// Main thread only. The session tells it when the port opens and closes;
// it takes the component's OnModemCambiado.
#pragma once

#include "PuertoSeries.h"

#include <QObject>
#include <QString>
#include <QTimer>

class LineasDeControl : public QObject {
    Q_OBJECT

public:
    struct Estado {
        bool abierto = false;
        // DTR and RTS as last set (there is no reading them back).
        bool dtr = false;
        bool rts = false;
        // Why each cannot be used now; empty when it can.
        QString motivoDtr;
        QString motivoRts;
        QString motivoReinicio;
        QString motivoBreak;
        QString motivoModem;
        // MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON as last told.
        DWORD modem = 0;
    };

    // How the reset pulses the lines, and why: see reiniciarPlaca.
    static constexpr int kMsReinicio = 100;

    explicit LineasDeControl(TPuertoSeries &puerto, QObject *parent = nullptr);

    const Estado &estado() const { return m_estado; }

    // ---- The port's moments ----------------------------------------------
    // Open: DTR and RTS as the open left them, the modem lines watched.
    void abierto();
    void cerrado();

    // ---- The user's requests -----------------------------------------------
    void ponerDtr(bool alta);
    void ponerRts(bool alta);
    // Resets a development board into its program, whichever of the two
    // common circuits it has, then puts DTR and RTS back as they were:
    // - two transistors from DTR and RTS to EN and IO0 (ESP32, ESP8266): EN
    //   is low while RTS alone is on, IO0 while DTR alone is;
    // - a capacitor from DTR to RESET (Arduino): a reset each time DTR comes on.
    // DTR off and RTS on for kMsReinicio holds EN low; RTS off releases it
    // with IO0 high, so the program runs rather than the boot loader; DTR on
    // a kMsReinicio later resets a board of the second kind, long after the
    // first has read IO0. Each step changes one line, so that no adapter
    // passes through DTR alone on as EN rises.
    void reiniciarPlaca();
    // BREAK on, and off after ms milliseconds.
    void enviarBreak(int ms);

signals:
    void cambiado();

private:
    struct Paso {
        bool dtr;
        bool rts;
    };
    // Sets both lines, one request per line that changes; false once the
    // device refused, with the reason kept.
    bool ponerLineas(bool dtr, bool rts);
    void siguientePaso();
    void finBreak();
    void modemCambiado(DWORD estado, DWORD error);
    void actualizarMotivos();

    TPuertoSeries &m_puerto;
    Estado m_estado;
    // What the device refused, found out once an open.
    QString m_sinLineas;
    QString m_sinBreak;
    // The reset under way: the next step, and the lines to put back.
    int m_paso = -1;
    Paso m_antes{};
    bool m_enBreak = false;
    QTimer m_reloj;
    QTimer m_relojBreak;
};
