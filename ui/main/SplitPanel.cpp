#include "ui/main/SplitPanel.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/forms/Twips.h"

namespace {

const wchar_t kPanelClass[] = L"QuillmarkSplitPanel";
const wchar_t kBarClass[] = L"QuillmarkSplitBar";

int ToPixelsX(float p_fTwips) { return static_cast<int>(std::lround(p_fTwips / qm::TwipsPerPixelX())); }
int ToPixelsY(float p_fTwips) { return static_cast<int>(std::lround(p_fTwips / qm::TwipsPerPixelY())); }

void RegisterClasses(WNDPROC p_pPanelProc, WNDPROC p_pBarProc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpfnWndProc = p_pPanelProc;
    wc.lpszClassName = kPanelClass;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    wc.hCursor = nullptr;  // the bar sets its own, by orientation
    wc.hbrBackground = nullptr;
    wc.lpfnWndProc = p_pBarProc;
    wc.lpszClassName = kBarClass;
    RegisterClassExW(&wc);
}

}  // namespace

bool cSplitPanelWindow::Move(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight) {
    if (!IsWindow(m_hWnd) || p_fWidth < 0 || p_fHeight < 0) return false;
    // Edges, not lengths, are rounded, so that neighbours meet without a gap.
    const int left = ToPixelsX(p_fLeft), top = ToPixelsY(p_fTop);
    const int right = ToPixelsX(p_fLeft + p_fWidth), bottom = ToPixelsY(p_fTop + p_fHeight);
    return MoveWindow(m_hWnd, left, top, right - left, bottom - top, TRUE) != FALSE;
}

SplitPanel::Placement SplitPanel::Arrange(float p_fWidth, float p_fHeight, float p_fFraction, bool p_bHorizontalSplit) {
    Placement p{};
    if (p_bHorizontalSplit) {
        const float a = (p_fHeight - kBarThickness) * p_fFraction;
        const float b = (p_fHeight - kBarThickness) * (1.0f - p_fFraction);
        p = Placement{{0, 0, p_fWidth, a}, {0, a + kBarThickness, p_fWidth, b}, {0, a, p_fWidth, kBarThickness}};
    } else {
        const float a = (p_fWidth - kBarThickness) * p_fFraction;
        const float b = (p_fWidth - kBarThickness) * (1.0f - p_fFraction);
        p = Placement{{0, 0, a, p_fHeight}, {a + kBarThickness, 0, b, p_fHeight}, {a, 0, kBarThickness, p_fHeight}};
    }
    return p;
}

SplitPanel::SplitPanel(HWND p_hWndHost) {
    RegisterClasses(PanelProc, BarProc);
    m_hPanel = CreateWindowExW(0, kPanelClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                               p_hWndHost, nullptr, GetModuleHandleW(nullptr), this);
    if (m_hPanel)
        m_hBar = CreateWindowExW(0, kBarClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, m_hPanel,
                                 nullptr, GetModuleHandleW(nullptr), this);
}

SplitPanel::~SplitPanel() {
    if (m_hPanel) DestroyWindow(m_hPanel);
}

void SplitPanel::Move(int p_lLeft, int p_lTop, int p_lWidth, int p_lHeight) {
    if (!m_hPanel) return;
    MoveWindow(m_hPanel, qm::TwipsToPixelsX(p_lLeft), qm::TwipsToPixelsY(p_lTop), qm::TwipsToPixelsX(p_lWidth),
               qm::TwipsToPixelsY(p_lHeight), TRUE);
}

void SplitPanel::SetHorizontalSplit(bool p_bValue) {
    m_bHorizontalSplit = p_bValue;
    Layout();
}

uint8_t SplitPanel::SplitPercent() const {
    return static_cast<uint8_t>(std::clamp(std::nearbyint(m_fFraction * 100.0f), 0.0f, 255.0f));
}

void SplitPanel::SetSplitPercent(uint8_t p_lValue) {
    // Above 100 is taken as it is: Control2 then cannot be placed and stays.
    m_fFraction = static_cast<float>(p_lValue) / 100.0f;
    Layout();
}

void SplitPanel::SetOnResizeMoveSplitBar(bool p_bValue) {
    m_bOnResizeMoveSplitBar = p_bValue;
    Layout();
}

void SplitPanel::SetControl1(std::shared_ptr<cSplitPanelControl> p_oValue) {
    m_oControl1 = std::move(p_oValue);
    Layout();
}

void SplitPanel::SetControl2(std::shared_ptr<cSplitPanelControl> p_oValue) {
    m_oControl2 = std::move(p_oValue);
    Layout();
}

float SplitPanel::PanelWidth() const {
    RECT r{};
    GetClientRect(m_hPanel, &r);
    return static_cast<float>(qm::PixelsToTwipsX(r.right));
}

float SplitPanel::PanelHeight() const {
    RECT r{};
    GetClientRect(m_hPanel, &r);
    return static_cast<float>(qm::PixelsToTwipsY(r.bottom));
}

void SplitPanel::MoveBar(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight) {
    if (!m_hBar || p_fWidth < 0 || p_fHeight < 0) return;
    const int left = ToPixelsX(p_fLeft), top = ToPixelsY(p_fTop);
    MoveWindow(m_hBar, left, top, ToPixelsX(p_fLeft + p_fWidth) - left, ToPixelsY(p_fTop + p_fHeight) - top, TRUE);
}

void SplitPanel::Layout() {
    if (!m_hPanel) return;
    if (!m_bOnResizeMoveSplitBar && !m_bDragging) return;
    const Placement p = Arrange(PanelWidth(), PanelHeight(), m_fFraction, m_bHorizontalSplit);
    // Each step on its own: a control not yet given, or one that cannot take
    // its place, leaves the others to be placed all the same.
    try {
        if (m_oControl1) m_oControl1->Move(p.control1[0], p.control1[1], p.control1[2], p.control1[3]);
    } catch (...) {
    }
    try {
        if (m_oControl2) m_oControl2->Move(p.control2[0], p.control2[1], p.control2[2], p.control2[3]);
    } catch (...) {
    }
    MoveBar(p.bar[0], p.bar[1], p.bar[2], p.bar[3]);
}

void SplitPanel::BarMouseDown() {
    m_lBarColour = COLOR_WINDOWTEXT;
    SetWindowPos(m_hBar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InvalidateRect(m_hBar, nullptr, TRUE);
}

void SplitPanel::BarMouseMove(int p_lX, int p_lY) {
    RECT bar{};
    GetWindowRect(m_hBar, &bar);
    MapWindowPoints(nullptr, m_hPanel, reinterpret_cast<POINT*>(&bar), 2);
    // The bar's far edge follows the pointer; the controls wait for the
    // button to come up.
    if (m_bHorizontalSplit) {
        const float y = static_cast<float>(qm::PixelsToTwipsY(bar.top) + qm::PixelsToTwipsY(p_lY)) - kBarThickness;
        const float h = PanelHeight();
        m_fFraction = h > 0 ? y / h : 0.1f;
        SetWindowPos(m_hBar, nullptr, bar.left, ToPixelsY(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        const float x = static_cast<float>(qm::PixelsToTwipsX(bar.left) + qm::PixelsToTwipsX(p_lX)) - kBarThickness;
        const float w = PanelWidth();
        m_fFraction = w > 0 ? x / w : 0.1f;
        SetWindowPos(m_hBar, nullptr, ToPixelsX(x), bar.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_fFraction = std::clamp(m_fFraction, 0.1f, 0.9f);
    m_bDragging = true;
}

void SplitPanel::BarMouseUp() {
    if (!m_bDragging) return;
    m_lBarColour = COLOR_BTNFACE;
    InvalidateRect(m_hBar, nullptr, TRUE);
    Layout();
    m_bDragging = false;
}

LRESULT CALLBACK SplitPanel::PanelProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_uMsg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(p_lParam);
        SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SplitPanel*>(GetWindowLongPtrW(p_hWnd, GWLP_USERDATA));
    if (self) {
        if (p_uMsg == WM_SIZE) {
            self->Layout();
        } else if (p_uMsg == WM_NCDESTROY) {
            SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, 0);
            self->m_hPanel = nullptr;
            self->m_hBar = nullptr;
        }
    }
    return DefWindowProcW(p_hWnd, p_uMsg, p_wParam, p_lParam);
}

LRESULT CALLBACK SplitPanel::BarProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_uMsg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(p_lParam);
        SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SplitPanel*>(GetWindowLongPtrW(p_hWnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(p_hWnd, p_uMsg, p_wParam, p_lParam);
    constexpr WPARAM kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
    switch (p_uMsg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // The bar keeps the mouse until the last button comes up, wherever
        // the pointer goes.
        SetCapture(p_hWnd);
        self->BarMouseDown();
        return 0;
    case WM_MOUSEMOVE:
        if ((p_wParam & kButtons) == MK_LBUTTON) self->BarMouseMove(GET_X_LPARAM(p_lParam), GET_Y_LPARAM(p_lParam));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if ((p_wParam & kButtons) == 0 && GetCapture() == p_hWnd) ReleaseCapture();
        self->BarMouseUp();
        return 0;
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(self->m_bHorizontalSplit ? IDC_SIZENS : IDC_SIZEWE)));
        return TRUE;
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(p_hWnd, &r);
        FillRect(reinterpret_cast<HDC>(p_wParam), &r, GetSysColorBrush(self->m_lBarColour));
        return 1;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrW(p_hWnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(p_hWnd, p_uMsg, p_wParam, p_lParam);
}

uint8_t SplitPercentOfText(std::string_view p_sText) {
    const std::string text(p_sText);
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        return 40;
    }
    if (text.find_first_not_of(" \t", used) != std::string::npos) return 40;
    return static_cast<uint8_t>(std::clamp(value, 10L, 90L));
}
