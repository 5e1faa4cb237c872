#pragma once
// Small helpers for tests that drive real windows.
#include <windows.h>

#include <functional>
#include <string>

namespace qmtest {

// Dispatches this thread's pending messages for about p_lMilliseconds.
void PumpMessages(int p_lMilliseconds = 50);

// Pumps until p_fDone() holds or p_lTimeoutMs passes; returns p_fDone().
bool PumpUntil(const std::function<bool()>& p_fDone, int p_lTimeoutMs = 5000);

// A plain, visible, overlapped top-level window for tests; destroyed with
// the object.
class TestWindow {
public:
    explicit TestWindow(const std::string& p_sTitle = "Test window", int p_lX = 100, int p_lY = 100,
                        int p_lWidth = 400, int p_lHeight = 300, bool p_bVisible = true);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Handle() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

}  // namespace qmtest
