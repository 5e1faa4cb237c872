// The progress bar painter in its drawn look, painted into memory bitmaps:
// where the bar ends, where the gaps between blocks fall, which colour the
// text takes on each side of the bar's end, the borders, the pictures.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/controls/PaintTarget.h"
#include "ui/controls/StdFont.h"
#include "ui/controls/cProgressBar.h"

namespace {

constexpr COLORREF kBack = RGB(0, 200, 0);
constexpr COLORREF kBar = RGB(0, 0, 200);

// A painter in the drawn look with two colours that no border uses.
struct DrawnBar {
    cProgressBar bar;
    DrawnBar(int p_lValue, bool p_bSegments = false, int p_lBorder = 1, int p_lAppearance = 0) {
        bar.SetBackColor(kBack);
        bar.SetBarColor(kBar);
        bar.SetValue(p_lValue);
        bar.SetSegments(p_bSegments);
        bar.SetBorderStyle(p_lBorder);
        bar.SetAppearance(p_lAppearance);
    }
};


TEST(ProgressBar, HorizontalBarEndsAndGaps) {
    // 200 x 20 inside a 1-pixel border: the inner rectangle runs from 1 to 199.
    struct Case {
        const char* what;
        int value;
        bool segments;
        int barEnd;               // first column after the bar
        std::vector<int> gaps;    // columns in the background colour inside the bar
    };
    const Case cases[] = {
        {"half, solid", 50, false, 1 + 99, {}},
        // 99 trimmed by 99 mod 10 to 90; gaps 2 wide at 8, 18, ... 88 from the inner left.
        {"half, blocks", 50, true, 1 + 90, {1 + 8, 1 + 9, 1 + 18, 1 + 48, 1 + 88, 1 + 89}},
        {"below the range", -20, false, 1, {}},
        {"above the range", 250, false, 199, {}},
        // 49.5 and 148.5 round to the even neighbour.
        {"a quarter, blocks", 25, true, 1 + 50, {1 + 8, 1 + 48, 1 + 49}},
        {"three quarters, solid", 75, false, 1 + 148, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnBar painter(c.value, c.segments);
        qmtest::PaintTarget target(200, 20);
        painter.bar.DrawToDC(nullptr, target.DC(), 0, 0, 200, 20);
        const int row = 10;
        // Blocks leave their gaps; the bar's last column lies just before barEnd.
        for (int x = c.barEnd; x < 199; ++x) ASSERT_EQ(target.At(x, row), kBack) << "column " << x;
        for (int gap : c.gaps) EXPECT_EQ(target.At(gap, row), kBack) << "gap at " << gap;
        // Every column of the bar that is no gap is the bar's colour.
        for (int x = 1; x < c.barEnd; ++x) {
            const bool isGap = c.segments && (x - 1) % 10 >= 8;
            ASSERT_EQ(target.At(x, row), isGap ? kBack : kBar) << "column " << x;
        }
    }
}

TEST(ProgressBar, PercentStaysInRange) {
    cProgressBar bar;
    bar.SetMin(10);
    bar.SetMax(20);
    bar.SetValue(5);
    EXPECT_DOUBLE_EQ(bar.Percent(), 0.0);
    bar.SetValue(25);
    EXPECT_DOUBLE_EQ(bar.Percent(), 100.0);
    bar.SetValue(15);
    EXPECT_DOUBLE_EQ(bar.Percent(), 50.0);
    bar.SetMax(10);  // an empty range paints (and counts) as empty
    EXPECT_DOUBLE_EQ(bar.Percent(), 0.0);
}

TEST(ProgressBar, VerticalBarFillsFromTheBottom) {
    struct Case {
        bool segments;
        int barTop;
        std::vector<int> gaps;
    };
    // 20 x 100 inside a border: inner rows 1 to 99; half of 98 is 49.
    const Case cases[] = {
        {false, 1 + 49, {}},
        // Trimmed down to whole steps of 10 from the bottom, gaps counted upwards from it.
        {true, 59, {69, 70, 79, 80, 89, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segments ? "blocks" : "solid");
        DrawnBar painter(50, c.segments);
        qmtest::PaintTarget target(20, 100);
        painter.bar.DrawToDC(nullptr, target.DC(), 0, 0, 20, 100);
        const int column = 10;
        EXPECT_EQ(target.At(column, c.barTop - 1), kBack);
        EXPECT_EQ(target.At(column, c.barTop), kBar);
        EXPECT_EQ(target.At(column, 98), kBar);
        EXPECT_EQ(target.At(column, 2), kBack);
        for (int gap : c.gaps) EXPECT_EQ(target.At(column, gap), kBack) << "gap at " << gap;
    }
}

TEST(ProgressBar, TextTakesTheBarsColourOnlyOverTheBar) {
    cProgressBar bar;
    bar.SetBackColor(RGB(255, 255, 255));
    bar.SetBarColor(RGB(0, 0, 128));
    bar.SetForeColor(RGB(255, 0, 0));
    bar.SetBarForeColor(RGB(255, 255, 0));
    IFont* font = qm::NewStdFont(L"Tahoma", 16, true);
    ASSERT_TRUE(font);
    bar.SetFont(font);
    font->Release();
    bar.SetShowText(true);
    bar.SetText("WWWWWWWWWWWWWW");
    bar.SetValue(50);
    qmtest::PaintTarget target(300, 40);
    bar.DrawToDC(nullptr, target.DC(), 0, 0, 300, 40);

    const int barEnd = 1 + 149;  // inner width 298, half of it
    int redLeft = 0, yellowLeft = 0, redRight = 0, yellowRight = 0;
    for (int y = 1; y < 39; ++y) {
        for (int x = 1; x < 299; ++x) {
            const COLORREF c = target.At(x, y);
            const bool left = x < barEnd;
            if (c == RGB(255, 0, 0)) (left ? redLeft : redRight)++;
            if (c == RGB(255, 255, 0)) (left ? yellowLeft : yellowRight)++;
        }
    }
    EXPECT_GT(yellowLeft, 20);
    EXPECT_GT(redRight, 20);
    EXPECT_EQ(redLeft, 0);
    EXPECT_EQ(yellowRight, 0);
    // Without ShowText nothing but the two fills.
    bar.SetShowText(false);
    bar.DrawToDC(nullptr, target.DC(), 0, 0, 300, 40);
    for (int x = 1; x < 299; ++x)
        ASSERT_EQ(target.At(x, 20), x < barEnd ? RGB(0, 0, 128) : RGB(255, 255, 255)) << x;
}

TEST(ProgressBar, BordersInEveryStyleAndAppearance) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF;
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF;
    const COLORREF black = RGB(0, 0, 0);
    constexpr int W = 60, H = 20;
    struct Pixel {
        int x, y;
        COLORREF colour;
    };
    struct Case {
        const char* what;
        int border, appearance;
        int inset;  // where the bar's fill starts
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {"none", 0, 1, 0, {{0, 0, kBar}, {W - 1, H - 1, kBar}}},
        {"sunken flat", 1, 0, 1, {{0, 0, black}, {W - 1, 0, black}, {W - 1, H - 1, black}, {0, H - 1, black}}},
        {"raised flat", 2, 0, 1, {{0, 0, black}, {W - 1, H - 1, black}}},
        {"sunken lines", 1, 1, 1,
         {{0, 0, shadow}, {0, H - 1, shadow}, {W - 1, 0, shadow}, {W - 1, 1, light}, {W - 1, H - 1, light}, {5, H - 1, light}}},
        // Raised lines are drawn on the inner rectangle; the outer ring keeps the background.
        {"raised lines", 2, 1, 1,
         {{1, 1, light}, {1, H - 3, light}, {W - 3, 1, light}, {W - 2, 1, shadow}, {W - 2, H - 2, shadow},
          {1, H - 2, shadow}, {0, 0, kBack}, {W - 1, H - 1, kBack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnBar painter(100, false, c.border, c.appearance);
        qmtest::PaintTarget target(W, H);
        painter.bar.DrawToDC(nullptr, target.DC(), 0, 0, W, H);
        for (const Pixel& p : c.pixels) EXPECT_EQ(target.At(p.x, p.y), p.colour) << p.x << "," << p.y;
        EXPECT_EQ(target.At(c.inset + 2, H / 2), kBar);
    }
    // The soft edge is 2 pixels thick on every side: the bar starts inside it.
    for (int border : {1, 2}) {
        SCOPED_TRACE(border);
        DrawnBar painter(100, false, border, 2);
        qmtest::PaintTarget target(W, H);
        painter.bar.DrawToDC(nullptr, target.DC(), 0, 0, W, H);
        EXPECT_EQ(target.At(2, H / 2), kBar);
        EXPECT_EQ(target.At(W - 3, H - 3), kBar);
        for (int i : {0, 1}) {
            EXPECT_NE(target.At(i, H / 2), kBar);
            EXPECT_NE(target.At(W - 1 - i, H / 2), kBar);
            EXPECT_NE(target.At(W / 2, i), kBar);
            EXPECT_NE(target.At(W / 2, H - 1 - i), kBar);
        }
    }
}

// A 4 x 3 bitmap whose every pixel differs.
HBITMAP PatternBitmap() {
    qmtest::PaintTarget pattern(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) pattern.Set(x, y, RGB(40 + x * 50, 40 + y * 60, 77));
    return static_cast<HBITMAP>(CopyImage(pattern.Bitmap(), IMAGE_BITMAP, 0, 0, 0));
}

COLORREF PatternAt(int p_lX, int p_lY) { return RGB(40 + (p_lX % 4) * 50, 40 + (p_lY % 3) * 60, 77); }

TEST(ProgressBar, PicturesAreTiledOrStretched) {
    HBITMAP pattern = PatternBitmap();
    ASSERT_TRUE(pattern);
    {
        // Background tiled; the bar's colour over half of it.
        cProgressBar bar;
        bar.SetBorderStyle(0);
        bar.SetBarColor(kBar);
        bar.SetPicture(pattern);
        bar.SetValue(50);
        qmtest::PaintTarget target(101, 10);
        bar.DrawToDC(nullptr, target.DC(), 0, 0, 101, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 101; ++x)
                ASSERT_EQ(target.At(x, y), x < 50 ? kBar : PatternAt(x, y)) << x << "," << y;
    }
    {
        // Bar tiled, limited to the bar.
        cProgressBar bar;
        bar.SetBorderStyle(0);
        bar.SetBackColor(kBack);
        bar.SetBarPicture(pattern);
        bar.SetValue(30);
        qmtest::PaintTarget target(100, 9);
        bar.DrawToDC(nullptr, target.DC(), 0, 0, 100, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(target.At(x, y), x < 30 ? PatternAt(x, y) : kBack) << x << "," << y;
    }
    {
        // Stretched: each picture column becomes a quarter of the width.
        cProgressBar bar;
        bar.SetBorderStyle(0);
        bar.SetBackPictureMode(0);
        bar.SetPicture(pattern);
        qmtest::PaintTarget target(80, 30);
        bar.DrawToDC(nullptr, target.DC(), 0, 0, 80, 30);
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ(target.At(column * 20 + 10, row * 10 + 5), PatternAt(column, row)) << column << "," << row;
    }
    DeleteObject(pattern);
}

TEST(ProgressBar, PaintsOnlyItsRectangleOfTheTarget) {
    DrawnBar painter(50, false, 0);
    qmtest::PaintTarget target(120, 40, RGB(255, 0, 255));
    painter.bar.DrawToDC(nullptr, target.DC(), 10, 5, 110, 25);
    EXPECT_EQ(target.At(9, 10), RGB(255, 0, 255));
    EXPECT_EQ(target.At(10, 5), kBar);
    EXPECT_EQ(target.At(59, 24), kBar);
    EXPECT_EQ(target.At(60, 24), kBack);
    EXPECT_EQ(target.At(109, 10), kBack);
    EXPECT_EQ(target.At(110, 10), RGB(255, 0, 255));
    EXPECT_EQ(target.At(50, 25), RGB(255, 0, 255));
    EXPECT_EQ(target.At(50, 4), RGB(255, 0, 255));
    // A second, smaller paint reuses the surface and still lands in place.
    target.Fill(RGB(255, 0, 255));
    painter.bar.DrawToDC(nullptr, target.DC(), 0, 0, 40, 10);
    EXPECT_EQ(target.At(19, 9), kBar);
    EXPECT_EQ(target.At(20, 9), kBack);
    EXPECT_EQ(target.At(40, 5), RGB(255, 0, 255));
}

}  // namespace
