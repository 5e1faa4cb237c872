/*
 * Converts between twips and pixels through a whole-number twips-per-pixel factor read from the
 * screen's DPI, so 1440 / 120 dpi gives 12 and 1440 / 144 dpi gives 10.
 */
#include "platform/forms/Twips.h"

#include <windows.h>

#include <cmath>

namespace qm {
namespace {

int ScreenDpi(int p_lIndex) {
    HDC dc = GetDC(nullptr);
    // Without a screen device context, or with a nonpositive reading, 96 dpi is assumed, so the
    // factor divisions never divide by zero.
    const int dpi = dc ? GetDeviceCaps(dc, p_lIndex) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

int ToPixels(int p_lTwips, int p_lFactor) {
    // Rounds half away from zero: 100 twips at 15 per pixel is 6.67, giving 7 pixels, and 112
    // twips is 7.47, giving 7.
    return static_cast<int>(std::lround(static_cast<double>(p_lTwips) / p_lFactor));
}

}  // namespace

// Like the classic factor, a whole number of twips per pixel (15 at 96 dpi).
int TwipsPerPixelX() { return 1440 / ScreenDpi(LOGPIXELSX); }
int TwipsPerPixelY() { return 1440 / ScreenDpi(LOGPIXELSY); }
int PixelsToTwipsX(int p_lPixels) { return p_lPixels * TwipsPerPixelX(); }
int PixelsToTwipsY(int p_lPixels) { return p_lPixels * TwipsPerPixelY(); }
int TwipsToPixelsX(int p_lTwips) { return ToPixels(p_lTwips, TwipsPerPixelX()); }
int TwipsToPixelsY(int p_lTwips) { return ToPixels(p_lTwips, TwipsPerPixelY()); }
int ScreenWidthTwips() { return PixelsToTwipsX(GetSystemMetrics(SM_CXSCREEN)); }
int ScreenHeightTwips() { return PixelsToTwipsY(GetSystemMetrics(SM_CYSCREEN)); }

}  // namespace qm
