// The split panel: its layout in twips for both orientations, the bar
// dragged with the real mouse, the controls placed at mouse up, and a
// layout that carries on past a control that cannot be placed.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "platform/forms/Twips.h"
#include "tests/support/WindowTools.h"
#include "ui/main/SplitPanel.h"

namespace {

TEST(SplitPercentOfText, KeepsBothPanesWhateverIsStored) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {{"40", 40}, {"25", 25}, {" 30", 30}, {"10", 10}, {"90", 90}, {"5", 10},  {"95", 90},
                          {"0", 10},  {"-20", 10}, {"300", 90}, {"", 40},  {"abc", 40}, {"50%", 40}, {"1e3", 40},
                          {"99999999999999999999", 40}};
    for (const Case& c : cases) EXPECT_EQ(SplitPercentOfText(c.text), c.expected) << '"' << c.text << '"';
}

using Box = std::array<float, 4>;

// Records every move; can refuse or throw.
class RecordingControl : public cSplitPanelControl {
public:
    std::vector<Box> moves;
    bool fail = false;
    bool raise = false;
    bool Move(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight) override {
        if (raise) throw std::runtime_error("cannot move");
        if (fail || p_fWidth < 0 || p_fHeight < 0) return false;
        moves.push_back({p_fLeft, p_fTop, p_fWidth, p_fHeight});
        return true;
    }
};

TEST(SplitPanelLayout, ControlsAndBarShareThePanel) {
    struct Case {
        bool horizontal;
        float w, h, f;
        Box control1, control2, bar;
    };
    const Case cases[] = {
        {false, 10045, 3000, 0.4f, {0, 0, 4000, 3000}, {4045, 0, 6000, 3000}, {4000, 0, 45, 3000}},
        {true, 3000, 10045, 0.4f, {0, 0, 3000, 4000}, {0, 4045, 3000, 6000}, {0, 4000, 3000, 45}},
        {false, 1045, 500, 0.1f, {0, 0, 100, 500}, {145, 0, 900, 500}, {100, 0, 45, 500}},
        // Above 100 %: Control2 gets a negative width, which no control takes.
        {false, 1045, 500, 1.5f, {0, 0, 1500, 500}, {1545, 0, -500, 500}, {1500, 0, 45, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << " " << c.w << "x" << c.h << " " << c.f);
        const SplitPanel::Placement p = SplitPanel::Arrange(c.w, c.h, c.f, c.horizontal);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(p.control1[i], c.control1[i], 0.01f) << i;
            EXPECT_NEAR(p.control2[i], c.control2[i], 0.01f) << i;
            EXPECT_NEAR(p.bar[i], c.bar[i], 0.01f) << i;
        }
    }
}

class SplitPanelTest : public testing::Test {
protected:
    qmtest::TestWindow window{"Split panel", 100, 100, 800, 500};
    SplitPanel panel{window.Handle()};

    void SetUp() override {
        ASSERT_EQ(qm::TwipsPerPixelX(), 15) << "the figures below assume 96 dots per inch";
        MoveWindow(panel.hWnd(), 0, 0, 603, 300, TRUE);  // 9045 x 4500 twips
        qmtest::PumpMessages(20);
    }

    // A static window in the panel, as the holder would place one.
    std::shared_ptr<cSplitPanelWindow> NewPane() {
        HWND pane = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                    10, 10, panel.hWnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
        return std::make_shared<cSplitPanelWindow>(pane);
    }

    static RECT InParent(HWND p_hWnd) {
        RECT r{};
        GetWindowRect(p_hWnd, &r);
        MapWindowPoints(nullptr, GetParent(p_hWnd), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // The bar's colour as shown on the screen.
    COLORREF BarColour() {
        qmtest::PumpMessages(30);
        HDC dc = GetDC(panel.Splitter());
        const COLORREF c = GetPixel(dc, 1, 1);
        ReleaseDC(panel.Splitter(), dc);
        return c;
    }
    // Real mouse input: press at one point of the screen, move, release.
    static void Press(POINT p_tAt) {
        SetCursorPos(p_tAt.x, p_tAt.y);
        qmtest::PumpMessages(30);
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        qmtest::PumpMessages(50);
    }
    static void MoveTo(POINT p_tAt) {
        SetCursorPos(p_tAt.x, p_tAt.y);
        mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
        qmtest::PumpMessages(80);
    }
    static void Release() {
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        qmtest::PumpMessages(80);
    }
    POINT PanelToScreen(int p_lX, int p_lY) {
        POINT p{p_lX, p_lY};
        ClientToScreen(panel.hWnd(), &p);
        return p;
    }
    POINT BarCentre() {
        RECT r = InParent(panel.Splitter());
        return PanelToScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(SplitPanelTest, LaysOutInTwipsInBothOrientations) {
    auto one = std::make_shared<RecordingControl>(), two = std::make_shared<RecordingControl>();
    panel.SetControl1(one);
    panel.SetControl2(two);
    EXPECT_FALSE(panel.HorizontalSplit());
    EXPECT_EQ(panel.SplitPercent(), 50);
    // A new panel lays out only at the end of a drag.
    EXPECT_TRUE(one->moves.empty());
    panel.SetSplitPercent(40);
    EXPECT_TRUE(one->moves.empty());

    panel.SetOnResizeMoveSplitBar(true);
    ASSERT_FALSE(one->moves.empty());
    EXPECT_EQ(one->moves.back(), (Box{0, 0, 3600, 4500}));
    EXPECT_EQ(two->moves.back(), (Box{3645, 0, 5400, 4500}));
    RECT bar = InParent(panel.Splitter());
    EXPECT_EQ(bar.left, 240);
    EXPECT_EQ(bar.right, 243);
    EXPECT_EQ(bar.bottom, 300);

    panel.SetHorizontalSplit(true);
    EXPECT_EQ(one->moves.back(), (Box{0, 0, 9045, 1782}));
    EXPECT_EQ(two->moves.back(), (Box{0, 1827, 9045, 2673}));
    bar = InParent(panel.Splitter());
    EXPECT_EQ(bar.top, 119);
    EXPECT_EQ(bar.bottom, 122);
    EXPECT_EQ(bar.right, 603);

    // 25 % moves the controls at once and reads back as 25.
    panel.SetSplitPercent(25);
    EXPECT_EQ(panel.SplitPercent(), 25);
    EXPECT_NEAR(one->moves.back()[3], 4455 * 0.25f, 0.01f);

    // A resize lays out again while OnResizeMoveSplitBar is set...
    MoveWindow(panel.hWnd(), 0, 0, 303, 603, TRUE);
    EXPECT_EQ(one->moves.back(), (Box{0, 0, 4545, (9045 - 45) * 0.25f}));
    // ...and not once it is cleared.
    panel.SetOnResizeMoveSplitBar(false);
    const size_t moves = one->moves.size();
    MoveWindow(panel.hWnd(), 0, 0, 400, 400, TRUE);
    EXPECT_EQ(one->moves.size(), moves);
}

TEST_F(SplitPanelTest, ALayoutStepThatFailsLeavesTheOthers) {
    auto one = std::make_shared<RecordingControl>(), two = std::make_shared<RecordingControl>();
    panel.SetOnResizeMoveSplitBar(true);
    panel.SetControl2(two);  // Control1 not yet given
    EXPECT_EQ(two->moves.back(), (Box{4545, 0, 4500, 4500}));
    EXPECT_EQ(InParent(panel.Splitter()).left, 300);

    panel.SetControl1(one);
    one->raise = true;
    panel.SetSplitPercent(40);
    EXPECT_EQ(two->moves.back(), (Box{3645, 0, 5400, 4500}));
    EXPECT_EQ(InParent(panel.Splitter()).left, 240);

    // Above 100 % Control2 cannot be placed; Control1 and the bar are.
    one->raise = false;
    const size_t twoMoves = two->moves.size();
    panel.SetSplitPercent(150);
    EXPECT_EQ(panel.SplitPercent(), 150);
    EXPECT_EQ(one->moves.back(), (Box{0, 0, 13500, 4500}));
    EXPECT_EQ(two->moves.size(), twoMoves);
    EXPECT_EQ(InParent(panel.Splitter()).left, 900);

    // A window as Control2 refuses the negative width and stays where it was.
    auto pane = NewPane();
    MoveWindow(pane->hWnd(), 5, 6, 70, 80, TRUE);
    panel.SetControl2(pane);
    const RECT r = InParent(pane->hWnd());
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 75);
}

TEST_F(SplitPanelTest, DraggingTheBarWithTheMouse) {
    struct Case {
        bool horizontal;
        int pointer;       // where the pointer is released, along the split (panel pixels)
        int percent;       // SplitPercent afterwards
        int control1End;   // Control1's right (or bottom) edge in pixels afterwards
    };
    // Side by side the panel is 9045 twips wide, one above the other 4500 high.
    const Case cases[] = {
        {false, 10, 10, 60},    // far left: held at 10 %
        {false, 590, 90, 540},  // far right: held at 90 %
        {false, 453, 75, 448},  // 6750 / 9045 = 0.746...
        {true, 5, 10, 30},
        {true, 295, 90, 267},
        {true, 100, 32, 96},    // 1455 / 4500 = 0.323...
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.horizontal ? "one above the other, " : "side by side, ") << c.pointer);
        auto one = NewPane(), two = NewPane();
        panel.SetHorizontalSplit(c.horizontal);
        panel.SetSplitPercent(50);
        panel.SetOnResizeMoveSplitBar(true);
        panel.SetControl1(one);
        panel.SetControl2(two);
        panel.SetOnResizeMoveSplitBar(false);
        const RECT oneBefore = InParent(one->hWnd());

        Press(BarCentre());
        EXPECT_EQ(BarColour(), GetSysColor(COLOR_WINDOWTEXT));
        const POINT bar = BarCentre();
        const POINT target = c.horizontal ? PanelToScreen(bar.x - PanelToScreen(0, 0).x, c.pointer)
                                          : PanelToScreen(c.pointer, bar.y - PanelToScreen(0, 0).y);
        MoveTo(target);
        // The bar's far edge follows the pointer; the controls wait.
        const RECT moving = InParent(panel.Splitter());
        EXPECT_EQ(c.horizontal ? moving.bottom : moving.right, c.pointer);
        const RECT oneDuring = InParent(one->hWnd());
        EXPECT_EQ(oneDuring.right, oneBefore.right);
        EXPECT_EQ(oneDuring.bottom, oneBefore.bottom);
        Release();

        EXPECT_EQ(panel.SplitPercent(), c.percent);
        const RECT a = InParent(one->hWnd()), b = InParent(two->hWnd()), s = InParent(panel.Splitter());
        if (c.horizontal) {
            EXPECT_EQ(a.bottom, c.control1End);
            EXPECT_EQ(s.top, a.bottom);
            EXPECT_EQ(b.top, s.bottom);
            EXPECT_EQ(b.bottom, 300);
            EXPECT_EQ(s.bottom - s.top, 3);
        } else {
            EXPECT_EQ(a.right, c.control1End);
            EXPECT_EQ(s.left, a.right);
            EXPECT_EQ(b.left, s.right);
            EXPECT_EQ(b.right, 603);
            EXPECT_EQ(s.right - s.left, 3);
        }
        EXPECT_EQ(BarColour(), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(one->hWnd());
        DestroyWindow(two->hWnd());
    }
}

TEST_F(SplitPanelTest, PressWithoutDragMovesNothingAndLeavesTheBarDark) {
    auto one = std::make_shared<RecordingControl>();
    panel.SetControl1(one);
    panel.SetOnResizeMoveSplitBar(true);
    panel.SetOnResizeMoveSplitBar(false);
    const size_t moves = one->moves.size();
    Press(BarCentre());
    Release();
    EXPECT_EQ(one->moves.size(), moves);
    EXPECT_EQ(BarColour(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(panel.SplitPercent(), 50);

    // A resize does nothing now; the next drag lays the controls out.
    MoveWindow(panel.hWnd(), 0, 0, 453, 300, TRUE);
    EXPECT_EQ(one->moves.size(), moves);
    Press(BarCentre());
    MoveTo(PanelToScreen(200, 150));
    EXPECT_EQ(one->moves.size(), moves);
    Release();
    ASSERT_EQ(one->moves.size(), moves + 1);
    EXPECT_NEAR(one->moves.back()[2], (6795 - 45) * (2955.0f / 6795), 0.5f);
}

TEST_F(SplitPanelTest, BarPointerFollowsTheOrientation) {
    RECT r = InParent(panel.Splitter());
    panel.SetOnResizeMoveSplitBar(true);
    r = InParent(panel.Splitter());
    SetCursorPos(PanelToScreen((r.left + r.right) / 2, 100).x, PanelToScreen(0, 100).y);
    qmtest::PumpMessages(50);
    SendMessageW(panel.Splitter(), WM_SETCURSOR, reinterpret_cast<WPARAM>(panel.Splitter()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEWE)));
    panel.SetHorizontalSplit(true);
    SendMessageW(panel.Splitter(), WM_SETCURSOR, reinterpret_cast<WPARAM>(panel.Splitter()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS)));
}

}  // namespace
