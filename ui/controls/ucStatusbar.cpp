#include "ui/controls/ucStatusbar.h"

#include <algorithm>

#include "platform/text/Wide.h"

namespace {

const wchar_t kControlClass[] = L"QuillmarkStatusbarControl";

// Room the size grip takes at the right end.
constexpr int kGripWidth = 20;

void RegisterControlClass(WNDPROC p_pProc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = p_pProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kControlClass;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
}

}  // namespace

ucStatusbar::ucStatusbar(HWND p_hWndContainer)
    : m_hContainer(p_hWndContainer), m_oFontWatch([this] {
          // A change of the font object shows at once.
          if (m_bInitialized) ApplyFont();
      }) {
    m_hShell = LoadLibraryW(L"Shell32.dll");
    InitCommonControls();
    RegisterControlClass(ControlProc);
    RECT client{};
    GetClientRect(m_hContainer, &client);
    m_hControl = CreateWindowExW(0, kControlClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, client.bottom,
                                 client.right, 0, m_hContainer, nullptr, GetModuleHandleW(nullptr), this);
    // The control takes its container's font.
    HFONT ambient = m_hContainer ? reinterpret_cast<HFONT>(SendMessageW(m_hContainer, WM_GETFONT, 0, 0)) : nullptr;
    m_oFont = qm::StdFontFromGdiFont(ambient);
    m_oFontWatch.Watch(m_oFont);
}

ucStatusbar::~ucStatusbar() {
    m_oHooks.UnhookAll();
    m_oDockHooks.UnhookAll();
    m_oFontWatch.Watch(nullptr);
    if (m_hFont) DeleteObject(m_hFont);
    if (m_hIcons) ImageList_Destroy(m_hIcons);
    DestroyPanelIcons();
    if (m_hStatus) DestroyWindow(m_hStatus);
    if (m_hControl) DestroyWindow(m_hControl);
    if (m_oFont) m_oFont->Release();
    if (m_hShell) FreeLibrary(m_hShell);
}

bool ucStatusbar::Initialize(bool p_bSizeGrip, bool p_bToolTips) {
    if (m_bInitialized || !m_hControl) return false;
    if (!CreateStatusWindow(p_bSizeGrip, p_bToolTips)) return false;
    m_bInitialized = true;
    // Hooked before the font goes to the status window, so that the first
    // font, too, gives the control its height.
    m_oHooks.Hook(m_hControl, {}, {WM_NOTIFY, WM_SIZE});
    m_oHooks.Hook(m_hStatus, {}, {WM_SETFONT});
    ApplyFont();
    return true;
}

bool ucStatusbar::CreateStatusWindow(bool p_bSizeGrip, bool p_bToolTips) {
    DWORD style = WS_CHILD;
    if (p_bSizeGrip) style |= SBARS_SIZEGRIP;
    if (p_bToolTips) style |= SBARS_TOOLTIPS;
    RECT client{};
    GetClientRect(m_hControl, &client);
    m_hStatus = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, style, 0, 0, client.right, client.bottom, m_hControl,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_hStatus) return false;
    RECT part{};
    SendMessageW(m_hStatus, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    // Docked at the bottom of the container, as wide as it.
    m_bDocked = true;
    m_oDockHooks.Hook(m_hContainer, {}, {WM_SIZE});
    SetHeight(part.bottom);
    ShowWindow(m_hStatus, SW_SHOW);
    return true;
}

bool ucStatusbar::InitializeIconList(int p_lIconWidth, int p_lIconHeight) {
    HIMAGELIST list = ImageList_Create(p_lIconWidth, p_lIconHeight, ILC_COLORDDB | ILC_MASK, 0, 0);
    if (!list) return false;
    if (m_hIcons) ImageList_Destroy(m_hIcons);
    m_hIcons = list;
    return true;
}

void ucStatusbar::AddPanel(int p_lStyle, int p_lMinWidth, int p_lWidth, int p_lAutosize, const std::string& p_sText,
                           const std::string& p_sTipText, int p_lIconIndex) {
    if (!Live()) return;
    const int count = static_cast<int>(m_vPanels.size()) + 1;
    std::vector<int> edges(count, 0);
    SendMessageW(m_hStatus, SB_SETPARTS, count, reinterpret_cast<LPARAM>(edges.data()));
    const int index = count - 1;
    const std::wstring text = qm::Widen(p_sText), tip = qm::Widen(p_sTipText);
    SendMessageW(m_hStatus, SB_SETTEXTW, static_cast<WPARAM>(p_lStyle | index), reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(m_hStatus, SB_SETTIPTEXTW, index, reinterpret_cast<LPARAM>(tip.c_str()));
    Panel panel;
    if (p_lIconIndex != -1 && m_hIcons) panel.icon = ImageList_GetIcon(m_hIcons, p_lIconIndex, ILD_NORMAL);
    if (panel.icon) SendMessageW(m_hStatus, SB_SETICON, index, reinterpret_cast<LPARAM>(panel.icon));
    panel.style = p_lStyle;
    panel.minWidth = p_lMinWidth;
    panel.width = std::max(p_lWidth, p_lMinWidth);
    panel.autosize = p_lAutosize;
    panel.text = p_sText;
    panel.tipText = p_sTipText;
    panel.iconIndex = panel.icon ? p_lIconIndex : -1;
    m_vPanels.push_back(std::move(panel));
    Layout();
}

int ucStatusbar::AddIcon(HICON p_hIcon) {
    if (!Live() || !m_hIcons) return 0;
    return ImageList_AddIcon(m_hIcons, p_hIcon);
}

void ucStatusbar::GetPanelRect(int p_lPanel, int& p_lX1, int& p_lY1, int& p_lX2, int& p_lY2) {
    if (!Valid(p_lPanel)) return;
    RECT r{};
    SendMessageW(m_hStatus, SB_GETRECT, p_lPanel - 1, reinterpret_cast<LPARAM>(&r));
    p_lX1 = r.left;
    p_lY1 = r.top;
    p_lX2 = r.right;
    p_lY2 = r.bottom;
}

bool ucStatusbar::SizeGrip() const {
    return Live() && (GetWindowLongPtrW(m_hStatus, GWL_STYLE) & SBARS_SIZEGRIP) != 0;
}

void ucStatusbar::SetSizeGrip(bool p_bValue) {
    if (!Live() || p_bValue == SizeGrip()) return;
    // The grip is a creation style: make the window anew and give it every
    // panel again. The icon list stays.
    const std::vector<Panel> saved = m_vPanels;
    const bool toolTips = (GetWindowLongPtrW(m_hStatus, GWL_STYLE) & SBARS_TOOLTIPS) != 0;
    m_oHooks.UnhookAll();
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
    DestroyPanelIcons();
    DestroyWindow(m_hStatus);
    m_hStatus = nullptr;
    m_bInitialized = false;
    Initialize(p_bValue, toolTips);
    m_vPanels.clear();
    for (const Panel& panel : saved)
        AddPanel(panel.style, panel.minWidth, panel.width, panel.autosize, panel.text, panel.tipText, panel.iconIndex);
    if (m_hStatus) SendMessageW(m_hStatus, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
}

int ucStatusbar::PanelCount() const { return Live() ? static_cast<int>(m_vPanels.size()) : 0; }

int ucStatusbar::PanelStyle(int p_lPanel) const { return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].style : 0; }

void ucStatusbar::SetPanelStyle(int p_lPanel, int p_lValue) {
    if (!Valid(p_lPanel)) return;
    Panel& panel = m_vPanels[p_lPanel - 1];
    const std::wstring text = qm::Widen(panel.text);
    SendMessageW(m_hStatus, SB_SETTEXTW, static_cast<WPARAM>(p_lValue | (p_lPanel - 1)),
                 reinterpret_cast<LPARAM>(text.c_str()));
    panel.style = p_lValue;
}

int ucStatusbar::PanelMinWidth(int p_lPanel) const { return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].minWidth : 0; }

void ucStatusbar::SetPanelMinWidth(int p_lPanel, int p_lValue) {
    if (!Valid(p_lPanel)) return;
    m_vPanels[p_lPanel - 1].minWidth = std::max(p_lValue, 0);
    Layout();
}

int ucStatusbar::PanelWidth(int p_lPanel) const { return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].width : 0; }

void ucStatusbar::SetPanelWidth(int p_lPanel, int p_lValue) {
    if (!Valid(p_lPanel)) return;
    Panel& panel = m_vPanels[p_lPanel - 1];
    if (p_lValue <= panel.minWidth) return;
    panel.width = p_lValue;
    Layout();
}

int ucStatusbar::PanelAutosize(int p_lPanel) const { return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].autosize : 0; }

void ucStatusbar::SetPanelAutosize(int p_lPanel, int p_lValue) {
    if (!Valid(p_lPanel)) return;
    m_vPanels[p_lPanel - 1].autosize = p_lValue;
    Layout();
}

std::string ucStatusbar::PanelText(int p_lPanel) const { return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].text : ""; }

void ucStatusbar::SetPanelText(int p_lPanel, const std::string& p_sValue) {
    if (!Valid(p_lPanel)) return;
    Panel& panel = m_vPanels[p_lPanel - 1];
    const std::wstring text = qm::Widen(p_sValue);
    SendMessageW(m_hStatus, SB_SETTEXTW, static_cast<WPARAM>(panel.style | (p_lPanel - 1)),
                 reinterpret_cast<LPARAM>(text.c_str()));
    panel.text = p_sValue;
    Layout();
}

std::string ucStatusbar::PanelTipText(int p_lPanel) const {
    return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].tipText : "";
}

void ucStatusbar::SetPanelTipText(int p_lPanel, const std::string& p_sValue) {
    if (!Valid(p_lPanel)) return;
    const std::wstring tip = qm::Widen(p_sValue);
    SendMessageW(m_hStatus, SB_SETTIPTEXTW, p_lPanel - 1, reinterpret_cast<LPARAM>(tip.c_str()));
    m_vPanels[p_lPanel - 1].tipText = p_sValue;
}

int ucStatusbar::PanelIconIndex(int p_lPanel) const {
    return Valid(p_lPanel) ? m_vPanels[p_lPanel - 1].iconIndex : 0;
}

void ucStatusbar::SetPanelIconIndex(int p_lPanel, int p_lValue) {
    if (!Valid(p_lPanel)) return;
    Panel& panel = m_vPanels[p_lPanel - 1];
    const int index = p_lPanel - 1;
    HICON icon = m_hIcons ? ImageList_GetIcon(m_hIcons, p_lValue, ILD_NORMAL) : nullptr;
    SendMessageW(m_hStatus, SB_SETICON, index, reinterpret_cast<LPARAM>(icon));
    // The window shows the new icon (or none) before the old one goes.
    if (panel.icon) DestroyIcon(panel.icon);
    panel.icon = icon;
    panel.iconIndex = icon ? p_lValue : -1;
    Layout();
}

bool ucStatusbar::Enabled() const { return m_hControl && IsWindowEnabled(m_hControl); }

void ucStatusbar::SetEnabled(bool p_bValue) {
    if (!Live()) return;
    EnableWindow(m_hControl, p_bValue);
    EnableWindow(m_hStatus, p_bValue);
}

void ucStatusbar::SetFont(IFont* p_oValue) {
    if (p_oValue) p_oValue->AddRef();
    if (m_oFont) m_oFont->Release();
    m_oFont = p_oValue;
    m_oFontWatch.Watch(m_oFont);
    if (m_bInitialized) ApplyFont();
}

void ucStatusbar::ApplyFont() {
    if (!m_oFont || !m_hStatus) return;
    HDC dc = GetDC(m_hControl);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(m_hControl, dc);
    LOGFONTW lf{};
    if (!qm::LogFontFromStdFont(m_oFont, dpi, lf)) return;
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = CreateFontIndirectW(&lf);
    SendMessageW(m_hStatus, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    // Panels sized to their contents follow the new font.
    Layout();
}

int ucStatusbar::TextWidth(const std::string& p_sText) const {
    HDC dc = GetDC(m_hControl);
    if (!dc) return 0;
    HGDIOBJ previous = SelectObject(dc, m_hFont ? m_hFont : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring text = qm::Widen(p_sText);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(m_hControl, dc);
    return size.cx;
}

void ucStatusbar::Layout() {
    if (!Live() || m_vPanels.empty()) return;
    RECT client{};
    GetClientRect(m_hControl, &client);
    const int available = client.right - (SizeGrip() ? kGripWidth : 0);
    int fixed = 0, springs = 0;
    for (Panel& panel : m_vPanels) {
        if (panel.autosize == sbFixed) {
            fixed += panel.width;
        } else if (panel.autosize == sbSpring) {
            ++springs;
        } else if (panel.autosize == sbContents) {
            panel.width = 8;
            if (!panel.text.empty()) panel.width += TextWidth(panel.text);
            if (panel.iconIndex != -1) panel.width += 20;
            if (panel.width < panel.minWidth) panel.width = panel.minWidth;
            fixed += panel.width;
        }
    }
    if (springs > 0) {
        for (Panel& panel : m_vPanels) {
            if (panel.autosize != sbSpring) continue;
            panel.width = (available - fixed) / springs;
            if (panel.width < panel.minWidth) panel.width = panel.minWidth;
        }
    }
    std::vector<int> edges(m_vPanels.size());
    int edge = 0;
    for (size_t i = 0; i < m_vPanels.size(); ++i) {
        edge = std::min(edge + m_vPanels[i].width, available);
        edges[i] = edge;
    }
    if (m_vPanels.back().autosize == sbSpring) edges.back() = available;
    SendMessageW(m_hStatus, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void ucStatusbar::SetHeight(int p_lHeight) {
    m_lHeight = p_lHeight;
    if (m_bDocked) {
        Dock();
        return;
    }
    RECT r{};
    GetClientRect(m_hControl, &r);
    SetWindowPos(m_hControl, nullptr, 0, 0, r.right, m_lHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ucStatusbar::Dock() {
    if (!m_hControl || !m_hContainer) return;
    RECT client{};
    GetClientRect(m_hContainer, &client);
    MoveWindow(m_hControl, 0, client.bottom - m_lHeight, client.right, m_lHeight, TRUE);
}

void ucStatusbar::DestroyPanelIcons() {
    for (Panel& panel : m_vPanels) {
        if (!panel.icon) continue;
        if (m_hStatus) SendMessageW(m_hStatus, SB_SETICON, &panel - m_vPanels.data(), 0);
        DestroyIcon(panel.icon);
        panel.icon = nullptr;
    }
}

void ucStatusbar::HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM, LPARAM p_lParam, bool&,
                                LRESULT&) {
    if (p_bBefore) return;
    if (p_hWnd == m_hContainer && p_uMsg == WM_SIZE) {
        if (m_bDocked) Dock();
    } else if (p_hWnd == m_hControl && p_uMsg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(p_lParam);
        if (!header || !m_hStatus || header->hwndFrom != m_hStatus) return;
        const auto* mouse = reinterpret_cast<const NMMOUSE*>(p_lParam);
        const int panel = static_cast<int>(mouse->dwItemSpec) + 1;
        switch (header->code) {
        case NM_CLICK:
        case NM_RCLICK:
            // The button-up that ends a double-click is no click of its own.
            if (!m_bDblClick && m_pObserver) m_pObserver->PanelClick(panel, header->code == NM_CLICK ? 1 : 2);
            m_bDblClick = false;
            break;
        case NM_DBLCLK:
        case NM_RDBLCLK:
            if (m_pObserver) m_pObserver->PanelDblClick(panel, header->code == NM_DBLCLK ? 1 : 2);
            m_bDblClick = true;
            break;
        default:
            break;
        }
    } else if (p_hWnd == m_hControl && p_uMsg == WM_SIZE) {
        if (!m_hStatus) return;
        RECT client{};
        GetClientRect(m_hControl, &client);
        MoveWindow(m_hStatus, 0, 0, client.right, client.bottom, FALSE);
        Layout();
        if (m_pObserver) m_pObserver->Resize();
    } else if (p_hWnd == m_hStatus && p_uMsg == WM_SETFONT) {
        RECT part{};
        SendMessageW(m_hStatus, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
        SetHeight(part.bottom);
    }
}

LRESULT CALLBACK ucStatusbar::ControlProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_uMsg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(p_lParam);
        SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ucStatusbar*>(GetWindowLongPtrW(p_hWnd, GWLP_USERDATA));
    if (self) {
        if (p_uMsg == WM_SHOWWINDOW && p_wParam && self->m_pObserver) {
            self->m_pObserver->Resize();
        } else if (p_uMsg == WM_NCDESTROY) {
            // The container went first: from now on the control is inert.
            SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, 0);
            self->m_hControl = nullptr;
            self->m_hStatus = nullptr;
            self->m_bDocked = false;
            for (Panel& panel : self->m_vPanels) {
                if (panel.icon) DestroyIcon(panel.icon);
                panel.icon = nullptr;
            }
        }
    }
    return DefWindowProcW(p_hWnd, p_uMsg, p_wParam, p_lParam);
}
