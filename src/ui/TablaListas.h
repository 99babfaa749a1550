// Which setting each position of the settings dialog's lists stands for.
//
// The lists follow the enumerations' order with one exception: the parity
// list reads "No Paridad", "Paridad Impar", "Paridad Par", the reverse of
// TParidad. Keeping every list here, position by position, is what lets the
// dialog and the window agree without index arithmetic in either.
#pragma once

#include "PuertoSeries.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tablaListas {

inline constexpr std::array<TPuerto, 9> puertos{pCOM1, pCOM2, pCOM3, pCOM4, pCOM5,
                                                pCOM6, pCOM7, pCOM8, pCOM9};

inline constexpr std::array<TBites, 3> datos{Bit6, Bit7, Bit8};

inline constexpr std::array<TStop, 3> stop{Stop1, Stop15, Stop2};

inline constexpr std::array<TParidad, 3> paridad{NoParidad, ParidadImpar, ParidadPar};

inline constexpr std::array<TBaudios, 13> velocidad{
    vel____110, vel____300, vel____600, vel___1200, vel___2400, vel___4800, vel___9600,
    vel__14400, vel__19200, vel__38400, vel__56000, vel__57600, vel_115200};

// Ours: the speed list's entries after the thirteen, in bits per second.
inline constexpr std::array<DWORD, 10> velocidadesAltas{230400,  460800,  500000,  576000,  921600,
                                                        1000000, 1500000, 2000000, 3000000, 4000000};

// Ours: the flow control list, and the list of DTR and RTS after the open.
inline constexpr std::array<TControlFlujo, 3> flujos{TControlFlujo::Ninguno, TControlFlujo::RtsCts,
                                                     TControlFlujo::XonXoff};
inline constexpr std::array<TLineasAlAbrir, 2> alAbrir{TLineasAlAbrir::Subidas, TLineasAlAbrir::Bajadas};

// The list position showing valor; -1 (no selection) for a value the list lacks.
template <typename E, std::size_t N>
constexpr int posicionDe(const std::array<E, N> &lista, E valor)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (lista[i] == valor)
            return int(i);
    }
    return -1;
}

// The setting at a list position; nothing for no selection or a position
// outside the list.
template <typename E, std::size_t N>
constexpr std::optional<E> valorEn(const std::array<E, N> &lista, int posicion)
{
    if (posicion < 0 || std::size_t(posicion) >= N)
        return std::nullopt;
    return lista[std::size_t(posicion)];
}

} // namespace tablaListas
