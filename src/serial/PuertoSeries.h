// Serial port access: the five line settings, the component that owns one
// serial port, and the messages its worker sends it.
//
// Glossary: Abrir = open, Cerrar = close, Transmitir = send, Leer = read,
// Puerto = port, Bites/Bits de datos = data bits, Paridad = parity,
// Velocidad = speed, Baudios = baud, Dato = byte, Ventana = window.
//
// Threads. Only the main thread (the one running the Qt event loop) calls
// the component and its handlers run there too. While the port is open a
// worker (TLeerCom) reads it one byte at a time; every byte it reads is
// posted to the component's hidden window as WM_PUERTO_LEER and handed to
// OnPuertoLeer in the order read, one call per byte. The worker posts from a
// main-thread step it waits for, a light one (TThread.h): while the main
// thread's event loop waits for events, the worker runs it itself, holding
// the main thread's baton, and the main thread wakes once for the batch.
// Otherwise the main thread runs it; when the worker already holds more
// bytes read ahead it says so, and the main thread stays for the next step
// instead of going back to its event loop, then hands the whole burst to
// OnPuertoLeer (ServidorPasos.h tells how each side waits). Queued bytes
// leave one per worker pass, from a light step too; a pass waits for input
// up to the read timeout, unless the sending pace (ritmoEnvio) ends its
// wait for a byte to send.
//
// Two more events tell of the sending side, each through the hidden window
// as received bytes are, so that they keep their order with them and never
// run inside the worker's step: OnDatoEnviado for each byte the driver took,
// while it is assigned, and OnColaLibre each time the queue drains down to
// the mark set with ponerAvisoCola (none by default). A sender that has more
// than the queue holds refills it there.
//
// Events (fired only when assigned; Sender is the component):
//   OnPuertoLeer                    a byte arrived while the port is open
//   OnDatoEnviado (ours)            the driver took a queued byte
//   OnColaLibre (ours)              the queue drained down to its mark
//   OnModemCambiado (ours)          a modem line changed while watched
//                                   (vigilarModem), or the watch failed
//   OnErrorAbrirPuerto              the device could not be opened
//   OnErrorConfigurarTimeoutPuerto  its line state could not be read
//   OnErrorConfigurarPuerto         the mode string was refused
//   OnPuertoError                   the line state was refused, the worker
//                                   could not be made, or the device went
//                                   away while open (the port is then closed)
// Each failure fires exactly one event and leaves the component closed with
// the port released; ultimoError() tells the step and the system's reason.
//
// Ownership: Qt's parent/child. The component owns its hidden window, its
// worker and the thread that watches the modem lines; the owner passed to
// the constructor owns the component.
#pragma once

#include "Comm.h"
#include "Mensajes.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum TPuerto : std::uint8_t { pCOM1, pCOM2, pCOM3, pCOM4, pCOM5, pCOM6, pCOM7, pCOM8, pCOM9 };

// NOLINTBEGIN(bugprone-reserved-identifier): the speed names are the program's own, ten characters each
enum TBaudios : std::uint8_t {
    vel____110,
    vel____300,
    vel____600,
    vel___1200,
    vel___2400,
    vel___4800,
    vel___9600,
    vel__14400,
    vel__19200,
    vel__38400,
    vel__56000,
    vel__57600,
    vel_115200,
};
// NOLINTEND(bugprone-reserved-identifier)

enum TParidad : std::uint8_t { ParidadPar, ParidadImpar, NoParidad };
enum TStop : std::uint8_t { Stop1, Stop15, Stop2 };
enum TBites : std::uint8_t { Bit6, Bit7, Bit8 };

// "COM1".."COM9"; empty for a value outside the enumeration.
std::string nombreDispositivo(TPuerto puerto);

// "speed,parity,data,stop", e.g. "9600,N,8,1"; a value outside its
// enumeration leaves its field out.
std::string cadenaModo(TBaudios velocidad, TParidad paridad, TBites datos, TStop stop);

// A list speed in bits per second; 0 for a value outside the enumeration.
DWORD baudiosDe(TBaudios velocidad);

// Flow control (ours; the design has none): hardware (RTS/CTS) or software
// (XON/XOFF).
enum class TControlFlujo : std::uint8_t { Ninguno, RtsCts, XonXoff };

// DTR and RTS right after the open (ours): left raised, as the kernel raises
// them at every open, or lowered at once, for boards that a raised line
// holds in reset or in their boot loader. The raise itself comes before the
// open returns: no setting prevents it.
enum class TLineasAlAbrir : std::uint8_t { Subidas, Bajadas };

// What an open asks of the line beyond the five settings (ours). With all
// three at their defaults an open is the design's own.
struct TAjustesAmpliados {
    DWORD velocidad = 0; // bits per second beyond the list (above 115200, or typed); 0: VelocidadBaudios
    TControlFlujo flujo = TControlFlujo::Ninguno;
    TLineasAlAbrir alAbrir = TLineasAlAbrir::Subidas;

    bool operator==(const TAjustesAmpliados &o) const
    {
        return velocidad == o.velocidad && flujo == o.flujo && alAbrir == o.alAbrir;
    }
    bool operator!=(const TAjustesAmpliados &o) const { return !(*this == o); }
};

// The mode string an open hands to BuildCommDCBA. With the defaults of
// ampliados, cadenaModo's; a speed beyond the list takes the list speed's
// place ("250000,N,8,1"); flow control or lowered lines take the keyed form,
// every key written: "baud=9600 parity=N data=8 stop=1 xon=off octs=on
// dtr=on rts=hs". There a value outside its enumeration leaves its key
// empty, which BuildCommDCBA refuses.
std::string cadenaModo(TBaudios velocidad, TParidad paridad, TBites datos, TStop stop,
                       const TAjustesAmpliados &ampliados);

// One received byte, zero-extended in LParam; WParam 0.
constexpr UINT WM_PUERTO_LEER = 0x10400;
// The worker's read failed for good: WParam names the worker, LParam the error code.
constexpr UINT WM_PUERTO_CAIDO = 0x10401;
// The modem lines after a change: WParam names the watch, LParam holds MS_*_ON.
constexpr UINT WM_PUERTO_MODEM = 0x10402;
// The watch of the modem lines failed and ended: WParam names it, LParam the error code.
constexpr UINT WM_PUERTO_MODEM_FALLO = 0x10403;
// A queued byte the driver took, in LParam's low byte; bit 8 set when the
// queue was empty after it. WParam 0.
constexpr UINT WM_PUERTO_ENVIADO = 0x10404;
// The queue drained down to its mark. WParam 0, LParam 0.
constexpr UINT WM_PUERTO_COLA = 0x10405;

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TPuertoLeerEvent = std::function<void(QObject *Sender, BYTE X)>;
// X was sent; Ultimo: nothing was left in the queue after it.
using TDatoEnviadoEvent = std::function<void(QObject *Sender, BYTE X, bool Ultimo)>;
// Estado: MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON; Error: 0, or why the
// watch ended (then Estado is 0).
using TModemEvent = std::function<void(QObject *Sender, DWORD Estado, DWORD Error)>;

// Where the last open failed, or what closed an open port.
enum class TFalloPuerto : std::uint8_t {
    Ninguno,
    Abrir,        // the device could not be opened (missing, busy, not a terminal, no rights)
    LeerEstado,   // its line state could not be read
    Modo,         // the mode string was refused
    AplicarEstado, // the device refused the line settings
    CrearHilo,    // the worker thread could not be made
    Desconexion,  // the device went away while open
};

// How fast queued bytes leave. One per worker pass, as the design has it:
// on a quiet line a pass waits out the read timeout, about ten bytes a
// second; a byte the driver does not take is lost. Or as fast as the line
// takes them: the pass's wait for input also ends when a byte is queued and
// the line has room for it, and a byte the line had no room for (a byte
// received ended the wait) stays first in the queue for the next pass.
enum class TRitmoEnvio : std::uint8_t { UnBytePorVuelta, ComoLaLinea };

struct TErrorPuerto {
    TFalloPuerto paso = TFalloPuerto::Ninguno;
    DWORD codigo = 0; // the system's error code (errno here)
};

class TLeerCom;
class TVigiaModem;

class TPuertoSeries : public QObject {
public:
    explicit TPuertoSeries(QObject *Owner);
    ~TPuertoSeries() override;

    // The settings; a new instance has ordinal 0 in all five. They take
    // effect at the next open.
    TPuerto NombrePuerto = pCOM1;
    TBaudios VelocidadBaudios = vel____110;
    TParidad Paridad = ParidadPar;
    TStop BitsStop = Stop1;
    TBites BitesDatos = Bit6;

    TPuertoLeerEvent OnPuertoLeer;
    TDatoEnviadoEvent OnDatoEnviado;
    TNotifyEvent OnColaLibre;
    TNotifyEvent OnPuertoError;
    TNotifyEvent OnErrorAbrirPuerto;
    TNotifyEvent OnErrorConfigurarTimeoutPuerto;
    TNotifyEvent OnErrorConfigurarPuerto;
    TModemEvent OnModemCambiado;

    // Opens the port with the current settings, closing it first when open.
    void AbrirTransmision();
    // Stops the worker and gives the port back with the timeouts it had.
    // Harmless when closed.
    void CerrarTransmision();
    // How many bytes the transmit queue holds.
    static constexpr std::uint32_t kCapacidadCola = 1024;

    // Queues X for sending; false when closed or the queue is full.
    bool TransmitirDato(BYTE X);
    // How many more bytes TransmitirDato would take now; 0 when closed. The
    // queue only empties while the main thread is free, so a caller that
    // queues a whole line in one go can tell beforehand whether it fits.
    std::uint32_t espacioEnCola() const;
    // OnColaLibre fires each time the queue, as it is sent, comes down to
    // marca bytes (0: empty); never with kCapacidadCola, as a new instance
    // has it. It does not fire for a queue already at or below the mark.
    void ponerAvisoCola(std::uint32_t marca) { m_avisoCola = marca; }
    std::uint32_t avisoCola() const { return m_avisoCola; }
    // Drops what the queue still holds (ours), for a sender that stops
    // half-way: what was sent stays sent, the rest never leaves.
    void descartarCola();
    // Bytes the driver took since the port last opened, kept after it closes.
    std::uint64_t enviados() const;

    // The sending pace; UnBytePorVuelta for a new instance. A change counts
    // at once, also while the port is open.
    TRitmoEnvio ritmoEnvio() const { return m_ritmoEnvio; }
    void ponerRitmoEnvio(TRitmoEnvio ritmo);

    bool abierto() const { return FAbierto; }
    const TErrorPuerto &ultimoError() const { return m_ultimoError; }

    // ---- Ours: the line beyond the five settings -------------------------
    // Take effect at the next open.
    const TAjustesAmpliados &ajustesAmpliados() const { return m_ampliados; }
    void ponerAjustesAmpliados(const TAjustesAmpliados &ampliados) { m_ampliados = ampliados; }
    // The speed the next open asks for, in bits per second: the one beyond
    // the list, or the list's.
    DWORD velocidad() const;
    // Any speed: one of the list's sets VelocidadBaudios and clears the one
    // beyond it; any other becomes the speed beyond the list.
    void ponerVelocidad(DWORD baudios);
    // The mode string of the next open.
    std::string modo() const;

    // ---- Ours: the control and modem lines, main thread ------------------
    // Each gives 0 or the system's reason: ENOTTY when the device has no
    // modem lines (a pseudo-terminal), ERROR_INVALID_HANDLE while closed.
    // EscapeCommFunction on the port: SETDTR, CLRDTR, SETRTS, CLRRTS,
    // SETBREAK, CLRBREAK. A BREAK still on is cleared at the close.
    DWORD lineaDeControl(DWORD funcion);
    // CTS, DSR, RI and DCD now, as MS_*_ON.
    DWORD estadoModem(DWORD &estado) const;
    // Watches the modem lines from a thread of the component's: from now
    // until vigilarModem(false) or the close, OnModemCambiado tells each
    // change, in order, on the main thread.
    DWORD vigilarModem(bool si);

private:
    void LeerPuertoCom(TMessage &Message);
    void fallar(const TNotifyEvent &evento, TFalloPuerto paso, DWORD codigo);
    void aplicarRitmoEnvio();
    void pararVigia();

    HANDLE FHandlePuerto = nullptr;
    HWND FVentana = nullptr;
    DCB FDcb{};
    COMMTIMEOUTS FTimeouts{};
    COMMTIMEOUTS FTimeoutsOriginales{};
    bool FAbierto = false;
    std::unique_ptr<TLeerCom> FLeerCom;

    TErrorPuerto m_ultimoError;
    TRitmoEnvio m_ritmoEnvio = TRitmoEnvio::UnBytePorVuelta;
    std::uint32_t m_avisoCola = kCapacidadCola;
    std::uint64_t m_enviados = 0; // by the last worker, once it has gone
    WPARAM m_generacion = 0; // counts workers, so a late message of an old one is told apart
    TAjustesAmpliados m_ampliados;
    std::unique_ptr<TVigiaModem> m_vigia; // while the modem lines are watched
    WPARAM m_generacionVigia = 0; // as m_generacion, for the watches
    bool m_enBreak = false; // BREAK set and not yet cleared
};

// Puts TPuertoSeries on the palette page "Puertos" of a design tool.
void Register();
