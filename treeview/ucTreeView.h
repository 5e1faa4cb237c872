#pragma once
// ucTreeView: the tree view ActiveX control. This is the object a host
// creates by "Nodewick.ucTreeView": its dispatch interface answered from the
// type library, its event connection point, and the OLE control interfaces
// through which a container sites it and activates it in place, where it
// shows its own child window.
#include "Nodewick_h.h"

#include "treeview/ConnectionPoint.h"
#include "treeview/ModuleLock.h"

class ucTreeView final : public _ucTreeView,
                         public IProvideClassInfo2,
                         public IConnectionPointContainer,
                         public IOleObject,
                         public IOleInPlaceObject,
                         public IOleInPlaceActiveObject,
                         public IOleControl,
                         public IViewObject2,
                         public IPersistStreamInit {
public:
    // Makes a new control and returns its interface p_riid.
    static HRESULT CreateInstance(REFIID p_riid, void** p_ppv);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* p_plCount) override;
    STDMETHODIMP GetTypeInfo(UINT p_lIndex, LCID p_lcid, ITypeInfo** p_ppTypeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID p_riid, LPOLESTR* p_asNames, UINT p_lNames, LCID p_lcid,
                               DISPID* p_alDispIds) override;
    STDMETHODIMP Invoke(DISPID p_lDispId, REFIID p_riid, LCID p_lcid, WORD p_iFlags, DISPPARAMS* p_pParams,
                        VARIANT* p_pResult, EXCEPINFO* p_pExcepInfo, UINT* p_plArgErr) override;

    // _ucTreeView
    STDMETHODIMP Initialize(VARIANT_BOOL* p_pbResult) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** p_ppTypeInfo) override;
    STDMETHODIMP GetGUID(DWORD p_dwKind, GUID* p_pGuid) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** p_ppEnum) override;
    STDMETHODIMP FindConnectionPoint(REFIID p_riid, IConnectionPoint** p_ppPoint) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* p_pSite) override;
    STDMETHODIMP GetClientSite(IOleClientSite** p_ppSite) override;
    STDMETHODIMP SetHostNames(LPCOLESTR p_sContainerApp, LPCOLESTR p_sContainerObj) override;
    STDMETHODIMP Close(DWORD p_dwSaveOption) override;
    STDMETHODIMP SetMoniker(DWORD p_dwWhich, IMoniker* p_pMoniker) override;
    STDMETHODIMP GetMoniker(DWORD p_dwAssign, DWORD p_dwWhich, IMoniker** p_ppMoniker) override;
    STDMETHODIMP InitFromData(IDataObject* p_pData, BOOL p_bCreation, DWORD p_dwReserved) override;
    STDMETHODIMP GetClipboardData(DWORD p_dwReserved, IDataObject** p_ppData) override;
    STDMETHODIMP DoVerb(LONG p_lVerb, LPMSG p_pMsg, IOleClientSite* p_pActiveSite, LONG p_lIndex,
                        HWND p_hWndParent, LPCRECT p_prcPos) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** p_ppEnum) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* p_pClsid) override;
    STDMETHODIMP GetUserType(DWORD p_dwFormOfType, LPOLESTR* p_psUserType) override;
    STDMETHODIMP SetExtent(DWORD p_dwDrawAspect, SIZEL* p_pSize) override;
    STDMETHODIMP GetExtent(DWORD p_dwDrawAspect, SIZEL* p_pSize) override;
    STDMETHODIMP Advise(IAdviseSink* p_pSink, DWORD* p_pdwConnection) override;
    STDMETHODIMP Unadvise(DWORD p_dwConnection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** p_ppEnum) override;
    STDMETHODIMP GetMiscStatus(DWORD p_dwAspect, DWORD* p_pdwStatus) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* p_pPalette) override;

    // IOleWindow (of IOleInPlaceObject and IOleInPlaceActiveObject)
    STDMETHODIMP GetWindow(HWND* p_phWnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL p_bEnterMode) override;

    // IOleInPlaceObject
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT p_prcPos, LPCRECT p_prcClip) override;
    STDMETHODIMP ReactivateAndUndo() override;

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG p_pMsg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL p_bActivate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL p_bActivate) override;
    STDMETHODIMP ResizeBorder(LPCRECT p_prcBorder, IOleInPlaceUIWindow* p_pUIWindow, BOOL p_bFrameWindow) override;
    STDMETHODIMP EnableModeless(BOOL p_bEnable) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* p_pInfo) override;
    STDMETHODIMP OnMnemonic(MSG* p_pMsg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID p_lDispId) override;
    STDMETHODIMP FreezeEvents(BOOL p_bFreeze) override;

    // IViewObject2
    STDMETHODIMP Draw(DWORD p_dwDrawAspect, LONG p_lIndex, void* p_pAspect, DVTARGETDEVICE* p_pTargetDevice,
                      HDC p_hdcTargetDev, HDC p_hdcDraw, LPCRECTL p_prcBounds, LPCRECTL p_prcWBounds,
                      BOOL(STDMETHODCALLTYPE* p_fnContinue)(ULONG_PTR), ULONG_PTR p_lContinue) override;
    STDMETHODIMP GetColorSet(DWORD p_dwDrawAspect, LONG p_lIndex, void* p_pAspect, DVTARGETDEVICE* p_pTargetDevice,
                             HDC p_hicTargetDev, LOGPALETTE** p_ppColorSet) override;
    STDMETHODIMP Freeze(DWORD p_dwDrawAspect, LONG p_lIndex, void* p_pAspect, DWORD* p_pdwFreeze) override;
    STDMETHODIMP Unfreeze(DWORD p_dwFreeze) override;
    STDMETHODIMP SetAdvise(DWORD p_dwAspects, DWORD p_dwFlags, IAdviseSink* p_pSink) override;
    STDMETHODIMP GetAdvise(DWORD* p_pdwAspects, DWORD* p_pdwFlags, IAdviseSink** p_ppSink) override;
    STDMETHODIMP GetExtent(DWORD p_dwDrawAspect, LONG p_lIndex, DVTARGETDEVICE* p_pTargetDevice,
                           LPSIZEL p_pSize) override;

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* p_pClsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM p_pStream) override;
    STDMETHODIMP Save(LPSTREAM p_pStream, BOOL p_bClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* p_pSize) override;
    STDMETHODIMP InitNew() override;

private:
    ucTreeView();
    ~ucTreeView();
    ucTreeView(const ucTreeView&) = delete;
    ucTreeView& operator=(const ucTreeView&) = delete;

    // Reads the types this object answers for from the type library.
    HRESULT LoadTypeInfo();

    // Raises an event on the event interface unless the container has
    // frozen events.
    void FireEvent(DISPID p_lDispId, DISPPARAMS* p_pParams);

    // In-place activation through the site: creates (or moves) the
    // control's window; p_bUIActivate also makes it the active object of
    // the container's frame.
    HRESULT ActivateInPlace(IOleClientSite* p_pSite, bool p_bUIActivate);
    HRESULT CreateControlWindow(HWND p_hWndParent, const RECT& p_rcPos);
    void DestroyControlWindow();

    static LRESULT CALLBACK WindowProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);
    LRESULT OnMessage(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);

    nodewick::ModuleReference m_oModule;
    LONG m_lRefs = 1;

    // Type information: the dispatch view of _ucTreeView (what GetTypeInfo
    // hands out), its vtable view (through which Invoke calls our methods)
    // and the coclass.
    ITypeInfo* m_pDispatchInfo = nullptr;
    ITypeInfo* m_pInterfaceInfo = nullptr;
    ITypeInfo* m_pClassInfo = nullptr;

    nodewick::ConnectionPoint m_oEvents;
    LONG m_lFreezeEvents = 0;

    IOleClientSite* m_pClientSite = nullptr;
    IOleAdviseHolder* m_pOleAdviseHolder = nullptr;
    IAdviseSink* m_pViewAdviseSink = nullptr;
    DWORD m_dwViewAdviseAspects = 0;
    DWORD m_dwViewAdviseFlags = 0;
    SIZEL m_sizeExtent;  // HIMETRIC

    // In-place state: the site we are active in, and while UI active the
    // frame and document windows that hold us as their active object.
    IOleInPlaceSite* m_pInPlaceSite = nullptr;
    IOleInPlaceFrame* m_pInPlaceFrame = nullptr;
    IOleInPlaceUIWindow* m_pInPlaceUIWindow = nullptr;
    bool m_bUIActive = false;
    HWND m_hWndCtl = nullptr;  // the control's own window while in place
};
