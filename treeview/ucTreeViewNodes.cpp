// ucTreeView's programming interface: the tree window it creates, the node
// model with keys and tags, and the node and control properties. Node data
// other than key and tag lives in the tree window and is read and written
// with tree-view messages at each call; texts cross the window as text of
// the process code page (the window is an ANSI window).
#include "treeview/ucTreeView.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "treeview/NodewickModule.h"

namespace {

const DWORD kTreeStyle = WS_CHILD | WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP;
const int kTextBuffer = 260;

// The error with which GetKeyNode reports an unknown key: the automation
// world's "invalid procedure call or argument".
const HRESULT kUnknownKey = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 5);

VARIANT_BOOL Bool(bool p_bValue) { return p_bValue ? VARIANT_TRUE : VARIANT_FALSE; }

std::string ToAnsi(const wchar_t* p_sText, size_t p_lLength) {
    if (p_lLength == 0) return std::string();
    const int bytes = WideCharToMultiByte(CP_ACP, 0, p_sText, static_cast<int>(p_lLength), nullptr, 0, nullptr,
                                          nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, p_sText, static_cast<int>(p_lLength), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring FromAnsi(const char* p_sText, size_t p_lLength) {
    if (p_lLength == 0) return std::wstring();
    const int chars = MultiByteToWideChar(CP_ACP, 0, p_sText, static_cast<int>(p_lLength), nullptr, 0);
    std::wstring out(static_cast<size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0) MultiByteToWideChar(CP_ACP, 0, p_sText, static_cast<int>(p_lLength), out.data(), chars);
    return out;
}

std::wstring BstrText(BSTR p_sText) { return p_sText ? std::wstring(p_sText, SysStringLen(p_sText)) : std::wstring(); }

// An optional text argument: missing gives the empty text.
std::wstring OptionalText(const VARIANT& p_vValue, const std::wstring& p_sDefault = std::wstring()) {
    if (p_vValue.vt == VT_ERROR || p_vValue.vt == VT_EMPTY) return p_sDefault;
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&p_vValue), 0, VT_BSTR))) return p_sDefault;
    std::wstring out = BstrText(text.bstrVal);
    VariantClear(&text);
    return out;
}

HRESULT ReturnText(const std::wstring& p_sText, BSTR* p_psResult) {
    *p_psResult = SysAllocStringLen(p_sText.data(), static_cast<UINT>(p_sText.size()));
    return *p_psResult ? S_OK : E_OUTOFMEMORY;
}

// Runs a member's body; nothing thrown inside it leaves the COM method.
template <class F>
HRESULT Guarded(F p_fBody) {
    try {
        return p_fBody();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

// ---------------------------------------------------------------- helpers

LONG ucTreeView::NextItem(LONG p_lNode, UINT p_uRelation) {
    if (!Live()) return 0;
    HTREEITEM item = Item(p_lNode);
    if (p_lNode != 0 && !item) return 0;
    return Node(reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, p_uRelation, reinterpret_cast<LPARAM>(item))));
}

bool ucTreeView::GetItemState(LONG p_lNode, UINT p_uMask, UINT& p_uState) const {
    TVITEMA item{};
    item.mask = TVIF_STATE | TVIF_HANDLE;
    item.hItem = Item(p_lNode);
    item.stateMask = p_uMask;
    if (!Live() || !item.hItem || !Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return false;
    p_uState = item.state & p_uMask;
    return true;
}

bool ucTreeView::SetItemState(LONG p_lNode, UINT p_uMask, UINT p_uState) const {
    TVITEMA item{};
    item.mask = TVIF_STATE | TVIF_HANDLE;
    item.hItem = Item(p_lNode);
    item.stateMask = p_uMask;
    item.state = p_uState;
    return Live() && item.hItem && Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

bool ucTreeView::GetItemParam(LONG p_lNode, LPARAM& p_lParam) const {
    TVITEMA item{};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = Item(p_lNode);
    if (!Live() || !item.hItem || !Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return false;
    p_lParam = item.lParam;
    return true;
}

nodewick::KeyTable::Entry* ucTreeView::EntryOf(LONG p_lNode) {
    LPARAM index = 0;
    if (!GetItemParam(p_lNode, index)) return nullptr;
    nodewick::KeyTable::Entry* entry = m_oKeys.At(static_cast<LONG>(index));
    // A node that a host inserted itself carries a parameter of its own.
    return entry && entry->lNode == p_lNode ? entry : nullptr;
}

std::wstring ucTreeView::ReadNodeText(LONG p_lNode) const {
    char buffer[kTextBuffer] = {};
    TVITEMA item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = Item(p_lNode);
    item.pszText = buffer;
    item.cchTextMax = kTextBuffer;
    if (!Live() || !item.hItem || !Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return std::wstring();
    // The tree window may hand back its own buffer instead of filling ours.
    const char* text = item.pszText ? item.pszText : buffer;
    size_t length = 0;
    while (length < kTextBuffer - 1 && text[length]) ++length;
    return FromAnsi(text, length);
}

POINT ucTreeView::CursorInTree() const {
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(m_hWndTree, &point);
    return point;
}

LONG ucTreeView::HitTestAtCursor(UINT& p_uFlags, POINT* p_pptClient) {
    TVHITTESTINFO info{};
    info.pt = CursorInTree();
    if (p_pptClient) *p_pptClient = info.pt;
    p_uFlags = 0;
    if (!Live()) return 0;
    const LONG node = Node(reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))));
    p_uFlags = info.flags;
    return node;
}

bool ucTreeView::CreateTreeWindow() {
    RECT client{};
    GetClientRect(m_hWndCtl, &client);
    HWND tree = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "", kTreeStyle, 0, 0, client.right, client.bottom,
                                m_hWndCtl, nullptr, nodewick::ModuleHandle(), nullptr);
    if (!tree) return false;
    m_hWndTree = tree;
    Send(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
    Send(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOWTEXT)));
    TakeAmbientFont();
    ShowWindow(m_hWndTree, SW_SHOW);
    return true;
}

void ucTreeView::CompactKeys() {
    m_oKeys.Compact([this](LONG p_lNode, LONG p_lNewIndex) {
        TVITEMA item{};
        item.mask = TVIF_PARAM | TVIF_HANDLE;
        item.hItem = Item(p_lNode);
        item.lParam = p_lNewIndex;
        if (Live() && item.hItem) Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    });
}

void ucTreeView::SetStyleSwitch(bool& p_bStored, DWORD p_dwStyle, VARIANT_BOOL p_bValue, bool p_bInverse) {
    if (!Live()) return;
    p_bStored = p_bValue != VARIANT_FALSE;
    const bool on = p_bInverse ? !p_bStored : p_bStored;
    LONG_PTR style = GetWindowLongPtrA(m_hWndTree, GWL_STYLE);
    style = on ? (style | static_cast<LONG_PTR>(p_dwStyle)) : (style & ~static_cast<LONG_PTR>(p_dwStyle));
    SetWindowLongPtrA(m_hWndTree, GWL_STYLE, style);
    SetWindowPos(m_hWndTree, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

// ---------------------------------------------------------------- methods

STDMETHODIMP ucTreeView::InitializeImageList(LONG ImageWidth, LONG ImageHeight, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = VARIANT_FALSE;
    if (!Live()) return S_OK;
    if (m_hImageList) {
        Send(TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
    }
    m_lImageCount = 0;
    m_hImageList = ImageList_Create(ImageWidth, ImageHeight, ILC_COLORDDB | ILC_MASK, 0, 0);
    if (!m_hImageList) return S_OK;
    Send(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImageList));
    *Result = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP ucTreeView::AddBitmap(LONG hBitmap, LONG MaskColor, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live() || !m_hImageList) return S_OK;
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(static_cast<LONG_PTR>(hBitmap));
    *Result = MaskColor == -1 ? ImageList_Add(m_hImageList, bitmap, nullptr)
                              : ImageList_AddMasked(m_hImageList, bitmap, static_cast<COLORREF>(MaskColor));
    m_lImageCount = ImageList_GetImageCount(m_hImageList);
    return S_OK;
}

STDMETHODIMP ucTreeView::AddIcon(LONG hIcon, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live() || !m_hImageList) return S_OK;
    *Result = ImageList_AddIcon(m_hImageList, reinterpret_cast<HICON>(static_cast<LONG_PTR>(hIcon)));
    m_lImageCount = ImageList_GetImageCount(m_hImageList);
    return S_OK;
}

STDMETHODIMP ucTreeView::SetRedrawMode(VARIANT_BOOL Enable) {
    if (Live()) Send(WM_SETREDRAW, Enable ? 1 : 0);
    return S_OK;
}

STDMETHODIMP ucTreeView::AddNode(LONG hRelative, tvRelationConstants Relation, VARIANT Key, VARIANT Text,
                                 LONG Image, LONG SelectedImage, VARIANT_BOOL PlusButton, VARIANT Tag,
                                 LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live()) return S_OK;
    return Guarded([&]() -> HRESULT {
        const std::wstring key = OptionalText(Key);
        const std::wstring text = OptionalText(Text);
        const std::wstring tag = OptionalText(Tag);
        std::string ansi = ToAnsi(text.data(), text.size());

        TVINSERTSTRUCTA insert{};
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_SELECTEDIMAGE;
        insert.item.pszText = ansi.data();
        insert.item.lParam = m_oKeys.NextIndex();
        insert.item.iImage = (Image < 0 || Image >= m_lImageCount) ? m_lImageCount : Image;
        insert.item.iSelectedImage =
            (SelectedImage >= 0 && SelectedImage < m_lImageCount) ? SelectedImage : m_lImageCount;
        if (PlusButton) {
            insert.item.mask |= TVIF_CHILDREN;
            insert.item.cChildren = 1;
        }

        HTREEITEM relative = Item(hRelative);
        if (hRelative != 0 && !relative) return S_OK;  // no such node to place it by
        switch (Relation) {
            case rNext:
            case rPrevious:
                if (relative) {
                    insert.hParent = reinterpret_cast<HTREEITEM>(
                        Send(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(relative)));
                    if (!insert.hParent) insert.hParent = TVI_ROOT;
                    if (Relation == rNext) {
                        insert.hInsertAfter = relative;
                    } else {
                        auto previous = reinterpret_cast<HTREEITEM>(
                            Send(TVM_GETNEXTITEM, TVGN_PREVIOUS, reinterpret_cast<LPARAM>(relative)));
                        insert.hInsertAfter = previous ? previous : TVI_FIRST;
                    }
                    break;
                }
                // Without a node to follow or precede: the end of the root level.
                insert.hParent = TVI_ROOT;
                insert.hInsertAfter = TVI_LAST;
                break;
            case rFirst:
                insert.hParent = relative ? relative : TVI_ROOT;
                insert.hInsertAfter = TVI_FIRST;
                break;
            case rSort:
                insert.hParent = relative ? relative : TVI_ROOT;
                insert.hInsertAfter = TVI_SORT;
                break;
            default:
                insert.hParent = relative ? relative : TVI_ROOT;
                insert.hInsertAfter = TVI_LAST;
                break;
        }

        HTREEITEM item = reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
        if (!item) return S_OK;
        const LONG node = Node(item);
        if (!m_oKeys.MapAdd(key, node)) {
            // The key is in use: the tree stays as it was.
            Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
            m_oNodes.Forget(item);
            return S_OK;
        }
        m_oKeys.Add(node, key, tag);
        *Result = node;
        return S_OK;
    });
}

STDMETHODIMP ucTreeView::Clear() {
    if (!Live()) return S_OK;
    Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    m_oKeys.Reset();
    m_oNodes.Clear();
    return S_OK;
}

STDMETHODIMP ucTreeView::HoldDeletePostProcess(VARIANT_BOOL Hold) {
    m_bHold = Hold != VARIANT_FALSE;
    if (!m_bHold) return Guarded([&]() -> HRESULT {
            CompactKeys();
            return S_OK;
        });
    return S_OK;
}

STDMETHODIMP ucTreeView::DeleteNode(LONG hNode, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = VARIANT_FALSE;
    HTREEITEM item = Item(hNode);
    if (!Live() || !item) return S_OK;
    if (!Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))) return S_OK;
    if (!m_bHold) {
        const HRESULT hr = Guarded([&]() -> HRESULT {
            CompactKeys();
            return S_OK;
        });
        if (FAILED(hr)) return hr;
    }
    *Result = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP ucTreeView::IsValidKey(BSTR Key, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        *Result = Bool(m_oKeys.IsValidKey(BstrText(Key)));
        return S_OK;
    });
}

STDMETHODIMP ucTreeView::GetKeyNode(BSTR Key, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live()) return S_OK;
    return Guarded([&]() -> HRESULT {
        LONG node = 0;
        if (!m_oKeys.MapFind(BstrText(Key), node)) return kUnknownKey;
        *Result = node;
        return S_OK;
    });
}

STDMETHODIMP ucTreeView::GetNodeKey(LONG hNode, BSTR* Result) {
    if (!Result) return E_POINTER;
    *Result = nullptr;
    return Guarded([&]() -> HRESULT {
        const nodewick::KeyTable::Entry* entry = EntryOf(hNode);
        return ReturnText(entry ? entry->sKey : std::wstring(), Result);
    });
}

STDMETHODIMP ucTreeView::StartLabelEdit(LONG hNode, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = VARIANT_FALSE;
    HTREEITEM item = Item(hNode);
    if (!Live() || !item) return S_OK;
    *Result = Bool(Send(TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item)) != 0);
    return S_OK;
}

STDMETHODIMP ucTreeView::EndLabelEdit(VARIANT_BOOL Cancel) {
    if (Live()) Send(TVM_ENDEDITLABELNOW, Cancel ? 1 : 0);
    return S_OK;
}

STDMETHODIMP ucTreeView::EnsureVisible(LONG hNode) {
    HTREEITEM item = Item(hNode);
    if (Live() && item) Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    return S_OK;
}

STDMETHODIMP ucTreeView::Expand(LONG hNode, VARIANT_BOOL ExpandChildren) {
    HTREEITEM item = Item(hNode);
    if (!Live() || !item) return S_OK;
    Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    if (ExpandChildren)
        for (LONG child = NextItem(hNode, TVGN_CHILD); child; child = NextItem(child, TVGN_NEXT))
            Expand(child, VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP ucTreeView::Collapse(LONG hNode, VARIANT_BOOL CollapseChildren) {
    HTREEITEM item = Item(hNode);
    if (!Live() || !item) return S_OK;
    Send(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
    if (CollapseChildren)
        for (LONG child = NextItem(hNode, TVGN_CHILD); child; child = NextItem(child, TVGN_NEXT))
            Collapse(child, VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP ucTreeView::SortChildren(LONG hNode, VARIANT_BOOL SortAllLevels) {
    HTREEITEM item = Item(hNode);
    if (!Live() || !item) return S_OK;
    Send(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item));
    if (SortAllLevels)
        for (LONG child = NextItem(hNode, TVGN_CHILD); child; child = NextItem(child, TVGN_NEXT))
            SortChildren(child, VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP ucTreeView::CheckChildren(LONG hNode, VARIANT_BOOL New_NodeChecked) {
    if (!Live() || !Item(hNode)) return S_OK;
    const UINT state = INDEXTOSTATEIMAGEMASK(New_NodeChecked ? 2 : 1);
    for (LONG child = NextItem(hNode, TVGN_CHILD); child; child = NextItem(child, TVGN_NEXT)) {
        SetItemState(child, TVIS_STATEIMAGEMASK, state);
        CheckChildren(child, New_NodeChecked);
    }
    return S_OK;
}

STDMETHODIMP ucTreeView::HitTest(LONG, LONG, VARIANT_BOOL FullRowHit, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live()) return S_OK;
    UINT flags = 0;
    const LONG node = HitTestAtCursor(flags);
    if (FullRowHit || (flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON))) *Result = node;
    return S_OK;
}

STDMETHODIMP ucTreeView::SetInsertionMark(LONG hNode, VARIANT_BOOL InsertAfter) {
    if (Live()) Send(TVM_SETINSERTMARK, InsertAfter ? 1 : 0, reinterpret_cast<LPARAM>(Item(hNode)));
    return S_OK;
}

STDMETHODIMP ucTreeView::SetHilitedNode(LONG hNode) {
    if (Live()) Send(TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(Item(hNode)));
    return S_OK;
}

STDMETHODIMP ucTreeView::Scroll(tvScrollConstants Direction) {
    struct Step {
        UINT uMsg;
        WPARAM wCode;
    };
    static const Step steps[] = {{WM_VSCROLL, SB_TOP},       {WM_VSCROLL, SB_PAGEUP},    {WM_VSCROLL, SB_LINEUP},
                                 {WM_VSCROLL, SB_LINEDOWN},  {WM_VSCROLL, SB_PAGEDOWN},  {WM_VSCROLL, SB_BOTTOM},
                                 {WM_HSCROLL, SB_LEFT},      {WM_HSCROLL, SB_PAGELEFT},  {WM_HSCROLL, SB_LINELEFT},
                                 {WM_HSCROLL, SB_LINERIGHT}, {WM_HSCROLL, SB_PAGERIGHT}, {WM_HSCROLL, SB_RIGHT}};
    const int index = static_cast<int>(Direction);
    if (Live() && index >= 0 && index < 12) Send(steps[index].uMsg, steps[index].wCode);
    return S_OK;
}

// ---------------------------------------------------------------- node properties

STDMETHODIMP ucTreeView::get_SelectedNode(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = NextItem(0, TVGN_CARET);
    return S_OK;
}

STDMETHODIMP ucTreeView::put_SelectedNode(LONG Value) {
    if (Live()) Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item(Value)));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeText(LONG hNode, BSTR* Result) {
    if (!Result) return E_POINTER;
    *Result = nullptr;
    return Guarded([&]() -> HRESULT { return ReturnText(ReadNodeText(hNode), Result); });
}

STDMETHODIMP ucTreeView::put_NodeText(LONG hNode, BSTR Value) {
    return Guarded([&]() -> HRESULT {
        HTREEITEM handle = Item(hNode);
        if (!Live() || !handle) return S_OK;
        std::string ansi = ToAnsi(Value ? Value : L"", Value ? SysStringLen(Value) : 0);
        TVITEMA item{};
        item.mask = TVIF_TEXT | TVIF_HANDLE;
        item.hItem = handle;
        item.pszText = ansi.data();
        Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        return S_OK;
    });
}

namespace {

// The image fields of TVITEM: iImage or iSelectedImage.
int& ImageField(TVITEMA& p_oItem, bool p_bSelected) { return p_bSelected ? p_oItem.iSelectedImage : p_oItem.iImage; }

}  // namespace

STDMETHODIMP ucTreeView::get_NodeImage(LONG hNode, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    TVITEMA item{};
    item.mask = TVIF_IMAGE | TVIF_HANDLE;
    item.hItem = Item(hNode);
    if (!Live() || !item.hItem || !Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return S_OK;
    *Result = (item.iImage < 0 || item.iImage > m_lImageCount - 1) ? -1 : item.iImage;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_NodeImage(LONG hNode, LONG Value) {
    TVITEMA item{};
    item.mask = TVIF_IMAGE | TVIF_HANDLE;
    item.hItem = Item(hNode);
    ImageField(item, false) = (Value < 0 || Value > m_lImageCount - 1) ? m_lImageCount : Value;
    if (Live() && item.hItem) Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeSelectedImage(LONG hNode, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    TVITEMA item{};
    item.mask = TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.hItem = Item(hNode);
    if (!Live() || !item.hItem || !Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return S_OK;
    *Result = (item.iSelectedImage < 0 || item.iSelectedImage > m_lImageCount - 1) ? -1 : item.iSelectedImage;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_NodeSelectedImage(LONG hNode, LONG Value) {
    TVITEMA item{};
    item.mask = TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.hItem = Item(hNode);
    ImageField(item, true) = (Value < 0 || Value > m_lImageCount - 1) ? m_lImageCount : Value;
    if (Live() && item.hItem) Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return S_OK;
}

#define NODEWICK_STATE_PROPERTY(Name, Bit)                                      \
    STDMETHODIMP ucTreeView::get_##Name(LONG hNode, VARIANT_BOOL* Result) {     \
        if (!Result) return E_POINTER;                                          \
        UINT state = 0;                                                         \
        *Result = Bool(GetItemState(hNode, Bit, state) && (state & Bit) != 0);  \
        return S_OK;                                                            \
    }                                                                           \
    STDMETHODIMP ucTreeView::put_##Name(LONG hNode, VARIANT_BOOL Value) {       \
        SetItemState(hNode, Bit, Value ? Bit : 0);                              \
        return S_OK;                                                            \
    }

NODEWICK_STATE_PROPERTY(NodeBold, TVIS_BOLD)
NODEWICK_STATE_PROPERTY(NodeGhosted, TVIS_CUT)
NODEWICK_STATE_PROPERTY(NodeHilited, TVIS_DROPHILITED)

#undef NODEWICK_STATE_PROPERTY

STDMETHODIMP ucTreeView::get_NodePlusMinusButton(LONG hNode, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = VARIANT_FALSE;
    TVITEMA item{};
    item.mask = TVIF_CHILDREN | TVIF_HANDLE;
    item.hItem = Item(hNode);
    if (Live() && item.hItem && Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        *Result = Bool(item.cChildren != 0);
    return S_OK;
}

STDMETHODIMP ucTreeView::put_NodePlusMinusButton(LONG hNode, VARIANT_BOOL Value) {
    TVITEMA item{};
    item.mask = TVIF_CHILDREN | TVIF_HANDLE;
    item.hItem = Item(hNode);
    item.cChildren = Value ? 1 : 0;
    if (Live() && item.hItem) Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeChecked(LONG hNode, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    UINT state = 0;
    *Result = Bool(m_bCheckBoxes && GetItemState(hNode, TVIS_STATEIMAGEMASK, state) &&
                   state == INDEXTOSTATEIMAGEMASK(2));
    return S_OK;
}

STDMETHODIMP ucTreeView::put_NodeChecked(LONG hNode, VARIANT_BOOL Value) {
    if (m_bCheckBoxes) SetItemState(hNode, TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(Value ? 2 : 1));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeTag(LONG hNode, BSTR* Result) {
    if (!Result) return E_POINTER;
    *Result = nullptr;
    return Guarded([&]() -> HRESULT {
        const nodewick::KeyTable::Entry* entry = EntryOf(hNode);
        return ReturnText(entry ? entry->sTag : std::wstring(), Result);
    });
}

STDMETHODIMP ucTreeView::put_NodeTag(LONG hNode, BSTR Value) {
    return Guarded([&]() -> HRESULT {
        if (nodewick::KeyTable::Entry* entry = EntryOf(hNode)) entry->sTag = BstrText(Value);
        return S_OK;
    });
}

#define NODEWICK_RELATION_PROPERTY(Name, Relation)          \
    STDMETHODIMP ucTreeView::get_##Name(LONG hNode, LONG* Result) { \
        if (!Result) return E_POINTER;                      \
        *Result = hNode ? NextItem(hNode, Relation) : 0;    \
        return S_OK;                                        \
    }

NODEWICK_RELATION_PROPERTY(NodeParent, TVGN_PARENT)
NODEWICK_RELATION_PROPERTY(NodeChild, TVGN_CHILD)
NODEWICK_RELATION_PROPERTY(NodePrevious, TVGN_PREVIOUSVISIBLE)
NODEWICK_RELATION_PROPERTY(NodeNext, TVGN_NEXTVISIBLE)
NODEWICK_RELATION_PROPERTY(NodePreviousSibling, TVGN_PREVIOUS)
NODEWICK_RELATION_PROPERTY(NodeNextSibling, TVGN_NEXT)

#undef NODEWICK_RELATION_PROPERTY

STDMETHODIMP ucTreeView::get_NodeRoot(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = NextItem(0, TVGN_ROOT);
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeFirstVisible(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = NextItem(0, TVGN_FIRSTVISIBLE);
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeLastVisible(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live()) return S_OK;
    RECT client{};
    GetClientRect(m_hWndTree, &client);
    const LONG height = static_cast<LONG>(Send(TVM_GETITEMHEIGHT));
    if (height <= 0) return S_OK;
    for (LONG y = client.bottom - height; y >= 0; y -= height) {
        TVHITTESTINFO info{};
        info.pt.x = 0;
        info.pt.y = y;
        HTREEITEM item = reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        if (item) {
            *Result = Node(item);
            break;
        }
    }
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeFirstSibling(LONG hNode, LONG* Result) {
    if (!Result) return E_POINTER;
    LONG node = hNode;
    for (LONG previous = NextItem(node, TVGN_PREVIOUS); node && previous; previous = NextItem(node, TVGN_PREVIOUS))
        node = previous;
    *Result = node;
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeLastSibling(LONG hNode, LONG* Result) {
    if (!Result) return E_POINTER;
    LONG node = hNode;
    for (LONG next = NextItem(node, TVGN_NEXT); node && next; next = NextItem(node, TVGN_NEXT)) node = next;
    *Result = node;
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeVisible(LONG hNode, VARIANT_BOOL OnlyText, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = VARIANT_FALSE;
    HTREEITEM item = Item(hNode);
    if (!Live() || !item) return S_OK;
    RECT node{};
    memcpy(&node, &item, sizeof item);  // TVM_GETITEMRECT takes the item in the rectangle
    if (!Send(TVM_GETITEMRECT, OnlyText ? 1 : 0, reinterpret_cast<LPARAM>(&node))) return S_OK;
    RECT client{};
    RECT both{};
    GetClientRect(m_hWndTree, &client);
    IntersectRect(&both, &node, &client);
    *Result = Bool(EqualRect(&both, &node) != FALSE);
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeExpanded(LONG hNode, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    UINT state = 0;
    *Result = Bool(GetItemState(hNode, TVIS_EXPANDED, state) && state);
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeExpandedOnce(LONG hNode, VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    UINT state = 0;
    *Result = Bool(GetItemState(hNode, TVIS_EXPANDEDONCE, state) && state);
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeCount(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = Live() ? static_cast<LONG>(Send(TVM_GETCOUNT)) : 0;
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeChildren(LONG hNode, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!hNode) return S_OK;
    for (LONG child = NextItem(hNode, TVGN_CHILD); child; child = NextItem(child, TVGN_NEXT)) ++*Result;
    return S_OK;
}

STDMETHODIMP ucTreeView::get_NodeFullPath(LONG hNode, VARIANT PathSeparator, VARIANT* Result) {
    if (!Result) return E_POINTER;
    VariantInit(Result);
    if (!Live() || hNode == 0) return S_OK;
    return Guarded([&]() -> HRESULT {
        const std::wstring separator = OptionalText(PathSeparator, L"\\");
        std::wstring path = ReadNodeText(hNode);
        for (LONG parent = NextItem(hNode, TVGN_PARENT); parent; parent = NextItem(parent, TVGN_PARENT))
            path = ReadNodeText(parent) + separator + path;
        Result->vt = VT_BSTR;
        return ReturnText(path, &Result->bstrVal);
    });
}

STDMETHODIMP ucTreeView::get_NodeLevel(LONG hNode, LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = 0;
    if (!Live() || !Item(hNode)) return S_OK;
    for (LONG node = hNode; node; node = NextItem(node, TVGN_PARENT)) ++*Result;
    return S_OK;
}

// ---------------------------------------------------------------- control properties

STDMETHODIMP ucTreeView::get_hWnd(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = static_cast<LONG>(reinterpret_cast<LONG_PTR>(m_hWndTree));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_BorderStyle(tvBorderStyleConstants* Result) {
    if (!Result) return E_POINTER;
    *Result = bsNone;
    if (Live() && (GetWindowLongPtrA(m_hWndTree, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) *Result = bsFixedSingle;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_BorderStyle(tvBorderStyleConstants Value) {
    if (!Live() || (Value != bsNone && Value != bsFixedSingle)) return S_OK;
    SetWindowLongPtrA(m_hWndTree, GWL_EXSTYLE, Value == bsFixedSingle ? WS_EX_CLIENTEDGE : 0);
    SetWindowPos(m_hWndTree, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    return S_OK;
}

#define NODEWICK_COLOR_PROPERTY(Name, GetMessage, SetMessage)                  \
    STDMETHODIMP ucTreeView::get_##Name(OLE_COLOR* Result) {                   \
        if (!Result) return E_POINTER;                                         \
        *Result = Live() ? static_cast<OLE_COLOR>(Send(GetMessage)) : 0;       \
        return S_OK;                                                           \
    }                                                                          \
    STDMETHODIMP ucTreeView::put_##Name(OLE_COLOR Value) {                     \
        COLORREF color = 0;                                                    \
        if (!Live() || FAILED(OleTranslateColor(Value, nullptr, &color)))      \
            return S_OK;                                                       \
        Send(SetMessage, 0, static_cast<LPARAM>(color));                       \
        return S_OK;                                                           \
    }

NODEWICK_COLOR_PROPERTY(BackColor, TVM_GETBKCOLOR, TVM_SETBKCOLOR)
NODEWICK_COLOR_PROPERTY(ForeColor, TVM_GETTEXTCOLOR, TVM_SETTEXTCOLOR)
NODEWICK_COLOR_PROPERTY(LineColor, TVM_GETLINECOLOR, TVM_SETLINECOLOR)
NODEWICK_COLOR_PROPERTY(InsertMarkColor, TVM_GETINSERTMARKCOLOR, TVM_SETINSERTMARKCOLOR)

#undef NODEWICK_COLOR_PROPERTY

STDMETHODIMP ucTreeView::get_ItemHeight(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = Live() ? static_cast<LONG>(Send(TVM_GETITEMHEIGHT)) : 0;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_ItemHeight(LONG Value) {
    if (Live()) Send(TVM_SETITEMHEIGHT, static_cast<WPARAM>(Value));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_ItemIndent(LONG* Result) {
    if (!Result) return E_POINTER;
    *Result = Live() ? static_cast<LONG>(Send(TVM_GETINDENT)) : 0;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_ItemIndent(LONG Value) {
    if (Live()) Send(TVM_SETINDENT, static_cast<WPARAM>(Value));
    return S_OK;
}

STDMETHODIMP ucTreeView::get_CheckBoxes(VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = Bool(m_bCheckBoxes);
    return S_OK;
}

STDMETHODIMP ucTreeView::put_CheckBoxes(VARIANT_BOOL Value) {
    if (!Live()) return S_OK;
    SetStyleSwitch(m_bCheckBoxes, TVS_CHECKBOXES, Value);
    if (m_bCheckBoxes) return S_OK;
    for (LONG index = 1; index <= m_oKeys.Count(); ++index) {
        const LONG node = m_oKeys.At(index)->lNode;
        if (node) SetItemState(node, TVIS_STATEIMAGEMASK, 0);
    }
    // Taken out of the tree window before it goes, so the window never
    // draws with a destroyed list.
    auto states = reinterpret_cast<HIMAGELIST>(Send(TVM_SETIMAGELIST, TVSIL_STATE, 0));
    if (states) ImageList_Destroy(states);
    return S_OK;
}

#define NODEWICK_STYLE_PROPERTY(Name, Member, Style, Inverse)          \
    STDMETHODIMP ucTreeView::get_##Name(VARIANT_BOOL* Result) {        \
        if (!Result) return E_POINTER;                                 \
        *Result = Bool(Member);                                        \
        return S_OK;                                                   \
    }                                                                  \
    STDMETHODIMP ucTreeView::put_##Name(VARIANT_BOOL Value) {          \
        SetStyleSwitch(Member, Style, Value, Inverse);                 \
        return S_OK;                                                   \
    }

NODEWICK_STYLE_PROPERTY(FullRowSelect, m_bFullRowSelect, TVS_FULLROWSELECT, false)
NODEWICK_STYLE_PROPERTY(HasButtons, m_bHasButtons, TVS_HASBUTTONS, false)
NODEWICK_STYLE_PROPERTY(HasLines, m_bHasLines, TVS_HASLINES, false)
NODEWICK_STYLE_PROPERTY(HasRootLines, m_bHasRootLines, TVS_LINESATROOT, false)
NODEWICK_STYLE_PROPERTY(HideSelection, m_bHideSelection, TVS_SHOWSELALWAYS, true)
NODEWICK_STYLE_PROPERTY(LabelEdit, m_bLabelEdit, TVS_EDITLABELS, false)
NODEWICK_STYLE_PROPERTY(SingleExpand, m_bSingleExpand, TVS_SINGLEEXPAND, false)
NODEWICK_STYLE_PROPERTY(TrackSelect, m_bTrackSelect, TVS_TRACKSELECT, false)

#undef NODEWICK_STYLE_PROPERTY

STDMETHODIMP ucTreeView::get_OLEDragAutoExpand(VARIANT_BOOL* Result) {
    if (!Result) return E_POINTER;
    *Result = Bool(m_bOLEDragAutoExpand);
    return S_OK;
}

STDMETHODIMP ucTreeView::put_OLEDragAutoExpand(VARIANT_BOOL Value) {
    m_bOLEDragAutoExpand = Value != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP ucTreeView::get_OLEDragInsertStyle(tvOLEDragInsertStyleConstants* Result) {
    if (!Result) return E_POINTER;
    *Result = m_eOLEDragInsertStyle;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_OLEDragInsertStyle(tvOLEDragInsertStyleConstants Value) {
    m_eOLEDragInsertStyle = Value;
    return S_OK;
}

STDMETHODIMP ucTreeView::get_OLEDragMode(tvOLEDragConstants* Result) {
    if (!Result) return E_POINTER;
    *Result = m_eOLEDragMode;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_OLEDragMode(tvOLEDragConstants Value) {
    if (!Live()) return S_OK;
    m_eOLEDragMode = Value;
    bool disabled = Value != drgAutomatic;
    SetStyleSwitch(disabled, TVS_DISABLEDRAGDROP, disabled ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
}

STDMETHODIMP ucTreeView::get_OLEDropMode(tvOLEDropConstants* Result) {
    if (!Result) return E_POINTER;
    *Result = m_eOLEDropMode;
    return S_OK;
}

STDMETHODIMP ucTreeView::put_OLEDropMode(tvOLEDropConstants Value) {
    if (!Live()) return S_OK;
    m_eOLEDropMode = Value;
    if (Value == drpNone)
        RevokeDropTarget();
    else
        RegisterDropTarget();
    return S_OK;
}
