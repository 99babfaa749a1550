#include "LeerCom.h"

#include "PuertoSeries.h"

TLeerCom::TLeerCom(bool CreateSuspended) : TThread(CreateSuspended)
{
    NameThreadForDebugging("TLeerCom");
    if (!CreateSuspended)
        Resume();
}

bool TLeerCom::PonerDato(BYTE X)
{
    if (FCuenta.load() >= kTamanoTx)
        return false;
    FBufferTx[FPoner] = X;
    FPoner = (FPoner + 1) & kMascaraTx;
    if (FCuenta.fetch_add(1) == 0)
        (void)avisarEnvioPendiente(FHandlePuerto, TRUE); // fails only for a handle gone, which reads no more
    return true;
}

void TLeerCom::Descartar()
{
    FSacar = FPoner;
    if (FCuenta.exchange(0) != 0)
        (void)avisarEnvioPendiente(FHandlePuerto, FALSE); // as in PonerDato
}

void TLeerCom::Execute()
{
    FreeOnTerminate = false;
    while (!Terminated()) {
        DWORD leidos = 0;
        if (!ReadFile(FHandlePuerto, &FDatoLeido, 1, &leidos, nullptr)) {
            // The device is gone (hang-up, I/O error): reading again would
            // only spin. Tell the owner, behind the bytes already relayed.
            m_errorLectura = GetLastError();
            Synchronize(&TLeerCom::AvisarCaida);
            return;
        }
        if (leidos == 0 && FCuenta.load() == 0)
            continue;
        // With more bytes already read ahead, the next step follows at once:
        // the main thread then waits for it instead of going back to its loop.
        const bool quedan = leidosPorAdelantado(FHandlePuerto) != 0;
        if (leidos != 0)
            SynchronizeLigero(&TLeerCom::AvisarDatoLeido, quedan || FCuenta.load() != 0);
        if (FCuenta.load() != 0)
            SynchronizeLigero(&TLeerCom::TransmitirSiguiente, quedan);
    }
}

void TLeerCom::AvisarDatoLeido()
{
    (void)PostMessageA(FVentana, WM_PUERTO_LEER, 0, FDatoLeido); // the window outlives the worker
}

void TLeerCom::TransmitirSiguiente()
{
    // The worker saw a byte queued, but the queue may have been emptied
    // (Descartar) before this step ran.
    if (FCuenta.load() == 0)
        return;
    const BYTE x = FBufferTx[FSacar];
    const bool tomado = TransmitCommChar(FHandlePuerto, static_cast<char>(x)) != FALSE;
    // At the line's pace a byte the line had no room for waits for it. At
    // the design's pace it leaves the queue whether or not the driver took it.
    if (!tomado && FPuerto->ritmoEnvio() == TRitmoEnvio::ComoLaLinea && sinSitioParaEnviar(GetLastError()))
        return;
    FSacar = (FSacar + 1) & kMascaraTx;
    const std::uint32_t quedan = FCuenta.fetch_sub(1) - 1;
    if (quedan == 0)
        (void)avisarEnvioPendiente(FHandlePuerto, FALSE); // as in PonerDato
    // The window outlives the worker: posting cannot fail while it runs.
    if (tomado) {
        ++m_enviados;
        if (FPuerto->OnDatoEnviado)
            (void)PostMessageA(FVentana, WM_PUERTO_ENVIADO, 0, LPARAM{x} | (quedan == 0 ? 0x100 : 0));
    }
    if (quedan == FPuerto->avisoCola())
        (void)PostMessageA(FVentana, WM_PUERTO_COLA, 0, 0);
}

void TLeerCom::AvisarCaida()
{
    (void)PostMessageA(FVentana, WM_PUERTO_CAIDO, m_generacion, static_cast<LPARAM>(m_errorLectura));
}
