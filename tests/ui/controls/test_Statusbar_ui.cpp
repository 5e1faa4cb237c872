// The status bar control over a real status window: panel layout (fixed,
// spring and contents panels), the size grip switched by making the window
// anew, icons, clicks and double-clicks, docking and fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/Wide.h"
#include "tests/support/WindowTools.h"
#include "ui/controls/ucStatusbar.h"

namespace {

struct PanelRecord {
    int autosize;
    int width;
    int minWidth;
    std::string text = "";
    int icon = -1;
};

class Recorder : public ucStatusbarEvents {
public:
    std::vector<std::string> events;
    void PanelClick(int p_lPanel, int p_lButton) override {
        events.push_back("click " + std::to_string(p_lPanel) + " " + std::to_string(p_lButton));
    }
    void PanelDblClick(int p_lPanel, int p_lButton) override {
        events.push_back("dblclick " + std::to_string(p_lPanel) + " " + std::to_string(p_lButton));
    }
    void Resize() override { ++resizes; }
    int resizes = 0;
};

// A container of a known client size in a test window.
class StatusbarTest : public testing::Test {
protected:
    qmtest::TestWindow window{"Status bar", 50, 50, 600, 400};
    HWND container = nullptr;

    void SetUp() override {
        container = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 400, 200,
                                    window.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(container);
    }

    static std::vector<int> Parts(HWND p_hStatus) {
        int edges[32] = {};
        const int count = static_cast<int>(SendMessageW(p_hStatus, SB_GETPARTS, 32, reinterpret_cast<LPARAM>(edges)));
        return std::vector<int>(edges, edges + count);
    }
    static std::wstring PartText(HWND p_hStatus, int p_lIndex, int* p_pType = nullptr) {
        wchar_t buffer[256] = {};
        const LRESULT r = SendMessageW(p_hStatus, SB_GETTEXTW, p_lIndex, reinterpret_cast<LPARAM>(buffer));
        if (p_pType) *p_pType = HIWORD(r);
        return buffer;
    }
    static std::wstring PartTip(HWND p_hStatus, int p_lIndex) {
        wchar_t buffer[256] = {};
        SendMessageW(p_hStatus, SB_GETTIPTEXTW, MAKEWPARAM(p_lIndex, 256), reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    static int TextWidth(HWND p_hStatus, const std::string& p_sText) {
        HDC dc = GetDC(p_hStatus);
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(p_hStatus, WM_GETFONT, 0, 0)));
        const std::wstring text = qm::Widen(p_sText);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, previous);
        ReleaseDC(p_hStatus, dc);
        return size.cx;
    }
    static RECT ChildRect(HWND p_hWnd) {
        RECT r{};
        GetWindowRect(p_hWnd, &r);
        MapWindowPoints(nullptr, GetParent(p_hWnd), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
};

TEST_F(StatusbarTest, LayoutOfFixedSpringAndContentsPanels) {
    struct Case {
        const char* what;
        bool grip;
        std::vector<PanelRecord> panels;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {"springs share what is left after the grip", true, {{0, 100, 0}, {1, 0, 0}, {1, 0, 0}}, {100, 240, 380}},
        {"without the grip", false, {{0, 100, 0}, {1, 0, 0}, {1, 0, 0}}, {100, 250, 400}},
        {"empty contents panels", true, {{2, 0, 0}, {2, 0, 30}, {1, 0, 0}}, {8, 38, 380}},
        {"edges stop at the available width", true, {{0, 300, 0}, {0, 300, 0}}, {300, 380}},
        {"a spring keeps its minimum", true, {{1, 0, 60}, {0, 350, 0}}, {60, 380}},
        {"the last spring ends at the available width", true, {{0, 350, 0}, {1, 0, 60}}, {350, 380}},
        {"an odd share is cut", false, {{0, 101, 0}, {1, 0, 0}, {1, 0, 0}}, {101, 250, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ucStatusbar bar(container);
        ASSERT_TRUE(bar.Initialize(c.grip, true));
        for (const PanelRecord& p : c.panels) bar.AddPanel(0, p.minWidth, p.width, p.autosize, p.text, "", p.icon);
        EXPECT_EQ(Parts(bar.hWnd()), c.edges);
    }
}

TEST_F(StatusbarTest, ContentsPanelsFitTheirTextAndIcon) {
    ucStatusbar bar(container);
    ASSERT_TRUE(bar.Initialize(true, true));
    ASSERT_TRUE(bar.InitializeIconList());
    HICON icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    EXPECT_EQ(bar.AddIcon(icon), 0);
    bar.AddPanel(0, 0, 0, ucStatusbar::sbContents, "Ready", "", 0);
    bar.AddPanel(0, 0, 0, ucStatusbar::sbContents, "No messages ✉ Привет", "", -1);
    const int ready = 8 + TextWidth(bar.hWnd(), "Ready") + 20;
    const int messages = 8 + TextWidth(bar.hWnd(), "No messages ✉ Привет");
    EXPECT_EQ(bar.PanelWidth(1), ready);
    EXPECT_EQ(bar.PanelWidth(2), messages);
    EXPECT_EQ(Parts(bar.hWnd()), (std::vector<int>{ready, ready + messages}));
    EXPECT_EQ(PartText(bar.hWnd(), 1), L"No messages ✉ Привет");

    // A new text is measured again.
    bar.SetPanelText(1, "Exported 12 messages");
    EXPECT_EQ(bar.PanelWidth(1), 8 + TextWidth(bar.hWnd(), "Exported 12 messages") + 20);
    // The minimum wins over a short text.
    bar.SetPanelMinWidth(2, 300);
    EXPECT_EQ(bar.PanelWidth(2), 300);
}

TEST_F(StatusbarTest, WidthRules) {
    ucStatusbar bar(container);
    ASSERT_TRUE(bar.Initialize(false, false));
    bar.AddPanel(0, 50, 20, ucStatusbar::sbFixed, "a", "", -1);
    EXPECT_EQ(bar.PanelWidth(1), 50);  // starts at its minimum
    bar.SetPanelWidth(1, 50);          // not above the minimum: ignored
    EXPECT_EQ(bar.PanelWidth(1), 50);
    bar.SetPanelWidth(1, 70);
    EXPECT_EQ(bar.PanelWidth(1), 70);
    EXPECT_EQ(Parts(bar.hWnd()), std::vector<int>{70});
    bar.SetPanelWidth(1, 40);
    EXPECT_EQ(bar.PanelWidth(1), 70);
    bar.SetPanelMinWidth(1, -5);
    EXPECT_EQ(bar.PanelMinWidth(1), 0);
    bar.SetPanelAutosize(1, ucStatusbar::sbSpring);
    EXPECT_EQ(Parts(bar.hWnd()), std::vector<int>{400});
    // Panels outside 1 ... count are nobody.
    bar.SetPanelText(2, "x");
    bar.SetPanelText(0, "x");
    EXPECT_EQ(bar.PanelText(2), "");
    EXPECT_EQ(bar.PanelWidth(0), 0);
    EXPECT_EQ(bar.PanelCount(), 1);
}

TEST_F(StatusbarTest, DoesNothingBeforeInitialize) {
    ucStatusbar bar(container);
    EXPECT_TRUE(bar.InitializeIconList());  // needs no window
    EXPECT_EQ(bar.AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION))), 0);
    bar.AddPanel(0, 10, 10, 0, "early", "tip", -1);
    EXPECT_EQ(bar.PanelCount(), 0);
    EXPECT_EQ(bar.PanelText(1), "");
    bar.SetSizeGrip(true);
    EXPECT_FALSE(bar.SizeGrip());
    EXPECT_EQ(bar.hWnd(), nullptr);
    EXPECT_TRUE(bar.Enabled());
    EXPECT_NE(bar.Font(), nullptr);

    ASSERT_TRUE(bar.Initialize(true, false));
    EXPECT_FALSE(bar.Initialize(false, false));  // once only
    EXPECT_TRUE(bar.SizeGrip());
    EXPECT_EQ(bar.PanelCount(), 0);
}

TEST_F(StatusbarTest, SwitchingTheGripKeepsEveryPanel) {
    ucStatusbar bar(container);
    ASSERT_TRUE(bar.Initialize(true, true));
    ASSERT_TRUE(bar.InitializeIconList());
    bar.AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
    bar.AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WARNING)));
    bar.AddPanel(0, 0, 120, ucStatusbar::sbFixed, "Ready", "Program state", 0);
    bar.AddPanel(SBT_POPOUT, 60, 0, ucStatusbar::sbSpring, "No messages", "Messages of the folder", -1);
    bar.AddPanel(SBT_NOBORDERS, 0, 0, ucStatusbar::sbContents, "Äpfel", "", 1);
    const HWND before = bar.hWnd();
    EXPECT_EQ(Parts(before), (std::vector<int>{120, 380 - bar.PanelWidth(3), 380}));

    for (bool grip : {false, true}) {
        SCOPED_TRACE(grip);
        bar.SetSizeGrip(grip);
        EXPECT_EQ(bar.SizeGrip(), grip);
        HWND status = bar.hWnd();
        ASSERT_TRUE(IsWindow(status));
        EXPECT_EQ((GetWindowLongPtrW(status, GWL_STYLE) & SBARS_SIZEGRIP) != 0, grip);
        EXPECT_NE(GetWindowLongPtrW(status, GWL_STYLE) & SBARS_TOOLTIPS, 0);
        ASSERT_EQ(bar.PanelCount(), 3);
        const int available = grip ? 380 : 400;
        EXPECT_EQ(Parts(status), (std::vector<int>{120, available - bar.PanelWidth(3), available}));
        int type = 0;
        EXPECT_EQ(PartText(status, 0, &type), L"Ready");
        EXPECT_EQ(type, 0);
        EXPECT_EQ(PartText(status, 1, &type), L"No messages");
        EXPECT_EQ(type, SBT_POPOUT);  // the drawing type comes back in the high word
        EXPECT_EQ(PartText(status, 2, &type), L"Äpfel");
        EXPECT_EQ(PartTip(status, 0), L"Program state");
        EXPECT_EQ(PartTip(status, 1), L"Messages of the folder");
        EXPECT_EQ(bar.PanelStyle(2), SBT_POPOUT);
        EXPECT_EQ(bar.PanelIconIndex(1), 0);
        EXPECT_EQ(bar.PanelIconIndex(2), -1);
        EXPECT_EQ(bar.PanelIconIndex(3), 1);
        EXPECT_NE(SendMessageW(status, SB_GETICON, 0, 0), 0);
        EXPECT_EQ(SendMessageW(status, SB_GETICON, 1, 0), 0);
        EXPECT_NE(SendMessageW(status, SB_GETICON, 2, 0), 0);
        EXPECT_NE(SendMessageW(status, WM_GETFONT, 0, 0), 0);
    }
    EXPECT_FALSE(IsWindow(before));
    // The same value again changes nothing.
    const HWND current = bar.hWnd();
    bar.SetSizeGrip(true);
    EXPECT_EQ(bar.hWnd(), current);
}

TEST_F(StatusbarTest, IconsBelongToTheirPanel) {
    ucStatusbar bar(container);
    ASSERT_TRUE(bar.Initialize(false, false));
    ASSERT_TRUE(bar.InitializeIconList());
    EXPECT_EQ(bar.AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION))), 0);
    EXPECT_EQ(bar.AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WARNING))), 1);
    bar.AddPanel(0, 0, 0, ucStatusbar::sbContents, "Ready", "", 0);
    const int withIcon = bar.PanelWidth(1);
    HICON first = reinterpret_cast<HICON>(SendMessageW(bar.hWnd(), SB_GETICON, 0, 0));
    ASSERT_TRUE(first);

    bar.SetPanelIconIndex(1, 1);
    HICON second = reinterpret_cast<HICON>(SendMessageW(bar.hWnd(), SB_GETICON, 0, 0));
    ASSERT_TRUE(second);
    EXPECT_EQ(bar.PanelIconIndex(1), 1);
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(first, &info));  // the replaced icon is gone

    bar.SetPanelIconIndex(1, 7);  // the list has no such icon
    EXPECT_EQ(bar.PanelIconIndex(1), -1);
    EXPECT_EQ(SendMessageW(bar.hWnd(), SB_GETICON, 0, 0), 0);
    EXPECT_EQ(bar.PanelWidth(1), withIcon - 20);
    EXPECT_FALSE(GetIconInfo(second, &info));

    // A panel asking for an icon the list lacks shows none.
    bar.AddPanel(0, 0, 0, ucStatusbar::sbContents, "x", "", 9);
    EXPECT_EQ(bar.PanelIconIndex(2), -1);
}

TEST_F(StatusbarTest, ClicksAndDoubleClicksPerPanel) {
    Recorder recorder;
    ucStatusbar bar(container);
    bar.SetObserver(&recorder);
    ASSERT_TRUE(bar.Initialize(false, false));
    bar.AddPanel(0, 0, 100, ucStatusbar::sbFixed, "one", "", -1);
    bar.AddPanel(0, 0, 100, ucStatusbar::sbFixed, "two", "", -1);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bar.GetPanelRect(2, x1, y1, x2, y2);
    EXPECT_EQ(x2, 200);
    const LPARAM at = MAKELPARAM((x1 + x2) / 2, (y1 + y2) / 2);
    const HWND status = bar.hWnd();
    recorder.events.clear();
    // What the status window sees of a click, a double-click and a right click.
    SendMessageW(status, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(status, WM_LBUTTONUP, 0, at);
    SendMessageW(status, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(status, WM_LBUTTONUP, 0, at);
    SendMessageW(status, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(status, WM_LBUTTONUP, 0, at);
    SendMessageW(status, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 5));
    SendMessageW(status, WM_RBUTTONUP, 0, MAKELPARAM(10, 5));
    SendMessageW(status, WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(10, 5));
    SendMessageW(status, WM_RBUTTONUP, 0, MAKELPARAM(10, 5));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"click 2 1", "dblclick 2 1", "click 2 1", "click 1 2",
                                                         "dblclick 1 2"}));
}

TEST_F(StatusbarTest, DocksAtTheBottomAndFollowsItsFont) {
    Recorder recorder;
    ucStatusbar bar(container);
    bar.SetObserver(&recorder);
    ASSERT_TRUE(bar.Initialize(true, true));
    bar.AddPanel(0, 0, 0, ucStatusbar::sbContents, "Ready", "", -1);
    auto partBottom = [&] {
        RECT r{};
        SendMessageW(bar.hWnd(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
        return static_cast<int>(r.bottom);
    };
    RECT control = ChildRect(bar.ControlWindow());
    EXPECT_EQ(control.left, 0);
    EXPECT_EQ(control.right, 400);
    EXPECT_EQ(control.bottom, 200);
    const int height = control.bottom - control.top;
    EXPECT_EQ(height, partBottom());
    EXPECT_GT(height, 10);

    // The container grows: the bar stays at its bottom, as wide as it.
    recorder.resizes = 0;
    MoveWindow(container, 0, 0, 500, 300, TRUE);
    control = ChildRect(bar.ControlWindow());
    EXPECT_EQ(control.right, 500);
    EXPECT_EQ(control.bottom, 300);
    EXPECT_GT(recorder.resizes, 0);
    const int readyWidth = bar.PanelWidth(1);

    // A larger font: a taller bar and a wider contents panel.
    IFont* font = qm::NewStdFont(L"Tahoma", 20, true);
    ASSERT_TRUE(font);
    bar.SetFont(font);
    font->Release();
    control = ChildRect(bar.ControlWindow());
    EXPECT_GT(control.bottom - control.top, height);
    EXPECT_EQ(control.bottom - control.top, partBottom());
    EXPECT_EQ(control.bottom, 300);
    EXPECT_GT(bar.PanelWidth(1), readyWidth);
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(bar.hWnd(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    // The font object reports the size it realised (20.25 points for 20 on
    // Wine); the status window's font is that many whole points high.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfHeight, -MulDiv(static_cast<int>(std::nearbyint(qm::StdFontPoints(bar.Font()))), dpi, 72));
    EXPECT_LE(lf.lfHeight, -MulDiv(20, dpi, 72));

    // A change of the font object itself is followed too.
    const int bigHeight = control.bottom - control.top;
    CY size{};
    size.int64 = 9 * 10000;
    bar.Font()->put_Size(size);
    control = ChildRect(bar.ControlWindow());
    EXPECT_LT(control.bottom - control.top, bigHeight);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(bar.hWnd(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -MulDiv(static_cast<int>(std::nearbyint(qm::StdFontPoints(bar.Font()))), dpi, 72));
    EXPECT_GE(lf.lfHeight, -MulDiv(10, dpi, 72));
}

TEST_F(StatusbarTest, ShownAgainRaisesResizeAndOutlivesItsContainer) {
    Recorder recorder;
    auto bar = std::make_unique<ucStatusbar>(container);
    bar->SetObserver(&recorder);
    ASSERT_TRUE(bar->Initialize(true, true));
    ASSERT_TRUE(bar->InitializeIconList());
    bar->AddIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
    bar->AddPanel(0, 0, 0, ucStatusbar::sbContents, "Ready", "", 0);
    ShowWindow(bar->ControlWindow(), SW_HIDE);
    recorder.resizes = 0;
    ShowWindow(bar->ControlWindow(), SW_SHOW);
    EXPECT_EQ(recorder.resizes, 1);

    // The container goes first: the control is inert and goes quietly.
    DestroyWindow(container);
    container = nullptr;
    EXPECT_EQ(bar->hWnd(), nullptr);
    EXPECT_EQ(bar->PanelCount(), 0);
    bar->SetPanelText(1, "late");
    bar->SetSizeGrip(false);
    bar.reset();
}

TEST_F(StatusbarTest, EnabledReachesTheStatusWindow) {
    ucStatusbar bar(container);
    ASSERT_TRUE(bar.Initialize(false, false));
    bar.SetEnabled(false);
    EXPECT_FALSE(bar.Enabled());
    EXPECT_FALSE(IsWindowEnabled(bar.hWnd()));
    bar.SetEnabled(true);
    EXPECT_TRUE(IsWindowEnabled(bar.hWnd()));
}

}  // namespace
