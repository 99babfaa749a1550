// The port's worker: reads one byte per pass and has the main thread relay
// it, then has the main thread send the oldest queued byte, if any.
#pragma once

#include "Comm.h"
#include "Mensajes.h"
#include "PuertoSeries.h"
#include "TThread.h"

#include <atomic>
#include <cstdint>

class TLeerCom : public TThread {
public:
    explicit TLeerCom(bool CreateSuspended);

    // Main thread: queues X; false (X dropped) when the ring is full.
    bool PonerDato(BYTE X);
    // Main thread: empties the ring.
    void Descartar();
    // Main thread: how many more bytes PonerDato would take now.
    std::uint32_t libres() const { return kTamanoTx - FCuenta.load(); }
    // Main thread: bytes the driver took.
    std::uint64_t enviados() const { return m_enviados; }

    // Set by the owner before Resume(). Its pace, its events and the mark of
    // its queue are read in the main-thread steps.
    const TPuertoSeries *FPuerto = nullptr;
    HANDLE FHandlePuerto = nullptr;
    HWND FVentana = nullptr;
    WPARAM m_generacion = 0;

protected:
    void Execute() override;

private:
    // Main-thread steps. The first two are light (TThread.h): they post
    // messages and read the owner's settings, and may run on this thread
    // while the main thread's event loop waits, serialized with it all the same.
    void AvisarDatoLeido();
    void TransmitirSiguiente();
    void AvisarCaida();

    // The component's transmit queue is this ring.
    static constexpr std::uint32_t kTamanoTx = TPuertoSeries::kCapacidadCola;
    static_assert((kTamanoTx & (kTamanoTx - 1)) == 0, "the ring wraps with a mask");
    static constexpr std::uint32_t kMascaraTx = kTamanoTx - 1;

    BYTE FDatoLeido = 0;
    BYTE FBufferTx[kTamanoTx] = {};
    std::uint32_t FSacar = 0; // main thread and steps only
    std::uint32_t FPoner = 0; // main thread only
    std::atomic<std::uint32_t> FCuenta{0}; // changed on the main thread, read by the worker
    DWORD m_errorLectura = 0;
    std::uint64_t m_enviados = 0; // main thread and steps only
};
