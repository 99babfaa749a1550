// The few Windows scalar types and the per-thread last-error slot that the
// stand-ins share. On Windows these come from <windows.h> itself.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCSTR = const char *;
using HANDLE = void *;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

// (HANDLE)-1, as on Windows; a reinterpret_cast cannot be constexpr.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Like the Windows calls, a failed stand-in leaves its reason here, per thread;
// the codes are errno values.
DWORD GetLastError();
void SetLastError(DWORD codigo);

// A handle that names nothing open (closed already, or never one of ours);
// in errno terms, a bad descriptor.
constexpr DWORD ERROR_INVALID_HANDLE = EBADF;
#endif

#include <string>

// Our own: a readable text for a code from GetLastError (strerror here,
// FormatMessage on Windows).
std::string describirError(DWORD codigo);
