#pragma once
// A 32-bit top-down DIB section to paint into and read back pixel by pixel.
#include <windows.h>

#include <cstdint>

namespace qmtest {

class PaintTarget {
public:
    PaintTarget(int p_lWidth, int p_lHeight, COLORREF p_lFill = RGB(255, 0, 255)) : m_lWidth(p_lWidth), m_lHeight(p_lHeight) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = p_lWidth;
        info.bmiHeader.biHeight = -p_lHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_hDC = CreateCompatibleDC(nullptr);
        m_hBitmap = CreateDIBSection(m_hDC, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_pBits), nullptr, 0);
        m_hPrevious = SelectObject(m_hDC, m_hBitmap);
        Fill(p_lFill);
    }
    ~PaintTarget() {
        SelectObject(m_hDC, m_hPrevious);
        DeleteObject(m_hBitmap);
        DeleteDC(m_hDC);
    }
    PaintTarget(const PaintTarget&) = delete;
    PaintTarget& operator=(const PaintTarget&) = delete;

    HDC DC() const { return m_hDC; }
    HBITMAP Bitmap() const { return m_hBitmap; }
    int Width() const { return m_lWidth; }
    int Height() const { return m_lHeight; }

    void Fill(COLORREF p_lColour) {
        GdiFlush();
        for (int i = 0; i < m_lWidth * m_lHeight; ++i) m_pBits[i] = ToPixel(p_lColour);
    }
    void Set(int p_lX, int p_lY, COLORREF p_lColour) {
        GdiFlush();
        m_pBits[p_lY * m_lWidth + p_lX] = ToPixel(p_lColour);
    }
    // The pixel as a COLORREF.
    COLORREF At(int p_lX, int p_lY) const {
        GdiFlush();
        const uint32_t v = m_pBits[p_lY * m_lWidth + p_lX];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }

private:
    static uint32_t ToPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

    int m_lWidth, m_lHeight;
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hPrevious = nullptr;
    uint32_t* m_pBits = nullptr;
};

}  // namespace qmtest
