#pragma once
// Window layout and stored window placement are in twips (1/1440 inch);
// these convert through the screen's twips-per-pixel factors.
namespace qm {

int TwipsPerPixelX();
int TwipsPerPixelY();
int PixelsToTwipsX(int p_lPixels);
int PixelsToTwipsY(int p_lPixels);
int TwipsToPixelsX(int p_lTwips);
int TwipsToPixelsY(int p_lTwips);
int ScreenWidthTwips();
int ScreenHeightTwips();

}  // namespace qm
