// The program's private window messages.
#pragma once
#include "platform/WinTypes.h"

// Every message carries plain numbers in wParam and lParam; data goes in the
// message's own value (tw::WindowMessage::Carrying), never as an address.

// To the main window, from the connect thread (sent: the thread waits until
// the window has handled it). wParam: a DeviceStateEvent; with
// DEVICE_STATE_CONNECTED the message carries a copy of the DeviceSnapshot the
// thread read.
constexpr UINT WM_DEVICE_STATE = WM_USER + 0x64;
// To the main window, from the connect thread (sent), before the state
// message of a removal.
constexpr UINT WM_DEVICE_REMOVED = WM_USER + 0x65;
// To the main window (posted, at most once): the FIDO interface cannot be opened.
constexpr UINT WM_SHOW_ADMIN_TIPS = WM_USER + 0x66;
// To the main window, from the list thread (posted): more than one key of a
// kind is attached.
constexpr UINT WM_ONE_KEY_WARNING = WM_USER + 0x67;
// To the FIDO page, from its enumeration worker (posted), carrying what the
// worker read: the passkey list and the key's answer.
constexpr UINT WM_CREDENTIALS_DONE = WM_USER + 0x69;
// To the touch and progress dialog, from its workers (posted): wParam is the
// step's code, lParam its count. The same value as WM_DEVICE_STATE: the two
// never reach the same window.
constexpr UINT WM_FP_PROGRESS = WM_USER + 0x64;
// To the touch and progress dialog, from the worker of its operation
// (posted): the operation has ended; wParam is how long (ms) its last word
// stays before the dialog closes, and the message carries the outcome.
constexpr UINT WM_FP_FINISHED = WM_USER + 0x6A;
// Posted by work that waits for a key whose lock another program holds:
// wParam 1 once the wait has lasted a moment, 0 when it has ended. To the
// main window from the connect thread (the key found cannot be opened yet),
// to the FIDO page from its enumeration worker and to the TOTP page from its
// code fetch (lParam: the work's serial, as a number).
constexpr UINT WM_KEY_HELD_ELSEWHERE = WM_USER + 0x6B;

enum DeviceStateEvent : WPARAM {
    DEVICE_STATE_CONNECTED = 0,  // a key was connected and read
    DEVICE_STATE_GONE = 1,       // the key went away
    DEVICE_STATE_QUIT = 2,       // the program is to end (handled, never sent)
};
