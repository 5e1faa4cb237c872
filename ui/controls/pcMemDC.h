#pragma once
// pcMemDC: an off-screen drawing surface, a memory device context compatible
// with the display with a bitmap of its own selected into it. The progress
// bar painter composes every paint in one, and keeps its pictures in others.
#include <windows.h>

class pcMemDC {
public:
    pcMemDC() = default;
    ~pcMemDC();
    pcMemDC(const pcMemDC&) = delete;
    pcMemDC& operator=(const pcMemDC&) = delete;

    // The device context, able to hold p_lWidth x p_lHeight: a surface that
    // is smaller in either direction is made anew at exactly that size; with
    // no surface one is made when both values are positive. Null while there
    // is no surface.
    HDC hDC(int p_lWidth, int p_lHeight);

    int Width() const { return m_lWidth; }
    int Height() const { return m_lHeight; }
    // A different value is recorded; once both are positive the surface is
    // made at that size (anew, without its contents, when one existed).
    void SetWidth(int p_lValue);
    void SetHeight(int p_lValue);

    // Makes the surface the size of the bitmap p_hPicture and copies the
    // bitmap into it. A handle that is not a bitmap leaves no surface.
    void CreateFromPicture(HBITMAP p_hPicture);

    // Copies from the surface at (p_lXSrc, p_lYSrc) to p_hDC at (p_lXDst,
    // p_lYDst); a width or height of 0 or less means the surface's own.
    void Draw(HDC p_hDC, int p_lXSrc = 0, int p_lYSrc = 0, int p_lWidthSrc = 0, int p_lHeightSrc = 0,
              int p_lXDst = 0, int p_lYDst = 0);

    bool HasSurface() const { return m_hDC != nullptr; }

private:
    void Create(int p_lWidth, int p_lHeight);
    void Release();

    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hPrevious = nullptr;
    int m_lWidth = 0;
    int m_lHeight = 0;
};
