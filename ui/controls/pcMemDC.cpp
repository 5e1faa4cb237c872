#include "ui/controls/pcMemDC.h"

pcMemDC::~pcMemDC() { Release(); }

HDC pcMemDC::hDC(int p_lWidth, int p_lHeight) {
    if (m_hDC) {
        if (m_lWidth < p_lWidth || m_lHeight < p_lHeight) Create(p_lWidth, p_lHeight);
    } else if (p_lWidth > 0 && p_lHeight > 0) {
        Create(p_lWidth, p_lHeight);
    }
    return m_hDC;
}

void pcMemDC::SetWidth(int p_lValue) {
    if (p_lValue == m_lWidth) return;
    m_lWidth = p_lValue;
    // A surface is never left a size other than the one recorded.
    if (m_lWidth > 0 && m_lHeight > 0)
        Create(m_lWidth, m_lHeight);
    else if (m_hDC)
        Release();
}

void pcMemDC::SetHeight(int p_lValue) {
    if (p_lValue == m_lHeight) return;
    m_lHeight = p_lValue;
    if (m_lWidth > 0 && m_lHeight > 0)
        Create(m_lWidth, m_lHeight);
    else if (m_hDC)
        Release();
}

void pcMemDC::CreateFromPicture(HBITMAP p_hPicture) {
    BITMAP info{};
    if (!p_hPicture || GetObjectType(p_hPicture) != OBJ_BITMAP ||
        !GetObjectW(p_hPicture, sizeof info, &info)) {
        Release();
        return;
    }
    Create(info.bmWidth, info.bmHeight);
    if (!m_hDC) return;
    HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    HDC source = display ? CreateCompatibleDC(display) : nullptr;
    if (source) {
        HGDIOBJ previous = SelectObject(source, p_hPicture);
        BitBlt(m_hDC, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        SelectObject(source, previous);
        DeleteDC(source);
    }
    if (display) DeleteDC(display);
}

void pcMemDC::Draw(HDC p_hDC, int p_lXSrc, int p_lYSrc, int p_lWidthSrc, int p_lHeightSrc, int p_lXDst,
                   int p_lYDst) {
    if (!m_hDC) return;
    if (p_lWidthSrc <= 0) p_lWidthSrc = m_lWidth;
    if (p_lHeightSrc <= 0) p_lHeightSrc = m_lHeight;
    BitBlt(p_hDC, p_lXDst, p_lYDst, p_lWidthSrc, p_lHeightSrc, m_hDC, p_lXSrc, p_lYSrc, SRCCOPY);
}

void pcMemDC::Create(int p_lWidth, int p_lHeight) {
    Release();
    HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    if (!display) return;
    m_hDC = CreateCompatibleDC(display);
    if (m_hDC) m_hBitmap = CreateCompatibleBitmap(display, p_lWidth, p_lHeight);
    if (m_hBitmap) m_hPrevious = SelectObject(m_hDC, m_hBitmap);
    DeleteDC(display);
    if (!m_hDC || !m_hBitmap || !m_hPrevious) {
        Release();
        return;
    }
    m_lWidth = p_lWidth;
    m_lHeight = p_lHeight;
}

void pcMemDC::Release() {
    if (m_hDC && m_hPrevious) SelectObject(m_hDC, m_hPrevious);
    if (m_hBitmap) DeleteObject(m_hBitmap);
    if (m_hDC) DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_hBitmap = nullptr;
    m_hPrevious = nullptr;
    m_lWidth = 0;
    m_lHeight = 0;
}
