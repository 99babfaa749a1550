// The numbers in the received lines, for the plot: each line that ends
// with an LF (a CR counts as a space) is split into fields at spaces, tabs,
// semicolons and commas, and each field that is a number feeds a series of
// the sample store (MuestrasGrafica):
//
//   "512,498,77"             three series, by position
//   "t=23.5 h=41"            two series named t and h ("name:value" alike)
//   "temp: 23,5; hum: 41,2"  a comma between two digits is a decimal comma
//                            when the line is split at spaces, tabs or
//                            semicolons, which it then cannot be split at
//   "1e999", "nan", "inf"    a gap in their series
//
// A line's n-th number feeds the n-th series unless it is named; a name
// feeds the series of that name, wherever it stands in the line. Words and
// other fields that are not numbers are passed over; a line with no number
// is counted, not plotted. The first 16 series are kept; numbers for any
// further one are counted.
//
// Main thread only. recibido() is called for every received byte: while the
// plot is closed it returns at once; open, it stores the byte in a buffer of
// fixed size and reads the line at its LF. A line longer than the buffer is
// read a buffer at a time, so memory stays bounded whatever arrives; such a
// line is judged for decimal commas on its first buffer.
#pragma once

#include "MuestrasGrafica.h"

#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>

class LectorNumeros {
public:
    static constexpr int kLargoBuffer = 4096;
    static constexpr int kLargoNombre = 32; // a name's first bytes, the rest ignored

    LectorNumeros();

    // Off by default. Turned on, a new history starts; enPrincipio tells
    // whether the next byte starts a line (otherwise the line under way is
    // passed over, since its numbers may be cut). Off, the history goes.
    void activar(bool enPrincipio);
    void desactivar();
    bool activo() const { return m_activo; }

    void recibido(std::uint8_t x)
    {
        if (!m_activo)
            return;
        if (x == '\n') {
            finDeLinea();
            return;
        }
        if (m_largo == kLargoBuffer)
            leerTrozo(false);
        m_linea[std::size_t(m_largo++)] = char(x);
    }

    MuestrasGrafica &muestras() { return m_muestras; }
    const MuestrasGrafica &muestras() const { return m_muestras; }

    // Since activar() or limpiar().
    qint64 lineasSinNumeros() const { return m_sinNumeros; }
    qint64 valoresDeMas() const { return m_deMas; }
    // A line's arrival, in nanoseconds since activar(): a monotonic clock
    // unless another is given (tests).
    using Reloj = std::function<qint64()>;
    void ponerReloj(Reloj reloj) { m_reloj = std::move(reloj); }

    // The samples and the counts go; the series stay.
    void limpiar();

private:
    void empezarLinea();
    void finDeLinea();
    // Reads the buffer's whole fields; at the end of a line, all of it.
    void leerTrozo(bool fin);
    void campo(const char *p, int n);
    void numero(const char *nombre, int largoNombre, double valor);
    int serieDe(const char *nombre, int largoNombre);

    bool m_activo = false;
    bool m_saltarLinea = false; // the line under way when the plot opened
    std::array<char, kLargoBuffer> m_linea{};
    int m_largo = 0;

    // The line being read, over one buffer or more.
    bool m_primerTrozo = true;
    bool m_comaDecimal = false;
    bool m_descartarCampo = false; // a field longer than the buffer: not a number
    int m_numeros = 0;             // numbers so far in the line, named or not
    std::array<char, kLargoNombre> m_nombre{}; // "name:" or "name =" waiting for its value
    int m_largoNombre = 0;
    std::array<char, kLargoNombre> m_palabra{}; // the last word, a name if "=" or ":" follows
    int m_largoPalabra = 0;
    std::array<double, MuestrasGrafica::kSeries> m_fila{};
    std::uint32_t m_presentes = 0;

    // What each series is fed by: its name, or (unnamed) its position.
    struct Clave {
        std::array<char, kLargoNombre> nombre{};
        int largoNombre = 0;
        int posicion = 0; // 1-based; 0 for a named series
    };
    std::array<Clave, MuestrasGrafica::kSeries> m_claves{};

    qint64 m_sinNumeros = 0;
    qint64 m_deMas = 0;
    QElapsedTimer m_desde;
    Reloj m_reloj;
    MuestrasGrafica m_muestras;
};
