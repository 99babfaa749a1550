/*
 * One in-memory list, which registration appends to and readers get by reference.
 */
#include "Registro.h"

namespace {

std::vector<TEntradaPaleta> &paleta()
{
    // Built at the first call, so static initialisers may register too.
    static std::vector<TEntradaPaleta> entradas;
    return entradas;
}

} // namespace

void RegisterComponents(const std::string &pagina, std::initializer_list<std::string> clases)
{
    for (const std::string &clase : clases)
        paleta().push_back({pagina, clase});
}

const std::vector<TEntradaPaleta> &componentesRegistrados()
{
    return paleta();
}
