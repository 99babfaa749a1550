// The Windows communications calls this program makes, over POSIX termios.
// Each does what the Windows call does for the arguments the serial component
// passes and fails the same way: FALSE or INVALID_HANDLE_VALUE, with the
// reason (an errno value) left for GetLastError. A handle is a checked id: a
// closed or foreign one fails with ERROR_INVALID_HANDLE.
//
// Port names: "COM1".."COM9" open the device the port map gives them
// (MapaPuertos.h: the command line, TERMINAL_SERIE_COMn, the port file, or
// /dev/ttyS0../dev/ttyS8). Nothing that is not a terminal device is ever
// opened as a port.
#pragma once

#include "WinTipos.h"

#include <string>

#ifndef _WIN32
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;

constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2, RTS_CONTROL_TOGGLE = 3;

// EscapeCommFunction's requests.
constexpr DWORD SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6, RESETDEV = 7,
                SETBREAK = 8, CLRBREAK = 9;
// GetCommModemStatus's lines: CTS, DSR, RI and DCD (RLSD).
constexpr DWORD MS_CTS_ON = 0x0010, MS_DSR_ON = 0x0020, MS_RING_ON = 0x0040, MS_RLSD_ON = 0x0080;
// The events of SetCommMask and WaitCommEvent that are the modem lines'.
constexpr DWORD EV_CTS = 0x0008, EV_DSR = 0x0010, EV_RLSD = 0x0020, EV_RING = 0x0100;

// The line-state record, laid out as the Windows one (28 bytes).
struct DCB {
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
};
static_assert(sizeof(DCB) == 28, "DCB must keep the Windows layout");

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct SECURITY_ATTRIBUTES;

// Opens the device a port name maps to; only OPEN_EXISTING. With dwShareMode
// 0, as exclusively as Linux allows: with an exclusive lock (flock), which
// refuses our own instances and any program that takes the same lock, both
// ways, and with TIOCEXCL, which then refuses every further open by a
// non-root program. A root program that takes no lock still opens, reads
// and writes the port, and one that opened it first without a lock does not
// stop this open.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES *lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Reports the timeouts of the handle; at open they are read from the device's VMIN/VTIME.
BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS *lpCommTimeouts);

// Keeps the timeouts for ReadFile and leaves their nearest VMIN/VTIME on the
// device; the timeouts found at open put back the very VMIN/VTIME found.
BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS *lpCommTimeouts);

// Reads the device's line state: speed, data bits, parity, stop bits, flow control.
BOOL GetCommState(HANDLE hFile, DCB *lpDCB);

// Both forms of the MODE command. "speed,parity,data,stop" fills those four
// and turns flow control off, DTR and RTS on; "baud=.. parity=.. data=..
// stop=.. xon=.. octs=.. odsr=.. idsr=.. dtr=.. rts=.. to=.." changes only
// the fields it names. A two-digit speed is read as MODE's abbreviation (96
// is 9600). Anything malformed fails with the record untouched.
BOOL BuildCommDCBA(LPCSTR lpDef, DCB *lpDCB);

// Applies the record in raw 8-bit-clean mode, with DTR and RTS as it says;
// refuses what the Windows driver refuses (1.5 stop bits with 6 to 8 data
// bits, an unknown parity or size) and what Linux has no equivalent for (DTR
// or DSR handshaking, RTS toggling). A device with no modem lines (a
// pseudo-terminal) keeps no DTR and RTS to set: that alone fails nothing.
BOOL SetCommState(HANDLE hFile, DCB *lpDCB);

// Discards buffered input (also the read-ahead) or output.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);

// Synchronous read honouring the stored timeouts; fails on a hang-up or I/O
// error. One byte with only a total timeout in whole tenths of a second (the
// component's 100 ms) is left to the device's own VTIME: one system call a
// wake-up.
BOOL ReadFile(HANDLE hFile, void *lpBuffer, DWORD nNumberOfBytesToRead,
              DWORD *lpNumberOfBytesRead, void *lpOverlapped);

// Sends one byte ahead of nothing; never blocks, fails when the driver cannot take it now.
BOOL TransmitCommChar(HANDLE hFile, char cChar);

// DTR or RTS raised or lowered, BREAK on or off, sending held or resumed as
// by XOFF and XON. Fails as the device answers: ENOTTY when it has no modem
// lines (a pseudo-terminal). RTS while RTS/CTS flow control holds it fails
// with EINVAL, as the Windows driver refuses it; so does RESETDEV.
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
BOOL SetCommBreak(HANDLE hFile);
BOOL ClearCommBreak(HANDLE hFile);

// CTS, DSR, RI and DCD as they are now (MS_*_ON).
BOOL GetCommModemStatus(HANDLE hFile, DWORD *lpModemStat);

// The events WaitCommEvent waits for; only the modem lines' (EV_CTS,
// EV_DSR, EV_RLSD, EV_RING) here, others fail with EINVAL. As on Windows, a
// WaitCommEvent under way on another thread then returns at once with no
// event: it is woken with SIGURG, and this call returns once it has left
// the handle, so the handle may be closed right after. The thread that
// waits must not end meanwhile.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);

// Blocks until a line of the mask changes from how it was at the last
// report (or SetCommMask), and tells which (a change shorter than two of
// its readings is told for every line of the mask). A change already
// there returns at once. Sleeps in the kernel (TIOCMIWAIT) where the driver
// can; otherwise reads the lines every 25 ms. One thread waits at a time.
BOOL WaitCommEvent(HANDLE hFile, DWORD *lpEvtMask, void *lpOverlapped);

// Releases exclusive use and closes the device; the handle is stale from then on.
BOOL CloseHandle(HANDLE hObject);
#endif

// Our own: sending at the line's pace. While activa, a ReadFile on hFile
// that waits also ends, with what it has, as soon as bytes wait to be sent
// (avisarEnvioPendiente) and the line has room for one more; such a wait
// costs a system call more a wake-up than the device's own. Called by the
// owner, any time; a ReadFile already waiting follows at its next call.
// (On Windows the reader would wait on the read and an event together.)
BOOL esperarTambienEnvio(HANDLE hFile, BOOL activa);

// Our own: whether bytes wait to be sent on hFile. Becoming true ends a
// ReadFile that waits as above; a system call only then.
BOOL avisarEnvioPendiente(HANDLE hFile, BOOL pendiente);

// Our own: whether TransmitCommChar, failing with this code (GetLastError),
// only found no room for the byte on the line now, so that the same byte may
// be offered again once there is (EAGAIN here).
BOOL sinSitioParaEnviar(DWORD codigo);

// Our own: how many received bytes the handle holds read ahead, which the
// next ReadFile hands out at once; no system call. (On Windows the driver
// holds them, and ClearCommError's cbInQue counts them.)
DWORD leidosPorAdelantado(HANDLE hFile);

// Our own: the device a port name opens, as the port map resolves it now
// ("/dev/ttyS0" for "COM1" when nothing maps it); empty for a name that is no
// port. Defined with the map, in MapaPuertos.cpp.
std::string rutaDispositivo(const std::string &nombrePuerto);
