#pragma once
// cProgressBar: a windowless progress bar painter. It holds the settings of
// a bar and paints it into a window (its draw object) or into any device
// context and rectangle: with the visual style's "Progress" look when asked
// and available, else drawn by itself (colours or pictures, optional
// segments, a text that changes colour where the bar covers it, a border).
// Every paint is composed off screen and copied in one go, so frequent
// position updates do not flicker.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/controls/pcMemDC.h"

class cProgressBar {
public:
    cProgressBar();
    ~cProgressBar();
    cProgressBar(const cProgressBar&) = delete;
    cProgressBar& operator=(const cProgressBar&) = delete;

    // Every setter below stores its value and repaints through Draw, except
    // SetTag.
    int32_t Min() const { return m_lMin; }
    void SetMin(int32_t p_lValue);
    int32_t Max() const { return m_lMax; }
    void SetMax(int32_t p_lValue);
    int32_t Value() const { return m_lValue; }
    void SetValue(int32_t p_lValue);
    // How far the bar is, 0 to 100.
    double Percent() const;

    // OLE colours: below 0 a system colour (its index in the low five bits).
    int32_t BackColor() const { return m_lBackColor; }
    void SetBackColor(int32_t p_lValue);
    int32_t BarColor() const { return m_lBarColor; }
    void SetBarColor(int32_t p_lValue);
    int32_t ForeColor() const { return m_lForeColor; }
    void SetForeColor(int32_t p_lValue);
    int32_t BarForeColor() const { return m_lBarForeColor; }
    void SetBarForeColor(int32_t p_lValue);

    // Pictures are bitmaps; the painter keeps its own copy, so the caller
    // may delete the bitmap afterwards. Null takes the picture away.
    HBITMAP Picture() const { return m_hPicture; }
    void SetPicture(HBITMAP p_hValue);
    HBITMAP BarPicture() const { return m_hBarPicture; }
    void SetBarPicture(HBITMAP p_hValue);
    // 1 tiles the picture, any other value stretches it.
    int32_t BackPictureMode() const { return m_lBackPictureMode; }
    void SetBackPictureMode(int32_t p_lValue);
    int32_t BarPictureMode() const { return m_lBarPictureMode; }
    void SetBarPictureMode(int32_t p_lValue);

    bool Segments() const { return m_bSegments; }
    void SetSegments(bool p_bValue);
    bool XpStyle() const { return m_bXpStyle; }
    void SetXpStyle(bool p_bValue);
    bool ShowText() const { return m_bShowText; }
    void SetShowText(bool p_bValue);
    const std::string& Text() const { return m_sText; }
    void SetText(const std::string& p_sValue);
    // 0 left, 1 centre, 2 right / 0 top, 1 centre, 2 bottom.
    int32_t TextAlignX() const { return m_lTextAlignX; }
    void SetTextAlignX(int32_t p_lValue);
    int32_t TextAlignY() const { return m_lTextAlignY; }
    void SetTextAlignY(int32_t p_lValue);
    // 0 none, 1 sunken, 2 raised / 0 flat, 1 3D lines, 2 soft 3D edge.
    int32_t BorderStyle() const { return m_lBorderStyle; }
    void SetBorderStyle(int32_t p_lValue);
    int32_t Appearance() const { return m_lAppearance; }
    void SetAppearance(int32_t p_lValue);

    // The font of the text; the painter holds a reference.
    IFont* Font() const { return m_oFont; }
    void SetFont(IFont* p_oValue);

    // The window Draw paints into (its client area); null: Draw does nothing.
    HWND DrawObject() const { return m_hDrawObject; }
    void SetDrawObject(HWND p_hValue);

    // Free text for the owner; no repaint.
    const std::string& Tag() const { return m_sTag; }
    void SetTag(const std::string& p_sValue) { m_sTag = p_sValue; }

    // Paints the whole client area of the draw object.
    void Draw();
    // Paints the bar into (p_lLeft, p_lTop)-(p_lRight, p_lBottom) of p_hDC;
    // p_hWnd is the window whose visual style is used.
    void DrawToDC(HWND p_hWnd, HDC p_hDC, int p_lLeft, int p_lTop, int p_lRight, int p_lBottom);

private:
    double Fraction() const;

    int32_t m_lMin = 0, m_lMax = 100, m_lValue = 0;
    int32_t m_lBackColor = -1, m_lBarColor = -1, m_lForeColor = 0, m_lBarForeColor = 0xFFFFFF;
    HBITMAP m_hPicture = nullptr, m_hBarPicture = nullptr;
    int32_t m_lBackPictureMode = 1, m_lBarPictureMode = 1;
    bool m_bSegments = false, m_bXpStyle = false, m_bShowText = false;
    std::string m_sText;
    int32_t m_lTextAlignX = 1, m_lTextAlignY = 1;
    int32_t m_lBorderStyle = 1, m_lAppearance = 1;
    IFont* m_oFont = nullptr;
    HWND m_hDrawObject = nullptr;
    std::string m_sTag;

    pcMemDC m_oMemDC;  // the off-screen surface every paint is composed in
    std::unique_ptr<pcMemDC> m_oBackPicture, m_oBarPicture;
};
