// The drawn controls and the split panel together in one window, as the
// main and progress windows use them: the split panel above, two progress
// bars (the visual style's look and the drawn look) and the status bar
// docked at the bottom. The test checks that they share the window without
// overlapping. With QM_SHOWCASE_HOLD_MS set the window stays up that long,
// so that a picture of it can be taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/WindowTools.h"
#include "ui/controls/StdFont.h"
#include "ui/controls/cProgressBar.h"
#include "ui/controls/ucStatusbar.h"
#include "ui/main/SplitPanel.h"

namespace {

// A picture box that has its painter paint it.
LRESULT CALLBACK PictureProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_uMsg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(p_hWnd, &ps);
        EndPaint(p_hWnd, &ps);
        if (auto* bar = reinterpret_cast<cProgressBar*>(GetWindowLongPtrW(p_hWnd, GWLP_USERDATA))) bar->Draw();
        return 0;
    }
    return DefWindowProcW(p_hWnd, p_uMsg, p_wParam, p_lParam);
}

HWND NewPicture(HWND p_hParent, int p_lX, int p_lY, int p_lWidth, int p_lHeight, cProgressBar& p_oBar) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PictureProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillmarkShowcasePicture";
    RegisterClassExW(&wc);
    HWND picture = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, p_lX, p_lY, p_lWidth, p_lHeight,
                                   p_hParent, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(picture, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p_oBar));
    p_oBar.SetDrawObject(picture);
    return picture;
}

HWND NewList(HWND p_hParent, std::initializer_list<const wchar_t*> p_vItems) {
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | LBS_NOINTEGRALHEIGHT,
                                0, 0, 10, 10, p_hParent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    for (const wchar_t* item : p_vItems) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    return list;
}

RECT InParent(HWND p_hWnd) {
    RECT r{};
    GetWindowRect(p_hWnd, &r);
    MapWindowPoints(nullptr, GetParent(p_hWnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(Showcase, ControlsShareTheWindow) {
    qmtest::TestWindow window{"Quillmark controls", 60, 60, 660, 440};
    HWND host = window.Handle();
    SetWindowLongPtrW(host, GWL_STYLE, GetWindowLongPtrW(host, GWL_STYLE) | WS_CLIPCHILDREN);
    SendMessageW(host, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);

    ucStatusbar status(host);
    ASSERT_TRUE(status.Initialize(true, true));
    status.InitializeIconList();
    status.AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION)));
    status.AddPanel(0, 100, 0, ucStatusbar::sbContents, "Ready", "What the program does", 0);
    status.AddPanel(0, 100, 0, ucStatusbar::sbContents, "No messages", "Messages of the folder", -1);
    status.AddPanel(0, 0, 0, ucStatusbar::sbSpring, "", "", -1);
    status.SetPanelText(2, "12 messages · Привет · 会议");

    RECT client{};
    GetClientRect(host, &client);
    const RECT statusRect = InParent(status.ControlWindow());
    const int barsTop = statusRect.top - 40;

    SplitPanel panel(host);
    MoveWindow(panel.hWnd(), 0, 0, client.right, barsTop - 8, TRUE);
    HWND folders = NewList(panel.hWnd(), {L"Personal Folders", L"  Inbox", L"  Sent Items", L"  Deleted Items",
                                          L"Archive", L"  2025", L"  Ünïcödé 文件夹"});
    HWND mails = NewList(panel.hWnd(), {L"Quarterly report — draft", L"Re: Lunch on Friday?",
                                        L"Invoice 2026-118", L"Привет из Москвы", L"会议通知"});
    panel.SetOnResizeMoveSplitBar(true);
    panel.SetSplitPercent(35);
    panel.SetControl1(std::make_shared<cSplitPanelWindow>(folders));
    panel.SetControl2(std::make_shared<cSplitPanelWindow>(mails));

    const int barWidth = (client.right - 30) / 2;
    cProgressBar themed, drawn;
    themed.SetXpStyle(true);
    themed.SetMax(100);
    themed.SetValue(50);
    themed.SetTag("5");
    drawn.SetBackColor(static_cast<int32_t>(0x80000000 | COLOR_WINDOW));
    drawn.SetBarColor(RGB(49, 106, 197));
    drawn.SetSegments(false);
    drawn.SetShowText(true);
    drawn.SetText("Exporting 50 %");
    drawn.SetValue(50);
    HWND themedBox = NewPicture(host, 10, barsTop, barWidth, 22, themed);
    HWND drawnBox = NewPicture(host, 20 + barWidth, barsTop, barWidth, 22, drawn);
    qmtest::PumpMessages(100);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qmtest::PumpMessages(100);

    // Status bar at the bottom, full width; panels' edges as laid out.
    EXPECT_EQ(statusRect.bottom, client.bottom);
    EXPECT_EQ(statusRect.right, client.right);
    // The split panel's controls meet at the bar and stay above the bars.
    const RECT a = InParent(folders), b = InParent(mails), s = InParent(panel.Splitter());
    EXPECT_EQ(a.right, s.left);
    EXPECT_EQ(b.left, s.right);
    EXPECT_EQ(b.right, client.right);
    EXPECT_LT(InParent(panel.hWnd()).bottom, InParent(themedBox).top);
    EXPECT_LT(InParent(drawnBox).bottom, statusRect.top);
    // The drawn bar is half full on the screen.
    HDC dc = GetDC(drawnBox);
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(49, 106, 197));
    EXPECT_EQ(GetPixel(dc, barWidth - 4, 3), GetSysColor(COLOR_WINDOW));
    ReleaseDC(drawnBox, dc);

    if (const char* hold = std::getenv("QM_SHOWCASE_HOLD_MS")) qmtest::PumpMessages(std::atoi(hold));
}

}  // namespace
