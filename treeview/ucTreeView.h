/*
 * Declares the tree view control as a single COM object that implements its scripting interface,
 * class information, event connection points, OLE embedding, in-place activation, view drawing and
 * stream persistence, and that also receives window-hook callbacks through a private handler base.
 * The host drives the tree through the _ucTreeView methods, which work on the tree window
 * m_hWndTree by messages sent through Send and exchange LONG node numbers that Item and Node
 * translate to and from HTREEITEM through m_oNodes. The drop target, drag source and font sink
 * forwarders call back through the public On* methods, and the keyboard hook reads TreeWindow and
 * ClientSite. State is kept in plain members: raw interface pointers for the site and the in-place
 * objects, flags mirroring the tree's styles, and values for mouse and drag tracking.
 */
#pragma once
// ucTreeView: the tree view ActiveX control. This is the object a host
// creates by "Nodewick.ucTreeView": its dispatch interface answered from the
// type library, its event connection point, and the OLE control interfaces
// through which a container sites it and activates it in place, where it
// shows its own child window. Initialize fills that window with a
// "SysTreeView32" tree window; the members are spread over
// ucTreeViewNodes.cpp (node model and properties), ucTreeViewEvents.cpp
// (hooks, messages, events) and ucTreeViewDragDrop.cpp (drag and drop,
// label editing, font).
#include "Nodewick_h.h"

#include <initializer_list>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/winhook/WindowHooks.h"
#include "treeview/ConnectionPoint.h"
#include "treeview/KeyTable.h"
#include "treeview/ModuleLock.h"

namespace nodewick {
// Only a pointer to this type is held (m_pKeyboardHook), so a forward declaration is enough and
// its header need not be included here.
class mIOIPAOTreeView;
class DataStore;
}

// The class is final, so no subclass can override its COM methods. The hook handler base is
// private: outside code cannot convert a ucTreeView to it, while members such as m_oHooks{this}
// can, because that conversion happens inside the class.
class ucTreeView final
    : public qm::ComObject<qm::ComInterface<_ucTreeView, &IID_IDispatch, &IID__ucTreeView>,
                           qm::ComInterface<IProvideClassInfo2, &IID_IProvideClassInfo, &IID_IProvideClassInfo2>,
                           qm::ComInterface<IConnectionPointContainer, &IID_IConnectionPointContainer>,
                           qm::ComInterface<IOleObject, &IID_IOleObject>,
                           qm::ComInterface<IOleInPlaceObject, &IID_IOleWindow, &IID_IOleInPlaceObject>,
                           qm::ComInterface<IOleInPlaceActiveObject, &IID_IOleInPlaceActiveObject>,
                           qm::ComInterface<IOleControl, &IID_IOleControl>,
                           qm::ComInterface<IViewObject2, &IID_IViewObject, &IID_IViewObject2>,
                           qm::ComInterface<IPersistStreamInit, &IID_IPersist, &IID_IPersistStreamInit>>,
      private qm::cWindowHookHandler {
public:
    // Makes a new control and returns its interface p_riid.
    static HRESULT CreateInstance(REFIID p_riid, void** p_ppv);

    // What a container should know before it sites the control: answered by
    // GetMiscStatus, registered as MiscStatus, and the miscStatus of the
    // assembly manifest (Nodewick.manifest) names the same flags.
    static constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                         OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

    // IUnknown is the base's: the interfaces of the table above, the
    // control's identity being its _ucTreeView.

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* p_plCount) override;
    STDMETHODIMP GetTypeInfo(UINT p_lIndex, LCID p_lcid, ITypeInfo** p_ppTypeInfo) override;
    // p_lNames is the count of names in p_asNames; by the IDispatch contract the first is the
    // member and the rest name its parameters, and one DISPID is written per name into
    // p_alDispIds.
    STDMETHODIMP GetIDsOfNames(REFIID p_riid, LPOLESTR* p_asNames, UINT p_lNames, LCID p_lcid,
                               DISPID* p_alDispIds) override;
    // By the IDispatch contract the arguments in p_pParams arrive last argument first, and
    // p_plArgErr, when given, receives the index of an argument that could not be used.
    STDMETHODIMP Invoke(DISPID p_lDispId, REFIID p_riid, LCID p_lcid, WORD p_iFlags, DISPPARAMS* p_pParams,
                        VARIANT* p_pResult, EXCEPINFO* p_pExcepInfo, UINT* p_plArgErr) override;

    // _ucTreeView
    STDMETHODIMP Initialize(VARIANT_BOOL* p_pbResult) override;
    STDMETHODIMP InitializeImageList(LONG ImageWidth, LONG ImageHeight, VARIANT_BOOL* Result) override;
    STDMETHODIMP AddBitmap(LONG hBitmap, LONG MaskColor, LONG* Result) override;
    STDMETHODIMP AddIcon(LONG hIcon, LONG* Result) override;
    STDMETHODIMP SetRedrawMode(VARIANT_BOOL Enable) override;
    // hRelative and Result are LONG node numbers, which Item and Node translate to and from
    // HTREEITEM, and not raw tree item handles; Key, Text and Tag arrive as VARIANTs, so a host
    // may pass them in any variant form or leave them out.
    STDMETHODIMP AddNode(LONG hRelative, tvRelationConstants Relation, VARIANT Key, VARIANT Text, LONG Image, LONG SelectedImage, VARIANT_BOOL PlusButton, VARIANT Tag, LONG* Result) override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP HoldDeletePostProcess(VARIANT_BOOL Hold) override;
    STDMETHODIMP DeleteNode(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP IsValidKey(BSTR Key, VARIANT_BOOL* Result) override;
    STDMETHODIMP GetKeyNode(BSTR Key, LONG* Result) override;
    STDMETHODIMP GetNodeKey(LONG hNode, BSTR* Result) override;
    STDMETHODIMP StartLabelEdit(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP EndLabelEdit(VARIANT_BOOL Cancel) override;
    STDMETHODIMP EnsureVisible(LONG hNode) override;
    STDMETHODIMP Expand(LONG hNode, VARIANT_BOOL ExpandChildren) override;
    STDMETHODIMP Collapse(LONG hNode, VARIANT_BOOL CollapseChildren) override;
    STDMETHODIMP SortChildren(LONG hNode, VARIANT_BOOL SortAllLevels) override;
    STDMETHODIMP CheckChildren(LONG hNode, VARIANT_BOOL New_NodeChecked) override;
    STDMETHODIMP HitTest(LONG x, LONG y, VARIANT_BOOL FullRowHit, LONG* Result) override;
    STDMETHODIMP SetInsertionMark(LONG hNode, VARIANT_BOOL InsertAfter) override;
    STDMETHODIMP SetHilitedNode(LONG hNode) override;
    STDMETHODIMP Scroll(tvScrollConstants Direction) override;
    STDMETHODIMP OLEIsMyFormat(DataObject* *Data, VARIANT_BOOL* Result) override;
    STDMETHODIMP OLEGetDragInfo(DataObject* *Data, LONG* hWndTreeView, LONG* hNodeDrag, VARIANT_BOOL* Result) override;
    STDMETHODIMP OLEGetDropInfo(LONG* hNodeDrop, VARIANT_BOOL* InsertAfter) override;
    STDMETHODIMP get_SelectedNode(LONG* Result) override;
    STDMETHODIMP put_SelectedNode(LONG Value) override;
    STDMETHODIMP get_NodeText(LONG hNode, BSTR* Result) override;
    STDMETHODIMP put_NodeText(LONG hNode, BSTR Value) override;
    STDMETHODIMP get_NodeImage(LONG hNode, LONG* Result) override;
    STDMETHODIMP put_NodeImage(LONG hNode, LONG Value) override;
    STDMETHODIMP get_NodeSelectedImage(LONG hNode, LONG* Result) override;
    STDMETHODIMP put_NodeSelectedImage(LONG hNode, LONG Value) override;
    STDMETHODIMP get_NodeBold(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP put_NodeBold(LONG hNode, VARIANT_BOOL Value) override;
    STDMETHODIMP get_NodeGhosted(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP put_NodeGhosted(LONG hNode, VARIANT_BOOL Value) override;
    STDMETHODIMP get_NodeHilited(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP put_NodeHilited(LONG hNode, VARIANT_BOOL Value) override;
    STDMETHODIMP get_NodePlusMinusButton(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP put_NodePlusMinusButton(LONG hNode, VARIANT_BOOL Value) override;
    STDMETHODIMP get_NodeChecked(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP put_NodeChecked(LONG hNode, VARIANT_BOOL Value) override;
    STDMETHODIMP get_NodeTag(LONG hNode, BSTR* Result) override;
    STDMETHODIMP put_NodeTag(LONG hNode, BSTR Value) override;
    STDMETHODIMP get_NodeRoot(LONG* Result) override;
    STDMETHODIMP get_NodeParent(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeChild(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeFirstVisible(LONG* Result) override;
    STDMETHODIMP get_NodeLastVisible(LONG* Result) override;
    STDMETHODIMP get_NodePrevious(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeNext(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeFirstSibling(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeLastSibling(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodePreviousSibling(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeNextSibling(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeVisible(LONG hNode, VARIANT_BOOL OnlyText, VARIANT_BOOL* Result) override;
    STDMETHODIMP get_NodeExpanded(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP get_NodeExpandedOnce(LONG hNode, VARIANT_BOOL* Result) override;
    STDMETHODIMP get_NodeCount(LONG* Result) override;
    STDMETHODIMP get_NodeChildren(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_NodeFullPath(LONG hNode, VARIANT PathSeparator, VARIANT* Result) override;
    STDMETHODIMP get_NodeLevel(LONG hNode, LONG* Result) override;
    STDMETHODIMP get_hWnd(LONG* Result) override;
    STDMETHODIMP get_BorderStyle(tvBorderStyleConstants* Result) override;
    STDMETHODIMP put_BorderStyle(tvBorderStyleConstants Value) override;
    STDMETHODIMP get_BackColor(OLE_COLOR* Result) override;
    STDMETHODIMP put_BackColor(OLE_COLOR Value) override;
    STDMETHODIMP get_ForeColor(OLE_COLOR* Result) override;
    STDMETHODIMP put_ForeColor(OLE_COLOR Value) override;
    STDMETHODIMP get_LineColor(OLE_COLOR* Result) override;
    STDMETHODIMP put_LineColor(OLE_COLOR Value) override;
    STDMETHODIMP get_InsertMarkColor(OLE_COLOR* Result) override;
    STDMETHODIMP put_InsertMarkColor(OLE_COLOR Value) override;
    STDMETHODIMP get_Font(IFontDisp* *Result) override;
    // put_Font is the by-value property put and putref_Font the by-reference one
    // (DISPATCH_PROPERTYPUT against DISPATCH_PROPERTYPUTREF), so a host assigning a font with Set
    // reaches putref_Font while a plain assignment reaches put_Font.
    STDMETHODIMP put_Font(IFontDisp* Value) override;
    STDMETHODIMP putref_Font(IFontDisp* Value) override;
    STDMETHODIMP get_ItemHeight(LONG* Result) override;
    STDMETHODIMP put_ItemHeight(LONG Value) override;
    STDMETHODIMP get_ItemIndent(LONG* Result) override;
    STDMETHODIMP put_ItemIndent(LONG Value) override;
    STDMETHODIMP get_CheckBoxes(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_CheckBoxes(VARIANT_BOOL Value) override;
    STDMETHODIMP get_FullRowSelect(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_FullRowSelect(VARIANT_BOOL Value) override;
    STDMETHODIMP get_HasButtons(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_HasButtons(VARIANT_BOOL Value) override;
    STDMETHODIMP get_HasLines(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_HasLines(VARIANT_BOOL Value) override;
    STDMETHODIMP get_HasRootLines(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_HasRootLines(VARIANT_BOOL Value) override;
    STDMETHODIMP get_HideSelection(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_HideSelection(VARIANT_BOOL Value) override;
    STDMETHODIMP get_LabelEdit(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_LabelEdit(VARIANT_BOOL Value) override;
    STDMETHODIMP get_SingleExpand(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_SingleExpand(VARIANT_BOOL Value) override;
    STDMETHODIMP get_TrackSelect(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_TrackSelect(VARIANT_BOOL Value) override;
    STDMETHODIMP get_OLEDragAutoExpand(VARIANT_BOOL* Result) override;
    STDMETHODIMP put_OLEDragAutoExpand(VARIANT_BOOL Value) override;
    STDMETHODIMP get_OLEDragInsertStyle(tvOLEDragInsertStyleConstants* Result) override;
    STDMETHODIMP put_OLEDragInsertStyle(tvOLEDragInsertStyleConstants Value) override;
    STDMETHODIMP get_OLEDragMode(tvOLEDragConstants* Result) override;
    STDMETHODIMP put_OLEDragMode(tvOLEDragConstants Value) override;
    STDMETHODIMP get_OLEDropMode(tvOLEDropConstants* Result) override;
    STDMETHODIMP put_OLEDropMode(tvOLEDropConstants Value) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** p_ppTypeInfo) override;
    // A container asks this with GUIDKIND_DEFAULT_SOURCE_DISP_IID to learn which event interface
    // it must implement before connecting through FindConnectionPoint.
    STDMETHODIMP GetGUID(DWORD p_dwKind, GUID* p_pGuid) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** p_ppEnum) override;
    // The object holds one connection point, m_oEvents, so a lookup can only find the event
    // interface that it serves.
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
    // p_hWndParent and p_prcPos give the parent window and position that in-place activation
    // needs; they are the inputs ActivateInPlace and CreateControlWindow work with when a verb
    // asks for the control to be shown in place.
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
    // This GetExtent of IViewObject2 has a different parameter list from the GetExtent of
    // IOleObject above; both are declared so that neither overload hides the other in this class.
    STDMETHODIMP GetExtent(DWORD p_dwDrawAspect, LONG p_lIndex, DVTARGETDEVICE* p_pTargetDevice,
                           LPSIZEL p_pSize) override;

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* p_pClsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM p_pStream) override;
    STDMETHODIMP Save(LPSTREAM p_pStream, BOOL p_bClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* p_pSize) override;
    // By the IPersistStreamInit contract a container calls either InitNew or Load on a fresh
    // object, not both, so the initial property values must come from whichever of the two is
    // called.
    STDMETHODIMP InitNew() override;

    // The control's window as a drop target, a drag from the tree, and the
    // font object's change notification. Small forwarding objects hold the
    // control without a reference (the window and the font would otherwise
    // keep it alive) and pass these calls on.
    HRESULT OnDragEnter(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect);
    HRESULT OnDragOver(DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect);
    HRESULT OnDragLeave();
    HRESULT OnDrop(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect);
    // p_dwEffect is the effect that the drop target last returned; by the IDropSource contract,
    // returning DRAGDROP_S_USEDEFAULTCURSORS lets OLE choose the cursor itself.
    HRESULT OnGiveFeedback(DWORD p_dwEffect);
    void OnFontChanged();

    // What the keyboard hook needs of the control.
    HWND TreeWindow() const { return m_hWndTree; }
    // Returned without AddRef, so the caller must not Release it and may use it only while the
    // control still holds this site.
    IOleClientSite* ClientSite() const { return m_pClientSite; }

private:
    // Private, so objects can be created only through CreateInstance, which hands them out as COM
    // interfaces.
    ucTreeView();
    ~ucTreeView();
    // Copying is deleted because a copy would share the raw interface pointers, window handles and
    // hook registration held below without owning references to them.
    ucTreeView(const ucTreeView&) = delete;
    ucTreeView& operator=(const ucTreeView&) = delete;

    // Reads the types this object answers for from the type library.
    HRESULT LoadTypeInfo();

    // Invoke of the drag and drop helpers for hosts that pass VARIANTs by
    // reference (script hosts); false when the call is not such a one.
    bool InvokeWithVariantReferences(DISPID p_lDispId, WORD p_iFlags, DISPPARAMS* p_pParams, VARIANT* p_pResult,
                                     EXCEPINFO* p_pExcepInfo, UINT* p_plArgErr, HRESULT& p_hr);

    // Raises an event on the event interface unless the container has
    // frozen events.
    void FireEvent(DISPID p_lDispId, DISPPARAMS* p_pParams);

    // In-place activation through the site: creates (or moves) the
    // control's window; p_bUIActivate also makes it the active object of
    // the container's frame.
    HRESULT ActivateInPlace(IOleClientSite* p_pSite, bool p_bUIActivate);
    HRESULT CreateControlWindow(HWND p_hWndParent, const RECT& p_rcPos);
    void DestroyControlWindow();

    // Static because a window class takes a plain CALLBACK function; it has no this pointer of its
    // own and must reach the object before calling OnMessage, which can use the members.
    static LRESULT CALLBACK WindowProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);
    LRESULT OnMessage(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);

    // ---- tree window and node model (ucTreeViewNodes.cpp)
    bool Live() const { return m_hWndTree != nullptr; }
    // Goes through the ANSI SendMessageA to the tree window; the defaults of 0 for wParam and
    // lParam suit messages that take no arguments, such as TVM_GETCOUNT.
    LRESULT Send(UINT p_uMsg, WPARAM p_wParam = 0, LPARAM p_lParam = 0) const {
        return SendMessageA(m_hWndTree, p_uMsg, p_wParam, p_lParam);
    }
    // The host only ever sees LONG node numbers; Item and Node translate through m_oNodes between
    // those numbers and the tree's HTREEITEM handles, one in each direction.
    HTREEITEM Item(LONG p_lNode) const { return m_oNodes.ToItem(p_lNode); }
    LONG Node(HTREEITEM p_hItem) { return m_oNodes.ToNode(p_hItem); }
    LONG NextItem(LONG p_lNode, UINT p_uRelation);
    bool GetItemState(LONG p_lNode, UINT p_uMask, UINT& p_uState) const;
    bool SetItemState(LONG p_lNode, UINT p_uMask, UINT p_uState) const;
    bool GetItemParam(LONG p_lNode, LPARAM& p_lParam) const;
    nodewick::KeyTable::Entry* EntryOf(LONG p_lNode);
    std::wstring ReadNodeText(LONG p_lNode) const;
    bool CreateTreeWindow();
    void CompactKeys();
    // Takes the stored flag by reference so that one routine serves each of the style booleans
    // below; p_bInverse covers a property whose window style bit has the opposite sense, such as a
    // HideSelection property set against TVS_SHOWSELALWAYS.
    void SetStyleSwitch(bool& p_bStored, DWORD p_dwStyle, VARIANT_BOOL p_bValue, bool p_bInverse = false);
    LONG HitTestAtCursor(UINT& p_uFlags, POINT* p_pptClient = nullptr);
    POINT CursorInTree() const;
    void DestroyTree();

    // ---- hooks, messages, events (ucTreeViewEvents.cpp)
    void HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam,
                       bool& p_bHandled, LRESULT& p_lResult) override;
    void InstallHooks();
    void OnTreeNotify(NMHDR* p_pHeader, LRESULT& p_lResult);
    void UIActivateFromWindow();
    // Arguments are given in call order as an initializer list, for example Raise(id, {a, b});
    // DISPPARAMS, which FireEvent takes, stores rgvarg last argument first, so the order must be
    // turned round between the two.
    void Raise(DISPID p_lDispId, std::initializer_list<VARIANTARG> p_aArgs = {});
    void RaiseMouse(DISPID p_lDispId, short p_iButton);
    static short ShiftState();

    // ---- drag and drop, label editing, font (ucTreeViewDragDrop.cpp)
    void BeginDrag(HTREEITEM p_hItem);
    void ShowDropMark(LONG p_lNode);
    void RemoveDropMark();
    void OnBeginLabelEdit(LONG p_lNode);
    // Receives the edited text in both ANSI and wide form together with the result so far; what it
    // returns is the notification's LRESULT, and for TVN_ENDLABELEDIT a nonzero value keeps the
    // new label while zero rejects it.
    LRESULT OnEndLabelEdit(LONG p_lNode, const char* p_sText, int p_lMax, const wchar_t* p_sWideText,
                           LRESULT p_lResult);
    void ApplyFont();
    void SetFontObject(IFontDisp* p_pFont);
    void TakeAmbientFont();
    void RaiseDragOver(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect, short p_iState);
    void RefuseDropWithoutDropMode(DWORD* p_pdwEffect) const;
    void RegisterDropTarget();
    void RevokeDropTarget();
    void ReleaseDropTargetAndFont();
    IOleInPlaceActiveObject* ActiveObjectForContainer();

    // Declared first, so by C++ member order it is constructed before every other member and
    // destroyed after all of them.
    nodewick::ModuleReference m_oModule;

    // Type information: the dispatch view of _ucTreeView (what GetTypeInfo
    // hands out), its vtable view (through which Invoke calls our methods)
    // and the coclass.
    ITypeInfo* m_pDispatchInfo = nullptr;
    ITypeInfo* m_pInterfaceInfo = nullptr;
    ITypeInfo* m_pClassInfo = nullptr;

    nodewick::ConnectionPoint m_oEvents;
    // A LONG rather than a bool, so that FreezeEvents calls, which OLE allows to nest, can be
    // counted instead of only the last call being remembered.
    LONG m_lFreezeEvents = 0;

    IOleClientSite* m_pClientSite = nullptr;
    IOleAdviseHolder* m_pOleAdviseHolder = nullptr;
    IAdviseSink* m_pViewAdviseSink = nullptr;
    DWORD m_dwViewAdviseAspects = 0;
    DWORD m_dwViewAdviseFlags = 0;
    // HIMETRIC units are hundredths of a millimetre, so 2540 by 2540 is one inch square;
    // converting to pixels needs the device's pixels per inch, for example 2540 at 96 dpi gives 96
    // pixels.
    SIZEL m_sizeExtent;  // HIMETRIC

    // In-place state: the site we are active in, and while UI active the
    // frame and document windows that hold us as their active object.
    IOleInPlaceSite* m_pInPlaceSite = nullptr;
    IOleInPlaceFrame* m_pInPlaceFrame = nullptr;
    IOleInPlaceUIWindow* m_pInPlaceUIWindow = nullptr;
    bool m_bUIActive = false;
    HWND m_hWndCtl = nullptr;  // the control's own window while in place

    // The tree window and what the control keeps beside it.
    HMODULE m_hShell32 = nullptr;
    HWND m_hWndTree = nullptr;
    bool m_bInitialized = false;
    nodewick::KeyTable m_oKeys;
    nodewick::NodeHandles m_oNodes;
    bool m_bHold = false;
    HIMAGELIST m_hImageList = nullptr;
    LONG m_lImageCount = 0;
    HFONT m_hFont = nullptr;
    IFont* m_pFont = nullptr;
    // Cookie of the IConnectionPoint connection through which m_pFontSink hears about font
    // changes; Unadvise needs this value to cut that connection.
    DWORD m_dwFontCookie = 0;
    // Stored copies of the style properties, all false until set; each is the bool that
    // SetStyleSwitch receives by reference together with its window style bit.
    bool m_bCheckBoxes = false;
    bool m_bFullRowSelect = false;
    bool m_bHasButtons = false;
    bool m_bHasLines = false;
    bool m_bHasRootLines = false;
    bool m_bHideSelection = false;
    bool m_bLabelEdit = false;
    bool m_bSingleExpand = false;
    bool m_bTrackSelect = false;
    tvOLEDragConstants m_eOLEDragMode = drgNone;
    tvOLEDropConstants m_eOLEDropMode = drpNone;
    tvOLEDragInsertStyleConstants m_eOLEDragInsertStyle = disInsertMark;
    bool m_bOLEDragAutoExpand = false;

    // Window hooks, mouse tracking and clicks.
    qm::WindowHooks m_oHooks{this};
    // Held as a function pointer rather than called directly; it stays null until it is assigned,
    // so any call through it must first check for null.
    BOOL(WINAPI* m_fnTrackMouseEvent)(LPTRACKMOUSEEVENT) = nullptr;
    bool m_bMouseInside = false;
    LONG m_lLastX = -1;
    LONG m_lLastY = -1;
    bool m_bClickRaisedNodeClick = false;
    bool m_bClickRaisedMouseUp = false;
    bool m_bEditingLabel = false;
    nodewick::mIOIPAOTreeView* m_pKeyboardHook = nullptr;

    // Drag and drop.
    IDropTarget* m_pDropTarget = nullptr;  // registered on the control's window
    // Records whether the control's window is registered as a drop target, so RevokeDropTarget can
    // tell whether there is a registration to undo.
    bool m_bDropRegistered = false;
    IPropertyNotifySink* m_pFontSink = nullptr;
    LONG m_lDragNode = 0;
    LONG m_lDropNode = 0;
    bool m_bInsertAfter = false;
    bool m_bLastInsertAfter = false;
    DWORD m_dwHoverStart = 0;
    IDataObject* m_pDragOverData = nullptr;
};
