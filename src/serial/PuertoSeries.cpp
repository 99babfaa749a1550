#include "PuertoSeries.h"

#include "LeerCom.h"
#include "Registro.h"

#include <system_error>

namespace {

constexpr const char *kVelocidades[] = {"110",   "300",   "600",   "1200",  "2400",
                                        "4800",  "9600",  "14400", "19200", "38400",
                                        "56000", "57600", "115200"};
constexpr const char *kParidades[] = {",E", ",O", ",N"};
constexpr const char *kBitsDatos[] = {",6", ",7", ",8"};
constexpr const char *kBitsStop[] = {",1", ",1.5", ",2"};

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

TPuertoSeries::TPuertoSeries(QObject *Owner) : QObject(Owner)
{
    FVentana = AllocateHWnd([this](TMessage &m) { LeerPuertoCom(m); });
}

TPuertoSeries::~TPuertoSeries()
{
    if (FLeerCom)
        CerrarTransmision();
    DeallocateHWnd(FVentana);
}

void TPuertoSeries::fallar(const TNotifyEvent &evento, TFalloPuerto paso, DWORD codigo)
{
    m_ultimoError = {paso, codigo};
    if (evento)
        evento(this);
}

void TPuertoSeries::AbrirTransmision()
{
    if (FLeerCom)
        CerrarTransmision();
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
        const DWORD codigo = GetLastError();
        (void)SetCommTimeouts(FHandlePuerto, &FTimeoutsOriginales); // best effort on the way out
        (void)CloseHandle(FHandlePuerto);
        fallar(evento, paso, codigo);
    };

    (void)GetCommTimeouts(FHandlePuerto, &FTimeoutsOriginales); // a handle always has them
    FTimeouts.ReadTotalTimeoutConstant = 100;
    FTimeouts.ReadTotalTimeoutMultiplier = 0;
    FTimeouts.WriteTotalTimeoutMultiplier = 0;
    FTimeouts.WriteTotalTimeoutConstant = 0;
    (void)SetCommTimeouts(FHandlePuerto, &FTimeouts); // a device that refuses fails at the next step

    FDcb.DCBlength = sizeof(DCB);
    if (!GetCommState(FHandlePuerto, &FDcb)) {
        soltar(OnErrorConfigurarTimeoutPuerto, TFalloPuerto::LeerEstado);
        return;
    }
    const std::string modo = cadenaModo(VelocidadBaudios, Paridad, BitesDatos, BitsStop);
    if (!BuildCommDCBA(modo.c_str(), &FDcb)) {
        soltar(OnErrorConfigurarPuerto, TFalloPuerto::Modo);
        return;
    }
    FDcb.fOutX = 0;
    FDcb.fInX = 0;
    if (!SetCommState(FHandlePuerto, &FDcb)) {
        soltar(OnPuertoError, TFalloPuerto::AplicarEstado);
        return;
    }
    (void)PurgeComm(FHandlePuerto, PURGE_RXCLEAR); // stale input only; nothing depends on it

    try {
        FLeerCom = std::make_unique<TLeerCom>(true);
    } catch (const std::system_error &e) {
        SetLastError(static_cast<DWORD>(e.code().value()));
        soltar(OnPuertoError, TFalloPuerto::CrearHilo);
        return;
    } catch (...) {
        SetLastError(0);
        soltar(OnPuertoError, TFalloPuerto::CrearHilo);
        return;
    }
    aplicarRitmoEnvio();
    m_enviados = 0;
    FLeerCom->FPuerto = this;
    FLeerCom->FHandlePuerto = FHandlePuerto;
    FLeerCom->FVentana = FVentana;
    FLeerCom->m_generacion = ++m_generacion;
    FLeerCom->Resume();
    FAbierto = true;
}

void TPuertoSeries::CerrarTransmision()
{
    if (!FAbierto)
        return;
    if (FLeerCom) {
        FLeerCom->Terminate();
        FLeerCom->WaitFor();
        m_enviados = FLeerCom->enviados();
        FLeerCom.reset();
    }
    if (FHandlePuerto != nullptr) {
        (void)PurgeComm(FHandlePuerto, PURGE_RXABORT);
        // A device that went away keeps whatever it had; closing goes on.
        (void)SetCommTimeouts(FHandlePuerto, &FTimeoutsOriginales);
        (void)CloseHandle(FHandlePuerto);
    }
    FAbierto = false;
}

void TPuertoSeries::ponerRitmoEnvio(TRitmoEnvio ritmo)
{
    m_ritmoEnvio = ritmo;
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
    return FLeerCom ? FLeerCom->enviados() : m_enviados;
}

void TPuertoSeries::LeerPuertoCom(TMessage &Message)
{
    switch (Message.Msg) {
    case WM_PUERTO_LEER:
        if (FAbierto && OnPuertoLeer)
            OnPuertoLeer(this, static_cast<BYTE>(Message.LParam & 0xFF));
        return;
    case WM_PUERTO_ENVIADO:
        if (FAbierto && OnDatoEnviado)
            OnDatoEnviado(this, static_cast<BYTE>(Message.LParam & 0xFF), (Message.LParam & 0x100) != 0);
        return;
    case WM_PUERTO_COLA:
        if (FAbierto && OnColaLibre)
            OnColaLibre(this);
        return;
    case WM_PUERTO_CAIDO:
        // Only the current worker's word counts: one of a port closed since is stale.
        if (FAbierto && Message.WParam == m_generacion) {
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
