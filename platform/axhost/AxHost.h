// A small ActiveX container: creates a control by its ProgID on a parent
// window, sites it (client site, in-place site and frame, control site, and
// the ambient properties font, colours, user mode and any further ones the
// holder sets), activates it in
// place, moves, focuses and destroys it, calls its members late-bound by
// dispatch id or by name, and hands its events to one C++ observer.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace qm {

// One automation value: owns what it holds (a BSTR, an object reference),
// or points at the caller's variable when made by ByRef.
class AxValue {
public:
    AxValue() { VariantInit(&m_v); }
    AxValue(int p_lValue) : AxValue(static_cast<LONG>(p_lValue)) {}
    AxValue(LONG p_lValue) {
        VariantInit(&m_v);
        m_v.vt = VT_I4;
        m_v.lVal = p_lValue;
    }
    AxValue(short p_iValue) {
        VariantInit(&m_v);
        m_v.vt = VT_I2;
        m_v.iVal = p_iValue;
    }
    AxValue(bool p_bValue) {
        VariantInit(&m_v);
        m_v.vt = VT_BOOL;
        m_v.boolVal = p_bValue ? VARIANT_TRUE : VARIANT_FALSE;
    }
    AxValue(const wchar_t* p_sText) {
        VariantInit(&m_v);
        m_v.vt = VT_BSTR;
        m_v.bstrVal = SysAllocString(p_sText);
    }
    AxValue(const std::wstring& p_sText) {
        VariantInit(&m_v);
        m_v.vt = VT_BSTR;
        m_v.bstrVal = SysAllocStringLen(p_sText.data(), static_cast<UINT>(p_sText.size()));
    }
    AxValue(IDispatch* p_pObject) {
        VariantInit(&m_v);
        m_v.vt = VT_DISPATCH;
        m_v.pdispVal = p_pObject;
        if (p_pObject) p_pObject->AddRef();
    }
    AxValue(const VARIANT& p_vValue) {
        VariantInit(&m_v);
        VariantCopy(&m_v, const_cast<VARIANT*>(&p_vValue));
    }
    AxValue(const AxValue& p_oOther) : AxValue(p_oOther.m_v) {}
    AxValue& operator=(const AxValue& p_oOther) {
        if (this != &p_oOther) {
            VariantClear(&m_v);
            VariantCopy(&m_v, const_cast<VARIANT*>(&p_oOther.m_v));
        }
        return *this;
    }
    ~AxValue() { VariantClear(&m_v); }

    // A by-reference argument: the callee reads and writes *p_p.
    static AxValue ByRef(LONG* p_p) { return Ref(VT_I4, p_p); }
    static AxValue ByRef(short* p_p) { return Ref(VT_I2, p_p); }
    static AxValue ByRefBool(VARIANT_BOOL* p_p) { return Ref(VT_BOOL, p_p); }
    static AxValue ByRef(IDispatch** p_pp) { return Ref(VT_DISPATCH, p_pp); }

    VARIANT& Variant() { return m_v; }
    const VARIANT& Variant() const { return m_v; }
    // The value read as a number / Boolean / text (0, false, "" when it is
    // none of them).
    LONG Long() const;
    bool Bool() const;
    std::wstring Text() const;

private:
    static AxValue Ref(VARTYPE p_vt, void* p_p) {
        AxValue value;
        value.m_v.vt = static_cast<VARTYPE>(p_vt | VT_BYREF);
        value.m_v.byref = p_p;
        return value;
    }
    VARIANT m_v;
};

// Hears the events of a hosted control, synchronously, inside the call
// that raised them. p_sName is the event's name from the control's type
// information (empty when it has none).
class cAxEventObserver {
public:
    virtual ~cAxEventObserver() = default;
    virtual void AxEvent(DISPID p_lDispId, const std::wstring& p_sName, DISPPARAMS* p_pParams) = 0;
};

class AxHost {
public:
    AxHost();
    ~AxHost();
    AxHost(const AxHost&) = delete;
    AxHost& operator=(const AxHost&) = delete;

    // Ambient properties the control reads from its site; set them before
    // Create (a change afterwards is announced to the control).
    void SetAmbientFont(IFontDisp* p_pFont);
    void SetAmbientBackColor(OLE_COLOR p_lColor);
    void SetAmbientForeColor(OLE_COLOR p_lColor);
    void SetUserMode(bool p_bUserMode);
    // Any further ambient property, answered as given (a copy is kept); a
    // value given here wins over the host's own answer for that id.
    void SetAmbient(DISPID p_lDispId, const AxValue& p_oValue);

    void SetObserver(cAxEventObserver* p_oObserver);

    // Creates the control by ProgID (or by "{class id}") as a child of
    // p_hWndParent at p_rcPos (parent's client pixels), sited and active in
    // place.
    HRESULT Create(const std::wstring& p_sProgId, HWND p_hWndParent, const RECT& p_rcPos);
    // Deactivates, closes and releases the control; the host can create
    // another one afterwards.
    void Destroy();

    bool Exists() const;
    HWND ControlWindow() const;
    IDispatch* Dispatch() const;  // not AddRef'd
    IUnknown* Control() const;    // not AddRef'd

    void Move(const RECT& p_rcPos);
    // UI activation: the control becomes the frame's active object and
    // takes the keyboard focus.
    HRESULT Focus();

    // Late-bound calls. Arguments are given first to last.
    HRESULT Call(DISPID p_lDispId, std::initializer_list<AxValue> p_aArgs = {}, AxValue* p_pResult = nullptr);
    HRESULT Get(DISPID p_lDispId, std::initializer_list<AxValue> p_aArgs, AxValue& p_oResult);
    HRESULT Put(DISPID p_lDispId, std::initializer_list<AxValue> p_aArgs, bool p_bByRef = false);
    HRESULT IdOfName(const std::wstring& p_sName, DISPID& p_lDispId) const;
    HRESULT CallByName(const std::wstring& p_sName, std::initializer_list<AxValue> p_aArgs = {},
                       AxValue* p_pResult = nullptr);

    // The message loop offers each keyboard message here first; true when
    // the active control translated it (it must not be dispatched then).
    bool TranslateAccelerator(MSG* p_pMsg);

    // Called when the control offers a key to the container
    // (IOleControlSite::TranslateAccelerator); the answer says whether the
    // container used it.
    void SetControlAcceleratorHandler(std::function<bool(MSG*, DWORD)> p_fHandler);

    class Site;

private:
    HRESULT InvokeRaw(DISPID p_lDispId, WORD p_iFlags, std::initializer_list<AxValue> p_aArgs, bool p_bPut,
                      AxValue* p_pResult);

    Site* m_pSite;
};

}  // namespace qm
