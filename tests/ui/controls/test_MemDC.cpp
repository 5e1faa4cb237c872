// The off-screen surface: made when first asked for, made anew only when it
// is too small, filled from a picture.
#include <gtest/gtest.h>

#include "tests/ui/controls/PaintTarget.h"
#include "ui/controls/pcMemDC.h"

namespace {

TEST(MemDC, SurfaceGrowsOnlyWhenTooSmallInEitherDirection) {
    pcMemDC surface;
    EXPECT_EQ(surface.hDC(0, 0), nullptr);  // nothing asked for, nothing made
    EXPECT_EQ(surface.hDC(50, 0), nullptr);
    EXPECT_EQ(surface.Width(), 0);

    ASSERT_NE(surface.hDC(100, 50), nullptr);
    struct Case {
        int askW, askH, expectW, expectH;
    };
    const Case cases[] = {
        {90, 40, 100, 50},   // fits: kept
        {100, 50, 100, 50},  // exactly: kept
        {80, 60, 80, 60},    // taller: made anew at exactly that size, so narrower
        {81, 10, 81, 10},
        {0, 0, 81, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.askW << "x" << c.askH);
        HDC dc = surface.hDC(c.askW, c.askH);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(surface.Width(), c.expectW);
        EXPECT_EQ(surface.Height(), c.expectH);
        // The surface really has that size.
        BITMAP info{};
        ASSERT_TRUE(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof info, &info));
        EXPECT_EQ(info.bmWidth, c.expectW);
        EXPECT_EQ(info.bmHeight, c.expectH);
    }
}

TEST(MemDC, SizeSetOnAFreshObjectMakesTheSurfaceOnceBothArePositive) {
    pcMemDC surface;
    surface.SetWidth(30);
    EXPECT_FALSE(surface.HasSurface());
    EXPECT_EQ(surface.Width(), 30);
    surface.SetHeight(20);
    ASSERT_TRUE(surface.HasSurface());
    EXPECT_EQ(surface.hDC(1, 1), surface.hDC(30, 20));
}

TEST(MemDC, CreateFromPictureCopiesTheBitmapAndDrawCopiesItOut) {
    qmtest::PaintTarget picture(7, 5, RGB(10, 20, 30));
    picture.Set(0, 0, RGB(255, 0, 0));
    picture.Set(6, 4, RGB(0, 0, 255));
    // A picture is not drawn while it is selected elsewhere: hand over a copy.
    HBITMAP bitmap = static_cast<HBITMAP>(CopyImage(picture.Bitmap(), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_TRUE(bitmap);

    pcMemDC surface;
    surface.CreateFromPicture(bitmap);
    DeleteObject(bitmap);  // the surface holds its own copy
    ASSERT_TRUE(surface.HasSurface());
    EXPECT_EQ(surface.Width(), 7);
    EXPECT_EQ(surface.Height(), 5);

    qmtest::PaintTarget target(20, 20, RGB(0, 255, 0));
    surface.Draw(target.DC(), 0, 0, 0, 0, 3, 4);  // sizes <= 0: the whole surface
    EXPECT_EQ(target.At(3, 4), RGB(255, 0, 0));
    EXPECT_EQ(target.At(9, 8), RGB(0, 0, 255));
    EXPECT_EQ(target.At(5, 6), RGB(10, 20, 30));
    EXPECT_EQ(target.At(10, 8), RGB(0, 255, 0));  // nothing past the surface
    EXPECT_EQ(target.At(9, 9), RGB(0, 255, 0));

    // A part of it.
    target.Fill(RGB(0, 255, 0));
    surface.Draw(target.DC(), 6, 4, 1, 1, 0, 0);
    EXPECT_EQ(target.At(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(target.At(1, 0), RGB(0, 255, 0));
}

TEST(MemDC, CreateFromPictureOfSomethingElseLeavesNoSurface) {
    pcMemDC surface;
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    surface.CreateFromPicture(reinterpret_cast<HBITMAP>(brush));
    EXPECT_FALSE(surface.HasSurface());
    EXPECT_EQ(surface.Width(), 0);
    EXPECT_EQ(surface.Height(), 0);
    DeleteObject(brush);

    // A surface made before goes too.
    ASSERT_NE(surface.hDC(10, 10), nullptr);
    surface.CreateFromPicture(nullptr);
    EXPECT_FALSE(surface.HasSurface());
}

}  // namespace
