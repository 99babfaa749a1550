#include "VigiaModem.h"

#include "PuertoSeries.h"

TVigiaModem::TVigiaModem(bool CreateSuspended) : TThread(CreateSuspended)
{
    NameThreadForDebugging("TVigiaModem");
    if (!CreateSuspended)
        Resume();
}

// Posted straight from here: the lines need no step of the main thread's,
// and the window outlives this thread.
void TVigiaModem::Execute()
{
    FreeOnTerminate = false;
    DWORD antes = MAXDWORD;
    while (!Terminated()) {
        DWORD estado = 0;
        if (!GetCommModemStatus(FHandlePuerto, &estado)) {
            (void)PostMessageA(FVentana, WM_PUERTO_MODEM_FALLO, m_generacion, static_cast<LPARAM>(GetLastError()));
            return;
        }
        // A change and back between two readings shows as none: nothing to tell.
        if (estado != antes)
            (void)PostMessageA(FVentana, WM_PUERTO_MODEM, m_generacion, static_cast<LPARAM>(estado));
        antes = estado;
        DWORD eventos = 0;
        if (!WaitCommEvent(FHandlePuerto, &eventos, nullptr)) {
            (void)PostMessageA(FVentana, WM_PUERTO_MODEM_FALLO, m_generacion, static_cast<LPARAM>(GetLastError()));
            return;
        }
    }
}
