#include "treeview/ucTreeView.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "treeview/NodewickModule.h"
#include "treeview/mIOIPAOTreeView.h"

#include <commctrl.h>

namespace {

// The control's own window, which the tree window will fill.
const wchar_t kControlWindowClass[] = L"NodewickControl";

// Initial extent, 2 by 1.5 inches in HIMETRIC, until the container sets one.
const LONG kInitialWidth = 5080;
const LONG kInitialHeight = 3810;

template <class T>
void ReleaseAndClear(T*& p_pInterface) {
    if (p_pInterface) {
        T* old = p_pInterface;
        p_pInterface = nullptr;
        old->Release();
    }
}

HRESULT CopyToTaskMem(const wchar_t* p_sText, LPOLESTR* p_psOut) {
    const size_t bytes = (wcslen(p_sText) + 1) * sizeof(wchar_t);
    *p_psOut = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*p_psOut) return E_OUTOFMEMORY;
    memcpy(*p_psOut, p_sText, bytes);
    return S_OK;
}

bool RegisterControlWindowClass(WNDPROC p_fnWindowProc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(nodewick::ModuleHandle(), kControlWindowClass, &wc)) return true;
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = p_fnWindowProc;
    wc.hInstance = nodewick::ModuleHandle();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kControlWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

ucTreeView::ucTreeView() : m_oEvents(*this, DIID___ucTreeView) {
    m_sizeExtent.cx = kInitialWidth;
    m_sizeExtent.cy = kInitialHeight;
    m_hShell32 = LoadLibraryW(L"shell32.dll");
    InitCommonControls();
    // The font until the container gives its own at Initialize.
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.lpstrName = const_cast<LPOLESTR>(L"MS Shell Dlg");
    desc.cySize.int64 = 82500;  // 8.25 points
    desc.sWeight = FW_NORMAL;
    desc.sCharset = DEFAULT_CHARSET;
    IFontDisp* font = nullptr;
    if (SUCCEEDED(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font))) && font) {
        SetFontObject(font);
        font->Release();
    }
}

ucTreeView::~ucTreeView() {
    // A container that lets go without closing us first: take the window
    // down without calling back into a site that may be going away too,
    // and without events from a control that is going.
    m_oHooks.UnhookAll();
    DestroyControlWindow();
    ReleaseDropTargetAndFont();
    if (m_pKeyboardHook) {
        m_pKeyboardHook->Detach();
        delete m_pKeyboardHook;
        m_pKeyboardHook = nullptr;
    }
    if (m_pDragOverData) m_pDragOverData->Release();
    if (m_hShell32) FreeLibrary(m_hShell32);
    ReleaseAndClear(m_pInPlaceUIWindow);
    ReleaseAndClear(m_pInPlaceFrame);
    ReleaseAndClear(m_pInPlaceSite);
    ReleaseAndClear(m_pViewAdviseSink);
    ReleaseAndClear(m_pOleAdviseHolder);
    ReleaseAndClear(m_pClientSite);
    m_oEvents.UnadviseAll();
    ReleaseAndClear(m_pClassInfo);
    ReleaseAndClear(m_pInterfaceInfo);
    ReleaseAndClear(m_pDispatchInfo);
}

HRESULT ucTreeView::CreateInstance(REFIID p_riid, void** p_ppv) {
    if (!p_ppv) return E_POINTER;
    *p_ppv = nullptr;
    ucTreeView* control = new (std::nothrow) ucTreeView();
    if (!control) return E_OUTOFMEMORY;
    HRESULT hr = control->LoadTypeInfo();
    if (SUCCEEDED(hr)) hr = control->QueryInterface(p_riid, p_ppv);
    control->Release();  // the caller's reference, if any, keeps it
    return hr;
}

HRESULT ucTreeView::LoadTypeInfo() {
    HRESULT hr = nodewick::GetNodewickTypeInfo(IID__ucTreeView, &m_pDispatchInfo);
    if (FAILED(hr)) return hr;
    hr = nodewick::GetNodewickTypeInfo(CLSID_ucTreeView, &m_pClassInfo);
    if (FAILED(hr)) return hr;
    // _ucTreeView is dual: Invoke must go through its vtable view, the
    // interface that the dispatch view refers to as implemented type -1.
    HREFTYPE vtable = 0;
    hr = m_pDispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable);
    if (SUCCEEDED(hr)) hr = m_pDispatchInfo->GetRefTypeInfo(vtable, &m_pInterfaceInfo);
    return hr;
}

// ---------------------------------------------------------------- IDispatch

STDMETHODIMP ucTreeView::GetTypeInfoCount(UINT* p_plCount) {
    if (!p_plCount) return E_POINTER;
    *p_plCount = 1;
    return S_OK;
}

STDMETHODIMP ucTreeView::GetTypeInfo(UINT p_lIndex, LCID, ITypeInfo** p_ppTypeInfo) {
    if (!p_ppTypeInfo) return E_POINTER;
    *p_ppTypeInfo = nullptr;
    if (p_lIndex != 0) return DISP_E_BADINDEX;
    *p_ppTypeInfo = m_pDispatchInfo;
    m_pDispatchInfo->AddRef();
    return S_OK;
}

STDMETHODIMP ucTreeView::GetIDsOfNames(REFIID p_riid, LPOLESTR* p_asNames, UINT p_lNames, LCID,
                                       DISPID* p_alDispIds) {
    if (!IsEqualIID(p_riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return m_pInterfaceInfo->GetIDsOfNames(p_asNames, p_lNames, p_alDispIds);
}

STDMETHODIMP ucTreeView::Invoke(DISPID p_lDispId, REFIID p_riid, LCID, WORD p_iFlags, DISPPARAMS* p_pParams,
                                VARIANT* p_pResult, EXCEPINFO* p_pExcepInfo, UINT* p_plArgErr) {
    if (!IsEqualIID(p_riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = S_OK;
    if (InvokeWithVariantReferences(p_lDispId, p_iFlags, p_pParams, p_pResult, p_pExcepInfo, p_plArgErr, hr))
        return hr;
    return m_pInterfaceInfo->Invoke(static_cast<_ucTreeView*>(this), p_lDispId, p_iFlags, p_pParams, p_pResult,
                                    p_pExcepInfo, p_plArgErr);
}

namespace {

// The drag and drop helpers, whose arguments are all by reference.
const DISPID kDispIdOLEIsMyFormat = 0x60030084;
const DISPID kDispIdOLEGetDragInfo = 0x60030085;
const DISPID kDispIdOLEGetDropInfo = 0x60030086;

// One by-reference argument of those helpers, as the typed interface has
// it (VT_DISPATCH, VT_I4 or VT_BOOL by reference), as a script host passes
// its variables (a VARIANT by reference, holding whatever the variable
// holds), or as a plain value, which is read and never written back.
class ReferenceArgument {
public:
    HRESULT Read(VARIANTARG* p_pArg, VARTYPE p_vt) {
        m_pArg = p_pArg;
        m_vt = p_vt;
        VARIANT* value = p_pArg->vt == (VT_VARIANT | VT_BYREF) ? p_pArg->pvarVal : p_pArg;
        if (!value) return DISP_E_TYPEMISMATCH;
        if (p_vt == VT_DISPATCH) {
            // Any object will do: the helpers ask it for its data object.
            switch (value->vt) {
                case VT_EMPTY:
                case VT_NULL: pObject = nullptr; break;
                case VT_DISPATCH:
                case VT_UNKNOWN: pObject = value->punkVal; break;
                case VT_DISPATCH | VT_BYREF:
                case VT_UNKNOWN | VT_BYREF: pObject = value->ppunkVal ? *value->ppunkVal : nullptr; break;
                default: return DISP_E_TYPEMISMATCH;
            }
            m_pObjectRead = pObject;
            return S_OK;
        }
        VARIANT converted;
        VariantInit(&converted);
        const HRESULT hr = VariantChangeType(&converted, value, 0, p_vt);
        if (FAILED(hr)) return hr;
        if (p_vt == VT_I4)
            lValue = converted.lVal;
        else
            bValue = converted.boolVal;
        return S_OK;
    }

    // Gives the caller's variable what the helper left, in the type of the
    // typed interface. An object the helper left alone stays as the caller
    // holds it.
    void WriteBack() {
        if (m_pArg->vt == (m_vt | VT_BYREF)) {
            if (m_vt == VT_I4)
                *m_pArg->plVal = lValue;
            else if (m_vt == VT_BOOL)
                *m_pArg->pboolVal = bValue;
            return;
        }
        if (m_pArg->vt != (VT_VARIANT | VT_BYREF)) return;  // a value: nothing to write to
        VARIANT* target = m_pArg->pvarVal;
        if (m_vt == VT_DISPATCH) {
            if (pObject == m_pObjectRead) return;
            IDispatch* object = nullptr;
            if (pObject) pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
            VariantClear(target);
            target->vt = VT_DISPATCH;
            target->pdispVal = object;
        } else if (m_vt == VT_I4) {
            VariantClear(target);
            target->vt = VT_I4;
            target->lVal = lValue;
        } else {
            VariantClear(target);
            target->vt = VT_BOOL;
            target->boolVal = bValue;
        }
    }

    IUnknown* pObject = nullptr;
    LONG lValue = 0;
    VARIANT_BOOL bValue = VARIANT_FALSE;

private:
    VARIANTARG* m_pArg = nullptr;
    VARTYPE m_vt = VT_EMPTY;
    IUnknown* m_pObjectRead = nullptr;
};

}  // namespace

bool ucTreeView::InvokeWithVariantReferences(DISPID p_lDispId, WORD p_iFlags, DISPPARAMS* p_pParams,
                                             VARIANT* p_pResult, EXCEPINFO* p_pExcepInfo, UINT* p_plArgErr,
                                             HRESULT& p_hr) {
    // Script hosts pass their variables as VARIANTs by reference, which the
    // type library's Invoke refuses for the typed references of these
    // helpers. Calls without such an argument go the typed way, unchanged.
    VARTYPE types[3] = {};
    UINT count = 0;
    switch (p_lDispId) {
        case kDispIdOLEIsMyFormat:
            types[0] = VT_DISPATCH;
            count = 1;
            break;
        case kDispIdOLEGetDragInfo:
            types[0] = VT_DISPATCH;
            types[1] = types[2] = VT_I4;
            count = 3;
            break;
        case kDispIdOLEGetDropInfo:
            types[0] = VT_I4;
            types[1] = VT_BOOL;
            count = 2;
            break;
        default:
            return false;
    }
    if (!p_pParams || !(p_iFlags & DISPATCH_METHOD) || p_pParams->cNamedArgs != 0) return false;
    bool variantReference = false;
    for (UINT i = 0; i < p_pParams->cArgs; ++i)
        variantReference = variantReference || p_pParams->rgvarg[i].vt == (VT_VARIANT | VT_BYREF);
    if (!variantReference) return false;
    if (p_pParams->cArgs != count) {
        p_hr = DISP_E_BADPARAMCOUNT;
        return true;
    }

    // rgvarg holds the arguments last first.
    ReferenceArgument args[3];
    for (UINT i = 0; i < count; ++i) {
        const HRESULT hr = args[i].Read(&p_pParams->rgvarg[count - 1 - i], types[i]);
        if (FAILED(hr)) {
            if (p_plArgErr) *p_plArgErr = count - 1 - i;
            p_hr = hr;
            return true;
        }
    }
    VARIANT_BOOL result = VARIANT_FALSE;
    HRESULT hr = S_OK;
    DataObject* data = reinterpret_cast<DataObject*>(args[0].pObject);
    switch (p_lDispId) {
        case kDispIdOLEIsMyFormat:
            hr = OLEIsMyFormat(&data, &result);
            args[0].pObject = data;
            break;
        case kDispIdOLEGetDragInfo:
            hr = OLEGetDragInfo(&data, &args[1].lValue, &args[2].lValue, &result);
            args[0].pObject = data;
            break;
        default:
            hr = OLEGetDropInfo(&args[0].lValue, &args[1].bValue);
            break;
    }
    if (FAILED(hr)) {
        if (p_pExcepInfo) {
            memset(p_pExcepInfo, 0, sizeof *p_pExcepInfo);
            p_pExcepInfo->scode = hr;
        }
        p_hr = DISP_E_EXCEPTION;
        return true;
    }
    for (UINT i = 0; i < count; ++i) args[i].WriteBack();
    if (p_pResult) {
        VariantInit(p_pResult);
        if (p_lDispId != kDispIdOLEGetDropInfo) {
            p_pResult->vt = VT_BOOL;
            p_pResult->boolVal = result;
        }
    }
    p_hr = S_OK;
    return true;
}

// ---------------------------------------------------------------- _ucTreeView

STDMETHODIMP ucTreeView::Initialize(VARIANT_BOOL* p_pbResult) {
    if (!p_pbResult) return E_POINTER;
    *p_pbResult = VARIANT_FALSE;
    // The tree window lives in the control's own window, which exists once
    // the container has activated us in place; before that, and when the
    // tree window cannot be made, the control stays inert.
    if (m_bInitialized || !m_hWndCtl) return S_OK;
    try {
        if (!CreateTreeWindow()) return S_OK;
        InstallHooks();
    } catch (...) {
        DestroyTree();
        return S_OK;
    }
    m_bInitialized = true;
    *p_pbResult = VARIANT_TRUE;
    return S_OK;
}

IOleInPlaceActiveObject* ucTreeView::ActiveObjectForContainer() {
    if (m_pKeyboardHook) return m_pKeyboardHook;
    return static_cast<IOleInPlaceActiveObject*>(this);
}

void ucTreeView::DestroyTree() {
    // Each step on its own, so that one failing does not keep the next.
    try {
        m_oHooks.UnhookAll();
    } catch (...) {
    }
    if (m_hFont) {
        DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
    HWND tree = m_hWndTree;
    m_hWndTree = nullptr;
    if (tree && IsWindow(tree)) {
        SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        // The check boxes' image list is made by the tree window for
        // TVS_CHECKBOXES but not destroyed with it: it is ours to destroy,
        // taken out first so the window never holds a destroyed list.
        auto states = reinterpret_cast<HIMAGELIST>(SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_STATE, 0));
        DestroyWindow(tree);
        if (states) ImageList_Destroy(states);
    }
    if (m_hImageList) {
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
    }
    m_lImageCount = 0;
    m_oKeys.Reset();
    m_oNodes.Clear();
    m_bMouseInside = false;
    m_lLastX = m_lLastY = -1;
    m_bClickRaisedNodeClick = false;
    m_lDragNode = m_lDropNode = 0;
    m_bCheckBoxes = m_bFullRowSelect = m_bHasButtons = m_bHasLines = m_bHasRootLines = false;
    m_bHideSelection = m_bLabelEdit = m_bSingleExpand = m_bTrackSelect = false;
    m_eOLEDragMode = drgNone;
    m_eOLEDropMode = drpNone;
    // A container that activates us again may initialize us again.
    m_bInitialized = false;
}

// ---------------------------------------------------------------- IProvideClassInfo2

STDMETHODIMP ucTreeView::GetClassInfo(ITypeInfo** p_ppTypeInfo) {
    if (!p_ppTypeInfo) return E_POINTER;
    *p_ppTypeInfo = m_pClassInfo;
    m_pClassInfo->AddRef();
    return S_OK;
}

STDMETHODIMP ucTreeView::GetGUID(DWORD p_dwKind, GUID* p_pGuid) {
    if (!p_pGuid) return E_POINTER;
    if (p_dwKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *p_pGuid = GUID_NULL;
        return E_INVALIDARG;
    }
    *p_pGuid = DIID___ucTreeView;
    return S_OK;
}

// ---------------------------------------------------------------- IConnectionPointContainer

STDMETHODIMP ucTreeView::EnumConnectionPoints(IEnumConnectionPoints** p_ppEnum) {
    IConnectionPoint* points[] = {&m_oEvents};
    return nodewick::CreateConnectionPointEnum(points, 1, p_ppEnum);
}

STDMETHODIMP ucTreeView::FindConnectionPoint(REFIID p_riid, IConnectionPoint** p_ppPoint) {
    if (!p_ppPoint) return E_POINTER;
    *p_ppPoint = nullptr;
    if (!IsEqualIID(p_riid, m_oEvents.EventsIid())) return CONNECT_E_NOCONNECTION;
    *p_ppPoint = &m_oEvents;
    m_oEvents.AddRef();
    return S_OK;
}

void ucTreeView::FireEvent(DISPID p_lDispId, DISPPARAMS* p_pParams) {
    if (m_lFreezeEvents > 0) return;  // the container does not want them now
    m_oEvents.Fire(p_lDispId, p_pParams);
}

// ---------------------------------------------------------------- IOleObject

STDMETHODIMP ucTreeView::SetClientSite(IOleClientSite* p_pSite) {
    if (p_pSite) p_pSite->AddRef();
    ReleaseAndClear(m_pClientSite);
    m_pClientSite = p_pSite;
    return S_OK;
}

STDMETHODIMP ucTreeView::GetClientSite(IOleClientSite** p_ppSite) {
    if (!p_ppSite) return E_POINTER;
    *p_ppSite = m_pClientSite;
    if (m_pClientSite) m_pClientSite->AddRef();
    return S_OK;
}

STDMETHODIMP ucTreeView::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP ucTreeView::Close(DWORD) {
    // Nothing is persisted, so every save option closes the same way.
    InPlaceDeactivate();
    if (m_pOleAdviseHolder) m_pOleAdviseHolder->SendOnClose();
    return S_OK;
}

STDMETHODIMP ucTreeView::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

STDMETHODIMP ucTreeView::GetMoniker(DWORD, DWORD, IMoniker** p_ppMoniker) {
    if (!p_ppMoniker) return E_POINTER;
    *p_ppMoniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ucTreeView::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP ucTreeView::GetClipboardData(DWORD, IDataObject** p_ppData) {
    if (!p_ppData) return E_POINTER;
    *p_ppData = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ucTreeView::DoVerb(LONG p_lVerb, LPMSG, IOleClientSite* p_pActiveSite, LONG, HWND, LPCRECT) {
    // The container's window and the position come from the in-place
    // site, which knows them better than the arguments of this call.
    IOleClientSite* site = p_pActiveSite ? p_pActiveSite : m_pClientSite;
    switch (p_lVerb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
            return ActivateInPlace(site, false);
        case OLEIVERB_UIACTIVATE:
            return ActivateInPlace(site, true);
        case OLEIVERB_HIDE:
            UIDeactivate();
            if (m_hWndCtl) ShowWindow(m_hWndCtl, SW_HIDE);
            return S_OK;
        default:
            if (p_lVerb > 0) {
                // A verb we do not list: do the primary one, as OLE asks.
                const HRESULT hr = ActivateInPlace(site, false);
                return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
            }
            return E_NOTIMPL;
    }
}

STDMETHODIMP ucTreeView::EnumVerbs(IEnumOLEVERB** p_ppEnum) {
    if (!p_ppEnum) return E_POINTER;
    *p_ppEnum = nullptr;
    return OLEOBJ_E_NOVERBS;
}

STDMETHODIMP ucTreeView::Update() { return S_OK; }

STDMETHODIMP ucTreeView::IsUpToDate() { return S_OK; }

STDMETHODIMP ucTreeView::GetUserClassID(CLSID* p_pClsid) {
    if (!p_pClsid) return E_POINTER;
    *p_pClsid = CLSID_ucTreeView;
    return S_OK;
}

STDMETHODIMP ucTreeView::GetUserType(DWORD p_dwFormOfType, LPOLESTR* p_psUserType) {
    if (!p_psUserType) return E_POINTER;
    *p_psUserType = nullptr;
    // Given here rather than through the registry, which a
    // registration-free host does not have.
    switch (p_dwFormOfType) {
        case USERCLASSTYPE_FULL:
            return CopyToTaskMem(L"Nodewick.ucTreeView", p_psUserType);
        case USERCLASSTYPE_SHORT:
            return CopyToTaskMem(L"ucTreeView", p_psUserType);
        case USERCLASSTYPE_APPNAME:
            return CopyToTaskMem(L"Nodewick", p_psUserType);
        default:
            return E_INVALIDARG;
    }
}

STDMETHODIMP ucTreeView::SetExtent(DWORD p_dwDrawAspect, SIZEL* p_pSize) {
    if (!p_pSize) return E_POINTER;
    if (p_dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (p_pSize->cx < 0 || p_pSize->cy < 0) return E_INVALIDARG;
    m_sizeExtent = *p_pSize;
    return S_OK;
}

STDMETHODIMP ucTreeView::GetExtent(DWORD p_dwDrawAspect, SIZEL* p_pSize) {
    if (!p_pSize) return E_POINTER;
    if (p_dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *p_pSize = m_sizeExtent;
    return S_OK;
}

STDMETHODIMP ucTreeView::Advise(IAdviseSink* p_pSink, DWORD* p_pdwConnection) {
    if (!p_pdwConnection) return E_POINTER;
    *p_pdwConnection = 0;
    if (!m_pOleAdviseHolder) {
        const HRESULT hr = CreateOleAdviseHolder(&m_pOleAdviseHolder);
        if (FAILED(hr)) return hr;
    }
    return m_pOleAdviseHolder->Advise(p_pSink, p_pdwConnection);
}

STDMETHODIMP ucTreeView::Unadvise(DWORD p_dwConnection) {
    if (!m_pOleAdviseHolder) return OLE_E_NOCONNECTION;
    return m_pOleAdviseHolder->Unadvise(p_dwConnection);
}

STDMETHODIMP ucTreeView::EnumAdvise(IEnumSTATDATA** p_ppEnum) {
    if (!p_ppEnum) return E_POINTER;
    *p_ppEnum = nullptr;
    if (!m_pOleAdviseHolder) return S_OK;  // no connections
    return m_pOleAdviseHolder->EnumAdvise(p_ppEnum);
}

STDMETHODIMP ucTreeView::GetMiscStatus(DWORD p_dwAspect, DWORD* p_pdwStatus) {
    if (!p_pdwStatus) return E_POINTER;
    *p_pdwStatus = p_dwAspect == DVASPECT_CONTENT ? kMiscStatus : 0;
    return S_OK;
}

STDMETHODIMP ucTreeView::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---------------------------------------------------------------- IOleWindow

STDMETHODIMP ucTreeView::GetWindow(HWND* p_phWnd) {
    if (!p_phWnd) return E_POINTER;
    *p_phWnd = m_hWndCtl;
    return m_hWndCtl ? S_OK : E_FAIL;
}

STDMETHODIMP ucTreeView::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---------------------------------------------------------------- in-place activation

HRESULT ucTreeView::ActivateInPlace(IOleClientSite* p_pSite, bool p_bUIActivate) {
    if (!p_pSite) return E_UNEXPECTED;  // never sited
    if (!m_pInPlaceSite) {
        IOleInPlaceSite* inPlaceSite = nullptr;
        if (FAILED(p_pSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite))) ||
            !inPlaceSite)
            return E_NOINTERFACE;  // we only live in place
        if (inPlaceSite->CanInPlaceActivate() != S_OK) {
            inPlaceSite->Release();
            return E_FAIL;
        }
        const HRESULT hr = inPlaceSite->OnInPlaceActivate();
        if (FAILED(hr)) {
            inPlaceSite->Release();
            return hr;
        }
        m_pInPlaceSite = inPlaceSite;
    }

    HWND parent = nullptr;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* uiWindow = nullptr;
    RECT pos{};
    RECT clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    HRESULT hr = m_pInPlaceSite->GetWindow(&parent);
    if (SUCCEEDED(hr)) hr = m_pInPlaceSite->GetWindowContext(&frame, &uiWindow, &pos, &clip, &frameInfo);
    if (SUCCEEDED(hr) && !parent) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        if (!m_hWndCtl) {
            hr = CreateControlWindow(parent, pos);
        } else {
            if (GetParent(m_hWndCtl) != parent) SetParent(m_hWndCtl, parent);
            SetObjectRects(&pos, &clip);
        }
    }
    if (FAILED(hr)) {
        ReleaseAndClear(uiWindow);
        ReleaseAndClear(frame);
        if (!m_hWndCtl) {
            // Nothing came of it: tell the site we are not active after all.
            IOleInPlaceSite* site = m_pInPlaceSite;
            m_pInPlaceSite = nullptr;
            site->OnInPlaceDeactivate();
            site->Release();
        }
        return hr;
    }
    ShowWindow(m_hWndCtl, SW_SHOWNA);

    if (p_bUIActivate && !m_bUIActive) {
        m_bUIActive = true;
        m_pInPlaceSite->OnUIActivate();
        SetFocus(m_hWndCtl);
        // We bring no menus or tools of our own: ask for no border space.
        if (frame) {
            frame->SetActiveObject(ActiveObjectForContainer(), L"ucTreeView");
            frame->SetBorderSpace(nullptr);
        }
        if (uiWindow) {
            uiWindow->SetActiveObject(ActiveObjectForContainer(), L"ucTreeView");
            uiWindow->SetBorderSpace(nullptr);
        }
        ReleaseAndClear(m_pInPlaceFrame);
        ReleaseAndClear(m_pInPlaceUIWindow);
        m_pInPlaceFrame = frame;
        m_pInPlaceUIWindow = uiWindow;
    } else {
        ReleaseAndClear(uiWindow);
        ReleaseAndClear(frame);
    }
    return S_OK;
}

HRESULT ucTreeView::CreateControlWindow(HWND p_hWndParent, const RECT& p_rcPos) {
    if (!RegisterControlWindowClass(&ucTreeView::WindowProc)) return HRESULT_FROM_WIN32(GetLastError());
    HWND hWnd = CreateWindowExW(0, kControlWindowClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                p_rcPos.left, p_rcPos.top, p_rcPos.right - p_rcPos.left,
                                p_rcPos.bottom - p_rcPos.top, p_hWndParent, nullptr, nodewick::ModuleHandle(),
                                this);
    if (!hWnd) {
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    m_hWndCtl = hWnd;
    // The window is a drop target from its creation; OLEDropMode decides
    // whether a drop is taken (and the drag events raised) or refused.
    RegisterDropTarget();
    return S_OK;
}

void ucTreeView::DestroyControlWindow() {
    if (m_hWndCtl) DestroyWindow(m_hWndCtl);  // WM_DESTROY takes the tree down, WM_NCDESTROY clears m_hWndCtl
    m_hWndCtl = nullptr;
}

LRESULT CALLBACK ucTreeView::WindowProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_lMsg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(p_lParam);
        auto* creator = static_cast<ucTreeView*>(create->lpCreateParams);
        SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creator));
        if (creator) creator->m_hWndCtl = p_hWnd;
    }
    auto* control = reinterpret_cast<ucTreeView*>(GetWindowLongPtrW(p_hWnd, GWLP_USERDATA));
    if (p_lMsg == WM_NCDESTROY) {
        SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, 0);
        if (control && control->m_hWndCtl == p_hWnd) control->m_hWndCtl = nullptr;
        return DefWindowProcW(p_hWnd, p_lMsg, p_wParam, p_lParam);
    }
    if (!control) return DefWindowProcW(p_hWnd, p_lMsg, p_wParam, p_lParam);
    try {
        return control->OnMessage(p_lMsg, p_wParam, p_lParam);
    } catch (...) {
        return DefWindowProcW(p_hWnd, p_lMsg, p_wParam, p_lParam);
    }
}

LRESULT ucTreeView::OnMessage(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    switch (p_lMsg) {
        case WM_NOTIFYFORMAT:
            // The tree window is an ANSI window and talks to us in ANSI.
            if (p_lParam == NF_QUERY) return NFR_ANSI;
            break;
        case WM_DESTROY:
            RevokeDropTarget();
            DestroyTree();
            break;
    }
    // Everything else (painting the window colour of the class brush
    // before the tree window covers it) is the system's.
    return DefWindowProcW(m_hWndCtl, p_lMsg, p_wParam, p_lParam);
}

// ---------------------------------------------------------------- IOleInPlaceObject

STDMETHODIMP ucTreeView::InPlaceDeactivate() {
    if (!m_pInPlaceSite) return S_OK;
    UIDeactivate();
    DestroyControlWindow();
    IOleInPlaceSite* site = m_pInPlaceSite;
    m_pInPlaceSite = nullptr;
    site->OnInPlaceDeactivate();
    site->Release();
    return S_OK;
}

STDMETHODIMP ucTreeView::UIDeactivate() {
    if (!m_bUIActive) return S_OK;
    m_bUIActive = false;
    if (m_pInPlaceUIWindow) m_pInPlaceUIWindow->SetActiveObject(nullptr, nullptr);
    if (m_pInPlaceFrame) m_pInPlaceFrame->SetActiveObject(nullptr, nullptr);
    ReleaseAndClear(m_pInPlaceUIWindow);
    ReleaseAndClear(m_pInPlaceFrame);
    if (m_pInPlaceSite) m_pInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP ucTreeView::SetObjectRects(LPCRECT p_prcPos, LPCRECT p_prcClip) {
    if (!p_prcPos) return E_POINTER;
    if (!m_hWndCtl) return S_OK;  // remembered by the site; used at activation
    SetWindowPos(m_hWndCtl, nullptr, p_prcPos->left, p_prcPos->top, p_prcPos->right - p_prcPos->left,
                 p_prcPos->bottom - p_prcPos->top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Show only the part inside the container's clipping rectangle.
    RECT visible{};
    if (p_prcClip && IntersectRect(&visible, p_prcPos, p_prcClip) && !EqualRect(&visible, p_prcPos)) {
        OffsetRect(&visible, -p_prcPos->left, -p_prcPos->top);
        SetWindowRgn(m_hWndCtl, CreateRectRgnIndirect(&visible), TRUE);
    } else if (p_prcClip && !IntersectRect(&visible, p_prcPos, p_prcClip)) {
        SetWindowRgn(m_hWndCtl, CreateRectRgn(0, 0, 0, 0), TRUE);
    } else {
        SetWindowRgn(m_hWndCtl, nullptr, TRUE);
    }
    return S_OK;
}

STDMETHODIMP ucTreeView::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

// ---------------------------------------------------------------- IOleInPlaceActiveObject

STDMETHODIMP ucTreeView::TranslateAccelerator(LPMSG) { return S_FALSE; }

STDMETHODIMP ucTreeView::OnFrameWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP ucTreeView::OnDocWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP ucTreeView::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }

STDMETHODIMP ucTreeView::EnableModeless(BOOL) { return S_OK; }

// ---------------------------------------------------------------- IOleControl

STDMETHODIMP ucTreeView::GetControlInfo(CONTROLINFO* p_pInfo) {
    if (!p_pInfo) return E_POINTER;
    if (p_pInfo->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
    p_pInfo->hAccel = nullptr;  // no mnemonics
    p_pInfo->cAccel = 0;
    p_pInfo->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP ucTreeView::OnMnemonic(MSG*) { return E_NOTIMPL; }

STDMETHODIMP ucTreeView::OnAmbientPropertyChange(DISPID) { return S_OK; }

STDMETHODIMP ucTreeView::FreezeEvents(BOOL p_bFreeze) {
    if (p_bFreeze)
        ++m_lFreezeEvents;
    else if (m_lFreezeEvents > 0)
        --m_lFreezeEvents;
    return S_OK;
}

// ---------------------------------------------------------------- IViewObject2

STDMETHODIMP ucTreeView::Draw(DWORD p_dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC p_hdcDraw,
                              LPCRECTL p_prcBounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (p_dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!p_hdcDraw || !p_prcBounds) return E_INVALIDARG;
    // The picture of an empty tree: the window colour inside a sunken
    // client edge, as the tree window looks.
    RECT rc = {p_prcBounds->left, p_prcBounds->top, p_prcBounds->right, p_prcBounds->bottom};
    FillRect(p_hdcDraw, &rc, GetSysColorBrush(COLOR_WINDOW));
    DrawEdge(p_hdcDraw, &rc, EDGE_SUNKEN, BF_RECT);
    return S_OK;
}

STDMETHODIMP ucTreeView::GetColorSet(DWORD p_dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC,
                                     LOGPALETTE** p_ppColorSet) {
    if (!p_ppColorSet) return E_POINTER;
    *p_ppColorSet = nullptr;
    if (p_dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return S_FALSE;  // system colours only
}

STDMETHODIMP ucTreeView::Freeze(DWORD, LONG, void*, DWORD* p_pdwFreeze) {
    if (p_pdwFreeze) *p_pdwFreeze = 0;
    return E_NOTIMPL;
}

STDMETHODIMP ucTreeView::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP ucTreeView::SetAdvise(DWORD p_dwAspects, DWORD p_dwFlags, IAdviseSink* p_pSink) {
    if (p_pSink) p_pSink->AddRef();
    ReleaseAndClear(m_pViewAdviseSink);
    m_pViewAdviseSink = p_pSink;
    m_dwViewAdviseAspects = p_dwAspects;
    m_dwViewAdviseFlags = p_dwFlags;
    if (p_pSink && (p_dwFlags & ADVF_PRIMEFIRST)) p_pSink->OnViewChange(DVASPECT_CONTENT, -1);
    return S_OK;
}

STDMETHODIMP ucTreeView::GetAdvise(DWORD* p_pdwAspects, DWORD* p_pdwFlags, IAdviseSink** p_ppSink) {
    if (p_pdwAspects) *p_pdwAspects = m_dwViewAdviseAspects;
    if (p_pdwFlags) *p_pdwFlags = m_dwViewAdviseFlags;
    if (p_ppSink) {
        *p_ppSink = m_pViewAdviseSink;
        if (m_pViewAdviseSink) m_pViewAdviseSink->AddRef();
    }
    return S_OK;
}

STDMETHODIMP ucTreeView::GetExtent(DWORD p_dwDrawAspect, LONG, DVTARGETDEVICE*, LPSIZEL p_pSize) {
    return GetExtent(p_dwDrawAspect, p_pSize);
}

// ---------------------------------------------------------------- IPersistStreamInit

// The control keeps no persisted state: it loads and saves nothing, and is
// never dirty.

STDMETHODIMP ucTreeView::GetClassID(CLSID* p_pClsid) {
    if (!p_pClsid) return E_POINTER;
    *p_pClsid = CLSID_ucTreeView;
    return S_OK;
}

STDMETHODIMP ucTreeView::IsDirty() { return S_FALSE; }

STDMETHODIMP ucTreeView::Load(LPSTREAM p_pStream) { return p_pStream ? S_OK : E_POINTER; }

STDMETHODIMP ucTreeView::Save(LPSTREAM p_pStream, BOOL) { return p_pStream ? S_OK : E_POINTER; }

STDMETHODIMP ucTreeView::GetSizeMax(ULARGE_INTEGER* p_pSize) {
    if (!p_pSize) return E_POINTER;
    p_pSize->QuadPart = 0;
    return S_OK;
}

STDMETHODIMP ucTreeView::InitNew() { return S_OK; }
