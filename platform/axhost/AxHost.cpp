/*
 * Hosts one OLE control, in place, inside a parent window. AxHost owns a reference-counted Site
 * that acts as the control's client site, in-place site, frame, control site and ambient-property
 * dispatch. Create makes the control, hooks an EventSink to its default event interface and
 * activates it. Destroy tears all of that down. Calls into the control go through InvokeRaw, which
 * wraps IDispatch::Invoke, and the control's events come back through the sink to the host's
 * observer. AxValue reads a VARIANT as a number, a flag or text, and gives 0, false or empty text
 * when the conversion fails.
 */
#include "platform/axhost/AxHost.h"

#include <vector>

#include "platform/com/ComObject.h"

namespace qm {

// ---------------------------------------------------------------- AxValue

LONG AxValue::Long() const {
    VARIANT number;
    VariantInit(&number);
    // The conversion writes into a fresh VARIANT, so m_v stays as it is. The const_cast is there
    // only because the API takes a non-const source.
    if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&m_v), 0, VT_I4))) return 0;
    return number.lVal;
}

bool AxValue::Bool() const {
    VARIANT flag;
    VariantInit(&flag);
    if (FAILED(VariantChangeType(&flag, const_cast<VARIANT*>(&m_v), 0, VT_BOOL))) return false;
    return flag.boolVal != VARIANT_FALSE;
}

std::wstring AxValue::Text() const {
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&m_v), 0, VT_BSTR))) return std::wstring();
    std::wstring out(text.bstrVal ? text.bstrVal : L"", text.bstrVal ? SysStringLen(text.bstrVal) : 0);
    // Only the text conversion allocates, a BSTR, so only here is the temporary cleared.
    VariantClear(&text);
    return out;
}

namespace {

// HIMETRIC units are hundredths of a millimetre, 2540 to the inch.
const LONG kHimetricPerInch = 2540;

// Uses the window's DPI, or 96 when no device context is got. For example, 200 pixels at 96 DPI
// gives MulDiv(200, 2540, 96) = 5292 after rounding.
SIZEL PixelsToHimetric(HWND p_hWnd, LONG p_lWidth, LONG p_lHeight) {
    HDC dc = GetDC(p_hWnd);
    const int dpiX = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    const int dpiY = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(p_hWnd, dc);
    SIZEL size;
    size.cx = MulDiv(p_lWidth, kHimetricPerInch, dpiX);
    size.cy = MulDiv(p_lHeight, kHimetricPerInch, dpiY);
    return size;
}

template <class T>
void ReleaseAndClear(T*& p_pInterface) {
    // The member is cleared before Release, so code that runs during Release sees null rather than
    // a dying pointer.
    if (p_pInterface) {
        T* old = p_pInterface;
        p_pInterface = nullptr;
        old->Release();
    }
}

// The control's events arrive here and go to the host's observer. It
// answers for the event interface as well, whose IID the control names.
class EventSink final : public ComObject<ComInterface<IDispatch, &IID_IDispatch>> {
public:
    EventSink(const IID& p_iidEvents, ITypeInfo* p_pEventInfo)
        : m_iidEvents(p_iidEvents), m_pEventInfo(p_pEventInfo) {
        // The sink keeps its own reference on the type info and drops it in the destructor.
        if (m_pEventInfo) m_pEventInfo->AddRef();
    }
    ~EventSink() { ReleaseAndClear(m_pEventInfo); }
    void SetObserver(cAxEventObserver* p_oObserver) { m_oObserver = p_oObserver; }

    STDMETHODIMP GetTypeInfoCount(UINT* p_pCount) override {
        if (!p_pCount) return E_POINTER;
        *p_pCount = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** p_pp) override {
        if (p_pp) *p_pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID p_lDispId, REFIID, LCID, WORD, DISPPARAMS* p_pParams, VARIANT* p_pResult, EXCEPINFO*,
                        UINT*) override {
        // The result is always initialised, and with no observer the event is quietly taken with
        // S_OK.
        if (p_pResult) VariantInit(p_pResult);
        if (!m_oObserver) return S_OK;
        try {
            std::wstring name;
            if (m_pEventInfo) {
                BSTR found = nullptr;
                UINT count = 0;
                // The event's name comes from the event type info by dispatch id. It stays empty
                // when there is no type info or the lookup fails.
                if (SUCCEEDED(m_pEventInfo->GetNames(p_lDispId, &found, 1, &count)) && count == 1 && found) {
                    name.assign(found, SysStringLen(found));
                    SysFreeString(found);
                }
            }
            // The observer always gets parameters, empty ones when the control passed none.
            DISPPARAMS none{};
            m_oObserver->AxEvent(p_lDispId, name, p_pParams ? p_pParams : &none);
        } catch (...) {
            // The observer's failure stays on this side of the control.
        }
        return S_OK;
    }

private:
    HRESULT QueryOtherInterface(REFIID p_riid, void** p_ppv) override {
        // The control asks its sink for the event interface it advised on. That IID is answered
        // with this same IDispatch, and every other IID is refused.
        if (!IsEqualIID(p_riid, m_iidEvents)) return E_NOINTERFACE;
        *p_ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

    IID m_iidEvents;
    ITypeInfo* m_pEventInfo;
    cAxEventObserver* m_oObserver = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- the site

class AxHost::Site final
    : public ComObject<ComInterface<IOleClientSite, &IID_IOleClientSite>,
                       ComInterface<IOleInPlaceSite, &IID_IOleWindow, &IID_IOleInPlaceSite>,
                       ComInterface<IOleInPlaceFrame, &IID_IOleInPlaceUIWindow, &IID_IOleInPlaceFrame>,
                       ComInterface<IOleControlSite, &IID_IOleControlSite>, ComInterface<IDispatch, &IID_IDispatch>> {
public:
    Site() {
        // The high bit marks an OLE_COLOR as a system colour index, so by default the control
        // follows the system's window colours.
        m_lBackColor = 0x80000000 | COLOR_WINDOW;
        m_lForeColor = 0x80000000 | COLOR_WINDOWTEXT;
    }
    ~Site() {
        ReleaseAndClear(m_pActiveObject);
        ReleaseAndClear(m_pAmbientFont);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** p_pp) override {
        if (p_pp) *p_pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** p_pp) override {
        if (p_pp) *p_pp = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* p_phWnd) override {
        if (!p_phWnd) return E_POINTER;
        *p_phWnd = m_hWndParent;
        // Before Create sets the parent, there is no window to give, and the call fails.
        return m_hWndParent ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override {
        m_bInPlace = true;
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** p_ppFrame, IOleInPlaceUIWindow** p_ppDoc, LPRECT p_prcPos,
                                  LPRECT p_prcClip, LPOLEINPLACEFRAMEINFO p_pInfo) override {
        if (!p_ppFrame || !p_ppDoc || !p_prcPos || !p_prcClip) return E_POINTER;
        *p_ppFrame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *p_ppDoc = nullptr;  // the frame is the document window as well
        *p_prcPos = m_rcPos;
        // The clip rectangle is always the parent's whole client area. The frame window is the
        // top-level window above the parent.
        GetClientRect(m_hWndParent, p_prcClip);
        if (p_pInfo) {
            p_pInfo->fMDIApp = FALSE;
            p_pInfo->hwndFrame = GetAncestor(m_hWndParent, GA_ROOT);
            p_pInfo->haccel = nullptr;
            p_pInfo->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override {
        m_bInPlace = false;
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT p_prcPos) override {
        if (!p_prcPos) return E_POINTER;
        // The control's own request to move is granted at once, with the same rectangle as both
        // position and clip.
        m_rcPos = *p_prcPos;
        if (m_pInPlaceObject) m_pInPlaceObject->SetObjectRects(&m_rcPos, &m_rcPos);
        return S_OK;
    }

    // IOleInPlaceUIWindow / IOleInPlaceFrame: no menus or tools to share.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* p_pObject, LPCOLESTR) override {
        // The new object is AddRef'd before the old one is released, so passing the current object
        // again never drops it to zero.
        if (p_pObject) p_pObject->AddRef();
        ReleaseAndClear(m_pActiveObject);
        m_pActiveObject = p_pObject;
        return S_OK;
    }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch** p_pp) override {
        if (p_pp) *p_pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    // The control hands on keystrokes it did not use. The host's handler says whether it used
    // them, and a throwing handler counts as not used.
    STDMETHODIMP TranslateAccelerator(MSG* p_pMsg, DWORD p_dwModifiers) override {
        try {
            if (m_fAccelerator && m_fAccelerator(p_pMsg, p_dwModifiers)) return S_OK;
        } catch (...) {
        }
        return S_FALSE;
    }
    STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

    // IDispatch: the ambient properties.
    STDMETHODIMP GetTypeInfoCount(UINT* p_pCount) override {
        if (!p_pCount) return E_POINTER;
        *p_pCount = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** p_pp) override {
        if (p_pp) *p_pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID p_lDispId, REFIID, LCID, WORD p_iFlags, DISPPARAMS*, VARIANT* p_pResult, EXCEPINFO*,
                        UINT*) override {
        // Only property reads are answered. Values set through SetAmbient are looked up first and
        // override the built-in answers below. VariantCopy leaves the stored value in place.
        if (!(p_iFlags & DISPATCH_PROPERTYGET) || !p_pResult) return DISP_E_MEMBERNOTFOUND;
        VariantInit(p_pResult);
        const auto given = m_ambients.find(p_lDispId);
        if (given != m_ambients.end()) return VariantCopy(p_pResult, &given->second.Variant());
        switch (p_lDispId) {
            case DISPID_AMBIENT_FONT:
                // The font is absent when OleCreateFontIndirect failed in the constructor or
                // SetAmbientFont was given null.
                if (!m_pAmbientFont) return DISP_E_MEMBERNOTFOUND;
                p_pResult->vt = VT_DISPATCH;
                p_pResult->pdispVal = m_pAmbientFont;
                m_pAmbientFont->AddRef();
                return S_OK;
            case DISPID_AMBIENT_BACKCOLOR:
                p_pResult->vt = VT_I4;
                p_pResult->lVal = static_cast<LONG>(m_lBackColor);
                return S_OK;
            case DISPID_AMBIENT_FORECOLOR:
                p_pResult->vt = VT_I4;
                p_pResult->lVal = static_cast<LONG>(m_lForeColor);
                return S_OK;
            case DISPID_AMBIENT_USERMODE:
                p_pResult->vt = VT_BOOL;
                p_pResult->boolVal = m_bUserMode ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            // Each of these ambients answers false.
            case DISPID_AMBIENT_UIDEAD:
            case DISPID_AMBIENT_SHOWGRABHANDLES:
            case DISPID_AMBIENT_SHOWHATCHING:
            case DISPID_AMBIENT_DISPLAYASDEFAULT:
            case DISPID_AMBIENT_MESSAGEREFLECT:
            case DISPID_AMBIENT_SUPPORTSMNEMONICS:
                p_pResult->vt = VT_BOOL;
                p_pResult->boolVal = VARIANT_FALSE;
                return S_OK;
            case DISPID_AMBIENT_LOCALEID:
                p_pResult->vt = VT_I4;
                p_pResult->lVal = static_cast<LONG>(GetUserDefaultLCID());
                return S_OK;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

    // Tells a running control that an ambient changed. Before Create there is no control, and the
    // new value is simply read when the control asks.
    void AmbientChanged(DISPID p_lDispId) {
        IOleControl* control = nullptr;
        if (m_pObject && SUCCEEDED(m_pObject->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&control)))) {
            control->OnAmbientPropertyChange(p_lDispId);
            control->Release();
        }
    }

    HWND m_hWndParent = nullptr;
    RECT m_rcPos{};
    bool m_bInPlace = false;
    bool m_bUserMode = true;
    OLE_COLOR m_lBackColor;
    OLE_COLOR m_lForeColor;
    IFontDisp* m_pAmbientFont = nullptr;
    // Ambient values that override the built-in answers, keyed by dispatch id.
    std::map<DISPID, AxValue> m_ambients;
    IOleInPlaceActiveObject* m_pActiveObject = nullptr;
    // The host's handler for keystrokes the control passes back. It returns true when it used the
    // key.
    std::function<bool(MSG*, DWORD)> m_fAccelerator;

    // The hosted control.
    IOleObject* m_pObject = nullptr;
    // Create fills these control pointers and the event connection, and Destroy releases and
    // clears them.
    IOleInPlaceObject* m_pInPlaceObject = nullptr;
    IDispatch* m_pDispatch = nullptr;
    IConnectionPoint* m_pEventPoint = nullptr;
    DWORD m_dwEventCookie = 0;
    EventSink* m_pSink = nullptr;
    cAxEventObserver* m_oObserver = nullptr;
};

// ---------------------------------------------------------------- AxHost

AxHost::AxHost() : m_pSite(new Site()) {
    // The ambient font until the host gives its own: the dialog font.
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.lpstrName = const_cast<LPOLESTR>(L"MS Shell Dlg");
    // cySize is a CY, a fixed-point value scaled by 10000.
    desc.cySize.int64 = 80000;  // 8 points
    desc.sWeight = FW_NORMAL;
    desc.sCharset = DEFAULT_CHARSET;
    // If the font cannot be made, the pointer stays null and the font ambient is reported as not
    // found.
    OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&m_pSite->m_pAmbientFont));
}

AxHost::~AxHost() {
    // Destroy runs first. The handler is then dropped so that a control still holding the site
    // cannot call into host code. The Site may outlive the host while other references to it
    // remain.
    Destroy();
    m_pSite->m_fAccelerator = nullptr;
    m_pSite->Release();
}

void AxHost::SetAmbientFont(IFontDisp* p_pFont) {
    if (p_pFont) p_pFont->AddRef();
    ReleaseAndClear(m_pSite->m_pAmbientFont);
    m_pSite->m_pAmbientFont = p_pFont;
    m_pSite->AmbientChanged(DISPID_AMBIENT_FONT);
}

void AxHost::SetAmbientBackColor(OLE_COLOR p_lColor) {
    m_pSite->m_lBackColor = p_lColor;
    m_pSite->AmbientChanged(DISPID_AMBIENT_BACKCOLOR);
}

void AxHost::SetAmbientForeColor(OLE_COLOR p_lColor) {
    m_pSite->m_lForeColor = p_lColor;
    m_pSite->AmbientChanged(DISPID_AMBIENT_FORECOLOR);
}

void AxHost::SetUserMode(bool p_bUserMode) {
    m_pSite->m_bUserMode = p_bUserMode;
    m_pSite->AmbientChanged(DISPID_AMBIENT_USERMODE);
}

void AxHost::SetAmbient(DISPID p_lDispId, const AxValue& p_oValue) {
    // The stored value is answered from now on, ahead of any built-in value for that id.
    m_pSite->m_ambients[p_lDispId] = p_oValue;
    m_pSite->AmbientChanged(p_lDispId);
}

void AxHost::SetObserver(cAxEventObserver* p_oObserver) {
    // The site keeps the observer, so a sink made later by Create is handed it too.
    m_pSite->m_oObserver = p_oObserver;
    if (m_pSite->m_pSink) m_pSite->m_pSink->SetObserver(p_oObserver);
}

void AxHost::SetControlAcceleratorHandler(std::function<bool(MSG*, DWORD)> p_fHandler) {
    m_pSite->m_fAccelerator = std::move(p_fHandler);
}

HRESULT AxHost::Create(const std::wstring& p_sProgId, HWND p_hWndParent, const RECT& p_rcPos) {
    // A second Create fails until Destroy has released the first control.
    if (m_pSite->m_pObject) return E_UNEXPECTED;  // one control per host
    if (!IsWindow(p_hWndParent)) return E_INVALIDARG;
    Site& site = *m_pSite;
    site.m_hWndParent = p_hWndParent;
    site.m_rcPos = p_rcPos;

    CLSID clsid{};
    // Text starting with a brace is read as a class identifier, and anything else as a ProgID.
    HRESULT hr = !p_sProgId.empty() && p_sProgId[0] == L'{' ? CLSIDFromString(p_sProgId.c_str(), &clsid)
                                                             : CLSIDFromProgID(p_sProgId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                          reinterpret_cast<void**>(&site.m_pObject));
    if (FAILED(hr)) return hr;

    DWORD misc = 0;
    site.m_pObject->GetMiscStatus(DVASPECT_CONTENT, &misc);
    IOleClientSite* clientSite = static_cast<IOleClientSite*>(&site);
    // The control's misc status decides whether the site is set before or after InitNew. Exactly
    // one of the two SetClientSite calls runs.
    if (misc & OLEMISC_SETCLIENTSITEFIRST) site.m_pObject->SetClientSite(clientSite);
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(site.m_pObject->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
    }
    if (!(misc & OLEMISC_SETCLIENTSITEFIRST)) site.m_pObject->SetClientSite(clientSite);
    site.m_pObject->SetHostNames(L"Quillmark", nullptr);
    // If this fails, m_pDispatch stays null, and Call, Get, Put and IdOfName then return
    // E_UNEXPECTED.
    site.m_pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&site.m_pDispatch));

    // Events: the control's default source interface, named by its class
    // information.
    IProvideClassInfo2* classInfo2 = nullptr;
    IID eventsIid = IID_NULL;
    ITypeInfo* eventInfo = nullptr;
    if (SUCCEEDED(site.m_pObject->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo2)))) {
        classInfo2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventsIid);
        ITypeInfo* coclass = nullptr;
        if (SUCCEEDED(classInfo2->GetClassInfo(&coclass)) && coclass) {
            TYPEATTR* attr = nullptr;
            if (SUCCEEDED(coclass->GetTypeAttr(&attr))) {
                // The event type info is the coclass's implemented type flagged both source and
                // default. The sink uses it only to name events.
                for (UINT i = 0; i < attr->cImplTypes && !eventInfo; ++i) {
                    INT flags = 0;
                    HREFTYPE ref = 0;
                    if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) && (flags & IMPLTYPEFLAG_FSOURCE) &&
                        (flags & IMPLTYPEFLAG_FDEFAULT) && SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)))
                        coclass->GetRefTypeInfo(ref, &eventInfo);
                }
                coclass->ReleaseTypeAttr(attr);
            }
            coclass->Release();
        }
        classInfo2->Release();
    }
    // A control that names no default event interface runs without a sink.
    if (!IsEqualIID(eventsIid, IID_NULL)) {
        IConnectionPointContainer* container = nullptr;
        if (SUCCEEDED(
                site.m_pObject->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
            if (SUCCEEDED(container->FindConnectionPoint(eventsIid, &site.m_pEventPoint))) {
                site.m_pSink = new EventSink(eventsIid, eventInfo);
                site.m_pSink->SetObserver(site.m_oObserver);
                // When Advise fails, the cookie is zeroed and the point is released, so Destroy
                // does not Unadvise. The sink itself is released in Destroy.
                if (FAILED(site.m_pEventPoint->Advise(site.m_pSink, &site.m_dwEventCookie))) {
                    site.m_dwEventCookie = 0;
                    ReleaseAndClear(site.m_pEventPoint);
                }
            }
            container->Release();
        }
    }
    // The sink took its own reference, so the local one is dropped.
    ReleaseAndClear(eventInfo);

    const SIZEL extent = PixelsToHimetric(p_hWndParent, p_rcPos.right - p_rcPos.left, p_rcPos.bottom - p_rcPos.top);
    SIZEL size = extent;
    // The extent goes in HIMETRIC before activation, and the position rectangle goes in pixels.
    site.m_pObject->SetExtent(DVASPECT_CONTENT, &size);
    hr = site.m_pObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, p_hWndParent, &site.m_rcPos);
    if (SUCCEEDED(hr))
        hr = site.m_pObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&site.m_pInPlaceObject));
    // A failed activation, or a control without IOleInPlaceObject, tears everything down, so
    // Exists then returns false.
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    return S_OK;
}

void AxHost::Destroy() {
    Site& site = *m_pSite;
    // The connection is undone before the sink is released, and the sink's observer is cleared so
    // events arriving during teardown reach no one. Every pointer is checked or cleared, so a
    // second call does nothing more.
    if (site.m_pEventPoint) {
        site.m_pEventPoint->Unadvise(site.m_dwEventCookie);
        ReleaseAndClear(site.m_pEventPoint);
    }
    if (site.m_pSink) {
        site.m_pSink->SetObserver(nullptr);
        ReleaseAndClear(site.m_pSink);
    }
    // The control is deactivated before Close. SetClientSite(nullptr) then makes it let go of the
    // site.
    if (site.m_pInPlaceObject) site.m_pInPlaceObject->InPlaceDeactivate();
    ReleaseAndClear(site.m_pInPlaceObject);
    ReleaseAndClear(site.m_pDispatch);
    if (site.m_pObject) {
        site.m_pObject->Close(OLECLOSE_NOSAVE);
        site.m_pObject->SetClientSite(nullptr);
        ReleaseAndClear(site.m_pObject);
    }
    ReleaseAndClear(site.m_pActiveObject);
}

bool AxHost::Exists() const { return m_pSite->m_pObject != nullptr; }

HWND AxHost::ControlWindow() const {
    HWND hWnd = nullptr;
    // Stays null before activation or when the control gives no window.
    if (m_pSite->m_pInPlaceObject) m_pSite->m_pInPlaceObject->GetWindow(&hWnd);
    return hWnd;
}

IDispatch* AxHost::Dispatch() const { return m_pSite->m_pDispatch; }

IUnknown* AxHost::Control() const { return m_pSite->m_pObject; }

void AxHost::Move(const RECT& p_rcPos) {
    m_pSite->m_rcPos = p_rcPos;
    if (m_pSite->m_pObject) {
        // The extent is kept in step in HIMETRIC. The clip is the parent's client area, as in
        // GetWindowContext.
        SIZEL size = PixelsToHimetric(m_pSite->m_hWndParent, p_rcPos.right - p_rcPos.left,
                                      p_rcPos.bottom - p_rcPos.top);
        m_pSite->m_pObject->SetExtent(DVASPECT_CONTENT, &size);
    }
    if (m_pSite->m_pInPlaceObject) {
        RECT clip{};
        GetClientRect(m_pSite->m_hWndParent, &clip);
        m_pSite->m_pInPlaceObject->SetObjectRects(&m_pSite->m_rcPos, &clip);
    }
}

HRESULT AxHost::Focus() {
    if (!m_pSite->m_pObject) return E_UNEXPECTED;
    // UI-activates the control, then moves the keyboard focus to its window unless the focus is
    // already on it or inside it.
    const HRESULT hr = m_pSite->m_pObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(m_pSite),
                                                  0, m_pSite->m_hWndParent, &m_pSite->m_rcPos);
    HWND window = ControlWindow();
    if (window && !IsChild(window, GetFocus()) && GetFocus() != window) SetFocus(window);
    return hr;
}

HRESULT AxHost::InvokeRaw(DISPID p_lDispId, WORD p_iFlags, std::initializer_list<AxValue> p_aArgs, bool p_bPut,
                          AxValue* p_pResult) {
    IDispatch* dispatch = m_pSite->m_pDispatch;
    if (!dispatch) return E_UNEXPECTED;
    // DISPPARAMS lists the arguments last one first; the arguments are the
    // caller's (byref ones point at its variables), so they are passed as
    // they are, without copies.
    std::vector<VARIANTARG> args;
    args.reserve(p_aArgs.size());
    // For example, Call(id, {a, b}) passes rgvarg as {b, a}.
    for (auto it = p_aArgs.end(); it != p_aArgs.begin();) {
        --it;
        args.push_back(it->Variant());
    }
    // A property put must name its value argument DISPID_PROPERTYPUT.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = args.empty() ? nullptr : args.data();
    params.cArgs = static_cast<UINT>(args.size());
    if (p_bPut) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    UINT argErr = 0;
    // A put asks for no result.
    HRESULT hr = dispatch->Invoke(p_lDispId, IID_NULL, LOCALE_USER_DEFAULT, p_iFlags, &params,
                                  p_bPut ? nullptr : &result, &excep, &argErr);
    // The control's own failure code replaces DISP_E_EXCEPTION, after any deferred fill-in has
    // completed the exception information.
    if (hr == DISP_E_EXCEPTION) {
        if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
        if (FAILED(excep.scode)) hr = excep.scode;
    }
    // The exception strings are freed in every case, since Invoke may fill them.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    if (p_pResult) {
        *p_pResult = AxValue(result);
    }
    // The local result is cleared whether or not the caller asked for it.
    VariantClear(&result);
    return hr;
}

HRESULT AxHost::Call(DISPID p_lDispId, std::initializer_list<AxValue> p_aArgs, AxValue* p_pResult) {
    // With both flags, a property that takes arguments can be read through Call as well as a
    // method.
    return InvokeRaw(p_lDispId, DISPATCH_METHOD | DISPATCH_PROPERTYGET, p_aArgs, false, p_pResult);
}

HRESULT AxHost::Get(DISPID p_lDispId, std::initializer_list<AxValue> p_aArgs, AxValue& p_oResult) {
    return InvokeRaw(p_lDispId, DISPATCH_PROPERTYGET, p_aArgs, false, &p_oResult);
}

HRESULT AxHost::Put(DISPID p_lDispId, std::initializer_list<AxValue> p_aArgs, bool p_bByRef) {
    // p_bByRef sends the value as a by-reference put.
    return InvokeRaw(p_lDispId, p_bByRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, p_aArgs, true, nullptr);
}

HRESULT AxHost::IdOfName(const std::wstring& p_sName, DISPID& p_lDispId) const {
    if (!m_pSite->m_pDispatch) return E_UNEXPECTED;
    LPOLESTR names[] = {const_cast<LPOLESTR>(p_sName.c_str())};
    // Looks the name up in the user's default locale. CallByName fails with this lookup's result
    // before calling anything.
    return m_pSite->m_pDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &p_lDispId);
}

HRESULT AxHost::CallByName(const std::wstring& p_sName, std::initializer_list<AxValue> p_aArgs,
                           AxValue* p_pResult) {
    DISPID id = 0;
    const HRESULT hr = IdOfName(p_sName, id);
    if (FAILED(hr)) return hr;
    return Call(id, p_aArgs, p_pResult);
}

bool AxHost::TranslateAccelerator(MSG* p_pMsg) {
    // Only keyboard messages go to the active object.
    if (!p_pMsg || !m_pSite->m_pActiveObject) return false;
    if (p_pMsg->message < WM_KEYFIRST || p_pMsg->message > WM_KEYLAST) return false;
    IOleInPlaceActiveObject* active = m_pSite->m_pActiveObject;
    // The extra reference keeps the object alive even if the control replaces it through
    // SetActiveObject during the call. The message counts as used only on S_OK.
    active->AddRef();
    const bool used = active->TranslateAccelerator(p_pMsg) == S_OK;
    active->Release();
    return used;
}

}  // namespace qm
