/*
 * Looks up the texts of Qt's command-line parser in a small fixed table, by context and exact
 * English source, placeholders included.
 */
#include "TraduccionQt.h"

#include <cstring>

QString TraduccionQt::translate(const char *contexto, const char *texto, const char *, int) const
{
    if (contexto == nullptr || std::strcmp(contexto, "QCommandLineParser") != 0)
        return {};
    static const struct {
        const char *ingles;
        const char *espanol;
    } tabla[] = {
        {"Usage: %1", "Uso: %1"},
        {"[options]", "[opciones]"},
        {"Options:", "Opciones:"},
        {"Arguments:", "Argumentos:"},
        {"Unknown option '%1'.", "Opción desconocida: \"%1\"."},
        {"Unknown options: %1.", "Opciones desconocidas: %1."},
        {"Missing value after '%1'.", "Falta el valor de \"%1\"."},
        {"Unexpected value after '%1'.", "\"%1\" no lleva valor."},
    };
    for (const auto &t : tabla) {
        if (std::strcmp(texto, t.ingles) == 0)
            return QString::fromUtf8(t.espanol);
    }
    // A null string tells Qt that this translator has nothing, so it tries the next one and
    // finally shows the source text.
    return {};
}
