#pragma once
// Fonts at our controls' interfaces are standard font objects (IFont), as
// their holders know them; the controls turn them into GDI fonts and watch
// them for changes.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <string>

namespace qm {

// A new standard font object; nullptr when it cannot be made.
IFont* NewStdFont(const std::wstring& p_sFace, double p_dPoints, bool p_bBold = false);

// The standard font object that describes a GDI font (a container's font);
// the default GUI font when p_hFont is null.
IFont* StdFontFromGdiFont(HFONT p_hFont);

// The font's size in points.
double StdFontPoints(IFont* p_oFont);

// The logical font our controls make of a font object: the face (at most 31
// characters), height -MulDiv(points rounded to a whole number, p_lDpiY, 72),
// weight 700 when bold else 400, italic, underline, strike-out and
// character set from the object.
bool LogFontFromStdFont(IFont* p_oFont, int p_lDpiY, LOGFONTW& p_tLogFont);

// Calls p_fChanged after every change of a property of the watched font
// object (its property-change notifications).
class cFontWatch final : public IPropertyNotifySink {
public:
    explicit cFontWatch(std::function<void()> p_fChanged);
    ~cFontWatch();
    cFontWatch(const cFontWatch&) = delete;
    cFontWatch& operator=(const cFontWatch&) = delete;

    // Watches p_oFont instead of the font watched before (nullptr: none).
    void Watch(IFont* p_oFont);

    // IUnknown: the watch lives as long as its owner, not by its count.
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IPropertyNotifySink
    STDMETHODIMP OnChanged(DISPID p_lDispId) override;
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

private:
    std::function<void()> m_fChanged;
    IConnectionPoint* m_pPoint = nullptr;
    DWORD m_dwCookie = 0;
};

}  // namespace qm
