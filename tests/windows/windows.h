// The declarations <windows.h> gives for the calls this program makes,
// written from the documented Windows API (64-bit: WINAPI is empty there), so
// that our headers can be checked against them on Linux. Not a stand-in:
// nothing here is defined.
#pragma once

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Kept as unsigned long because the pointer type has to match: an unsigned int* passed as LPDWORD
// fails to compile. On 64-bit Linux it has 64 bits, not the 32 of Windows, so sizes and layouts
// here don't show the real ones.
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef long long LONG_PTR;
typedef unsigned long long UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char CHAR;
typedef const CHAR *LPCSTR;
typedef void *LPVOID;
typedef DWORD *LPDWORD;
typedef void *HANDLE;
// A struct of its own makes HWND a distinct pointer type, so a plain HANDLE can't be passed as a
// window without a cast.
struct HWND__ {
    int unused;
};
typedef struct HWND__ *HWND;

#define WINAPI
#define FALSE 0
#define TRUE 1
#define MAXDWORD 0xffffffff
// Failure from CreateFileA is this all-ones value, not null, so a null test would miss it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define ERROR_INVALID_HANDLE 6L

#define GENERIC_READ (0x80000000L)
#define GENERIC_WRITE (0x40000000L)
#define OPEN_EXISTING 3
// Purge flags are separate bits and combine with |: 0x0002 | 0x0008 = 0x000A aborts pending reads
// and empties the input buffer.
#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008
// These are codes, one per EscapeCommFunction call, not bits: SETXOFF | SETXON would be 3, which
// is SETRTS.
#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define RESETDEV 7
#define SETBREAK 8
#define CLRBREAK 9
#define MS_CTS_ON ((DWORD)0x0010)
#define MS_DSR_ON ((DWORD)0x0020)
#define MS_RING_ON ((DWORD)0x0040)
#define MS_RLSD_ON ((DWORD)0x0080)
// Event bits differ from the MS_ status bits: 0x0010 is CTS in a modem status but DSR in an event
// mask.
#define EV_CTS 0x0008
#define EV_DSR 0x0010
#define EV_RLSD 0x0020
#define EV_RING 0x0100

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Left incomplete, so code can pass a pointer or null but can't create an OVERLAPPED object.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

typedef struct _DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    // Padding that brings the bit-fields to 32 bits: 15 used above plus these 17.
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} DCB, *LPDCB;

typedef struct _COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    // Milliseconds per byte requested, added to the constant: 2 with a constant of 50 gives a
    // 10-byte read 70 ms.
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

extern "C" {
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB);
// Only fills the DCB from the text; the port changes when SetCommState applies it.
BOOL WINAPI BuildCommDCBA(LPCSTR lpDef, LPDCB lpDCB);
BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI TransmitCommChar(HANDLE hFile, char cChar);
BOOL WINAPI EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
BOOL WINAPI SetCommBreak(HANDLE hFile);
BOOL WINAPI ClearCommBreak(HANDLE hFile);
BOOL WINAPI GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);
// Changing the mask ends a WaitCommEvent pending on the same handle, which then reports an event
// mask of zero.
BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
BOOL WINAPI CloseHandle(HANDLE hObject);
// Returns without waiting for the window to handle the message, so anything lParam points to must
// outlive the call.
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
}
