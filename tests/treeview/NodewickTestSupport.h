#pragma once
// What the Nodewick tests share: the control's published identity, COM set-up,
// the library's exports reached the way COM reaches them, and an event sink
// that counts its references.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"

namespace nwtest {

// The identity hosts rely on: these never change.
inline const CLSID kClsidTreeView = {0x12D76487, 0xB9D4, 0x4FB3, {0xB8, 0xD0, 0xA6, 0xC1, 0x10, 0x1A, 0xDC, 0xB5}};
inline const IID kIidTreeView = {0x8CD42E1A, 0xE5B4, 0x4AD1, {0xB6, 0xA0, 0x78, 0x35, 0xE5, 0x6C, 0xEF, 0xFF}};
inline const IID kDiidTreeViewEvents = {0x9E0FE8C0, 0x6DDB, 0x446D, {0xA8, 0x26, 0x6D, 0x9F, 0xC6, 0x5D, 0x4F, 0xF1}};
inline const GUID kLibId = {0x30BDAD8D, 0x1D2D, 0x4F02, {0x9A, 0x07, 0x9E, 0x25, 0x51, 0x29, 0xFA, 0x68}};
inline const wchar_t kProgId[] = L"Nodewick.ucTreeView";
inline const DISPID kDispIdInitialize = 0x60030035;

inline std::wstring GuidText(REFGUID p_guid) {
    wchar_t text[40] = {};
    StringFromGUID2(p_guid, text, 40);
    return text;
}

inline std::wstring NodewickPath() { return qm::Widen(qm::ProgramFolder()) + L"\\Nodewick.dll"; }

inline bool ClassesKeyExists(const std::wstring& p_sKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, p_sKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A reference to one interface, released when it goes.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p_p) : m_p(p_p) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset() {
        if (m_p) {
            T* old = m_p;
            m_p = nullptr;
            old->Release();
        }
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A single-threaded apartment for one test (OLE, so that in-place
// activation works as in the program).
class Apartment {
public:
    Apartment() : m_hr(OleInitialize(nullptr)) {}
    ~Apartment() {
        if (SUCCEEDED(m_hr)) OleUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// Nodewick.dll loaded as COM loads it, with its four entry points.
class NodewickLibrary {
public:
    NodewickLibrary() : m_hModule(LoadLibraryW(NodewickPath().c_str())) {
        if (!m_hModule) return;
        CanUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllCanUnloadNow")));
        GetClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllGetClassObject")));
        RegisterServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllRegisterServer")));
        UnregisterServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllUnregisterServer")));
    }
    ~NodewickLibrary() {
        if (m_hModule) FreeLibrary(m_hModule);
    }
    NodewickLibrary(const NodewickLibrary&) = delete;
    NodewickLibrary& operator=(const NodewickLibrary&) = delete;

    bool Loaded() const {
        return m_hModule && CanUnloadNow && GetClassObject && RegisterServer && UnregisterServer;
    }
    HMODULE Handle() const { return m_hModule; }

    HRESULT(STDAPICALLTYPE* CanUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* GetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* RegisterServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* UnregisterServer)() = nullptr;

private:
    HMODULE m_hModule;
};

// An event sink for one dispatch interface. It lives on the test's stack:
// its reference count is only watched, never acted on, so a test can see
// whether the code under test still holds it. A handler may run inside each
// call.
class CountingSink final : public IDispatch {
public:
    explicit CountingSink(const IID& p_iidEvents) : m_iidEvents(p_iidEvents) {}

    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        if (!p_ppv) return E_POINTER;
        if (IsEqualIID(p_riid, IID_IUnknown) || IsEqualIID(p_riid, IID_IDispatch) ||
            IsEqualIID(p_riid, m_iidEvents)) {
            *p_ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *p_ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* p_pCount) override {
        *p_pCount = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID p_lDispId, REFIID, LCID, WORD, DISPPARAMS* p_pParams, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        calls.push_back(p_lDispId);
        if (p_pParams && p_pParams->cArgs > 0 && p_pParams->rgvarg[0].vt == VT_I4)
            lastArgument = p_pParams->rgvarg[0].lVal;
        if (handler) handler();
        return result;
    }

    LONG refs = 0;
    std::vector<DISPID> calls;
    LONG lastArgument = 0;
    std::function<void()> handler;
    HRESULT result = S_OK;

private:
    IID m_iidEvents;
};

}  // namespace nwtest
