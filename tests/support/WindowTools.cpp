#include "tests/support/WindowTools.h"

#include "platform/text/Wide.h"

namespace qmtest {

void PumpMessages(int p_lMilliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(p_lMilliseconds);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

bool PumpUntil(const std::function<bool()>& p_fDone, int p_lTimeoutMs) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(p_lTimeoutMs);
    while (!p_fDone()) {
        if (static_cast<int>(end - GetTickCount()) <= 0) return p_fDone();
        PumpMessages(10);
    }
    return true;
}

TestWindow::TestWindow(const std::string& p_sTitle, int p_lX, int p_lY, int p_lWidth, int p_lHeight,
                       bool p_bVisible) {
    static const wchar_t kClass[] = L"QuillmarkTestWindow";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    m_hWnd = CreateWindowExW(0, kClass, qm::Widen(p_sTitle).c_str(), WS_OVERLAPPEDWINDOW, p_lX, p_lY, p_lWidth,
                             p_lHeight, nullptr, nullptr, wc.hInstance, nullptr);
    if (p_bVisible) ShowWindow(m_hWnd, SW_SHOWNORMAL);
    PumpMessages(20);
}

TestWindow::~TestWindow() {
    if (m_hWnd) DestroyWindow(m_hWnd);
}

}  // namespace qmtest
