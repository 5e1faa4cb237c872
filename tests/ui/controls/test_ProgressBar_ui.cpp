// The progress bar painter on real windows: the visual style's look (bar
// ending on a whole chunk), painting its draw object, and Tag, which does
// not repaint.
#include <gtest/gtest.h>

#include <windows.h>
#include <uxtheme.h>
#include <vssym32.h>

#include "tests/support/WindowTools.h"
#include "tests/ui/controls/PaintTarget.h"
#include "ui/controls/cProgressBar.h"

namespace {

class ProgressBarWindowTest : public testing::Test {
protected:
    qmtest::TestWindow window{"Progress", 100, 100, 400, 200};
    HWND picture = nullptr;

    void SetUp() override {
        picture = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, window.Handle(), nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(picture);
        qmtest::PumpMessages(30);
    }
    COLORREF ScreenPixel(int p_lX, int p_lY) {
        HDC dc = GetDC(picture);
        const COLORREF c = GetPixel(dc, p_lX, p_lY);
        ReleaseDC(picture, dc);
        return c;
    }
};

// The last column of row p_lY where the two pictures differ; -1 when none.
int LastDifference(const qmtest::PaintTarget& p_oA, const qmtest::PaintTarget& p_oB, int p_lY) {
    for (int x = p_oA.Width() - 1; x >= 0; --x)
        if (p_oA.At(x, p_lY) != p_oB.At(x, p_lY)) return x;
    return -1;
}

TEST_F(ProgressBarWindowTest, ThemedBarEndsOnAWholeChunk) {
    HTHEME theme = OpenThemeData(picture, L"Progress");
    if (!theme) GTEST_SKIP() << "no visual style for progress bars here";
    int chunk = 0, space = 0;
    const bool metrics = SUCCEEDED(GetThemeInt(theme, 0, 0, TMT_PROGRESSCHUNKSIZE, &chunk)) &&
                         SUCCEEDED(GetThemeInt(theme, 0, 0, TMT_PROGRESSSPACESIZE, &space));
    CloseThemeData(theme);
    if (!metrics) GTEST_SKIP() << "the style has no chunk metrics";

    auto paint = [&](int p_lValue, qmtest::PaintTarget& p_oTarget, bool p_bXp) {
        cProgressBar bar;
        bar.SetBackColor(RGB(0, 200, 0));
        bar.SetBarColor(RGB(0, 0, 200));
        bar.SetXpStyle(p_bXp);
        bar.SetValue(p_lValue);
        bar.DrawToDC(picture, p_oTarget.DC(), 0, 0, 200, 20);
    };
    qmtest::PaintTarget empty(200, 20), half(200, 20), drawn(200, 20);
    paint(0, empty, true);
    paint(50, half, true);
    paint(50, drawn, false);
    // The style paints, not the colours of the drawn look.
    EXPECT_NE(empty.At(100, 10), RGB(0, 200, 0));
    EXPECT_NE(half.At(5, 10), RGB(0, 0, 200));
    // 99 of the 198 inner columns, cut back to whole steps of chunk and two spaces.
    const int step = chunk + 2 * space;
    const int barEnd = 1 + (step > 0 ? 99 - 99 % step : 99);
    const int last = LastDifference(empty, half, 10);
    EXPECT_LT(last, barEnd);
    EXPECT_GE(last, barEnd - step);
    EXPECT_GT(LastDifference(empty, drawn, 10), 0);
}

TEST_F(ProgressBarWindowTest, BarPictureStaysWithinTheBarInEitherLook) {
    qmtest::PaintTarget pictureBits(8, 8, RGB(250, 10, 10));
    HBITMAP red = static_cast<HBITMAP>(CopyImage(pictureBits.Bitmap(), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_TRUE(red);
    for (bool xp : {false, true}) {
        SCOPED_TRACE(xp);
        cProgressBar bar;
        bar.SetBackColor(RGB(0, 200, 0));
        bar.SetXpStyle(xp);
        bar.SetBarPicture(red);
        bar.SetValue(25);
        qmtest::PaintTarget target(200, 20);
        bar.DrawToDC(picture, target.DC(), 0, 0, 200, 20);
        EXPECT_EQ(target.At(3, 10), RGB(250, 10, 10));
        EXPECT_NE(target.At(150, 10), RGB(250, 10, 10));
        EXPECT_NE(target.At(198, 10), RGB(250, 10, 10));
    }
    DeleteObject(red);
}

TEST_F(ProgressBarWindowTest, SettersRepaintTheDrawObjectButTagDoesNot) {
    cProgressBar bar;
    bar.SetBackColor(RGB(0, 200, 0));
    bar.SetBarColor(RGB(0, 0, 200));
    bar.SetBorderStyle(0);
    bar.SetDrawObject(picture);
    bar.SetValue(50);
    qmtest::PumpMessages(30);
    EXPECT_EQ(ScreenPixel(50, 10), RGB(0, 0, 200));
    EXPECT_EQ(ScreenPixel(150, 10), RGB(0, 200, 0));

    // Something else paints over the window; only a repainting setter
    // brings the bar back.
    HDC dc = GetDC(picture);
    RECT all{0, 0, 200, 20};
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, magenta);
    DeleteObject(magenta);
    ReleaseDC(picture, dc);
    bar.SetTag("5");
    EXPECT_EQ(bar.Tag(), "5");
    EXPECT_EQ(ScreenPixel(50, 10), RGB(255, 0, 255));
    bar.SetValue(75);
    EXPECT_EQ(ScreenPixel(50, 10), RGB(0, 0, 200));
    EXPECT_EQ(ScreenPixel(149, 10), RGB(0, 0, 200));
    EXPECT_EQ(ScreenPixel(150, 10), RGB(0, 200, 0));
}

}  // namespace
