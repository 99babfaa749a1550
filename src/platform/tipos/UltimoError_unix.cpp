/*
 * Keeps one error code per thread, zero until set, and words codes with strerror.
 */
#include "WinTipos.h"

#include <cstring>

namespace {

thread_local DWORD t_ultimoError = 0;

} // namespace

DWORD GetLastError()
{
    return t_ultimoError;
}

void SetLastError(DWORD codigo)
{
    t_ultimoError = codigo;
}

std::string describirError(DWORD codigo)
{
    return std::strerror(static_cast<int>(codigo));
}
