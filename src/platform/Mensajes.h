// Hidden windows and posted messages on the main thread's event loop.
//
// A hidden window is only a handle whose posted messages are handed to a
// method of an object, on the main thread, in the order they were posted.
// Messages are delivered by the main event loop and by the nested loops of
// modal dialogs and message boxes, in batches, never by TThread::WaitFor.
#pragma once

#include "WinTipos.h"

#include <functional>

struct HWND__;
using HWND = HWND__ *;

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

// Any thread: queues the message; FALSE (GetLastError EBADF) when the window
// does not exist (any more).
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The default handling of a message no one handles: nothing, result 0.
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
