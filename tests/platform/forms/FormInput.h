#pragma once
// Real input for the window tests: a script of steps that a helper thread
// plays while the test's own thread sits in a window's message loop (a modal
// form's, or an operation's pumping). Each step clicks, double-clicks or
// types the way a person does, through the system's input queue, and then
// waits until the window's thread has handled it.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

// The centre of a window, in screen pixels.
inline POINT CentreOf(HWND p_hWnd) {
    RECT r{};
    GetWindowRect(p_hWnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The centre of entry p_lIndex of a list box, in screen pixels.
inline POINT ListEntryCentre(HWND p_hList, int p_lIndex) {
    RECT r{};
    SendMessageW(p_hList, LB_GETITEMRECT, p_lIndex, reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(p_hList, &p);
    return p;
}

// Lets the thread of p_hWnd handle what it has been sent so far.
inline void Settle(HWND p_hWnd, int p_lMs = 80) {
    Sleep(p_lMs);
    DWORD_PTR result = 0;
    if (p_hWnd) SendMessageTimeoutW(p_hWnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    Sleep(p_lMs / 2);
}

inline void ClickAt(POINT p_tAt, HWND p_hSettle = nullptr, bool p_bDouble = false) {
    SetCursorPos(p_tAt.x, p_tAt.y);
    mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
    Sleep(30);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    if (p_bDouble) {
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    }
    Settle(p_hSettle);
}

inline void Click(HWND p_hWnd) { ClickAt(CentreOf(p_hWnd), p_hWnd); }

inline void PressKey(BYTE p_lKey, HWND p_hSettle = nullptr) {
    keybd_event(p_lKey, 0, 0, 0);
    keybd_event(p_lKey, 0, KEYEVENTF_KEYUP, 0);
    Settle(p_hSettle, 40);
}

// Types ASCII text on the keyboard, shift included.
inline void TypeText(const std::string& p_sText, HWND p_hSettle = nullptr) {
    for (char c : p_sText) {
        const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
        const BYTE key = LOBYTE(scan);
        const bool shift = HIBYTE(scan) & 1;
        if (shift) keybd_event(VK_SHIFT, 0, 0, 0);
        keybd_event(key, 0, 0, 0);
        keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
        if (shift) keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    }
    Settle(p_hSettle, 60);
}

// Plays p_vSteps on a thread of its own once p_fReady() holds (for example
// once a window is visible); the destructor waits for the end.
class InputScript {
public:
    InputScript(std::function<bool()> p_fReady, std::vector<std::function<void()>> p_vSteps)
        : m_thread([this, ready = std::move(p_fReady), steps = std::move(p_vSteps)] {
              for (int i = 0; i < 400 && !ready(); ++i) Sleep(25);
              Sleep(100);
              for (const auto& step : steps) step();
              m_bDone = true;
          }) {}
    // Waits for the script's end, answering what it sends this thread
    // meanwhile.
    ~InputScript() {
        while (!m_bDone) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
        if (m_thread.joinable()) m_thread.join();
    }
    InputScript(const InputScript&) = delete;
    InputScript& operator=(const InputScript&) = delete;
    bool Done() const { return m_bDone; }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

}  // namespace qmtest
