#pragma once
// Nodewick's tree view hosted the way the program hosts it: created by its
// ProgID in the ActiveX host on a test window, with every event the host
// hears recorded in order, and real mouse and keyboard input sent at the
// places the tree window reports for its nodes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/axhost/AxHost.h"
#include "tests/support/WindowTools.h"
#include "tests/treeview/NodewickTestSupport.h"

namespace nwtest {

// Dispatch ids of the members the tests call.
enum : DISPID {
    idInitialize = 0x60030035,
    idInitializeImageList,
    idAddBitmap,
    idAddIcon,
    idSetRedrawMode,
    idAddNode,
    idClear,
    idHoldDeletePostProcess,
    idDeleteNode,
    idIsValidKey,
    idGetKeyNode,
    idGetNodeKey,
    idStartLabelEdit,
    idEndLabelEdit,
    idEnsureVisible,
    idExpand,
    idCollapse,
    idSortChildren,
    idCheckChildren,
    idHitTest,
    idSetInsertionMark,
    idSetHilitedNode,
    idScroll,
    idOLEIsMyFormat = 0x60030084,
    idOLEGetDragInfo,
    idOLEGetDropInfo,
    idSelectedNode = 0x68030031,
    idNodeText = 0x68030030,
    idNodeImage = 0x6803002F,
    idNodeSelectedImage = 0x6803002E,
    idNodeBold = 0x6803002D,
    idNodeChecked = 0x68030029,
    idNodeTag = 0x68030028,
    idNodeRoot = 0x68030027,
    idNodeParent = 0x68030026,
    idNodeChild = 0x68030025,
    idNodeFirstSibling = 0x68030020,
    idNodeLastSibling = 0x6803001F,
    idNodePreviousSibling = 0x6803001E,
    idNodeNextSibling = 0x6803001D,
    idNodeVisible = 0x6803001C,
    idNodeExpanded = 0x6803001B,
    idNodeCount = 0x68030019,
    idNodeChildren = 0x68030018,
    idNodeFullPath = 0x68030017,
    idNodeLevel = 0x68030016,
    idhWnd = 0x68030015,
    idBorderStyle = 0x68030014,
    idBackColor = 0x68030013,
    idFont = 0x6803000F,
    idItemHeight = 0x6803000E,
    idCheckBoxes = 0x6803000C,
    idFullRowSelect = 0x6803000B,
    idHasButtons = 0x6803000A,
    idLabelEdit = 0x68030006,
    idOLEDragAutoExpand = 0x68030003,
    idOLEDragInsertStyle = 0x68030002,
    idOLEDragMode = 0x68030001,
    idOLEDropMode = 0x68030000,
};

// One event as the host heard it: its name and its arguments first to
// last, numbers read through their references.
struct HeardEvent {
    DISPID lDispId;
    std::wstring sName;
    std::vector<LONG> aArgs;
    std::wstring sText;  // the last text argument, if any
};

class EventLog final : public qm::cAxEventObserver {
public:
    void AxEvent(DISPID p_lDispId, const std::wstring& p_sName, DISPPARAMS* p_pParams) override {
        HeardEvent heard{p_lDispId, p_sName, {}, {}};
        for (UINT i = p_pParams->cArgs; i-- > 0;) {
            const VARIANT& arg = p_pParams->rgvarg[i];
            const VARTYPE type = static_cast<VARTYPE>(arg.vt & ~VT_BYREF);
            const bool ref = (arg.vt & VT_BYREF) != 0;
            switch (type) {
                case VT_I4: heard.aArgs.push_back(ref ? *arg.plVal : arg.lVal); break;
                case VT_I2: heard.aArgs.push_back(ref ? *arg.piVal : arg.iVal); break;
                case VT_BOOL: heard.aArgs.push_back(ref ? *arg.pboolVal : arg.boolVal); break;
                case VT_R4: heard.aArgs.push_back(static_cast<LONG>(ref ? *arg.pfltVal : arg.fltVal)); break;
                case VT_BSTR: {
                    BSTR text = ref ? *arg.pbstrVal : arg.bstrVal;
                    heard.sText = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
                    heard.aArgs.push_back(0);
                    break;
                }
                default: heard.aArgs.push_back(0); break;
            }
        }
        events.push_back(heard);
        if (handler) handler(events.back(), p_pParams);
    }

    // The names heard, without the pointer's comings and goings unless asked.
    std::vector<std::wstring> Names(bool p_bWithMouseMoves = false) const {
        std::vector<std::wstring> names;
        for (const auto& e : events)
            if (p_bWithMouseMoves || (e.sName != L"MouseMove" && e.sName != L"MouseEnter" && e.sName != L"MouseLeave"))
                names.push_back(e.sName);
        return names;
    }
    const HeardEvent* Find(const std::wstring& p_sName) const {
        for (const auto& e : events)
            if (e.sName == p_sName) return &e;
        return nullptr;
    }
    int Count(const std::wstring& p_sName) const {
        int count = 0;
        for (const auto& e : events) count += e.sName == p_sName;
        return count;
    }
    void Clear() { events.clear(); }

    std::vector<HeardEvent> events;
    // Runs inside each event; may write the by-reference arguments.
    std::function<void(HeardEvent&, DISPPARAMS*)> handler;
};

// Writes a by-reference argument (first to last numbering) of an event.
inline void SetRefArg(DISPPARAMS* p_pParams, UINT p_lIndex, LONG p_lValue) {
    VARIANT& arg = p_pParams->rgvarg[p_pParams->cArgs - 1 - p_lIndex];
    switch (arg.vt & ~VT_BYREF) {
        case VT_I4: *arg.plVal = p_lValue; break;
        case VT_I2: *arg.piVal = static_cast<short>(p_lValue); break;
        case VT_BOOL: *arg.pboolVal = static_cast<VARIANT_BOOL>(p_lValue); break;
    }
}

inline std::string Join(const std::vector<std::wstring>& p_aNames) {
    std::string out;
    for (const auto& name : p_aNames) out += (out.empty() ? "" : " ") + qm::Narrow(name);
    return out;
}

// ------------------------------------------------------------------ input

inline void MoveMouseTo(POINT p_ptScreen) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(p_ptScreen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(p_ptScreen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

inline void MouseButton(DWORD p_dwFlag) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = p_dwFlag;
    SendInput(1, &input, sizeof input);
}

inline void KeyEvent(BYTE p_bVk, bool p_bDown) { keybd_event(p_bVk, 0, p_bDown ? 0 : KEYEVENTF_KEYUP, 0); }

// A hosted tree view in a test window. The pump offers keys to the host
// first, as the program's message loop does.
class HostedTree {
public:
    HostedTree(int p_lX = 20, int p_lY = 20, int p_lWidth = 260, int p_lHeight = 220, int p_lLeft = 100,
               int p_lTop = 100)
        : window("Nodewick tree", p_lLeft, p_lTop, 420, 340) {
        host.SetObserver(&log);
        rc = {p_lX, p_lY, p_lX + p_lWidth, p_lY + p_lHeight};
        created = host.Create(kProgId, window.Handle(), rc);
        SetForegroundWindow(window.Handle());
        Pump(30);
    }

    void Pump(int p_lMilliseconds = 60) {
        const DWORD end = GetTickCount() + static_cast<DWORD>(p_lMilliseconds);
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (host.TranslateAccelerator(&msg)) continue;
                // The container's own keyboard navigation, which would eat
                // the arrow keys if the control did not take them first.
                if (IsDialogMessageW(window.Handle(), &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(5);
        } while (static_cast<int>(end - GetTickCount()) > 0);
    }

    bool Initialize() {
        qm::AxValue result;
        return SUCCEEDED(host.Call(idInitialize, {}, &result)) && result.Bool();
    }

    LONG Add(LONG p_lRelative, LONG p_lRelation, const std::wstring& p_sKey, const std::wstring& p_sText,
             const std::wstring& p_sTag = L"") {
        qm::AxValue result;
        host.Call(idAddNode, {p_lRelative, p_lRelation, p_sKey, p_sText, -1, -1, false, p_sTag}, &result);
        return result.Long();
    }
    LONG GetLong(DISPID p_lId, std::initializer_list<qm::AxValue> p_aArgs = {}) {
        qm::AxValue result;
        host.Get(p_lId, p_aArgs, result);
        return result.Long();
    }
    bool GetBool(DISPID p_lId, std::initializer_list<qm::AxValue> p_aArgs = {}) {
        qm::AxValue result;
        host.Get(p_lId, p_aArgs, result);
        return result.Bool();
    }
    std::wstring GetText(DISPID p_lId, std::initializer_list<qm::AxValue> p_aArgs = {}) {
        qm::AxValue result;
        host.Get(p_lId, p_aArgs, result);
        return result.Text();
    }
    std::wstring Text(LONG p_lNode) { return GetText(idNodeText, {p_lNode}); }

    HWND Tree() { return reinterpret_cast<HWND>(static_cast<LONG_PTR>(GetLong(idhWnd))); }

    // The tree window's item behind a node handle, found without touching
    // the tree: the node's place (sibling positions from the top) read
    // through the control, then the same place in the tree window.
    HTREEITEM ItemOf(LONG p_lNode) {
        std::vector<int> place;
        for (LONG node = p_lNode; node; node = GetLong(idNodeParent, {node})) {
            int position = 0;
            for (LONG sibling = GetLong(idNodePreviousSibling, {node}); sibling;
                 sibling = GetLong(idNodePreviousSibling, {sibling}))
                ++position;
            place.insert(place.begin(), position);
        }
        HTREEITEM item = nullptr;
        for (size_t level = 0; level < place.size(); ++level) {
            item = reinterpret_cast<HTREEITEM>(SendMessageW(Tree(), TVM_GETNEXTITEM, level ? TVGN_CHILD : TVGN_ROOT,
                                                            reinterpret_cast<LPARAM>(item)));
            for (int i = 0; i < place[level] && item; ++i)
                item = reinterpret_cast<HTREEITEM>(
                    SendMessageW(Tree(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
        }
        return item;
    }

    // Screen point of a node's label middle (p_bLabel) or of its check box.
    POINT PointOnNode(HTREEITEM p_hItem, bool p_bStateIcon = false) {
        RECT label{};
        memcpy(&label, &p_hItem, sizeof p_hItem);
        SendMessageW(Tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
        POINT point = {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
        if (p_bStateIcon) {
            for (int x = label.left - 1; x >= 0; --x) {
                TVHITTESTINFO info{};
                info.pt = {x, point.y};
                SendMessageW(Tree(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
                if (info.flags & TVHT_ONITEMSTATEICON) {
                    point.x = x - 3;
                    break;
                }
            }
        }
        ClientToScreen(Tree(), &point);
        return point;
    }

    void Click(POINT p_ptScreen, DWORD p_dwDown = MOUSEEVENTF_LEFTDOWN, DWORD p_dwUp = MOUSEEVENTF_LEFTUP) {
        MoveMouseTo(p_ptScreen);
        Pump(40);
        MouseButton(p_dwDown);
        Pump(40);
        MouseButton(p_dwUp);
        Pump(80);
    }
    void DoubleClick(POINT p_ptScreen) {
        MoveMouseTo(p_ptScreen);
        Pump(40);
        MouseButton(MOUSEEVENTF_LEFTDOWN);
        MouseButton(MOUSEEVENTF_LEFTUP);
        MouseButton(MOUSEEVENTF_LEFTDOWN);
        MouseButton(MOUSEEVENTF_LEFTUP);
        Pump(150);
    }
    void Key(BYTE p_bVk) {
        KeyEvent(p_bVk, true);
        Pump(30);
        KeyEvent(p_bVk, false);
        Pump(60);
    }

    qmtest::TestWindow window;
    EventLog log;
    qm::AxHost host;
    RECT rc{};
    HRESULT created = E_FAIL;
};

}  // namespace nwtest
