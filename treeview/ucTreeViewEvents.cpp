// How ucTreeView hears its windows: the hooks on its own window and on the
// tree window, the check boxes toggled by mouse and keyboard, mouse enter
// and leave, and the events raised from all of it. Everything runs inside
// the window procedures, on the user-interface thread.
#include "treeview/ucTreeView.h"

#include <commctrl.h>

#include <new>

#include "treeview/mIOIPAOTreeView.h"

namespace {

// Event dispatch ids: their position in __ucTreeView.
enum EventId : DISPID {
    evClick = 1,
    evNodeClick,
    evNodeCheck,
    evNodeDblClick,
    evSelectionChanged,
    evBeforeExpand,
    evAfterExpand,
    evCollapse,
    evBeforeLabelEdit,
    evAfterLabelEdit,
    evKeyDown,
    evKeyPress,
    evKeyUp,
    evMouseDown,
    evMouseMove,
    evMouseUp,
    evMouseEnter,
    evMouseLeave,
    evResize,
};

VARIANTARG ArgLong(LONG p_lValue) {
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = p_lValue;
    return arg;
}

VARIANTARG ArgBool(bool p_bValue) {
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_BOOL;
    arg.boolVal = p_bValue ? VARIANT_TRUE : VARIANT_FALSE;
    return arg;
}

VARIANTARG ArgRef(short* p_piValue) {
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_I2 | VT_BYREF;
    arg.piVal = p_piValue;
    return arg;
}

VARIANTARG ArgRef(LONG* p_plValue) {
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_I4 | VT_BYREF;
    arg.plVal = p_plValue;
    return arg;
}

HTREEITEM ItemNew(NMHDR* p_pHeader) { return reinterpret_cast<NMTREEVIEWA*>(p_pHeader)->itemNew.hItem; }

}  // namespace

short ucTreeView::ShiftState() {
    short shift = 0;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) shift |= 1;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) shift |= 2;
    if (GetAsyncKeyState(VK_MENU) & 0x8000) shift |= 4;
    return shift;
}

void ucTreeView::Raise(DISPID p_lDispId, std::initializer_list<VARIANTARG> p_aArgs) {
    // DISPPARAMS lists the arguments last one first; at most seven here.
    VARIANTARG reversed[8];
    UINT count = 0;
    for (auto it = p_aArgs.end(); it != p_aArgs.begin() && count < 8;) reversed[count++] = *--it;
    DISPPARAMS params{};
    params.rgvarg = count ? reversed : nullptr;
    params.cArgs = count;
    try {
        FireEvent(p_lDispId, &params);
    } catch (...) {
        // An event that cannot be delivered is lost, not thrown.
    }
}

void ucTreeView::RaiseMouse(DISPID p_lDispId, short p_iButton) {
    // Copies: what a handler writes into them goes nowhere.
    short button = p_iButton;
    short shift = ShiftState();
    const POINT point = CursorInTree();
    LONG x = point.x;
    LONG y = point.y;
    Raise(p_lDispId, {ArgRef(&button), ArgRef(&shift), ArgRef(&x), ArgRef(&y)});
}

// ---------------------------------------------------------------- hooks

void ucTreeView::InstallHooks() {
    m_oHooks.Hook(m_hWndCtl, {}, {WM_MOUSEACTIVATE, WM_SETFOCUS, WM_SIZE, WM_NOTIFY});
    m_oHooks.Hook(m_hWndTree, {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN,
                               WM_MOUSEMOVE, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP},
                  {});

    // Leave tracking: user32's own function, else the common controls' one.
    // A module that is not loaded is loaded for the test alone.
    m_fnTrackMouseEvent = nullptr;
    const char* const sources[][2] = {{"user32.dll", "TrackMouseEvent"}, {"comctl32.dll", "_TrackMouseEvent"}};
    for (const auto& source : sources) {
        bool loadedHere = false;
        HMODULE module = GetModuleHandleA(source[0]);
        if (!module) {
            module = LoadLibraryA(source[0]);
            loadedHere = module != nullptr;
        }
        FARPROC found = module ? GetProcAddress(module, source[1]) : nullptr;
        if (found && !loadedHere) {
            m_fnTrackMouseEvent = reinterpret_cast<BOOL(WINAPI*)(LPTRACKMOUSEEVENT)>(reinterpret_cast<void*>(found));
            break;
        }
        // A function of a module we would free again cannot be kept; it
        // still counts as found when the module stays loaded for others.
        if (loadedHere) FreeLibrary(module);
    }
    if (m_fnTrackMouseEvent) m_oHooks.AddBefore(m_hWndTree, WM_MOUSELEAVE);
    m_lLastX = -1;
    m_lLastY = -1;

    // The keyboard hook stands in for our own in-place active object.
    if (!m_pKeyboardHook)
        m_pKeyboardHook =
            new (std::nothrow) nodewick::mIOIPAOTreeView(static_cast<IOleInPlaceActiveObject*>(this), this);
}

void ucTreeView::HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam,
                               bool& p_bHandled, LRESULT& p_lResult) {
    // A handler may let go of the control while its event runs.
    AddRef();
    try {
        if (p_hWnd == m_hWndCtl && !p_bBefore && m_hWndTree) {
            switch (p_uMsg) {
                case WM_SETFOCUS:
                    SetFocus(m_hWndTree);
                    break;
                case WM_MOUSEACTIVATE:
                    UIActivateFromWindow();
                    break;
                case WM_SIZE: {
                    RECT client{};
                    GetClientRect(m_hWndCtl, &client);
                    MoveWindow(m_hWndTree, 0, 0, client.right, client.bottom, TRUE);
                    Raise(evResize);
                    break;
                }
                case WM_NOTIFY: {
                    auto* header = reinterpret_cast<NMHDR*>(p_lParam);
                    if (header && header->hwndFrom == m_hWndTree) OnTreeNotify(header, p_lResult);
                    break;
                }
            }
        } else if (p_hWnd == m_hWndTree && p_bBefore) {
            switch (p_uMsg) {
                case WM_KEYDOWN:
                case WM_KEYUP: {
                    short keyCode = static_cast<short>(p_wParam & 0x7FFF);
                    short shift = ShiftState();
                    Raise(p_uMsg == WM_KEYDOWN ? evKeyDown : evKeyUp, {ArgRef(&keyCode), ArgRef(&shift)});
                    break;
                }
                case WM_CHAR: {
                    short keyAscii = static_cast<short>(p_wParam & 0x7FFF);
                    if (keyAscii == 32 && m_bCheckBoxes) {
                        LONG selected = 0;
                        get_SelectedNode(&selected);
                        Raise(evNodeCheck, {ArgLong(selected)});
                    }
                    Raise(evKeyPress, {ArgRef(&keyAscii)});
                    break;
                }
                case WM_MOUSEMOVE: {
                    if (!m_bMouseInside) {
                        m_bMouseInside = true;
                        if (m_fnTrackMouseEvent) {
                            TRACKMOUSEEVENT track{};
                            track.cbSize = sizeof track;
                            track.dwFlags = TME_LEAVE;
                            track.hwndTrack = m_hWndTree;
                            m_fnTrackMouseEvent(&track);
                        }
                        Raise(evMouseEnter);
                    }
                    const POINT point = CursorInTree();
                    if (point.x == m_lLastX && point.y == m_lLastY) break;
                    m_lLastX = point.x;
                    m_lLastY = point.y;
                    short button = 0;
                    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000)
                        button = 1;
                    else if (GetAsyncKeyState(VK_RBUTTON) & 0x8000)
                        button = 2;
                    else if (GetAsyncKeyState(VK_MBUTTON) & 0x8000)
                        button = 4;
                    RaiseMouse(evMouseMove, button);
                    break;
                }
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_MBUTTONDOWN: {
                    const short button = p_uMsg == WM_LBUTTONDOWN ? 1 : p_uMsg == WM_RBUTTONDOWN ? 2 : 4;
                    m_bClickRaisedMouseUp = false;
                    RaiseMouse(evMouseDown, button);
                    if (button != 1) {
                        // The tree window never sees right and middle presses: a
                        // right click selects nothing.
                        p_bHandled = true;
                        break;
                    }
                    UINT flags = 0;
                    const LONG node = HitTestAtCursor(flags);
                    if (node && (flags & TVHT_ONITEMSTATEICON)) {
                        // The box toggles here, not in the tree window, which
                        // would also select the node.
                        UINT state = 0;
                        if (GetItemState(node, TVIS_STATEIMAGEMASK, state)) {
                            const UINT index = state >> 12;
                            SetItemState(node, TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(3 - index));
                        }
                        Raise(evNodeCheck, {ArgLong(node)});
                        p_bHandled = true;
                    }
                    break;
                }
                case WM_LBUTTONUP:
                case WM_RBUTTONUP:
                case WM_MBUTTONUP:
                    // Some tree windows (Wine's) send the click notification
                    // while the button is still down and then pass the
                    // release on: the notification already raised MouseUp
                    // and Click for it, and one release is one MouseUp.
                    if (m_bClickRaisedMouseUp) {
                        m_bClickRaisedMouseUp = false;
                        break;
                    }
                    RaiseMouse(evMouseUp, p_uMsg == WM_LBUTTONUP ? 1 : p_uMsg == WM_RBUTTONUP ? 2 : 4);
                    Raise(evClick);
                    break;
                case WM_MOUSELEAVE:
                    m_bMouseInside = false;
                    m_lLastX = -1;
                    m_lLastY = -1;
                    Raise(evMouseLeave);
                    break;
            }
        }
    } catch (...) {
        // Nothing thrown reaches the window procedure.
    }
    Release();
}

void ucTreeView::OnTreeNotify(NMHDR* p_pHeader, LRESULT& p_lResult) {
    switch (p_pHeader->code) {
        case TVN_SELCHANGEDA:
        case TVN_SELCHANGEDW:
            if (!m_bClickRaisedNodeClick) Raise(evNodeClick, {ArgLong(Node(ItemNew(p_pHeader)))});
            m_bClickRaisedNodeClick = false;
            Raise(evSelectionChanged);
            break;
        case NM_CLICK:
        case NM_RCLICK: {
            UINT flags = 0;
            const LONG node = HitTestAtCursor(flags);
            if (node && ((flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) || m_bFullRowSelect)) {
                Raise(evNodeClick, {ArgLong(node)});
                m_bClickRaisedNodeClick = true;
                m_bClickRaisedMouseUp = true;
                RaiseMouse(evMouseUp, p_pHeader->code == NM_CLICK ? 1 : 2);
                Raise(evClick);
            }
            break;
        }
        case NM_DBLCLK:
        case NM_RDBLCLK: {
            UINT flags = 0;
            const LONG node = HitTestAtCursor(flags);
            if (flags & TVHT_ONITEMSTATEICON)
                p_lResult = 1;  // no expanding or collapsing by a double click on a box
            else
                Raise(evNodeDblClick, {ArgLong(node)});
            break;
        }
        case NM_SETFOCUS:
            UIActivateFromWindow();
            break;
        case TVN_ITEMEXPANDINGA:
        case TVN_ITEMEXPANDINGW: {
            auto* info = reinterpret_cast<NMTREEVIEWA*>(p_pHeader);
            if ((info->action & 0x0003) == TVE_EXPAND)
                Raise(evBeforeExpand,
                      {ArgLong(Node(info->itemNew.hItem)), ArgBool((info->itemNew.state & TVIS_EXPANDEDONCE) != 0)});
            break;
        }
        case TVN_ITEMEXPANDEDA:
        case TVN_ITEMEXPANDEDW: {
            auto* info = reinterpret_cast<NMTREEVIEWA*>(p_pHeader);
            if ((info->action & 0x0003) == TVE_EXPAND)
                Raise(evAfterExpand,
                      {ArgLong(Node(info->itemNew.hItem)), ArgBool((info->itemNew.state & TVIS_EXPANDEDONCE) != 0)});
            else if ((info->action & 0x0003) == TVE_COLLAPSE)
                Raise(evCollapse, {ArgLong(Node(info->itemNew.hItem))});
            break;
        }
        case TVN_DELETEITEMA:
        case TVN_DELETEITEMW: {
            auto* info = reinterpret_cast<NMTREEVIEWA*>(p_pHeader);
            const LONG node = Node(info->itemOld.hItem);
            nodewick::KeyTable::Entry* entry = m_oKeys.At(static_cast<LONG>(info->itemOld.lParam));
            if (entry && entry->lNode == node) entry->lNode = 0;
            m_oNodes.Forget(info->itemOld.hItem);
            if (m_lDragNode == node) m_lDragNode = 0;
            if (m_lDropNode == node) m_lDropNode = 0;
            break;
        }
        case TVN_BEGINLABELEDITA:
        case TVN_BEGINLABELEDITW:
            OnBeginLabelEdit(Node(reinterpret_cast<NMTVDISPINFOA*>(p_pHeader)->item.hItem));
            break;
        case TVN_ENDLABELEDITA: {
            auto* info = reinterpret_cast<NMTVDISPINFOA*>(p_pHeader);
            p_lResult = OnEndLabelEdit(Node(info->item.hItem), info->item.pszText, info->item.cchTextMax, nullptr,
                                       p_lResult);
            break;
        }
        case TVN_ENDLABELEDITW: {
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(p_pHeader);
            p_lResult = OnEndLabelEdit(Node(info->item.hItem), nullptr, info->item.cchTextMax, info->item.pszText,
                                       p_lResult);
            break;
        }
        case TVN_BEGINDRAGA:
        case TVN_BEGINDRAGW:
            BeginDrag(ItemNew(p_pHeader));
            break;
    }
}

void ucTreeView::UIActivateFromWindow() {
    // Every step may fail; the control stays usable without the container.
    if (!m_pClientSite) return;
    IOleInPlaceSite* site = nullptr;
    if (FAILED(m_pClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site))) || !site) return;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT pos{};
    RECT clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(site->GetWindowContext(&frame, &document, &pos, &clip, &frameInfo))) {
        IOleInPlaceActiveObject* active = ActiveObjectForContainer();
        if (frame) frame->SetActiveObject(active, nullptr);
        if (!document)
            DoVerb(OLEIVERB_UIACTIVATE, nullptr, m_pClientSite, 0, m_hWndCtl, &pos);
        else
            document->SetActiveObject(active, nullptr);
    }
    if (document) document->Release();
    if (frame) frame->Release();
    site->Release();
}
