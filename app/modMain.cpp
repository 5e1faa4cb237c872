// The entry routine, the program's windows, and the stand-in main window the
// program shows until the real one is plugged in.
#include <windows.h>

#include <memory>

#include "app/ErrorReport.h"
#include "app/cAppMgr.h"
#include "app/frmAbout.h"
#include "app/frmRefreshing.h"
#include "app/frmSplash.h"
#include "export/frmExportDialog.h"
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
constexpr UINT kCmdExport = 1001;
constexpr UINT kCmdAbout = 1002;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

LRESULT CALLBACK PlaceholderProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    switch (p_lMsg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(p_hWnd, &ps);
            RECT rc;
            GetClientRect(p_hWnd, &rc);
            const std::wstring text = qm::Widen(qm::ProductName() + " " + qm::ProductVersion() +
                                                " is running.\r\nThe main window is still being built.\r\n"
                                                "File, Export... opens the export dialog.");
            SetBkMode(dc, TRANSPARENT);
            SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
            EndPaint(p_hWnd, &ps);
            return 0;
        }
        case WM_COMMAND:
            // The stand-in's two menu commands, as the real menus will run them.
            try {
                if (LOWORD(p_wParam) == kCmdExport && goAppMgr) {
                    if (auto* dialog = dynamic_cast<frmExportDialog*>(goAppMgr->fExportDialog().get())) {
                        dialog->ShowModal(p_hWnd);
                    }
                } else if (LOWORD(p_wParam) == kCmdAbout) {
                    frmAbout about;
                    about.ShowModal(p_hWnd);
                }
            } catch (...) {
                ReportError("frmMain", "mnuCommand_Click", 0, p_hWnd);
            }
            return 0;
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
}

// The stand-in's one top-level window, destroyed with the object.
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

// Stands in for the main window: says that the program runs, offers the
// export dialog and the About window; closing it ends the program. Like the
// real one, it creates the progress window and hands it to the manager.
class cPlaceholderMain : public cMainWindow, private cPlaceholder {
public:
    cPlaceholderMain() {
        m_hWnd = CreateWindowExW(0, kMainClass, qm::Widen(qm::ProductName()).c_str(), WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 480, 200, nullptr, nullptr, Instance(), nullptr);
        if (!m_hWnd) throw cError(static_cast<int32_t>(GetLastError()), "modMain", "The window cannot be created.");
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(LoadIconW(Instance(), L"MAIL")));
        HMENU bar = CreateMenu(), file = CreatePopupMenu(), help = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, kCmdExport, L"&Export...");
        AppendMenuW(help, MF_STRING, kCmdAbout, L"&About...");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
        SetMenu(m_hWnd, bar);
        // The progress window: created with this window, loaded hidden.
        auto refreshing = std::make_shared<frmRefreshing>();
        goAppMgr->SetfRefreshing(refreshing);
        refreshing->Load();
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

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RegisterClasses();
    cWindowFactories factories;
    factories.fMain = [] { return std::make_shared<cPlaceholderMain>(); };
    factories.fSplash = [] { return std::make_shared<frmSplash>(); };
    factories.fExportDialog = [] { return std::make_shared<frmExportDialog>(); };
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
