#include "ui/controls/cProgressBar.h"

#include <uxtheme.h>
#include <vsstyle.h>
#include <vssym32.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/text/Wide.h"
#include "ui/controls/StdFont.h"

namespace {

// An OLE colour below 0 names a system colour; an index the system has no
// brush for paints nothing.
void FillWithColour(HDC p_hDC, const RECT& p_tRect, int32_t p_lColour) {
    if (p_lColour < 0) {
        HBRUSH brush = GetSysColorBrush(p_lColour & 0x1F);
        if (brush) FillRect(p_hDC, &p_tRect, brush);
        return;
    }
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(p_lColour));
    if (!brush) return;
    FillRect(p_hDC, &p_tRect, brush);
    DeleteObject(brush);
}

COLORREF TextColour(int32_t p_lColour) {
    COLORREF colour = 0;
    if (FAILED(OleTranslateColor(static_cast<OLE_COLOR>(p_lColour), nullptr, &colour))) return CLR_INVALID;
    return colour;
}

// Tiles the picture over (x, y, w, h) as if it were laid from the surface's
// origin: each piece is one copy.
void TilePicture(HDC p_hDC, pcMemDC& p_oPicture, int p_lX, int p_lY, int p_lWidth, int p_lHeight) {
    const int pw = p_oPicture.Width(), ph = p_oPicture.Height();
    if (pw <= 0 || ph <= 0) return;
    for (int top = p_lY; top < p_lY + p_lHeight;) {
        const int srcY = (top == p_lY) ? (((p_lY % ph) + ph) % ph) : 0;
        const int rowHeight = std::min(ph - srcY, p_lY + p_lHeight - top);
        for (int left = p_lX; left < p_lX + p_lWidth;) {
            const int srcX = (left == p_lX) ? (((p_lX % pw) + pw) % pw) : 0;
            const int columnWidth = std::min(pw - srcX, p_lX + p_lWidth - left);
            p_oPicture.Draw(p_hDC, srcX, srcY, columnWidth, rowHeight, left, top);
            left += columnWidth;
        }
        top += rowHeight;
    }
}

void PaintPicture(HDC p_hDC, pcMemDC& p_oPicture, int32_t p_lMode, const RECT& p_tRect) {
    const int w = p_tRect.right - p_tRect.left, h = p_tRect.bottom - p_tRect.top;
    if (p_lMode == 1) {
        TilePicture(p_hDC, p_oPicture, p_tRect.left, p_tRect.top, w, h);
    } else {
        HDC source = p_oPicture.hDC(0, 0);
        if (source)
            StretchBlt(p_hDC, p_tRect.left, p_tRect.top, w, h, source, 0, 0, p_oPicture.Width(),
                       p_oPicture.Height(), SRCCOPY);
    }
}

void Line(HDC p_hDC, int p_lColourIndex, std::initializer_list<POINT> p_vPoints) {
    HPEN pen = CreatePen(PS_SOLID, 1, p_lColourIndex < 0 ? RGB(0, 0, 0) : GetSysColor(p_lColourIndex));
    HGDIOBJ previous = SelectObject(p_hDC, pen);
    Polyline(p_hDC, p_vPoints.begin(), static_cast<int>(p_vPoints.size()));
    SelectObject(p_hDC, previous);
    DeleteObject(pen);
}

// The three looks of the border; lines leave out their end point.
void FlatBorder(HDC p_hDC, const RECT& r) {
    Line(p_hDC, -1, {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                     {r.left, r.top}});
}

void SunkenLines(HDC p_hDC, const RECT& r) {
    Line(p_hDC, COLOR_BTNSHADOW, {{r.left, r.bottom - 1}, {r.left, r.top}, {r.right, r.top}});
    Line(p_hDC, COLOR_BTNHIGHLIGHT, {{r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}});
}

void RaisedLines(HDC p_hDC, const RECT& r) {
    Line(p_hDC, COLOR_BTNHIGHLIGHT, {{r.left, r.bottom - 2}, {r.left, r.top}, {r.right - 1, r.top}});
    Line(p_hDC, COLOR_BTNSHADOW, {{r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left - 1, r.bottom - 1}});
}

}  // namespace

cProgressBar::cProgressBar() { m_oFont = qm::NewStdFont(L"Tahoma", 8); }

cProgressBar::~cProgressBar() {
    if (m_oFont) m_oFont->Release();
}

void cProgressBar::SetMin(int32_t p_lValue) { m_lMin = p_lValue; Draw(); }
void cProgressBar::SetMax(int32_t p_lValue) { m_lMax = p_lValue; Draw(); }
void cProgressBar::SetValue(int32_t p_lValue) { m_lValue = p_lValue; Draw(); }
void cProgressBar::SetBackColor(int32_t p_lValue) { m_lBackColor = p_lValue; Draw(); }
void cProgressBar::SetBarColor(int32_t p_lValue) { m_lBarColor = p_lValue; Draw(); }
void cProgressBar::SetForeColor(int32_t p_lValue) { m_lForeColor = p_lValue; Draw(); }
void cProgressBar::SetBarForeColor(int32_t p_lValue) { m_lBarForeColor = p_lValue; Draw(); }
void cProgressBar::SetBackPictureMode(int32_t p_lValue) { m_lBackPictureMode = p_lValue; Draw(); }
void cProgressBar::SetBarPictureMode(int32_t p_lValue) { m_lBarPictureMode = p_lValue; Draw(); }
void cProgressBar::SetSegments(bool p_bValue) { m_bSegments = p_bValue; Draw(); }
void cProgressBar::SetXpStyle(bool p_bValue) { m_bXpStyle = p_bValue; Draw(); }
void cProgressBar::SetShowText(bool p_bValue) { m_bShowText = p_bValue; Draw(); }
void cProgressBar::SetText(const std::string& p_sValue) { m_sText = p_sValue; Draw(); }
void cProgressBar::SetTextAlignX(int32_t p_lValue) { m_lTextAlignX = p_lValue; Draw(); }
void cProgressBar::SetTextAlignY(int32_t p_lValue) { m_lTextAlignY = p_lValue; Draw(); }
void cProgressBar::SetBorderStyle(int32_t p_lValue) { m_lBorderStyle = p_lValue; Draw(); }
void cProgressBar::SetAppearance(int32_t p_lValue) { m_lAppearance = p_lValue; Draw(); }
void cProgressBar::SetDrawObject(HWND p_hValue) { m_hDrawObject = p_hValue; Draw(); }

void cProgressBar::SetPicture(HBITMAP p_hValue) {
    m_hPicture = p_hValue;
    m_oBackPicture.reset();
    if (p_hValue) {
        m_oBackPicture = std::make_unique<pcMemDC>();
        m_oBackPicture->CreateFromPicture(p_hValue);
    }
    Draw();
}

void cProgressBar::SetBarPicture(HBITMAP p_hValue) {
    m_hBarPicture = p_hValue;
    m_oBarPicture.reset();
    if (p_hValue) {
        m_oBarPicture = std::make_unique<pcMemDC>();
        m_oBarPicture->CreateFromPicture(p_hValue);
    }
    Draw();
}

void cProgressBar::SetFont(IFont* p_oValue) {
    if (p_oValue) p_oValue->AddRef();
    if (m_oFont) m_oFont->Release();
    m_oFont = p_oValue;
    Draw();
}

double cProgressBar::Fraction() const {
    // An empty range has no position: the bar is drawn empty.
    if (m_lMax == m_lMin) return 0.0;
    const double f = (static_cast<double>(m_lValue) - m_lMin) / (static_cast<double>(m_lMax) - m_lMin);
    return std::clamp(f, 0.0, 1.0);
}

double cProgressBar::Percent() const { return Fraction() * 100.0; }

void cProgressBar::Draw() {
    if (!m_hDrawObject || !IsWindow(m_hDrawObject)) return;
    RECT client{};
    GetClientRect(m_hDrawObject, &client);
    HDC dc = GetDC(m_hDrawObject);
    if (!dc) return;
    DrawToDC(m_hDrawObject, dc, client.left, client.top, client.right, client.bottom);
    ReleaseDC(m_hDrawObject, dc);
}

void cProgressBar::DrawToDC(HWND p_hWnd, HDC p_hDC, int p_lLeft, int p_lTop, int p_lRight, int p_lBottom) {
    const int w = std::abs(p_lRight - p_lLeft), h = std::abs(p_lBottom - p_lTop);
    const bool horizontal = h < w;

    // 1. Compose off screen when a surface can be had.
    HDC dc = m_oMemDC.hDC(w, h);
    RECT rect{p_lLeft, p_lTop, p_lRight, p_lBottom};
    if (dc)
        rect = RECT{0, 0, w, h};
    else
        dc = p_hDC;

    // 2. Background: a picture, the visual style, or the background colour.
    HTHEME theme = nullptr;
    bool themed = false;
    int chunkStep = 0, space = 0;
    if (m_oBackPicture && m_oBackPicture->HasSurface()) {
        PaintPicture(dc, *m_oBackPicture, m_lBackPictureMode, RECT{rect.left, rect.top, rect.left + w, rect.top + h});
    } else if (m_bXpStyle) {
        theme = OpenThemeData(p_hWnd, L"Progress");
        if (theme) {
            int chunk = 0;
            themed = SUCCEEDED(GetThemeInt(theme, 0, 0, TMT_PROGRESSCHUNKSIZE, &chunk)) &&
                     SUCCEEDED(GetThemeInt(theme, 0, 0, TMT_PROGRESSSPACESIZE, &space)) &&
                     SUCCEEDED(DrawThemeBackground(theme, dc, horizontal ? PP_BAR : PP_BARVERT, 0, &rect, nullptr));
            chunkStep = chunk + space;
        }
    }
    if (!themed && !(m_oBackPicture && m_oBackPicture->HasSurface())) FillWithColour(dc, rect, m_lBackColor);

    // 3. Blocks of the drawn look.
    if (!themed && m_bSegments) {
        chunkStep = 8;
        space = 2;
    }

    // 4. The inner rectangle, inside the border.
    const RECT outer = rect;
    RECT inner = rect;
    if (m_lBorderStyle > 0) {
        const int by = (themed || m_lAppearance != 2) ? 1 : 2;
        InflateRect(&inner, -by, -by);
    }

    HFONT font = nullptr;
    if (!m_oFont || FAILED(m_oFont->get_hFont(&font)) || !font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ previousFont = SelectObject(dc, font);
    const UINT textFlags = static_cast<UINT>(m_lTextAlignX) | DT_SINGLELINE | static_cast<UINT>(m_lTextAlignY * 4);
    const bool textWanted = m_bShowText && !m_sText.empty();
    const std::wstring paddedText = qm::Widen(" " + m_sText + " ");

    // 5. The text outside the bar; the part over the bar is painted again
    // later in the bar's own text colour.
    if (!themed && textWanted) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, TextColour(m_lForeColor));
        RECT r = inner;
        DrawTextW(dc, paddedText.c_str(), -1, &r, textFlags);
    }

    // 6. The bar's rectangle; in blocks it ends on a whole block.
    const double f = Fraction();
    RECT bar = inner;
    const int modulus = chunkStep + space;
    if (horizontal) {
        bar.right = inner.left + static_cast<int>(std::nearbyint((inner.right - inner.left) * f));
        if ((themed || m_bSegments) && modulus > 0) {
            bar.right -= (bar.right - bar.left) % modulus;
            bar.right = std::max(bar.right, static_cast<LONG>(inner.left));
        }
    } else {
        bar.top = inner.top + static_cast<int>(std::nearbyint((inner.bottom - inner.top) * (1.0 - f)));
        if ((themed || m_bSegments) && modulus > 0) {
            bar.top -= (bar.top - bar.bottom) % modulus;  // negative remainder: moves down
            bar.top = std::min(bar.top, static_cast<LONG>(inner.bottom));
        }
    }

    // 7. Everything that follows lands on the bar only.
    HRGN clip = nullptr;
    if (!themed) {
        clip = CreateRectRgnIndirect(&bar);
        SelectClipRgn(dc, clip);
    }

    // 8. The bar.
    if (m_oBarPicture && m_oBarPicture->HasSurface()) {
        // The picture shows only as far as the bar goes, in either look.
        HRGN barClip = nullptr;
        if (themed) {
            barClip = CreateRectRgnIndirect(&bar);
            SelectClipRgn(dc, barClip);
        }
        PaintPicture(dc, *m_oBarPicture, m_lBarPictureMode, RECT{rect.left, rect.top, rect.left + w, rect.top + h});
        if (barClip) {
            SelectClipRgn(dc, nullptr);
            DeleteObject(barClip);
        }
    } else if (themed) {
        if (bar.right > bar.left && bar.bottom > bar.top)
            DrawThemeBackground(theme, dc, horizontal ? PP_CHUNK : PP_CHUNKVERT, 0, &bar, nullptr);
    } else {
        FillWithColour(dc, bar, m_lBarColor);
    }

    // 9. Gaps between the blocks, in the background colour.
    if (!themed && m_bSegments) {
        if (horizontal) {
            for (int x = bar.left + chunkStep; x <= bar.right; x += chunkStep + space)
                FillWithColour(dc, RECT{x, inner.top, x + space, inner.bottom}, m_lBackColor);
        } else {
            for (int y = bar.bottom; y >= bar.top + chunkStep; y -= chunkStep + space)
                FillWithColour(dc, RECT{inner.left, y, inner.right, y + space}, m_lBackColor);
        }
    }

    // 10. The text over the bar.
    if (textWanted) {
        if (themed) {
            RECT content{};
            if (SUCCEEDED(GetThemeBackgroundContentRect(theme, dc, 0, 0, &inner, &content))) {
                const std::wstring text = qm::Widen(m_sText);
                DrawThemeText(theme, dc, 0, 0, text.c_str(), -1, textFlags, 0, &content);
            }
        } else {
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, TextColour(m_lBarForeColor));
            RECT r = inner;
            DrawTextW(dc, paddedText.c_str(), -1, &r, textFlags);
        }
    }
    SelectObject(dc, previousFont);

    // 11. The border.
    if (!themed) {
        SelectClipRgn(dc, nullptr);
        if (clip) DeleteObject(clip);
        RECT o = outer;
        if (m_lBorderStyle == 1 || m_lBorderStyle == 2) {
            const bool sunken = m_lBorderStyle == 1;
            switch (m_lAppearance) {
            case 0: FlatBorder(dc, outer); break;
            case 1: sunken ? SunkenLines(dc, outer) : RaisedLines(dc, inner); break;
            case 2: DrawEdge(dc, &o, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_SOFT | BF_RECT); break;
            default: break;
            }
        }
    }

    // 12. One copy to the target.
    if (dc != p_hDC) BitBlt(p_hDC, p_lLeft, p_lTop, w, h, dc, 0, 0, SRCCOPY);

    // 13.
    if (theme) CloseThemeData(theme);
}
