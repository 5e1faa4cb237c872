#include "ui/controls/StdFont.h"

#include <cmath>
#include <cwchar>

namespace qm {

IFont* NewStdFont(const std::wstring& p_sFace, double p_dPoints, bool p_bBold) {
    std::wstring face = p_sFace;
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.lpstrName = face.data();
    desc.cySize.int64 = static_cast<LONGLONG>(std::llround(p_dPoints * 10000.0));
    desc.sWeight = static_cast<SHORT>(p_bBold ? FW_BOLD : FW_NORMAL);
    desc.sCharset = DEFAULT_CHARSET;
    IFont* font = nullptr;
    if (FAILED(OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&font)))) return nullptr;
    return font;
}

IFont* StdFontFromGdiFont(HFONT p_hFont) {
    if (!p_hFont) p_hFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    if (!GetObjectW(p_hFont, sizeof lf, &lf)) return nullptr;
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    // A negative height is the character height; a positive one includes the
    // internal leading, which a point size cannot say: take it as it is.
    const double points = std::abs(lf.lfHeight) * 72.0 / (dpi > 0 ? dpi : 96);
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.lpstrName = lf.lfFaceName;
    desc.cySize.int64 = static_cast<LONGLONG>(std::llround(points * 10000.0));
    desc.sWeight = static_cast<SHORT>(lf.lfWeight ? lf.lfWeight : FW_NORMAL);
    desc.sCharset = lf.lfCharSet;
    desc.fItalic = lf.lfItalic != 0;
    desc.fUnderline = lf.lfUnderline != 0;
    desc.fStrikethrough = lf.lfStrikeOut != 0;
    IFont* font = nullptr;
    if (FAILED(OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&font)))) return nullptr;
    return font;
}

double StdFontPoints(IFont* p_oFont) {
    CY size{};
    if (!p_oFont || FAILED(p_oFont->get_Size(&size))) return 0;
    return static_cast<double>(size.int64) / 10000.0;
}

bool LogFontFromStdFont(IFont* p_oFont, int p_lDpiY, LOGFONTW& p_tLogFont) {
    if (!p_oFont) return false;
    p_tLogFont = LOGFONTW{};
    BSTR name = nullptr;
    if (SUCCEEDED(p_oFont->get_Name(&name)) && name) {
        wcsncpy(p_tLogFont.lfFaceName, name, 31);
        p_tLogFont.lfFaceName[31] = 0;
        SysFreeString(name);
    }
    // Whole points, rounded half to even as the font object's users expect.
    const int points = static_cast<int>(std::nearbyint(StdFontPoints(p_oFont)));
    p_tLogFont.lfHeight = -MulDiv(points, p_lDpiY, 72);
    BOOL bold = FALSE, italic = FALSE, underline = FALSE, strike = FALSE;
    SHORT charset = DEFAULT_CHARSET;
    p_oFont->get_Bold(&bold);
    p_oFont->get_Italic(&italic);
    p_oFont->get_Underline(&underline);
    p_oFont->get_Strikethrough(&strike);
    p_oFont->get_Charset(&charset);
    p_tLogFont.lfWeight = bold ? 700 : 400;
    p_tLogFont.lfItalic = italic ? 1 : 0;
    p_tLogFont.lfUnderline = underline ? 1 : 0;
    p_tLogFont.lfStrikeOut = strike ? 1 : 0;
    p_tLogFont.lfCharSet = static_cast<BYTE>(charset);
    return true;
}

cFontWatch::cFontWatch(std::function<void()> p_fChanged) : m_fChanged(std::move(p_fChanged)) {}

cFontWatch::~cFontWatch() { Watch(nullptr); }

void cFontWatch::Watch(IFont* p_oFont) {
    if (m_pPoint) {
        m_pPoint->Unadvise(m_dwCookie);
        m_pPoint->Release();
        m_pPoint = nullptr;
        m_dwCookie = 0;
    }
    if (!p_oFont) return;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(p_oFont->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
        return;
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point))) {
        if (SUCCEEDED(point->Advise(static_cast<IPropertyNotifySink*>(this), &m_dwCookie)))
            m_pPoint = point;
        else
            point->Release();
    }
    container->Release();
}

STDMETHODIMP cFontWatch::QueryInterface(REFIID p_riid, void** p_ppv) {
    if (!p_ppv) return E_POINTER;
    if (p_riid == IID_IUnknown || p_riid == IID_IPropertyNotifySink) {
        *p_ppv = static_cast<IPropertyNotifySink*>(this);
        return S_OK;
    }
    *p_ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP cFontWatch::OnChanged(DISPID) {
    try {
        if (m_fChanged) m_fChanged();
    } catch (...) {
        // Nothing leaves a notification of the font object.
    }
    return S_OK;
}

}  // namespace qm
