/*
 * Wraps Win32 windows in C++ objects. cWindowBase links each HWND to its object through a window
 * property and routes messages to a virtual WndProc, whether the window is of a class registered
 * here or a system control subclassed after creation. cForm creates its top-level window from a
 * cFormStyle, then builds one cControl per ControlTable entry, placing controls by their frames'
 * origins and colours. Control notifications reach the form as WM_COMMAND and are reflected back
 * to the cControl, which fires OnClick, OnDblClick or OnChange. Show can run its own modal loop
 * while the owner is disabled; Unload runs Form_Unload and destroys the window, and OnDestroyed
 * parks the control objects until the next Load.
 */
#include "platform/forms/Forms.h"

#include <commctrl.h>

#include <cmath>
#include <stdexcept>

#include "platform/forms/Twips.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// Registered on first use by RegisterOwnClass; forms and picture boxes get OwnClassProc as their
// window procedure.
constexpr wchar_t kFormClass[] = L"QuillmarkForm";
constexpr wchar_t kPictureClass[] = L"QuillmarkPicture";
// Posted to a form when it has become active: Form_Activate runs when the
// activating message is done.
constexpr UINT kMsgActivated = WM_APP + 0x51;

// p_hWnd is p_hContainer or one of its controls.
bool IsWithin(HWND p_hContainer, HWND p_hWnd) {
    // A null handle on either side gives false; IsChild accepts any descendant, so controls inside
    // frames count as within.
    return p_hContainer && p_hWnd && (p_hWnd == p_hContainer || IsChild(p_hContainer, p_hWnd));
}

// A control of p_hContainer (or the container itself) that can take the
// keyboard focus now.
bool FocusableIn(HWND p_hContainer, HWND p_hWnd) {
    // Used for saved focus handles, which may have been destroyed, hidden or disabled since they
    // were stored.
    return IsWithin(p_hContainer, p_hWnd) && IsWindow(p_hWnd) && IsWindowVisible(p_hWnd) && IsWindowEnabled(p_hWnd);
}

// Identifies this module's subclass entry, so RemoveWindowSubclass takes off only its own.
constexpr UINT_PTR kSubclassId = 0x514D;  // "QM"
// Control ids count up from here in table order, leaving the low ids to IDOK and IDCANCEL, which
// the form's WM_COMMAND reads as Enter and Escape.
constexpr UINT kFirstControlId = 100;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

void RegisterOwnClass(const wchar_t* p_sClass, WNDPROC p_fProc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A class that is already registered is left as it is, so the procedure given at the first
    // registration stays.
    if (GetClassInfoExW(Instance(), p_sClass, &wc)) return;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = p_fProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = nullptr;  // each window paints its own background
    wc.lpszClassName = p_sClass;
    RegisterClassExW(&wc);
}

std::string TextOf(HWND p_hWnd) {
    const int length = GetWindowTextLengthW(p_hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The buffer has room for the terminator; the resize keeps only the characters GetWindowTextW
    // reports as copied, which can be fewer than the length estimate.
    text.resize(static_cast<size_t>(GetWindowTextW(p_hWnd, text.data(), length + 1)));
    return Narrow(text);
}

COLORREF Resolve(int32_t p_lColor, int p_lSystem) {
    // A negative colour means the system colour: -1 with COLOR_BTNFACE gives the button face, and
    // any non-negative value is used as a COLORREF.
    return p_lColor >= 0 ? static_cast<COLORREF>(p_lColor) : GetSysColor(p_lSystem);
}

}  // namespace

// ---- cWindowBase ------------------------------------------------------------

cWindowBase::~cWindowBase() {
    // Only a live window is destroyed; a handle already cleared at WM_NCDESTROY is skipped.
    if (m_hWnd && IsWindow(m_hWnd)) {
        HWND hWnd = m_hWnd;
        DestroyWindow(hWnd);
    }
}

cWindowBase* cWindowBase::FromHandle(HWND p_hWnd) {
    // The property is set by OwnClassProc at WM_NCCREATE or by CreateSystemWindow, and is removed
    // at WM_NCDESTROY; any other window gives null.
    return p_hWnd ? reinterpret_cast<cWindowBase*>(GetPropW(p_hWnd, L"QuillmarkObject")) : nullptr;
}

HWND cWindowBase::CreateOwnWindow(DWORD p_lExStyle, const wchar_t* p_sClass, const std::wstring& p_sText,
                                  DWORD p_lStyle, int p_lX, int p_lY, int p_lWidth, int p_lHeight, HWND p_hParent,
                                  UINT_PTR p_lId) {
    // The object travels in lpCreateParams, so OwnClassProc can link it from WM_NCCREATE on.
    RegisterOwnClass(p_sClass, OwnClassProc);
    return CreateWindowExW(p_lExStyle, p_sClass, p_sText.c_str(), p_lStyle, p_lX, p_lY, p_lWidth, p_lHeight,
                           p_hParent, reinterpret_cast<HMENU>(p_lId), Instance(), this);
}

HWND cWindowBase::CreateSystemWindow(DWORD p_lExStyle, const wchar_t* p_sClass, const std::wstring& p_sText,
                                     DWORD p_lStyle, int p_lX, int p_lY, int p_lWidth, int p_lHeight,
                                     HWND p_hParent, UINT_PTR p_lId) {
    // System classes get no create parameter: the object is linked only after creation, so the
    // creation messages reach the class's own procedure alone.
    HWND hWnd = CreateWindowExW(p_lExStyle, p_sClass, p_sText.c_str(), p_lStyle, p_lX, p_lY, p_lWidth, p_lHeight,
                                p_hParent, reinterpret_cast<HMENU>(p_lId), Instance(), nullptr);
    if (!hWnd) return nullptr;
    m_hWnd = hWnd;
    SetPropW(hWnd, L"QuillmarkObject", this);
    // m_bSubclassed decides which default procedure DefaultProc calls; if subclassing fails,
    // SubclassProc never runs and no message reaches this object's WndProc.
    m_bSubclassed = SetWindowSubclass(hWnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    return hWnd;
}

LRESULT cWindowBase::DefaultProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    // A subclassed window has to pass messages on through DefSubclassProc so that the system
    // class's own procedure still runs.
    if (m_bSubclassed) return DefSubclassProc(m_hWnd, p_lMsg, p_wParam, p_lParam);
    return DefWindowProcW(m_hWnd, p_lMsg, p_wParam, p_lParam);
}

LRESULT cWindowBase::WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    return DefaultProc(p_lMsg, p_wParam, p_lParam);
}

LRESULT cWindowBase::Dispatch(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    // WM_NCDESTROY is handled here rather than in WndProc, so the unlinking does not depend on any
    // override.
    if (p_lMsg == WM_NCDESTROY) {
        // The last message of the window: the link goes, the object stays.
        HWND hWnd = m_hWnd;
        // The handle is saved first, and the default processing runs while the link still stands;
        // m_hWnd is cleared before OnDestroyed runs.
        LRESULT result = DefaultProc(p_lMsg, p_wParam, p_lParam);
        RemovePropW(hWnd, L"QuillmarkObject");
        if (m_bSubclassed) RemoveWindowSubclass(hWnd, SubclassProc, kSubclassId);
        m_bSubclassed = false;
        m_hWnd = nullptr;
        OnDestroyed();
        return result;
    }
    // No C++ exception leaves a window procedure.
    try {
        return WndProc(p_lMsg, p_wParam, p_lParam);
    } catch (...) {
        // Whatever the message, it is answered with 0 once its handler has thrown.
        return 0;
    }
}

LRESULT CALLBACK cWindowBase::OwnClassProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    cWindowBase* self = FromHandle(p_hWnd);
    // WM_NCCREATE is the first message that carries the object; messages before it go straight to
    // DefWindowProcW.
    if (!self && p_lMsg == WM_NCCREATE) {
        self = static_cast<cWindowBase*>(reinterpret_cast<CREATESTRUCTW*>(p_lParam)->lpCreateParams);
        if (self) {
            self->m_hWnd = p_hWnd;
            SetPropW(p_hWnd, L"QuillmarkObject", self);
        }
    }
    if (!self) return DefWindowProcW(p_hWnd, p_lMsg, p_wParam, p_lParam);
    return self->Dispatch(p_lMsg, p_wParam, p_lParam);
}

LRESULT CALLBACK cWindowBase::SubclassProc(HWND p_hWnd, UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam, UINT_PTR,
                                           DWORD_PTR p_lRefData) {
    auto* self = reinterpret_cast<cWindowBase*>(p_lRefData);
    // This skips a subclass entry whose object has already been unlinked from this window.
    if (!self || self->m_hWnd != p_hWnd) return DefSubclassProc(p_hWnd, p_lMsg, p_wParam, p_lParam);
    return self->Dispatch(p_lMsg, p_wParam, p_lParam);
}

// ---- cControl ----------------------------------------------------------------

namespace {

// The system class, plus the styles a control kind adds to WS_CHILD, WS_VISIBLE and the spec's own
// styles.
struct KindClass {
    const wchar_t* sClass;
    DWORD lStyle;
    DWORD lExStyle;
};

KindClass ClassOf(eControlKind p_eKind) {
    switch (p_eKind) {
        case eControlKind::kLabel:
            // SS_NOTIFY makes the static send STN_CLICKED and STN_DBLCLK, which Reflect turns into
            // OnClick and OnDblClick.
            return {L"Static", SS_LEFT | SS_NOTIFY, 0};
        case eControlKind::kFrame:
            return {L"Button", BS_GROUPBOX, 0};
        case eControlKind::kPlainFrame:
            return {L"Static", SS_LEFT, 0};
        case eControlKind::kCommandButton:
            return {L"Button", BS_PUSHBUTTON | WS_TABSTOP, 0};
        case eControlKind::kCheckBox:
            return {L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 0};
        case eControlKind::kOptionButton:
            // No WS_TABSTOP here: CreateControls gives it only to the first option button of each
            // group.
            return {L"Button", BS_AUTORADIOBUTTON, 0};
        case eControlKind::kTextBox:
            return {L"Edit", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
        case eControlKind::kListBox:
            return {L"ListBox", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
        case eControlKind::kPictureBox:
            return {kPictureClass, 0, 0};
    }
    // A kind outside the switch becomes a plain static with no extra style.
    return {L"Static", 0, 0};
}

}  // namespace

// Null container and tooltip texts become empty strings; the colours are taken as given,
// kDefaultColor included, and CreateControls resolves them.
cControl::cControl(cForm& p_oForm, const cControlSpec& p_oSpec)
    : m_oForm(p_oForm),
      m_sName(p_oSpec.sName),
      m_sContainer(p_oSpec.sContainer ? p_oSpec.sContainer : ""),
      m_eKind(p_oSpec.eKind),
      m_sToolTip(p_oSpec.sToolTip ? p_oSpec.sToolTip : ""),
      m_lBackColor(p_oSpec.lBackColor),
      m_lForeColor(p_oSpec.lForeColor) {}

std::string cControl::Caption() const { return Exists() ? TextOf(hWnd()) : std::string(); }

void cControl::SetCaption(const std::string& p_sText) {
    if (Exists()) SetWindowTextW(hWnd(), Widen(p_sText).c_str());
}

bool cControl::Enabled() const { return Exists() && IsWindowEnabled(hWnd()); }
void cControl::SetEnabled(bool p_bValue) {
    if (Exists()) EnableWindow(hWnd(), p_bValue);
}
// This reads the style bit rather than IsWindowVisible, so a control on a hidden form still
// reports its own setting.
bool cControl::Visible() const { return Exists() && (GetWindowLongW(hWnd(), GWL_STYLE) & WS_VISIBLE); }
void cControl::SetVisible(bool p_bValue) {
    if (Exists()) ShowWindow(hWnd(), p_bValue ? SW_SHOWNA : SW_HIDE);
}

// Only a checked state counts, so an indeterminate check box reads as false.
bool cControl::Value() const { return Exists() && SendMessageW(hWnd(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void cControl::SetValue(bool p_bValue) {
    if (!Exists()) return;
    if (m_eKind == eControlKind::kOptionButton && p_bValue) {
        // An option set in code clears the others of its group, as a click does.
        HWND parent = GetParent(hWnd());
        // Walks the group forward from this button until it wraps round to it again, since
        // GetNextDlgGroupItem wraps at the group's end.
        for (HWND other = GetNextDlgGroupItem(parent, hWnd(), FALSE); other && other != hWnd();
             other = GetNextDlgGroupItem(parent, other, FALSE)) {
            SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    SendMessageW(hWnd(), BM_SETCHECK, p_bValue ? BST_CHECKED : BST_UNCHECKED, 0);
}

void cControl::SetFocus() {
    if (Exists()) ::SetFocus(hWnd());
}

void cControl::SetToolTip(const std::string& p_sText) {
    m_sToolTip = p_sText;
    // The text is stored even when no tooltip can be set yet; CreateControls applies it once the
    // window exists.
    HWND tips = m_oForm.ToolTips();
    if (!tips || !Exists()) return;
    std::wstring text = Widen(p_sText);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // With TTF_IDISHWND the tool is identified by the control's handle, so a later call finds the
    // same tool; TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = GetParent(hWnd());
    ti.uId = reinterpret_cast<UINT_PTR>(hWnd());
    ti.lpszText = text.data();
    // The query fills in ti, so the new text pointer is put back before the update. An empty text
    // adds no new tool, but it blanks the tip of an existing one.
    if (SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) {
        ti.lpszText = text.data();
        SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    } else if (!text.empty()) {
        SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

RECT cControl::ScreenRect() const {
    RECT r{};
    if (Exists()) GetWindowRect(hWnd(), &r);
    return r;
}

void cControl::SetBackColor(int32_t p_lColor) {
    m_lBackColor = p_lColor;
    // The cached brush is dropped, so ColorBrush builds one in the new colour at the next colour
    // message, which the repaint brings.
    if (m_hBrush) DeleteObject(m_hBrush);
    m_hBrush = nullptr;
    if (Exists()) InvalidateRect(hWnd(), nullptr, TRUE);
}

int cControl::ListCount() const { return Exists() ? static_cast<int>(SendMessageW(hWnd(), LB_GETCOUNT, 0, 0)) : 0; }

std::string cControl::List(int p_lIndex) const {
    if (!Exists()) return {};
    // An index out of range gives LB_ERR and an empty string.
    const LRESULT length = SendMessageW(hWnd(), LB_GETTEXTLEN, p_lIndex, 0);
    if (length == LB_ERR) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(hWnd(), LB_GETTEXT, p_lIndex, reinterpret_cast<LPARAM>(text.data()));
    // The reported length excludes the terminator, so the string is cut to exactly the item's
    // text.
    text.resize(static_cast<size_t>(length));
    return Narrow(text);
}

int cControl::ListIndex() const {
    if (!Exists()) return -1;
    const LRESULT index = SendMessageW(hWnd(), LB_GETCURSEL, 0, 0);
    // -1 means either no selection or no window.
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

void cControl::SetListIndex(int p_lIndex) {
    if (Exists()) SendMessageW(hWnd(), LB_SETCURSEL, p_lIndex, 0);
}

int cControl::AddItem(const std::string& p_sText) {
    if (!Exists()) return -1;
    const std::wstring text = Widen(p_sText);
    // Returns the new item's index, which in a sorted list need not be the last; LB_ERR and
    // LB_ERRSPACE come back as negatives.
    return static_cast<int>(SendMessageW(hWnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void cControl::RemoveItem(int p_lIndex) {
    if (Exists()) SendMessageW(hWnd(), LB_DELETESTRING, p_lIndex, 0);
}

void cControl::Clear() {
    if (Exists()) SendMessageW(hWnd(), LB_RESETCONTENT, 0, 0);
}

std::vector<std::string> cControl::Items() const {
    std::vector<std::string> items;
    // The count is read once, and each item costs two messages through List.
    for (int i = 0, n = ListCount(); i < n; ++i) items.push_back(List(i));
    return items;
}

// The form calls this for WM_COMMAND and WM_NOTIFY from this control. Only WM_COMMAND
// notifications fire events, and the result is 0 in every case.
LRESULT cControl::Reflect(UINT p_lMsg, WPARAM p_wParam, LPARAM) {
    if (p_lMsg != WM_COMMAND) return 0;
    const WORD code = HIWORD(p_wParam);
    const auto fire = [](const std::function<void()>& p_fEvent) {
        if (p_fEvent) p_fEvent();
    };
    switch (m_eKind) {
        case eControlKind::kCommandButton:
        case eControlKind::kCheckBox:
        // Auto check boxes and option buttons change their state before BN_CLICKED, so Value
        // already shows the new state inside OnClick.
        case eControlKind::kOptionButton:
            if (code == BN_CLICKED) fire(OnClick);
            break;
        case eControlKind::kLabel:
            if (code == STN_CLICKED) fire(OnClick);
            if (code == STN_DBLCLK) fire(OnDblClick);
            break;
        case eControlKind::kListBox:
            // Any selection change counts as a click, whether it comes from the mouse or the
            // keyboard.
            if (code == LBN_SELCHANGE) fire(OnClick);
            if (code == LBN_DBLCLK) fire(OnDblClick);
            break;
        case eControlKind::kTextBox:
            if (code == EN_CHANGE) fire(OnChange);
            break;
        default:
            break;
    }
    return 0;
}

// Answers the form's colour messages for this control. A negative fore colour keeps the default
// text colour; a negative back colour returns null, so the form's brush is used instead. The brush
// is made once and kept in m_hBrush.
HBRUSH cControl::ColorBrush(HDC p_hDC) {
    if (m_lForeColor >= 0) SetTextColor(p_hDC, static_cast<COLORREF>(m_lForeColor));
    if (m_lBackColor < 0) return nullptr;
    SetBkColor(p_hDC, static_cast<COLORREF>(m_lBackColor));
    if (!m_hBrush) m_hBrush = CreateSolidBrush(static_cast<COLORREF>(m_lBackColor));
    return m_hBrush;
}

LRESULT cControl::WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    // A picture box is a window of this module's own class, so its painting and clicks are handled
    // entirely here.
    if (m_eKind == eControlKind::kPictureBox) {
        switch (p_lMsg) {
            case WM_ERASEBKGND:
                // Claiming the erase avoids a flash, since WM_PAINT fills the whole client area.
                return 1;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hWnd(), &ps);
                RECT rc;
                GetClientRect(hWnd(), &rc);
                if (OnPaint) {
                    // OnPaint gets the whole client rectangle and has to paint all of it, because
                    // the background was not erased.
                    OnPaint(dc, rc);
                } else {
                    HBRUSH brush = CreateSolidBrush(Resolve(m_lBackColor, COLOR_BTNFACE));
                    FillRect(dc, &rc, brush);
                    DeleteObject(brush);
                }
                EndPaint(hWnd(), &ps);
                return 0;
            }
            case WM_LBUTTONUP:
                // Only the button release is watched, so a press elsewhere that is released over
                // the box also counts as a click.
                if (OnClick) OnClick();
                return 0;
            default:
                break;
        }
    }
    if (p_lMsg == WM_ERASEBKGND && (m_eKind == eControlKind::kFrame || m_eKind == eControlKind::kPlainFrame)) {
        // A frame's inside is the frame's colour (the group box itself
        // leaves it unpainted).
        RECT rc;
        GetClientRect(hWnd(), &rc);
        // A negative colour falls back to the form's resolved colour.
        HBRUSH brush = CreateSolidBrush(m_lBackColor >= 0 ? static_cast<COLORREF>(m_lBackColor) : m_oForm.BackColorRef());
        FillRect(reinterpret_cast<HDC>(p_wParam), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefaultProc(p_lMsg, p_wParam, p_lParam);
}

// ---- cForm -------------------------------------------------------------------

cForm::cForm(std::string p_sName, std::string p_sCaption, int p_lWidth, int p_lHeight, cFormStyle p_oStyle)
    : m_sName(std::move(p_sName)),
      m_sCaption(std::move(p_sCaption)),
      m_lWidth(p_lWidth),
      m_lHeight(p_lHeight),
      m_oStyle(p_oStyle) {}

cForm::~cForm() {
    // The object goes without its unload step: the window just closes.
    m_bUnloading = true;
    // m_bUnloading, set just above, stops a close during destruction from starting Unload. The
    // owner is re-enabled before the window goes, so a modal form destroyed with its object leaves
    // the owner usable.
    EnableOwner();
    if (Exists()) DestroyWindow(hWnd());
    // Fonts are deleted only after the window and controls that used them are gone.
    for (auto& font : m_fonts) DeleteObject(font.second);
    if (m_hBackBrush) DeleteObject(m_hBackBrush);
}

void cForm::Load() {
    // A loaded form is left as it is; a destroyed one loads afresh with new control objects.
    if (Loaded()) return;
    DWORD style = WS_CLIPCHILDREN;
    DWORD exStyle = 0;
    if (m_oStyle.eBorderStyle == cFormStyle::kNone) {
        style |= WS_POPUP;
    } else if (m_oStyle.eBorderStyle == cFormStyle::kSizable) {
        // The boxes belong to the system menu: without a control box the
        // frame still sizes, but has neither.
        style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;
        if (m_oStyle.bControlBox) style |= WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    } else {
        style |= WS_POPUP | WS_CAPTION | WS_DLGFRAME;
        exStyle |= WS_EX_DLGMODALFRAME;
        if (m_oStyle.bControlBox) style |= WS_SYSMENU;
    }
    // Without a taskbar button, only a borderless form gets WS_EX_TOOLWINDOW; the framed styles
    // add nothing here.
    if (!m_oStyle.bShowInTaskbar) exStyle |= (m_oStyle.eBorderStyle == cFormStyle::kNone ? WS_EX_TOOLWINDOW : 0);
    else exStyle |= WS_EX_APPWINDOW;
    exStyle |= WS_EX_CONTROLPARENT;
    // The designed size is the client area's; the frame comes around it.
    RECT outer{0, 0, TwipsToPixelsX(m_lWidth), TwipsToPixelsY(m_lHeight)};
    // The twips become pixels first; AdjustWindowRectEx then widens the rectangle by the border
    // and caption of these styles, with no menu bar.
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    // Centred on the owner (or the screen) at creation: that is where a
    // window opens when nothing is stored for it.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // An owner that is hidden or gone is ignored, and the primary screen is used as the area.
    if (m_oStyle.bCenterOnOwner && m_hOwner && IsWindow(m_hOwner) && IsWindowVisible(m_hOwner)) {
        GetWindowRect(m_hOwner, &area);
    }
    // For example, a 400-pixel-wide window on a 1920-pixel screen starts at x = 760; a window
    // wider than its area would start below 0 and is clamped to 0.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    m_bUnloading = false;
    // On failure the form stays unloaded, and the caller gets a runtime_error naming the form.
    if (!CreateOwnWindow(exStyle, kFormClass, Widen(m_sCaption), style, x, y, width, height, m_hOwner, 0)) {
        throw std::runtime_error("The window " + m_sName + " cannot be created.");
    }
    // Removing Move from the system menu stops moving by keyboard; WM_NCHITTEST stops dragging by
    // the caption.
    if (!m_oStyle.bMovable) {
        HMENU menu = GetSystemMenu(hWnd(), FALSE);
        if (menu) DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    }
    // Created after the form's window and before CreateControls, so each control's SetToolTip
    // finds it.
    m_hToolTips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hWnd(), nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (m_hToolTips) SendMessageW(m_hToolTips, TTM_SETMAXTIPWIDTH, 0, 400);
    // The form's font goes through its own WM_SETFONT handler into m_hFormFont; its face is the
    // default for controls that name none.
    SendMessageW(hWnd(), WM_SETFONT, reinterpret_cast<WPARAM>(Font(m_oStyle.sFontName, m_oStyle.dFontSize, false)),
                 FALSE);
    CreateControls();
    // Form_Load runs with every control already created, and it may unload the form again, which
    // Show checks.
    Form_Load();
}

void cForm::CreateControls() {
    // Control objects parked by OnDestroyed are freed only here, when none of their handlers can
    // still be running.
    m_oldControls.clear();
    m_controls.clear();
    std::map<std::string, POINT> origins;  // each frame's top left, in the form's client pixels
    std::map<std::string, int32_t> colours;
    std::vector<HWND> frames;
    UINT id = kFirstControlId;
    eControlKind previous = eControlKind::kLabel;
    // Table order is creation order, id order and Tab order. A frame must come before anything it
    // holds, since origins.at throws std::out_of_range for a container not yet created.
    for (const cControlSpec& spec : ControlTable()) {
        auto control = std::make_unique<cControl>(*this, spec);
        const std::string container = spec.sContainer ? spec.sContainer : "";
        POINT origin{0, 0};
        int32_t inherited = m_oStyle.lBackColor;
        if (!container.empty()) {
            origin = origins.at(container);
            inherited = colours.at(container);
        }
        // kDefaultColor means inherit: from the containing frame, or else from the form.
        if (control->m_lBackColor == kDefaultColor) control->m_lBackColor = inherited;
        const KindClass kind = ClassOf(spec.eKind);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.lStyle | spec.lExtraStyle;
        // Consecutive option buttons make one group (one Tab stop, arrows
        // move inside it); every other control is a group of its own.
        if (spec.eKind != eControlKind::kOptionButton || previous != eControlKind::kOptionButton) {
            // For example, label, option, option, button gives groups of 1, 2 and 1, and only the
            // first option carries WS_TABSTOP.
            style |= WS_GROUP;
            if (spec.eKind == eControlKind::kOptionButton) style |= WS_TABSTOP;
        }
        previous = spec.eKind;
        // Table positions are relative to the container, but every control is a child of the form
        // itself, so the frame's pixel origin is added; nested frames add up.
        const int x = origin.x + TwipsToPixelsX(spec.lLeft), y = origin.y + TwipsToPixelsY(spec.lTop);
        const int w = TwipsToPixelsX(spec.lWidth), h = TwipsToPixelsY(spec.lHeight);
        const std::wstring caption = Widen(spec.sCaption ? spec.sCaption : "");
        HWND hWnd = spec.eKind == eControlKind::kPictureBox
                        ? control->CreateOwnWindow(spec.lExtraExStyle, kPictureClass, caption, style, x, y, w, h,
                                                   this->hWnd(), id)
                        : control->CreateSystemWindow(kind.lExStyle | spec.lExtraExStyle, kind.sClass, caption, style,
                                                      x, y, w, h, this->hWnd(), id);
        // Each table entry takes the next id.
        ++id;
        if (!hWnd) throw std::runtime_error("The control " + std::string(spec.sName) + " cannot be created.");
        // A control without its own face takes the form's face, but always at the spec's own size
        // and weight.
        SendMessageW(hWnd, WM_SETFONT,
                     reinterpret_cast<WPARAM>(Font(spec.sFontName ? spec.sFontName : m_oStyle.sFontName,
                                                   spec.dFontSize, spec.bBold)),
                     FALSE);
        if (spec.eKind == eControlKind::kFrame || spec.eKind == eControlKind::kPlainFrame) {
            // The frame's pixel position in the form, so that controls inside it are placed
            // relative to it.
            origins[spec.sName] = {x, y};
            colours[spec.sName] = control->m_lBackColor;
            frames.push_back(hWnd);
        }
        if (!control->m_sToolTip.empty()) control->SetToolTip(control->m_sToolTip);
        m_controls.push_back(std::move(control));
    }
    // Frames lie under the controls they hold: the outer ones lowest.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        // Walking backwards and sending each frame to the bottom leaves the first frame in the
        // table lowest, under the frames created inside it.
        SetWindowPos(*it, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// A non-modal Show returns at once; a modal one returns only after the form is hidden or
// destroyed.
void cForm::Show(bool p_bModal, HWND p_hOwner) {
    if (p_bModal && IsVisible()) return;  // already up: a second modal showing is refused
    if (p_hOwner != m_hOwner) {
        // The owner is fixed when the window is created.
        if (Loaded() && p_hOwner) SetWindowLongPtrW(hWnd(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(p_hOwner));
        m_hOwner = p_hOwner;
    }
    Load();
    if (!Loaded()) return;  // Form_Load unloaded it again
    if (!p_bModal) {
        // An already visible form is only repainted.
        if (!IsWindowVisible(hWnd())) ShowWindow(hWnd(), ShowCommand());
        UpdateWindow(hWnd());
        return;
    }
    m_bModal = true;
    // An owner that is already disabled, for instance by another modal form, is left alone, and
    // this form does not re-enable it.
    if (m_hOwner && IsWindowEnabled(m_hOwner)) {
        // Disabling the owner takes the focus away from its control.
        HWND focus = GetFocus();
        // The owner's focused control is saved so that EnableOwner can give the focus back.
        m_hOwnerFocus = IsWithin(m_hOwner, focus) ? focus : nullptr;
        EnableWindow(m_hOwner, FALSE);
        m_bOwnerDisabled = true;
    }
    ShowWindow(hWnd(), ShowCommand());
    SetForegroundWindow(hWnd());
    SetActiveWindow(hWnd());
    // The keyboard starts at the first stop of the Tab order.
    HWND focus = GetFocus();
    if (!focus || !IsChild(hWnd(), focus)) {
        if (HWND first = GetNextDlgTabItem(hWnd(), nullptr, FALSE)) ::SetFocus(first);
    }
    UpdateWindow(hWnd());
    // RunModalLoop returns once the form is no longer visible; only then is m_bModal cleared and
    // the owner re-enabled.
    RunModalLoop();
    m_bModal = false;
    EnableOwner();
}

void cForm::RunModalLoop() {
    MSG msg;
    // The loop serves the whole thread, so other windows keep working; only the disabled owner is
    // shut out.
    while (IsVisible()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // A quit request is for the program's own loop.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // IsDialogMessageW gives Tab and the arrows their dialog behaviour, and turns Enter and
        // Escape into WM_COMMAND with IDOK or IDCANCEL.
        if (Exists() && IsDialogMessageW(hWnd(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void cForm::EnableOwner() {
    // Does nothing unless this form disabled the owner itself; the flags are reset in every case.
    if (m_bOwnerDisabled && m_hOwner && IsWindow(m_hOwner)) {
        EnableWindow(m_hOwner, TRUE);
        // The owner takes the activation back before this window goes, and
        // its control the focus.
        if (IsWindowVisible(m_hOwner) && Exists() && GetActiveWindow() == hWnd()) {
            SetActiveWindow(m_hOwner);
            if (FocusableIn(m_hOwner, m_hOwnerFocus)) ::SetFocus(m_hOwnerFocus);
        }
    }
    m_bOwnerDisabled = false;
    m_hOwnerFocus = nullptr;
}

void cForm::RememberFocus() {
    HWND focus = GetFocus();
    // Only a control of this form is stored; focus in another window keeps the earlier value.
    if (focus && IsChild(hWnd(), focus)) m_hLastFocus = focus;
}

bool cForm::RestoreFocus() {
    // A stored control that has since been destroyed, hidden or disabled is not used, and the form
    // itself does not count as a saved control.
    if (!FocusableIn(hWnd(), m_hLastFocus) || m_hLastFocus == hWnd()) return false;
    ::SetFocus(m_hLastFocus);
    return true;
}

void cForm::Hide() {
    if (!Exists()) return;
    // The owner is re-enabled before the hide so it can take the activation; the hide also ends a
    // running modal loop.
    EnableOwner();
    ShowWindow(hWnd(), SW_HIDE);
}

void cForm::Unload() {
    // m_bUnloading stops a nested Unload started from inside Form_Unload.
    if (!Exists() || m_bUnloading) return;
    m_bUnloading = true;
    try {
        Form_Unload();
    } catch (...) {
        // If Form_Unload throws, the window is still destroyed and the failure goes on to the
        // caller.
        m_bUnloading = false;
        EnableOwner();
        if (Exists()) DestroyWindow(hWnd());
        throw;
    }
    EnableOwner();
    if (Exists()) DestroyWindow(hWnd());
}

// Before loading, this is the caption given to the constructor; SetCaption on an unloaded form
// changes nothing.
std::string cForm::Caption() const { return Exists() ? TextOf(hWnd()) : m_sCaption; }

void cForm::SetCaption(const std::string& p_sText) {
    if (Exists()) SetWindowTextW(hWnd(), Widen(p_sText).c_str());
}

// A linear search by name, where the first match wins. A missing name throws std::out_of_range, so
// callers that expect absence check HasControl first.
cControl& cForm::Control(const std::string& p_sName) const {
    for (const auto& control : m_controls) {
        if (control->Name() == p_sName) return *control;
    }
    throw std::out_of_range("The window " + m_sName + " has no control " + p_sName + ".");
}

bool cForm::HasControl(const std::string& p_sName) const {
    for (const auto& control : m_controls) {
        if (control->Name() == p_sName) return true;
    }
    return false;
}

std::vector<cControl*> cForm::Controls() const {
    std::vector<cControl*> controls;
    for (const auto& control : m_controls) controls.push_back(control.get());
    return controls;
}

HFONT cForm::Font(const std::string& p_sFace, double p_dPoints, bool p_bBold) {
    // The key rounds the size to hundredths of a point, so 8.25 and 8.254 share a font, while 8.25
    // and 8.26 do not.
    const auto key = std::make_tuple(p_sFace, static_cast<int>(std::lround(p_dPoints * 100)), p_bBold);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end()) return found->second;
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    LOGFONTW lf{};
    // A negative height asks for the character height: 9 points at 96 dpi gives -12 pixels.
    lf.lfHeight = -static_cast<LONG>(std::lround(p_dPoints * dpi / 72.0));
    lf.lfWeight = p_bBold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    const std::wstring face = Widen(p_sFace);
    // The face is cut to LF_FACESIZE - 1 characters plus a terminator.
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    // A failed creation caches the stock font under the key, so creation is not tried again.
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    m_fonts[key] = font;
    return font;
}

COLORREF cForm::BackColorRef() const { return Resolve(m_oStyle.lBackColor, COLOR_BTNFACE); }

HBRUSH cForm::BackBrush() {
    // Made once from the style colour; later style changes do not reach it.
    if (!m_hBackBrush) m_hBackBrush = CreateSolidBrush(BackColorRef());
    return m_hBackBrush;
}

void cForm::ClickButton(const std::string& p_sName) {
    // An empty or unknown name is ignored rather than thrown, and a disabled or hidden button does
    // nothing, as a real click could not reach it.
    if (p_sName.empty() || !HasControl(p_sName)) return;
    cControl& button = Control(p_sName);
    if (button.Enabled() && button.Visible() && button.OnClick) button.OnClick();
}

LRESULT cForm::WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    switch (p_lMsg) {
        // A window of the system's dialog class keeps no font: the form
        // keeps its own, so that a status bar or a hosted control can ask.
        case WM_SETFONT:
            m_hFormFont = reinterpret_cast<HFONT>(p_wParam);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(m_hFormFont);
        case WM_COMMAND: {
            HWND from = reinterpret_cast<HWND>(p_lParam);
            if (from) {
                // dynamic_cast keeps out windows linked to other objects, such as another form; a
                // sender with no control object is answered with 0.
                if (auto* control = dynamic_cast<cControl*>(FromHandle(from))) {
                    return control->Reflect(p_lMsg, p_wParam, p_lParam);
                }
                return 0;
            }
            // Enter and Escape, as the dialog keys turn them into commands.
            if (LOWORD(p_wParam) == IDOK) ClickButton(m_sDefaultButton);
            if (LOWORD(p_wParam) == IDCANCEL) {
                // Escape: the cancel button, or else the close box.
                if (!m_sCancelButton.empty()) {
                    ClickButton(m_sCancelButton);
                } else if (m_oStyle.bControlBox && m_oStyle.eBorderStyle != cFormStyle::kNone) {
                    PostMessageW(hWnd(), WM_CLOSE, 0, 0);
                }
            }
            return 0;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(p_lParam);
            if (auto* control = dynamic_cast<cControl*>(FromHandle(header->hwndFrom))) {
                return control->Reflect(p_lMsg, p_wParam, p_lParam);
            }
            return 0;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            if (auto* control = dynamic_cast<cControl*>(FromHandle(reinterpret_cast<HWND>(p_lParam)))) {
                // A control with its own back colour paints with its own brush; ColorBrush sets
                // the text colour even when the back colour falls through.
                if (HBRUSH brush = control->ColorBrush(reinterpret_cast<HDC>(p_wParam))) {
                    return reinterpret_cast<LRESULT>(brush);
                }
            }
            // Otherwise the form's own colour, as a dialog's controls have.
            SetBkColor(reinterpret_cast<HDC>(p_wParam), BackColorRef());
            // Static texts, check boxes and options that have no colour of their own get the
            // form's background.
            return reinterpret_cast<LRESULT>(BackBrush());
        }
        case DM_GETDEFID:
            // The default button, for the dialog keys' Enter.
            if (!m_sDefaultButton.empty() && HasControl(m_sDefaultButton)) {
                // The low word is the button's control id; 0 means there is no default button.
                return MAKELRESULT(GetDlgCtrlID(Control(m_sDefaultButton).hWnd()), DC_HASDEFID);
            }
            return 0;
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(hWnd(), &rc);
            // The cached brush is used, so the form's background matches what its controls get.
            FillRect(reinterpret_cast<HDC>(p_wParam), &rc, BackBrush());
            return 1;
        }
        case WM_NCHITTEST: {
            const LRESULT hit = DefaultProc(p_lMsg, p_wParam, p_lParam);
            // An immovable form answers HTBORDER over its caption, so the caption cannot drag it,
            // and HTBORDER does not size either.
            return (!m_oStyle.bMovable && hit == HTCAPTION) ? HTBORDER : hit;
        }
        case WM_ACTIVATE:
            if (LOWORD(p_wParam) == WA_INACTIVE) {
                // The focused control is kept when the form loses activation and given back at the
                // next activation.
                RememberFocus();
                return DefaultProc(p_lMsg, p_wParam, p_lParam);
            }
            // Posted rather than called, so Form_Activate runs after the activation has finished.
            PostMessageW(hWnd(), kMsgActivated, 0, 0);
            // The high word is nonzero while the form is minimized; returning 0 skips the default
            // handling, which would otherwise set the focus to the form itself.
            if (!HIWORD(p_wParam) && RestoreFocus()) return 0;  // not when minimized
            return DefaultProc(p_lMsg, p_wParam, p_lParam);
        case kMsgActivated:
            // A form hidden since the post gets no activation event.
            if (IsWindowVisible(hWnd())) Form_Activate();
            return 0;
        case WM_CLOSE:
            // A false answer from Form_QueryUnload keeps the form open.
            if (Form_QueryUnload()) Unload();
            return 0;
        default:
            return DefaultProc(p_lMsg, p_wParam, p_lParam);
    }
}

void cForm::OnDestroyed() {
    // The objects of the controls stay until the next load: the window may
    // have gone from inside one of their own click handlers.
    for (auto& control : m_controls) m_oldControls.push_back(std::move(control));
    // The moves leave null pointers in m_controls; clearing it means Control and HasControl find
    // nothing until the next load.
    m_controls.clear();
    m_hToolTips = nullptr;  // owned by the form's window: destroyed with it
    m_hLastFocus = nullptr;
    // Any unload ends here, so the next Load starts clear.
    m_bUnloading = false;
    // A form destroyed while modal also gives its owner back.
    EnableOwner();
}

}  // namespace qm
