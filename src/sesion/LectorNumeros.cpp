#include "LectorNumeros.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kHueco = std::numeric_limits<double>::quiet_NaN();

bool esCifra(char c)
{
    return c >= '0' && c <= '9';
}

// Always splits fields, whatever a comma is in the line.
bool esBlanco(char c)
{
    return c == ' ' || c == '\t' || c == ';' || c == '\r';
}

// Whether a space, tab or semicolon stands between two fields of the line
// (a CR or a comma does not count: a CR ends most lines, and a comma is
// what is being decided).
bool separadaSinComas(const char *p, int n)
{
    bool campo = false;
    bool hueco = false;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == ' ' || c == '\t' || c == ';') {
            hueco = campo;
        } else if (c != '\r' && c != ',') {
            if (hueco)
                return true;
            campo = true;
        }
    }
    return false;
}

// A value too great or too small for a double: too small reads as zero, too
// great as a gap. Decided by the exponent's sign, or without one by where
// the first significant digit stands.
double fueraDeRango(const char *p, const char *fin)
{
    const bool negativo = *p == '-';
    const char *e = std::find_if(p, fin, [](char c) { return c == 'e' || c == 'E'; });
    bool pequeno;
    if (e != fin) {
        pequeno = e + 1 < fin && e[1] == '-';
    } else {
        const char *cifra = std::find_if(p, fin, [](char c) { return c >= '1' && c <= '9'; });
        const char *punto = std::find(p, fin, '.');
        pequeno = punto < cifra;
    }
    if (!pequeno)
        return kHueco;
    return negativo ? -0.0 : 0.0;
}

// The whole text as a number: a decimal, with a point (or a comma the
// caller accepted) and an exponent, or nan, inf, infinity; a sign before
// any of them. Not a number: false.
bool aNumero(const char *p, int n, double &valor)
{
    // Longer than any number anyone prints; inside, a comma becomes a point.
    char copia[128];
    if (n <= 0 || n >= int(sizeof copia))
        return false;
    if (*p == '+') {
        ++p;
        --n;
        if (n == 0 || *p == '-' || *p == '+')
            return false;
    }
    if (std::memchr(p, ',', std::size_t(n)) != nullptr) {
        std::replace_copy(p, p + n, copia, ',', '.');
        p = copia;
    }
    const char *fin = p + n;
    const auto r = std::from_chars(p, fin, valor, std::chars_format::general);
    if (r.ptr != fin)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        valor = fueraDeRango(p, fin);
        return true;
    }
    return r.ec == std::errc();
}

} // namespace

LectorNumeros::LectorNumeros()
{
    m_fila.fill(kHueco);
}

void LectorNumeros::activar(bool enPrincipio)
{
    desactivar();
    m_saltarLinea = !enPrincipio;
    m_desde.start();
    m_activo = true;
}

void LectorNumeros::desactivar()
{
    m_activo = false;
    m_largo = 0;
    m_claves = {};
    m_muestras.borrarTodo();
    empezarLinea();
    m_sinNumeros = m_deMas = 0;
}

void LectorNumeros::limpiar()
{
    m_muestras.limpiar();
    m_sinNumeros = m_deMas = 0;
}

void LectorNumeros::empezarLinea()
{
    for (int s = 0; s < MuestrasGrafica::kSeries; ++s) {
        if ((m_presentes >> s & 1U) != 0)
            m_fila[std::size_t(s)] = kHueco;
    }
    m_presentes = 0;
    m_numeros = 0;
    m_primerTrozo = true;
    m_descartarCampo = false;
    m_largoNombre = 0;
    m_largoPalabra = 0;
}

void LectorNumeros::finDeLinea()
{
    leerTrozo(true);
    if (m_saltarLinea) {
        m_saltarLinea = false;
    } else if (m_numeros == 0) {
        ++m_sinNumeros;
    } else if (m_presentes != 0) {
        const qint64 ns = m_reloj ? m_reloj() : m_desde.nsecsElapsed();
        m_muestras.anadir(ns / 1000, m_fila.data(), m_presentes);
    }
    empezarLinea();
}

void LectorNumeros::leerTrozo(bool fin)
{
    const char *p = m_linea.data();
    const int n = m_largo;
    if (m_saltarLinea) {
        m_largo = 0;
        return;
    }
    if (m_primerTrozo) {
        m_comaDecimal = separadaSinComas(p, n);
        m_primerTrozo = false;
    }
    const auto separa = [this](char c) { return esBlanco(c) || (c == ',' && !m_comaDecimal); };
    // Within a line, up to the last place that surely splits two fields: what
    // follows may go on in the next bytes.
    int hasta = n;
    if (!fin) {
        while (hasta > 0 && !separa(p[hasta - 1]))
            --hasta;
        if (hasta == 0) {
            // A whole buffer without a break is no number.
            m_descartarCampo = true;
            m_largo = 0;
            return;
        }
    }
    int i = 0;
    if (m_descartarCampo) {
        while (i < hasta && !separa(p[i]))
            ++i;
        m_descartarCampo = false;
    }
    while (i < hasta) {
        if (esBlanco(p[i]) || p[i] == ',') { // no field starts with a comma
            ++i;
            continue;
        }
        int j = i;
        bool decimales = false;
        for (; j < hasta; ++j) {
            const char c = p[j];
            if (esBlanco(c))
                break;
            if (c == ',') {
                // In a line split by blanks, a comma between two digits of a
                // number that has no decimals yet is its decimal comma.
                if (!m_comaDecimal || decimales || j == i || !esCifra(p[j - 1]) || j + 1 >= n || !esCifra(p[j + 1]))
                    break;
                decimales = true;
            } else if (c == '.') {
                decimales = true;
            }
        }
        campo(p + i, j - i);
        i = j;
    }
    std::memmove(m_linea.data(), p + hasta, std::size_t(n - hasta));
    m_largo = n - hasta;
}

// A field: "name:value", "name=value", "name:" or "name=" (the name of the
// number that follows), ":" or "=" after a word (which is then the name),
// "=value" or ":value" after a word, a number, or a word.
void LectorNumeros::campo(const char *p, int n)
{
    const char *marca = std::find_if(p, p + n, [](char c) { return c == ':' || c == '='; });
    double valor = 0;
    if (marca == p + n) {
        if (aNumero(p, n, valor)) {
            numero(m_nombre.data(), m_largoNombre, valor);
        } else {
            m_largoPalabra = std::min(n, kLargoNombre);
            std::memcpy(m_palabra.data(), p, std::size_t(m_largoPalabra));
        }
        m_largoNombre = 0;
        return;
    }
    const char *nombre = p;
    int largoNombre = std::min(int(marca - p), kLargoNombre);
    if (largoNombre == 0) {
        nombre = m_palabra.data();
        largoNombre = m_largoPalabra;
    }
    const char *texto = marca + 1;
    const int largoTexto = int(p + n - texto);
    m_largoPalabra = 0;
    m_largoNombre = 0;
    if (largoTexto == 0) {
        std::memmove(m_nombre.data(), nombre, std::size_t(largoNombre));
        m_largoNombre = largoNombre;
    } else if (aNumero(texto, largoTexto, valor)) {
        numero(nombre, largoNombre, valor);
    }
}

void LectorNumeros::numero(const char *nombre, int largoNombre, double valor)
{
    ++m_numeros;
    const int s = serieDe(nombre, largoNombre);
    if (s < 0) {
        ++m_deMas;
        return;
    }
    m_fila[std::size_t(s)] = std::isfinite(valor) ? valor : kHueco;
    m_presentes |= 1U << s;
}

// The series fed by this name, or unnamed by the line's m_numeros-th
// number; made when new. -1 when all are taken.
int LectorNumeros::serieDe(const char *nombre, int largoNombre)
{
    const int posicion = largoNombre > 0 ? 0 : m_numeros;
    const int series = m_muestras.series();
    for (int s = 0; s < series; ++s) {
        const Clave &c = m_claves[std::size_t(s)];
        if (c.posicion == posicion && c.largoNombre == largoNombre
            && std::memcmp(c.nombre.data(), nombre, std::size_t(largoNombre)) == 0)
            return s;
    }
    if (series == MuestrasGrafica::kSeries)
        return -1;
    const QString etiqueta = largoNombre > 0
        ? QString::fromUtf8(nombre, largoNombre)
        : QCoreApplication::translate("LectorNumeros", "Serie %1").arg(posicion);
    const int s = m_muestras.nuevaSerie(etiqueta);
    Clave &c = m_claves[std::size_t(s)];
    std::memcpy(c.nombre.data(), nombre, std::size_t(largoNombre));
    c.largoNombre = largoNombre;
    c.posicion = posicion;
    return s;
}
