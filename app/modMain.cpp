// The entry routine, and the stand-in windows the program shows until the
// real splash and main windows are plugged in.
#include <windows.h>

#include <memory>

#include "app/ErrorReport.h"
#include "app/cAppMgr.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"
#include "settings/modAPIs.h"

void Main() {
    try {
        InitCommonControlsVB();
        goAppMgr = std::make_shared<cAppMgr>();
        if (goAppMgr->Initialize()) goAppMgr->Run();
    } catch (...) {
        ReportError("modMain", "Main", 0);
        // Start-up stops here: whatever it had opened is closed, so the
        // program ends.
        if (goAppMgr) goAppMgr->Terminate();
    }
}

namespace {

constexpr wchar_t kMainClass[] = L"QuillmarkPlaceholder";
constexpr wchar_t kSplashClass[] = L"QuillmarkPlaceholderSplash";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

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

void RegisterClasses() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlaceholderProc;
    wc.hInstance = Instance();
    wc.hIcon = LoadIconW(Instance(), L"MAIL");
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainClass;
    RegisterClassExW(&wc);

    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kSplashClass;
    RegisterClassExW(&wc);
}

// Common to both stand-ins: one top-level window, destroyed with the object.
class cPlaceholder {
public:
    ~cPlaceholder() { Destroy(); }

protected:
    void Destroy() {
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    HWND m_hWnd = nullptr;
};

// Stands in for the main window: says that the program runs; closing it
// ends the program.
class cPlaceholderMain : public cMainWindow, private cPlaceholder {
public:
    cPlaceholderMain() {
        m_hWnd = CreateWindowExW(0, kMainClass, qm::Widen(qm::ProductName()).c_str(), WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 480, 200, nullptr, nullptr, Instance(), nullptr);
        if (!m_hWnd) throw cError(static_cast<int32_t>(GetLastError()), "modMain", "The window cannot be created.");
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(LoadIconW(Instance(), L"MAIL")));
    }
    void Show() override { ShowWindow(m_hWnd, SW_SHOWNORMAL); }
    void Unload() override { Destroy(); }
    bool IsOpen() const override { return m_hWnd && IsWindow(m_hWnd); }
    void Initialize() override {}
    void RefreshForm() override {}
    void SetNodeChecked(int32_t, bool) override {}
    HWND Handle() const override { return m_hWnd; }
    void SetStatusPanelText(int32_t, const std::string&) override {}
};

// Stands in for the splash window: a small untitled tool window whose label
// shows the start-up texts.
class cPlaceholderSplash : public cSplashWindow, private cPlaceholder {
public:
    cPlaceholderSplash() {
        const int width = 360, height = 80;
        m_hWnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kSplashClass, L"", WS_POPUP | WS_BORDER,
                                 (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                                 Instance(), nullptr);
        if (!m_hWnd) throw cError(static_cast<int32_t>(GetLastError()), "modMain", "The window cannot be created.");
        HWND label = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 12, 12,
                                     width - 24, height - 24, m_hWnd, nullptr, Instance(), nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        m_oLabel = std::make_shared<cControlMessageTarget>(label);
    }
    void Show() override { ShowWindow(m_hWnd, SW_SHOWNORMAL); UpdateWindow(m_hWnd); }
    void Unload() override { Destroy(); }
    bool IsOpen() const override { return m_hWnd && IsWindow(m_hWnd); }
    std::shared_ptr<cMessageTarget> lblInfo() override { return m_oLabel; }

private:
    std::shared_ptr<cControlMessageTarget> m_oLabel;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RegisterClasses();
    cWindowFactories factories;
    factories.fMain = [] { return std::make_shared<cPlaceholderMain>(); };
    factories.fSplash = [] { return std::make_shared<cPlaceholderSplash>(); };
    cAppMgr::SetWindowFactories(factories);

    Main();

    int exitCode = 0;
    if (goAppMgr && goAppMgr->HasOpenWindow()) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        exitCode = static_cast<int>(msg.wParam);
    }
    // The program ends: the manager finds what is left and releases it.
    if (goAppMgr) goAppMgr->Terminate();
    goAppMgr.reset();
    return exitCode;
}
