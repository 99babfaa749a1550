// The thread that watches the modem lines of an open port: it sleeps in
// WaitCommEvent and posts the lines after each change to the component's
// hidden window. The component sets the mask before resuming it and, to end
// it, asks it to stop and sets the mask to 0, which wakes the wait.
#pragma once

#include "Comm.h"
#include "Mensajes.h"
#include "TThread.h"

class TVigiaModem : public TThread {
public:
    explicit TVigiaModem(bool CreateSuspended);

    // Set by the owner before Resume().
    HANDLE FHandlePuerto = nullptr;
    HWND FVentana = nullptr;
    WPARAM m_generacion = 0;

protected:
    void Execute() override;
};
