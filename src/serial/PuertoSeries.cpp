/*
 * Opens, configures, runs and closes one serial port, and turns the messages of its worker and its
 * modem watch into events. An open goes through device, timeouts, line state and mode string
 * before it starts the worker; a failure that stops it is reported through fallar(), after the
 * port is given back if it was already held. What the threads post comes back through the hidden
 * window to LeerPuertoCom(), which drops it when the port is closed and checks failures and modem
 * changes against a generation number too. FAbierto goes up last at the open and down last at the
 * close.
 */
#include "PuertoSeries.h"

#include "LeerCom.h"
#include "Registro.h"
#include "VigiaModem.h"

#include <iterator>
#include <system_error>
#include <utility>

namespace {

// Indexed by the ordinal of TBaudios, as kBaudios is, so all three must keep one order: vel___9600
// is ordinal 6 and finds "9600" and 9600. The assertion below compares only the lengths.
constexpr const char *kVelocidades[] = {"110",   "300",   "600",   "1200",  "2400",
                                        "4800",  "9600",  "14400", "19200", "38400",
                                        "56000", "57600", "115200"};
constexpr DWORD kBaudios[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
static_assert(std::size(kBaudios) == std::size(kVelocidades), "one speed a text");
// Each suffix brings its own comma, so a field left out leaves no stray one behind.
constexpr const char *kParidades[] = {",E", ",O", ",N"};
constexpr const char *kBitsDatos[] = {",6", ",7", ",8"};
constexpr const char *kBitsStop[] = {",1", ",1.5", ",2"};

// N comes from the array itself, so an ordinal past the end gives an empty text instead of a read
// outside the table.
template <std::size_t N>
const char *texto(const char *const (&tabla)[N], unsigned ordinal)
{
    return ordinal < N ? tabla[ordinal] : "";
}

} // namespace

std::string nombreDispositivo(TPuerto puerto)
{
    if (puerto > pCOM9)
        return {};
    return "COM" + std::to_string(puerto + 1);
}

std::string cadenaModo(TBaudios velocidad, TParidad paridad, TBites datos, TStop stop)
{
    std::string modo = texto(kVelocidades, velocidad);
    modo += texto(kParidades, paridad);
    modo += texto(kBitsDatos, datos);
    modo += texto(kBitsStop, stop);
    return modo;
}

DWORD baudiosDe(TBaudios velocidad)
{
    return velocidad < std::size(kBaudios) ? kBaudios[velocidad] : 0;
}

std::string cadenaModo(TBaudios velocidad, TParidad paridad, TBites datos, TStop stop,
                       const TAjustesAmpliados &ampliados)
{
    // Only flow control or lowered lines need the keyed form; a speed beyond the list still fits
    // the short one.
    const bool claves = ampliados.flujo != TControlFlujo::Ninguno || ampliados.alAbrir != TLineasAlAbrir::Subidas;
    if (!claves && ampliados.velocidad == 0)
        return cadenaModo(velocidad, paridad, datos, stop);
    const std::string baudios = ampliados.velocidad != 0 ? std::to_string(ampliados.velocidad)
                                                         : texto(kVelocidades, velocidad);
    // The suffixes without their comma are the keys' values.
    const auto valor = [](const char *sufijo) { return *sufijo != '\0' ? std::string(sufijo + 1) : std::string(); };
    if (!claves)
        return baudios + texto(kParidades, paridad) + texto(kBitsDatos, datos) + texto(kBitsStop, stop);
    // With RTS/CTS the handshake owns RTS, so rts=hs wins over alAbrir and Bajadas then lowers DTR
    // alone. With XonXoff and Bajadas the string ends in "xon=on octs=off dtr=off rts=off".
    const bool rtsCts = ampliados.flujo == TControlFlujo::RtsCts;
    const char *lineas = ampliados.alAbrir == TLineasAlAbrir::Subidas ? "on" : "off";
    return "baud=" + baudios + " parity=" + valor(texto(kParidades, paridad)) + " data="
           + valor(texto(kBitsDatos, datos)) + " stop=" + valor(texto(kBitsStop, stop))
           + " xon=" + (ampliados.flujo == TControlFlujo::XonXoff ? "on" : "off") + " octs=" + (rtsCts ? "on" : "off")
           + " dtr=" + lineas + " rts=" + (rtsCts ? "hs" : lineas);
}

TPuertoSeries::TPuertoSeries(QObject *Owner) : QObject(Owner)
{
    FVentana = AllocateHWnd([this](TMessage &m) { LeerPuertoCom(m); });
}

TPuertoSeries::~TPuertoSeries()
{
    // The worker posts to the hidden window, so it has to be gone before the window is.
    if (FLeerCom)
        CerrarTransmision();
    DeallocateHWnd(FVentana);
}

void TPuertoSeries::fallar(const TNotifyEvent &evento, TFalloPuerto paso, DWORD codigo)
{
    // Stored before the event fires, so that the handler can already ask ultimoError().
    m_ultimoError = {paso, codigo};
    if (evento)
        evento(this);
}

void TPuertoSeries::AbrirTransmision()
{
    if (FLeerCom)
        CerrarTransmision();
    // Cleared after the close, so that what ultimoError() tells belongs to this open.
    m_ultimoError = {};

    const std::string nombre = nombreDispositivo(NombrePuerto);
    FHandlePuerto = CreateFileA(nombre.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (FHandlePuerto == INVALID_HANDLE_VALUE) {
        fallar(OnErrorAbrirPuerto, TFalloPuerto::Abrir, GetLastError());
        return;
    }

    // A failure after this point gives the port back as it was found, so that
    // it is not held, opened exclusively, until the program ends.
    auto soltar = [this](const TNotifyEvent &evento, TFalloPuerto paso) {
        // Taken first: the calls below may overwrite the last error.
        const DWORD codigo = GetLastError();
        (void)SetCommTimeouts(FHandlePuerto, &FTimeoutsOriginales); // best effort on the way out
        (void)CloseHandle(FHandlePuerto);
        fallar(evento, paso, codigo);
    };

    (void)GetCommTimeouts(FHandlePuerto, &FTimeoutsOriginales); // a handle always has them
    // With no multiplier a read waits 100 ms at most, so on a quiet line the worker still comes
    // round about ten times a second to see Terminate() and to send a queued byte.
    FTimeouts.ReadTotalTimeoutConstant = 100;
    FTimeouts.ReadTotalTimeoutMultiplier = 0;
    // Both write limits at zero mean that writes have no total timeout.
    FTimeouts.WriteTotalTimeoutMultiplier = 0;
    FTimeouts.WriteTotalTimeoutConstant = 0;
    (void)SetCommTimeouts(FHandlePuerto, &FTimeouts); // a device that refuses fails at the next step

    FDcb.DCBlength = sizeof(DCB);
    // Starts from the device's own state, since the mode string changes just the fields it speaks
    // of.
    if (!GetCommState(FHandlePuerto, &FDcb)) {
        soltar(OnErrorConfigurarTimeoutPuerto, TFalloPuerto::LeerEstado);
        return;
    }
    if (!BuildCommDCBA(modo().c_str(), &FDcb)) {
        soltar(OnErrorConfigurarPuerto, TFalloPuerto::Modo);
        return;
    }
    // XON/XOFF may be on in the state just read; unless asked for, it would take data bytes for
    // flow control.
    if (m_ampliados.flujo != TControlFlujo::XonXoff) {
        FDcb.fOutX = 0;
        FDcb.fInX = 0;
    }
    // The parser reads a two-digit speed as MODE's abbreviation (60 as 600).
    if (m_ampliados.velocidad != 0)
        FDcb.BaudRate = m_ampliados.velocidad;
    // BuildCommDCBA only filled the structure; here the line settings reach the device.
    if (!SetCommState(FHandlePuerto, &FDcb)) {
        soltar(OnPuertoError, TFalloPuerto::AplicarEstado);
        return;
    }
    (void)PurgeComm(FHandlePuerto, PURGE_RXCLEAR); // stale input only; nothing depends on it

    try {
        // Made suspended, because the worker reads the fields set below as soon as it runs.
        FLeerCom = std::make_unique<TLeerCom>(true);
    } catch (const std::system_error &e) {
        // soltar() takes its code from GetLastError(), so the exception's code is put there.
        SetLastError(static_cast<DWORD>(e.code().value()));
        soltar(OnPuertoError, TFalloPuerto::CrearHilo);
        return;
    } catch (...) {
        // Any other exception brings no system code, so 0 is reported.
        SetLastError(0);
        soltar(OnPuertoError, TFalloPuerto::CrearHilo);
        return;
    }
    aplicarRitmoEnvio();
    m_enviados = 0;
    FLeerCom->FPuerto = this;
    FLeerCom->FHandlePuerto = FHandlePuerto;
    FLeerCom->FVentana = FVentana;
    // The first worker gets 1 and the next 2, so a WM_PUERTO_CAIDO left over from the first no
    // longer matches after a reopen.
    FLeerCom->m_generacion = ++m_generacion;
    FLeerCom->Resume();
    FAbierto = true;
}

void TPuertoSeries::CerrarTransmision()
{
    // Makes a second close, or one after a failed open, do nothing.
    if (!FAbierto)
        return;
    // The watch and the worker both use the handle, so both are joined before it is closed.
    pararVigia();
    if (FLeerCom) {
        // Terminate() only asks; WaitFor() returns once the thread has ended. The count is copied
        // before reset() destroys the worker that holds it.
        FLeerCom->Terminate();
        FLeerCom->WaitFor();
        m_enviados = FLeerCom->enviados();
        FLeerCom.reset();
    }
    if (FHandlePuerto != nullptr) {
        // Some drivers keep the line at space after the close.
        if (std::exchange(m_enBreak, false))
            (void)ClearCommBreak(FHandlePuerto); // a device gone has no line to hold
        (void)PurgeComm(FHandlePuerto, PURGE_RXABORT);
        // A device that went away keeps whatever it had; closing goes on.
        (void)SetCommTimeouts(FHandlePuerto, &FTimeoutsOriginales);
        (void)CloseHandle(FHandlePuerto);
    }
    FAbierto = false;
}

DWORD TPuertoSeries::velocidad() const
{
    return m_ampliados.velocidad != 0 ? m_ampliados.velocidad : baudiosDe(VelocidadBaudios);
}

void TPuertoSeries::ponerVelocidad(DWORD baudios)
{
    // 9600 matches entry 6 and goes to VelocidadBaudios; 250000 matches none and is kept beyond
    // the list.
    for (std::size_t i = 0; i < std::size(kBaudios); ++i) {
        if (kBaudios[i] == baudios) {
            VelocidadBaudios = TBaudios(i);
            m_ampliados.velocidad = 0;
            return;
        }
    }
    // A 0 ends here too, and leaves the list speed in force.
    m_ampliados.velocidad = baudios;
}

std::string TPuertoSeries::modo() const
{
    return cadenaModo(VelocidadBaudios, Paridad, BitesDatos, BitsStop, m_ampliados);
}

DWORD TPuertoSeries::lineaDeControl(DWORD funcion)
{
    if (!FAbierto)
        return ERROR_INVALID_HANDLE;
    if (!EscapeCommFunction(FHandlePuerto, funcion))
        return GetLastError();
    // Noted only after the call succeeded; CerrarTransmision() relies on it to clear a BREAK still
    // on.
    if (funcion == SETBREAK || funcion == CLRBREAK)
        m_enBreak = funcion == SETBREAK;
    return 0;
}

DWORD TPuertoSeries::estadoModem(DWORD &estado) const
{
    if (!FAbierto)
        return ERROR_INVALID_HANDLE;
    return GetCommModemStatus(FHandlePuerto, &estado) ? 0 : GetLastError();
}

DWORD TPuertoSeries::vigilarModem(bool si)
{
    // A watch already running is ended first, so asking twice never leaves two threads on the
    // port.
    pararVigia();
    if (!si)
        return 0;
    if (!FAbierto)
        return ERROR_INVALID_HANDLE;
    if (!SetCommMask(FHandlePuerto, EV_CTS | EV_DSR | EV_RLSD | EV_RING))
        return GetLastError();
    DWORD codigo = 0;
    try {
        m_vigia = std::make_unique<TVigiaModem>(true);
    } catch (const std::system_error &e) {
        codigo = static_cast<DWORD>(e.code().value());
    } catch (...) {
        // An exception without a system code still has to give a nonzero result, as 0 means the
        // watch is running.
        codigo = static_cast<DWORD>(std::errc::not_enough_memory);
    }
    if (!m_vigia) {
        (void)SetCommMask(FHandlePuerto, 0); // nothing waits yet
        return codigo;
    }
    // As with the worker, the fields are filled before Resume() lets the thread read them.
    m_vigia->FHandlePuerto = FHandlePuerto;
    m_vigia->FVentana = FVentana;
    m_vigia->m_generacion = ++m_generacionVigia;
    m_vigia->Resume();
    return 0;
}

void TPuertoSeries::pararVigia()
{
    if (!m_vigia)
        return;
    // Asked to end before the mask change wakes it, so that it does not go back to waiting.
    m_vigia->Terminate();
    // Wakes its wait, and returns once the wait has left the port.
    (void)SetCommMask(FHandlePuerto, 0);
    m_vigia->WaitFor();
    m_vigia.reset();
}

void TPuertoSeries::ponerRitmoEnvio(TRitmoEnvio ritmo)
{
    m_ritmoEnvio = ritmo;
    // While closed the pace is just kept; the next open applies it.
    if (FAbierto)
        aplicarRitmoEnvio();
}

void TPuertoSeries::aplicarRitmoEnvio()
{
    // Without the wake-up bytes still leave, one a pass: nothing to report.
    (void)esperarTambienEnvio(FHandlePuerto, m_ritmoEnvio == TRitmoEnvio::ComoLaLinea);
}

bool TPuertoSeries::TransmitirDato(BYTE X)
{
    // An open port has a worker, so testing FAbierto first also guards the pointer.
    return FAbierto && FLeerCom->PonerDato(X);
}

std::uint32_t TPuertoSeries::espacioEnCola() const
{
    return FAbierto ? FLeerCom->libres() : 0;
}

void TPuertoSeries::descartarCola()
{
    if (FAbierto)
        FLeerCom->Descartar();
}

std::uint64_t TPuertoSeries::enviados() const
{
    // The live worker's own count, or the copy CerrarTransmision() took from the last one.
    return FLeerCom ? FLeerCom->enviados() : m_enviados;
}

void TPuertoSeries::LeerPuertoCom(TMessage &Message)
{
    switch (Message.Msg) {
    case WM_PUERTO_LEER:
        // A byte that was posted but finds the port closed is dropped.
        if (FAbierto && OnPuertoLeer)
            OnPuertoLeer(this, static_cast<BYTE>(Message.LParam & 0xFF));
        return;
    case WM_PUERTO_ENVIADO:
        // Bit 8 is the mark of the last byte: 0x141 is byte 0x41 with the queue empty after it.
        if (FAbierto && OnDatoEnviado)
            OnDatoEnviado(this, static_cast<BYTE>(Message.LParam & 0xFF), (Message.LParam & 0x100) != 0);
        return;
    case WM_PUERTO_COLA:
        if (FAbierto && OnColaLibre)
            OnColaLibre(this);
        return;
    case WM_PUERTO_MODEM:
    case WM_PUERTO_MODEM_FALLO:
        // Only the current watch's word counts, as for the worker.
        if (FAbierto && m_vigia && Message.WParam == m_generacionVigia && OnModemCambiado) {
            // LParam holds either the lines or the error code, depending on the message; the other
            // argument goes out as 0.
            const bool fallo = Message.Msg == WM_PUERTO_MODEM_FALLO;
            OnModemCambiado(this, fallo ? 0 : DWORD(Message.LParam), fallo ? DWORD(Message.LParam) : 0);
        }
        return;
    case WM_PUERTO_CAIDO:
        // Only the current worker's word counts: one of a port closed since is stale.
        if (FAbierto && Message.WParam == m_generacion) {
            // Closed before the event, so the handler finds the port released and may open it
            // again.
            CerrarTransmision();
            fallar(OnPuertoError, TFalloPuerto::Desconexion, static_cast<DWORD>(Message.LParam));
        }
        return;
    default:
        Message.Result = DefWindowProcA(FVentana, Message.Msg, Message.WParam, Message.LParam);
    }
}

void Register()
{
    RegisterComponents("Puertos", {"TPuertoSeries"});
}
