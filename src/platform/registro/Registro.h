// The component palette of a design tool: which component classes it offers
// and on which page. The running program never registers anything.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct TEntradaPaleta {
    std::string pagina;
    std::string clase;
};

void RegisterComponents(const std::string &pagina, std::initializer_list<std::string> clases);

const std::vector<TEntradaPaleta> &componentesRegistrados();
