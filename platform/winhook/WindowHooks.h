// Window hooks: a control hears the messages of windows it does not own
// (its own host window, the common-control window inside it) by replacing
// their window procedure. Each hooked window has a before-list and an
// after-list of messages:
//  - a message of the before-list goes to the handler first; when the
//    handler says it handled it, its result is returned at once and the
//    window's previous procedure never sees the message;
//  - otherwise the previous procedure runs, and a message of the after-list
//    then goes to the handler, which may replace the result.
// The status bar and the tree view control both stand on this.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

namespace qm {

// What a hooking control implements. `before` tells which of the two calls
// this is; `result` holds 0 before the previous procedure and its return
// value after it.
class cWindowHookHandler {
public:
    virtual ~cWindowHookHandler() = default;
    virtual void HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam,
                               bool& p_bHandled, LRESULT& p_lResult) = 0;
};

class WindowHooks {
public:
    explicit WindowHooks(cWindowHookHandler* p_oHandler);
    ~WindowHooks();
    WindowHooks(const WindowHooks&) = delete;
    WindowHooks& operator=(const WindowHooks&) = delete;

    // Hooks `window` with the given lists; a window hooked before gets the
    // new lists. False when the window does not exist.
    bool Hook(HWND p_hWnd, std::vector<UINT> p_vBefore, std::vector<UINT> p_vAfter);
    // Adds a message to the before-list of a hooked window.
    void AddBefore(HWND p_hWnd, UINT p_uMsg);
    // Restores the previous procedure of one window / of every window; from
    // then on the handler hears nothing from it.
    void Unhook(HWND p_hWnd);
    void UnhookAll();

    bool IsHooked(HWND p_hWnd) const;

    struct Record;

private:
    cWindowHookHandler* m_handler;
    std::vector<std::shared_ptr<Record>> m_records;
};

}  // namespace qm
