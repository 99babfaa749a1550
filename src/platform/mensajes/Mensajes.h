// Hidden windows and posted messages on the main thread's event loop.
//
// A hidden window is only a handle whose posted messages are handed to a
// method of an object, on the main thread, in the order they were posted.
// Messages are delivered by the main event loop and by any nested loop (a
// modal dialog, a message box, also one that a message's own handler runs),
// in batches, never by TThread::WaitFor.
//
// On Windows the window handle, PostMessageA and DefWindowProcA are the real
// ones from <windows.h>; the rest is the class library's, ours everywhere.
#pragma once

#include "WinTipos.h"

#include <functional>

#ifndef _WIN32
struct HWND__;
using HWND = HWND__ *;
#endif

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TWndMethod = std::function<void(TMessage &)>;

// Main thread only: a new hidden window whose messages go to Method.
HWND AllocateHWnd(TWndMethod Method);

// Main thread only: messages still queued for the window are dropped.
void DeallocateHWnd(HWND Wnd);

#ifndef _WIN32
// Any thread: queues the message; FALSE (GetLastError EBADF) when the window
// does not exist (any more).
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The default handling of a message no one handles: nothing, result 0.
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
#endif
