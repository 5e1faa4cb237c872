// The entry routine. Until the main window exists, the program shows a small
// window that says it is running.
#include <windows.h>

#include "app/ErrorReport.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"
#include "settings/modAPIs.h"

namespace {

LRESULT CALLBACK PlaceholderProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    switch (p_lMsg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(p_hWnd, &ps);
            RECT rc;
            GetClientRect(p_hWnd, &rc);
            const std::wstring text = qm::Widen(qm::ProductName() + " " + qm::ProductVersion() +
                                                " is running.\r\nThe main window is still being built.");
            SetBkMode(dc, TRANSPARENT);
            SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
            EndPaint(p_hWnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(p_hWnd, p_lMsg, p_wParam, p_lParam);
    }
}

int RunPlaceholder(HINSTANCE p_hInstance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlaceholderProc;
    wc.hInstance = p_hInstance;
    wc.hIcon = LoadIconW(p_hInstance, L"MAIL");
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"QuillmarkPlaceholder";
    RegisterClassExW(&wc);
    HWND wnd = CreateWindowExW(0, wc.lpszClassName, qm::Widen(qm::ProductName()).c_str(), WS_OVERLAPPEDWINDOW,
                               CW_USEDEFAULT, CW_USEDEFAULT, 480, 200, nullptr, nullptr, p_hInstance, nullptr);
    if (!wnd) return 1;
    SendMessageW(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(wc.hIcon));
    ShowWindow(wnd, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE p_hInstance, HINSTANCE, LPSTR, int) {
    int exitCode = 0;
    try {
        InitCommonControlsVB();
        exitCode = RunPlaceholder(p_hInstance);
    } catch (...) {
        ReportError("modMain", "Main", 0);
    }
    return exitCode;
}
