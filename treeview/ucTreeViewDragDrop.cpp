// ucTreeView's optional facilities: OLE drag and drop from and onto the
// tree (drop mark, auto-scroll, auto-expand while hovering), label editing
// with the host's veto, and the control's font.
#include "treeview/ucTreeView.h"

#include <commctrl.h>
#include <olectl.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/com/ComObject.h"
#include "treeview/DataObject.h"

namespace {

enum EventId : DISPID {
    evBeforeLabelEdit = 9,
    evAfterLabelEdit = 10,
    evOLEStartDrag = 20,
    evOLEGiveFeedback,
    evOLEDragOver,
    evOLEDragDrop,
    evOLECompleteDrag,
};

// Compared in RaiseDragOver with timeGetTime() minus m_dwHoverStart. A collapsed node that has
// children opens once the pointer has rested on its icon or label for longer than this.
const DWORD kAutoExpandDelay = 1000;  // milliseconds of hovering on a node

// Builds a by-value VT_I4 argument. The label-edit events use it to pass the node, so the host
// reads that value but cannot change it.
VARIANTARG ArgLong(LONG p_lValue) {
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = p_lValue;
    return arg;
}

// Builds a by-reference argument that points at p_pValue, so whatever the event handler writes
// lands back in the caller's local. The local must outlive the Raise call and match p_vt, for
// example a short for VT_I2.
template <class T>
VARIANTARG ArgRef(VARTYPE p_vt, T* p_pValue) {
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = static_cast<VARTYPE>(p_vt | VT_BYREF);
    arg.byref = p_pValue;
    return arg;
}

// Maps key-state flags to one button code, checked in order: left gives 1, right 2, middle 4. With
// left and right both held the result is 1; with no button held it is 0.
short ButtonOf(DWORD p_dwKeys) {
    if (p_dwKeys & MK_LBUTTON) return 1;
    if (p_dwKeys & MK_RBUTTON) return 2;
    if (p_dwKeys & MK_MBUTTON) return 4;
    return 0;
}

// Combines the modifier flags into a bit mask: Shift 1, Ctrl 2, Alt 4. Ctrl together with Shift
// gives 3.
short ShiftOf(DWORD p_dwKeys) {
    short shift = 0;
    if (p_dwKeys & MK_SHIFT) shift |= 1;
    if (p_dwKeys & MK_CONTROL) shift |= 2;
    if (p_dwKeys & MK_ALT) shift |= 4;
    return shift;
}

// The window's drop target, the drag's source and the font's sink: each
// passes its calls to the control, which it does not hold. The control
// detaches them before it goes.
class DropTarget final : public qm::ComObject<qm::ComInterface<IDropTarget, &IID_IDropTarget>> {
public:
    // The pointer is held without a reference. After Detach, DragEnter, DragOver and Drop answer
    // E_UNEXPECTED and DragLeave answers S_OK, so none of them touches the control.
    explicit DropTarget(ucTreeView* p_oControl) : m_oControl(p_oControl) {}
    void Detach() { m_oControl = nullptr; }

    STDMETHODIMP DragEnter(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_pt, DWORD* p_pdwEffect) override {
        return m_oControl ? m_oControl->OnDragEnter(p_pData, p_dwKeys, p_pt, p_pdwEffect) : E_UNEXPECTED;
    }
    STDMETHODIMP DragOver(DWORD p_dwKeys, POINTL p_pt, DWORD* p_pdwEffect) override {
        return m_oControl ? m_oControl->OnDragOver(p_dwKeys, p_pt, p_pdwEffect) : E_UNEXPECTED;
    }
    STDMETHODIMP DragLeave() override { return m_oControl ? m_oControl->OnDragLeave() : S_OK; }
    STDMETHODIMP Drop(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_pt, DWORD* p_pdwEffect) override {
        return m_oControl ? m_oControl->OnDrop(p_pData, p_dwKeys, p_pt, p_pdwEffect) : E_UNEXPECTED;
    }

private:
    ucTreeView* m_oControl;
};

// BeginDrag creates one per drag and releases its own reference once DoDragDrop returns, so it has
// no Detach.
class DropSource final : public qm::ComObject<qm::ComInterface<IDropSource, &IID_IDropSource>> {
public:
    explicit DropSource(ucTreeView* p_oControl) : m_oControl(p_oControl) {}

    // Escape is tested before the buttons, so pressing Escape while releasing the left button
    // still cancels rather than drops.
    STDMETHODIMP QueryContinueDrag(BOOL p_bEscape, DWORD p_dwKeys) override {
        if (p_bEscape) return DRAGDROP_S_CANCEL;
        if (!(p_dwKeys & MK_LBUTTON)) return DRAGDROP_S_DROP;  // the tree starts drags with the left button
        return S_OK;
    }
    // Once the control pointer is null, OLE is told to use its default cursors.
    STDMETHODIMP GiveFeedback(DWORD p_dwEffect) override {
        return m_oControl ? m_oControl->OnGiveFeedback(p_dwEffect) : DRAGDROP_S_USEDEFAULTCURSORS;
    }

private:
    ucTreeView* m_oControl;
};

}  // namespace

namespace {

// Passes every property change of the font to OnFontChanged, which rebuilds the window's HFONT.
// OnRequestEdit lets every change through.
class FontSink final : public qm::ComObject<qm::ComInterface<IPropertyNotifySink, &IID_IPropertyNotifySink>> {
public:
    explicit FontSink(ucTreeView* p_oControl) : m_oControl(p_oControl) {}
    void Detach() { m_oControl = nullptr; }

    STDMETHODIMP OnChanged(DISPID) override {
        if (m_oControl) m_oControl->OnFontChanged();
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

private:
    ucTreeView* m_oControl;
};

}  // namespace

// Revokes the registration first so OLE stops calling the target, then detaches and releases the
// target. The sink is unadvised with the stored cookie while the font is still held, and only then
// is the font released. The cookie is zeroed even when unadvising could not run.
void ucTreeView::ReleaseDropTargetAndFont() {
    RevokeDropTarget();
    if (m_pDropTarget) {
        static_cast<DropTarget*>(m_pDropTarget)->Detach();
        m_pDropTarget->Release();
        m_pDropTarget = nullptr;
    }
    if (m_pFont && m_dwFontCookie) {
        IConnectionPointContainer* container = nullptr;
        if (SUCCEEDED(m_pFont->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
            IConnectionPoint* point = nullptr;
            if (SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point))) {
                point->Unadvise(m_dwFontCookie);
                point->Release();
            }
            container->Release();
        }
    }
    m_dwFontCookie = 0;
    if (m_pFontSink) {
        static_cast<FontSink*>(m_pFontSink)->Detach();
        m_pFontSink->Release();
        m_pFontSink = nullptr;
    }
    if (m_pFont) {
        m_pFont->Release();
        m_pFont = nullptr;
    }
}

// ---------------------------------------------------------------- drop target

void ucTreeView::RegisterDropTarget() {
    // Needs a window and does nothing when already registered. The DropTarget object is kept
    // across revoke and register cycles. A failed registration leaves m_bDropRegistered false, so
    // a later call tries again.
    if (!m_hWndCtl || m_bDropRegistered) return;
    if (!m_pDropTarget) m_pDropTarget = new (std::nothrow) DropTarget(this);
    if (!m_pDropTarget) return;
    m_bDropRegistered = SUCCEEDED(RegisterDragDrop(m_hWndCtl, m_pDropTarget));
}

// The flag is cleared even without a window, so a later RegisterDropTarget registers again.
void ucTreeView::RevokeDropTarget() {
    if (m_bDropRegistered && m_hWndCtl) RevokeDragDrop(m_hWndCtl);
    m_bDropRegistered = false;
}

// With drop-highlight style the node is drawn as the drop target. With insert-mark style a line is
// drawn before or after the node, according to m_bInsertAfter. Any other style shows nothing.
void ucTreeView::ShowDropMark(LONG p_lNode) {
    if (!Live()) return;
    if (m_eOLEDragInsertStyle == disDropHilite)
        Send(TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(Item(p_lNode)));
    else if (m_eOLEDragInsertStyle == disInsertMark)
        Send(TVM_SETINSERTMARK, m_bInsertAfter ? 1 : 0, reinterpret_cast<LPARAM>(Item(p_lNode)));
}

// Clears the current style's mark by passing a null item.
void ucTreeView::RemoveDropMark() {
    if (!Live()) return;
    if (m_eOLEDragInsertStyle == disDropHilite)
        Send(TVM_SELECTITEM, TVGN_DROPHILITE, 0);
    else if (m_eOLEDragInsertStyle == disInsertMark)
        Send(TVM_SETINSERTMARK, 0, 0);
}

// The data object arrives only here, yet OnDragOver and OnDragLeave need it, so a reference is
// kept in m_pDragOverData. The AddRef comes before the Release so passing the same object again
// cannot free it. State 0 tells the host the drag has entered.
HRESULT ucTreeView::OnDragEnter(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect) {
    if (p_pData) p_pData->AddRef();
    if (m_pDragOverData) m_pDragOverData->Release();
    m_pDragOverData = p_pData;
    RaiseDragOver(p_pData, p_dwKeys, p_ptScreen, p_pdwEffect, 0);
    RefuseDropWithoutDropMode(p_pdwEffect);
    return S_OK;
}

// Uses the data stored at enter, with state 2, meaning the pointer moved over the tree.
HRESULT ucTreeView::OnDragOver(DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect) {
    RaiseDragOver(m_pDragOverData, p_dwKeys, p_ptScreen, p_pdwEffect, 2);
    RefuseDropWithoutDropMode(p_pdwEffect);
    return S_OK;
}

void ucTreeView::RefuseDropWithoutDropMode(DWORD* p_pdwEffect) const {
    // Without a drop mode nothing is done with what is dropped here, so the
    // source must hear exactly that: an effect left as it offered it would
    // tell it "moved", and it would delete what it dragged.
    if (m_eOLEDropMode == drpNone && p_pdwEffect) *p_pdwEffect = DROPEFFECT_NONE;
}

// OLE gives no point or keys on leave, so the cursor position is read and passed with keys 0,
// effect none and state 1. Afterwards the drop node, the mark and the held data reference are
// cleared.
HRESULT ucTreeView::OnDragLeave() {
    POINT point{};
    GetCursorPos(&point);
    DWORD effect = DROPEFFECT_NONE;
    RaiseDragOver(m_pDragOverData, 0, POINTL{point.x, point.y}, &effect, 1);
    m_lDropNode = 0;
    RemoveDropMark();
    if (m_pDragOverData) {
        IDataObject* data = m_pDragOverData;
        m_pDragOverData = nullptr;
        data->Release();
    }
    return S_OK;
}

// The AddRef and Release pair keeps the control alive while the host runs inside Raise, and the
// catch keeps exceptions from reaching OLE. With no drop mode, or without a live window,
// *p_pdwEffect is left untouched.
void ucTreeView::RaiseDragOver(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect,
                               short p_iState) {
    AddRef();
    try {
        if (m_eOLEDropMode != drpNone && Live()) {
            POINT tree = {p_ptScreen.x, p_ptScreen.y};
            ScreenToClient(m_hWndTree, &tree);
            RECT client{};
            GetClientRect(m_hWndTree, &client);
            // The row height is the width of the edge bands. With height 16 and client.bottom 200,
            // a y below 16 scrolls up, and a y between 184 and 200 scrolls down.
            const LONG height = static_cast<LONG>(Send(TVM_GETITEMHEIGHT));
            auto hitTest = [&](UINT& p_uFlags) {
                TVHITTESTINFO info{};
                info.pt = tree;
                const LONG node =
                    Node(reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))));
                p_uFlags = info.flags;
                return node;
            };
            UINT flags = 0;
            LONG node = hitTest(flags);
            // Near the edges the tree scrolls by a line per drag-over; at the
            // bottom only once the row under the pointer is wholly shown.
            if (tree.y < height) {
                Send(WM_VSCROLL, SB_LINEUP);
            } else if (client.bottom - height < tree.y && tree.y < client.bottom) {
                VARIANT_BOOL visible = VARIANT_FALSE;
                get_NodeVisible(node, VARIANT_FALSE, &visible);
                if (visible) Send(WM_VSCROLL, SB_LINEDOWN);
            }
            // Hit-tests again because the scroll may have put another row under the pointer.
            node = hitTest(flags);
            if (node) {
                if (m_eOLEDragInsertStyle == disInsertMark) {
                    RECT row{};
                    {
                        HTREEITEM handle = Item(node);
                        memcpy(&row, &handle, sizeof handle);  // TVM_GETITEMRECT takes the item in the rectangle
                    }
                    Send(TVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
                    // The upper half of the row means before and the lower half after. For a row
                    // with top 32 and bottom 48 the midpoint is 40, so y 41 gives after and y 40
                    // gives before.
                    m_bInsertAfter = tree.y > row.top + (row.bottom - row.top) / 2;
                    // The mark is re-sent only when the side flips; m_bLastInsertAfter remembers
                    // the side last drawn.
                    if (m_bInsertAfter != m_bLastInsertAfter) {
                        m_bLastInsertAfter = m_bInsertAfter;
                        ShowDropMark(node);
                    }
                }
                // On a new node the mark moves there and the hover timer restarts.
                if (m_lDropNode != node) {
                    m_lDropNode = node;
                    ShowDropMark(node);
                    m_dwHoverStart = timeGetTime();
                } else if (!(flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL))) {
                    m_dwHoverStart = timeGetTime();
                } else if (m_bOLEDragAutoExpand && NextItem(node, TVGN_CHILD) != 0) {
                    UINT state = 0;
                    GetItemState(node, TVIS_EXPANDED, state);
                    // The unsigned subtraction keeps working across a wrap of timeGetTime. The
                    // mark is removed before Expand and shown again afterwards, so it is drawn on
                    // the expanded layout.
                    if (!state && timeGetTime() - m_dwHoverStart > kAutoExpandDelay) {
                        RemoveDropMark();
                        Expand(node, VARIANT_FALSE);
                        ShowDropMark(node);
                    }
                }
            } else {
                m_lDropNode = 0;
                RemoveDropMark();
            }
            // Scrolls so the current drop node, if it maps to an item, is fully shown.
            if (Item(m_lDropNode)) Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Item(m_lDropNode)));

            POINT control = {p_ptScreen.x, p_ptScreen.y};
            ScreenToClient(m_hWndCtl, &control);
            DataObject* data = nullptr;
            // Wraps the OLE data for the host. When there is no data or wrapping fails, the host
            // receives null.
            if (p_pData) nodewick::CreateDataObject(p_pData, &data);
            LONG effect = p_pdwEffect ? static_cast<LONG>(*p_pdwEffect) : 0;
            short button = ButtonOf(p_dwKeys);
            short shift = ShiftOf(p_dwKeys);
            float x = static_cast<float>(control.x);
            float y = static_cast<float>(control.y);
            short state = p_iState;
            Raise(evOLEDragOver, {ArgRef(VT_DISPATCH, &data), ArgRef(VT_I4, &effect), ArgRef(VT_I2, &button),
                                  ArgRef(VT_I2, &shift), ArgRef(VT_R4, &x), ArgRef(VT_R4, &y),
                                  ArgRef(VT_I2, &state)});
            if (data) data->Release();
            if (p_pdwEffect) *p_pdwEffect = static_cast<DWORD>(effect);
            // A host answer of 0 clears the drop node and its mark, so OLEGetDropInfo then reports
            // no node.
            if (effect == 0) {
                m_lDropNode = 0;
                RemoveDropMark();
            }
        }
    } catch (...) {
    }
    Release();
}

// Uses the data passed to Drop, not the stored one. Everything after the try runs even if Raise
// throws: the drop node is reset and the reference taken at enter is released, because OLE does
// not call DragLeave after a drop.
HRESULT ucTreeView::OnDrop(IDataObject* p_pData, DWORD p_dwKeys, POINTL p_ptScreen, DWORD* p_pdwEffect) {
    AddRef();
    try {
        RemoveDropMark();
        ReleaseCapture();
        if (m_eOLEDropMode == drpNone) {
            // A source that drops whatever the target answered: the drop
            // changes nothing, and is not passed to the host either.
            RefuseDropWithoutDropMode(p_pdwEffect);
        } else {
            POINT control = {p_ptScreen.x, p_ptScreen.y};
            if (m_hWndCtl) ScreenToClient(m_hWndCtl, &control);
            DataObject* data = nullptr;
            if (p_pData) nodewick::CreateDataObject(p_pData, &data);
            LONG effect = p_pdwEffect ? static_cast<LONG>(*p_pdwEffect) : 0;
            short button = ButtonOf(p_dwKeys);
            short shift = ShiftOf(p_dwKeys);
            float x = static_cast<float>(control.x);
            float y = static_cast<float>(control.y);
            Raise(evOLEDragDrop, {ArgRef(VT_DISPATCH, &data), ArgRef(VT_I4, &effect), ArgRef(VT_I2, &button),
                                  ArgRef(VT_I2, &shift), ArgRef(VT_R4, &x), ArgRef(VT_R4, &y)});
            if (data) data->Release();
            if (p_pdwEffect) *p_pdwEffect = static_cast<DWORD>(effect);
        }
    } catch (...) {
    }
    m_lDropNode = 0;
    if (m_pDragOverData) {
        IDataObject* held = m_pDragOverData;
        m_pDragOverData = nullptr;
        held->Release();
    }
    Release();
    return S_OK;
}

// ---------------------------------------------------------------- drag source

void ucTreeView::BeginDrag(HTREEITEM p_hItem) {
    // Node 0 means the item is not a node, and no drag starts. Otherwise the item becomes the
    // caret, and the mouse is captured on the tree until the drag ends.
    m_lDragNode = Node(p_hItem);
    if (!m_lDragNode) return;
    m_lDropNode = 0;
    Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(p_hItem));
    SetCapture(m_hWndTree);

    // store is the IDataObject that OLE carries; data is the host-facing wrapper around it. On
    // failure either may still be null.
    IDataObject* store = nullptr;
    DataObject* data = nullptr;
    if (FAILED(nodewick::CreateDataStore(&store)) || FAILED(nodewick::CreateDataObject(store, &data))) {
        if (store) store->Release();
        ReleaseCapture();
        return;
    }
    data->Clear();
    if (m_lDragNode) {
        const std::wstring text = ReadNodeText(m_lDragNode);
        // With length -1 the size includes the terminator, so CF_TEXT holds the ANSI text with its
        // null. If conversion fails, a single null byte is written.
        const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string ansi(static_cast<size_t>(size > 0 ? size : 1), '\0');
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), size, nullptr, nullptr);
        nodewick::WriteFormat(store, CF_TEXT, ansi.data(), ansi.size());
        // The node format is UTF-16 with no terminator, for example "H:1234;N:7", and
        // OLEGetDragInfo parses it. The window handle is cut to a LONG.
        const std::wstring info = L"H:" + std::to_wstring(static_cast<LONG>(reinterpret_cast<LONG_PTR>(m_hWndTree))) +
                                  L";N:" + std::to_wstring(m_lDragNode);
        nodewick::WriteFormat(store, nodewick::kNodeFormat, info.data(), info.size() * sizeof(wchar_t));
    }
    // The host says which effects it allows; leaving them at 0 refuses the
    // drag.
    LONG allowed = 0;
    // The host gets its own reference through the by-ref argument and may replace it. That is why
    // eventData, not data, is released after the event.
    DataObject* eventData = data;
    eventData->AddRef();
    Raise(evOLEStartDrag, {ArgRef(VT_DISPATCH, &eventData), ArgRef(VT_I4, &allowed)});
    if (eventData) eventData->Release();
    // A refusal wipes the formats already written, releases both objects and drops the capture.
    if (allowed == 0) {
        data->Clear();
        m_lDragNode = 0;
        data->Release();
        store->Release();
        ReleaseCapture();
        return;
    }
    auto* source = new (std::nothrow) DropSource(this);
    if (!source) {
        data->Release();
        store->Release();
        m_lDragNode = 0;
        ReleaseCapture();
        return;
    }
    DWORD effect = DROPEFFECT_NONE;
    // Keeps the control alive through the modal DoDragDrop loop; the matching Release comes last.
    AddRef();
    const HRESULT hr = DoDragDrop(store, source, static_cast<DWORD>(allowed), &effect);
    source->Release();
    data->Release();
    store->Release();
    // The effect counts only when DoDragDrop reports a drop, so a cancel or an error reports 0 to
    // CompleteDrag.
    if (hr != DRAGDROP_S_DROP) effect = DROPEFFECT_NONE;
    RemoveDropMark();
    ReleaseCapture();
    LONG completed = static_cast<LONG>(effect);
    Raise(evOLECompleteDrag, {ArgRef(VT_I4, &completed)});
    Release();
}

// The host may set the flag to false and draw its own cursors; S_OK then tells OLE not to draw the
// default ones.
HRESULT ucTreeView::OnGiveFeedback(DWORD p_dwEffect) {
    LONG effect = static_cast<LONG>(p_dwEffect);
    VARIANT_BOOL defaultCursors = VARIANT_TRUE;
    Raise(evOLEGiveFeedback, {ArgRef(VT_I4, &effect), ArgRef(VT_BOOL, &defaultCursors)});
    return defaultCursors ? DRAGDROP_S_USEDEFAULTCURSORS : S_OK;
}

// ---------------------------------------------------------------- drag and drop helpers

STDMETHODIMP ucTreeView::OLEIsMyFormat(DataObject** Data, VARIANT_BOOL* Result) {
    // The result is true only if the data offers the node format as HGLOBAL, which BeginDrag
    // writes. The interface from DataOf is released here, so it comes with a reference.
    if (!Result) return E_POINTER;
    *Result = VARIANT_FALSE;
    IDataObject* data = nodewick::DataOf(Data ? *Data : nullptr);
    if (!data) return S_OK;
    FORMATETC format{};
    format.cfFormat = nodewick::kNodeFormat;
    format.dwAspect = DVASPECT_CONTENT;
    format.lindex = -1;
    format.tymed = TYMED_HGLOBAL;
    *Result = data->QueryGetData(&format) == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    data->Release();
    return S_OK;
}

namespace {

// The decimal number at the start of p_sText; false when there is none.
bool ReadNumber(const std::wstring& p_sText, LONG& p_lValue) {
    // An optional sign is read, with '-' negating the value. At least one digit must follow.
    // Reading stops at the first non-digit, so "12;x" reads 12. A value above 0xFFFFFFFF returns
    // false.
    size_t at = 0;
    bool negative = false;
    if (at < p_sText.size() && (p_sText[at] == L'-' || p_sText[at] == L'+')) negative = p_sText[at++] == L'-';
    if (at >= p_sText.size() || p_sText[at] < L'0' || p_sText[at] > L'9') return false;
    long long value = 0;
    for (; at < p_sText.size() && p_sText[at] >= L'0' && p_sText[at] <= L'9'; ++at) {
        value = value * 10 + (p_sText[at] - L'0');
        if (value > 0xFFFFFFFFLL) return false;
    }
    p_lValue = static_cast<LONG>(negative ? -value : value);
    return true;
}

}  // namespace

STDMETHODIMP ucTreeView::OLEGetDragInfo(DataObject** Data, LONG* hWndTreeView, LONG* hNodeDrag,
                                        VARIANT_BOOL* Result) {
    // All three outputs are required. A part that fails to parse leaves its output as the caller
    // passed it, and Result is judged on those values.
    if (!Result || !hWndTreeView || !hNodeDrag) return E_POINTER;
    *Result = VARIANT_FALSE;
    try {
        std::wstring text;
        if (IDataObject* data = nodewick::DataOf(Data ? *Data : nullptr)) {
            std::string bytes;
            if (nodewick::ReadFormat(data, nodewick::kNodeFormat, bytes))
                text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
            data->Release();
        }
        const size_t marker = text.find(L";N:");
        // Rejects text of six characters or fewer, text not starting with "H:", and text without
        // ";N:". "H:1;N:2", seven characters long, passes.
        if (text.size() <= 6 || text.compare(0, 2, L"H:") != 0 || marker == std::wstring::npos || marker + 1 <= 3)
            return S_OK;
        LONG value = 0;
        // The window number lies between "H:" and ";N:". The node number follows ";N:" and is cut
        // at the first embedded null.
        if (ReadNumber(text.substr(2, marker - 2), value)) *hWndTreeView = value;
        std::wstring node = text.substr(marker + 3);
        node = node.substr(0, node.find(L'\0'));
        if (ReadNumber(node, value)) *hNodeDrag = value;
        *Result = (*hWndTreeView != 0 && *hNodeDrag != 0) ? VARIANT_TRUE : VARIANT_FALSE;
    } catch (...) {
        *Result = VARIANT_FALSE;
    }
    return S_OK;
}

// InsertAfter is false only with insert-mark style when the pointer was over the upper half of the
// row. Drop-highlight style always reports true.
STDMETHODIMP ucTreeView::OLEGetDropInfo(LONG* hNodeDrop, VARIANT_BOOL* InsertAfter) {
    if (!hNodeDrop || !InsertAfter) return E_POINTER;
    *hNodeDrop = m_lDropNode;
    *InsertAfter = (m_eOLEDragInsertStyle != disInsertMark || m_bInsertAfter) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---------------------------------------------------------------- label editing

void ucTreeView::OnBeginLabelEdit(LONG p_lNode) {
    // The flag is set before the event so that OnEndLabelEdit accepts exactly one end. When the
    // host cancels, taking the focus from the edit window ends the edit at once.
    m_bEditingLabel = true;
    short cancel = 0;
    Raise(evBeforeLabelEdit, {ArgLong(p_lNode), ArgRef(VT_I2, &cancel)});
    if (cancel && Live()) {
        HWND edit = reinterpret_cast<HWND>(Send(TVM_GETEDITCONTROL));
        if (edit) SendMessageA(edit, WM_KILLFOCUS, 0, 0);
    }
}

LRESULT ucTreeView::OnEndLabelEdit(LONG p_lNode, const char* p_sText, int p_lMax, const wchar_t* p_sWideText,
                                   LRESULT p_lResult) {
    // One edit, one AfterLabelEdit: some tree windows (Wine's) end an edit a
    // second time, committing, when the edit window loses the focus as it
    // goes. That second end is refused, so a cancelled edit stays cancelled.
    if (!m_bEditingLabel) return 0;
    m_bEditingLabel = false;
    std::wstring text;
    if (p_sText) {
        size_t length = 0;
        // At most p_lMax-1 bytes are read, stopping at the first null; with a maximum of 260 that
        // is 259 bytes. A zero or negative maximum gives empty text.
        const size_t most = p_lMax > 0 ? static_cast<size_t>(p_lMax - 1) : 0;
        while (length < most && p_sText[length]) ++length;
        const int chars = MultiByteToWideChar(CP_ACP, 0, p_sText, static_cast<int>(length), nullptr, 0);
        text.resize(static_cast<size_t>(chars > 0 ? chars : 0));
        if (chars > 0) MultiByteToWideChar(CP_ACP, 0, p_sText, static_cast<int>(length), text.data(), chars);
    } else if (p_sWideText) {
        text = p_sWideText;
    }
    short cancel = 0;
    // The host receives the text as a BSTR by reference, and whatever newString holds afterwards
    // is freed.
    BSTR newString = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    Raise(evAfterLabelEdit, {ArgLong(p_lNode), ArgRef(VT_I2, &cancel), ArgRef(VT_BSTR, &newString)});
    SysFreeString(newString);
    // The typed text stays exactly when the host left Cancel at 0; a host
    // that cancels is obeyed whatever keys were pressed before.
    return cancel == 0 ? 1 : p_lResult;
}

// ---------------------------------------------------------------- font

STDMETHODIMP ucTreeView::get_Font(IFontDisp** Result) {
    // Returns a new reference through QueryInterface, or null with S_OK when no font is set.
    if (!Result) return E_POINTER;
    *Result = nullptr;
    if (!m_pFont) return S_OK;
    return m_pFont->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(Result));
}

// Stores the object itself, just as putref does, so later changes to it reach the tree through the
// sink. Null is rejected.
STDMETHODIMP ucTreeView::put_Font(IFontDisp* Value) { return putref_Font(Value); }

STDMETHODIMP ucTreeView::putref_Font(IFontDisp* Value) {
    if (!Value) return E_INVALIDARG;
    SetFontObject(Value);
    return S_OK;
}

void ucTreeView::SetFontObject(IFontDisp* p_pFont) {
    IFont* font = nullptr;
    // A value that yields no IFont is ignored and the old font stays. The reference from
    // QueryInterface becomes m_pFont's.
    if (!p_pFont || FAILED(p_pFont->QueryInterface(IID_IFont, reinterpret_cast<void**>(&font))) || !font) return;
    // Stop hearing the old font before taking the new one.
    if (m_pFont && m_dwFontCookie) {
        IConnectionPointContainer* container = nullptr;
        if (SUCCEEDED(m_pFont->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
            IConnectionPoint* point = nullptr;
            if (SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point))) {
                point->Unadvise(m_dwFontCookie);
                point->Release();
            }
            container->Release();
        }
    }
    m_dwFontCookie = 0;
    if (m_pFont) m_pFont->Release();
    m_pFont = font;
    // The sink is created once and reused. Without a sink or connection point the font is still
    // applied, but later changes to it go unheard.
    if (!m_pFontSink) m_pFontSink = new (std::nothrow) FontSink(this);
    IConnectionPointContainer* container = nullptr;
    if (m_pFontSink && SUCCEEDED(m_pFont->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point))) {
            point->Advise(m_pFontSink, &m_dwFontCookie);
            point->Release();
        }
        container->Release();
    }
    ApplyFont();
}

void ucTreeView::OnFontChanged() { ApplyFont(); }

void ucTreeView::ApplyFont() {
    // Needs a live window and a font.
    if (!Live() || !m_pFont) return;
    LOGFONTA logFont{};
    BSTR name = nullptr;
    if (SUCCEEDED(m_pFont->get_Name(&name)) && name) {
        WideCharToMultiByte(CP_ACP, 0, name, -1, logFont.lfFaceName, LF_FACESIZE, nullptr, nullptr);
        logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
        SysFreeString(name);
    }
    CY size{};
    m_pFont->get_Size(&size);
    // CY is fixed point with four decimals, so int64 holds points times 10000, and adding 5000
    // rounds. For example 97500 becomes 10 points, and at 96 dpi the height is -MulDiv(10, 96,
    // 72), which is -13.
    const int points = static_cast<int>((size.int64 + 5000) / 10000);
    HDC dc = GetDC(m_hWndCtl);
    // Falls back to 96 when no DC is available.
    const int pixelsPerInch = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(m_hWndCtl, dc);
    logFont.lfHeight = -MulDiv(points, pixelsPerInch, 72);
    // Each flag is reset before its getter, so a failing getter leaves that style off.
    BOOL flag = FALSE;
    m_pFont->get_Bold(&flag);
    logFont.lfWeight = flag ? FW_BOLD : FW_NORMAL;
    flag = FALSE;
    m_pFont->get_Italic(&flag);
    logFont.lfItalic = flag ? 1 : 0;
    flag = FALSE;
    m_pFont->get_Underline(&flag);
    logFont.lfUnderline = flag ? 1 : 0;
    flag = FALSE;
    m_pFont->get_Strikethrough(&flag);
    logFont.lfStrikeOut = flag ? 1 : 0;
    SHORT charset = DEFAULT_CHARSET;
    m_pFont->get_Charset(&charset);
    logFont.lfCharSet = static_cast<BYTE>(charset);
    HFONT font = CreateFontIndirectA(&logFont);
    if (!font) return;
    // The new font is in the window before the old one goes.
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (m_hFont) DeleteObject(m_hFont);
    // m_hFont owns the HFONT now in the window, and the next ApplyFont deletes it.
    m_hFont = font;
}

// Asks the client site's IDispatch for its ambient font property. A VT_UNKNOWN result is read
// through pdispVal, which shares the pointer. SetFontObject takes its own reference, so font is
// released here. If the site has no font, the current one is applied anyway.
void ucTreeView::TakeAmbientFont() {
    IDispatch* ambient = nullptr;
    if (m_pClientSite &&
        SUCCEEDED(m_pClientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))) && ambient) {
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_FONT, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                      &none, &result, nullptr, nullptr)) &&
            (result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.pdispVal) {
            IFontDisp* font = nullptr;
            if (SUCCEEDED(result.pdispVal->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&font))) && font) {
                SetFontObject(font);
                font->Release();
            }
        }
        VariantClear(&result);
        ambient->Release();
    }
    ApplyFont();
}
