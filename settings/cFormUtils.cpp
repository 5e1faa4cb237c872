#include "settings/cFormUtils.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/errors/Errors.h"
#include "platform/forms/Twips.h"
#include "platform/routines/Routines.h"
#include "settings/CRegSettings.h"
#include "settings/modAPIs.h"

namespace {

constexpr char kClass[] = "cFormUtils";

// The window property that holds the ShowWindow command of a hidden window
// whose stored state is still to be applied. One atom for every window, so
// a window destroyed before it was shown leaks nothing.
ATOM PendingShowAtom() {
    static const ATOM atom = GlobalAddAtomW(L"Quillmark.cFormUtils.PendingShow");
    return atom;
}

int PendingShow(HWND p_hWnd) {
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(p_hWnd, MAKEINTATOM(PendingShowAtom()))));
}

void SetPendingShow(HWND p_hWnd, int p_lShowCommand) {
    SetPropW(p_hWnd, MAKEINTATOM(PendingShowAtom()), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(p_lShowCommand)));
}

void ClearPendingShow(HWND p_hWnd) { RemovePropW(p_hWnd, MAKEINTATOM(PendingShowAtom())); }

CRegSettings Store(const std::string& p_sCompania, const std::string& p_sAppName) {
    CRegSettings store;
    store.SetKey(CRegSettings::kCurrentUser);
    store.SetCompany(p_sCompania);
    store.SetAppName(p_sAppName);
    return store;
}

// The restored placement is kept in workspace coordinates: relative to the
// work area of the window's monitor, except for tool windows.
POINT WorkspaceOrigin(HWND p_hWnd) {
    POINT origin{0, 0};
    if (GetWindowLongPtrW(p_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return origin;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(p_hWnd, MONITOR_DEFAULTTOPRIMARY), &info)) {
        origin.x = info.rcWork.left - info.rcMonitor.left;
        origin.y = info.rcWork.top - info.rcMonitor.top;
    }
    return origin;
}

// The window's present rectangle in screen pixels; for a minimized window,
// the placement it is restored to.
RECT PresentRect(HWND p_hWnd) {
    RECT rect{};
    if (IsIconic(p_hWnd)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(p_hWnd, &placement);
        const POINT origin = WorkspaceOrigin(p_hWnd);
        rect = placement.rcNormalPosition;
        OffsetRect(&rect, origin.x, origin.y);
    } else {
        GetWindowRect(p_hWnd, &rect);
    }
    return rect;
}

void ApplyState(HWND p_hWnd, int p_lState) {
    if (p_lState != cFormUtils::kStateNormal && p_lState != cFormUtils::kStateMinimized &&
        p_lState != cFormUtils::kStateMaximized) {
        throw cError(380, kClass, "Invalid property value");
    }
    if (!IsWindowVisible(p_hWnd)) {
        // Loading never shows a window: the state waits for the first show.
        static const int kShow[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
        SetPendingShow(p_hWnd, kShow[p_lState]);
        return;
    }
    ClearPendingShow(p_hWnd);
    switch (p_lState) {
        case cFormUtils::kStateNormal:
            // A window minimized from maximized restores to maximized first.
            for (int i = 0; i < 2 && (IsIconic(p_hWnd) || IsZoomed(p_hWnd)); ++i) ShowWindow(p_hWnd, SW_RESTORE);
            break;
        case cFormUtils::kStateMinimized:
            if (!IsIconic(p_hWnd)) ShowWindow(p_hWnd, SW_MINIMIZE);
            break;
        default:
            if (!IsZoomed(p_hWnd)) ShowWindow(p_hWnd, SW_SHOWMAXIMIZED);
            break;
    }
}

void ApplyBounds(HWND p_hWnd, int p_lLeft, int p_lTop, int p_lWidth, int p_lHeight) {
    const int x = qm::TwipsToPixelsX(p_lLeft);
    const int y = qm::TwipsToPixelsY(p_lTop);
    const int cx = qm::TwipsToPixelsX(p_lWidth);
    const int cy = qm::TwipsToPixelsY(p_lHeight);
    if (!IsIconic(p_hWnd) && !IsZoomed(p_hWnd)) {
        SetWindowPos(p_hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
        return;
    }
    // Minimized or maximized: the bounds are where the window restores to.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(p_hWnd, &placement);
    const POINT origin = WorkspaceOrigin(p_hWnd);
    const RECT normal{x - origin.x, y - origin.y, x - origin.x + cx, y - origin.y + cy};
    if (EqualRect(&normal, &placement.rcNormalPosition)) return;
    placement.rcNormalPosition = normal;
    if (!IsWindowVisible(p_hWnd)) {
        placement.showCmd = SW_HIDE;
    } else {
        // The window keeps its state as it is. Setting the placement of a
        // maximized window moves it onto the screen; showing it maximized
        // again right after would move it a second time, and under Wine
        // without a window manager the late notice of the first move then
        // restores the window.
        placement.showCmd = IsIconic(p_hWnd) ? SW_SHOWMINNOACTIVE : SW_SHOWNA;
    }
    placement.flags &= ~WPF_SETMINPOSITION;
    SetWindowPlacement(p_hWnd, &placement);
}

int64_t Round(double p_dValue) { return static_cast<int64_t>(std::nearbyint(p_dValue)); }

}  // namespace

int cFormUtils::WholeNumber(const std::string& p_sText) {
    const std::string text = qm::Trim(p_sText);
    const auto mismatch = [] { return cError(13, kClass, "Type mismatch"); };
    if (text.empty()) throw mismatch();

    double value = 0;
    if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
        // Hexadecimal: up to 32 bits, read as a signed number like any other.
        const std::string digits = text.substr(2);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) throw mismatch();
        if (digits.size() > 8) throw cError(6, kClass, "Overflow");
        const auto bits = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        value = digits.size() > 4 ? static_cast<int32_t>(bits) : static_cast<int16_t>(bits);
    } else {
        // Decimal: sign, digits with an optional fraction, optional exponent.
        size_t at = 0;
        if (text[at] == '+' || text[at] == '-') ++at;
        size_t digits = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
        }
        if (digits == 0) throw mismatch();
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            size_t exponent = 0;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
            if (exponent == 0) throw mismatch();
        }
        if (at != text.size()) throw mismatch();
        value = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(value)) throw cError(6, kClass, "Overflow");
    }
    if (value < -2147483648.5 || value >= 2147483647.5) throw cError(6, kClass, "Overflow");
    const int64_t rounded = Round(value);
    if (rounded < INT32_MIN || rounded > INT32_MAX) throw cError(6, kClass, "Overflow");
    return static_cast<int>(rounded);
}

int cFormUtils::WindowState(HWND p_hFrm) {
    if (!IsWindowVisible(p_hFrm)) {
        switch (PendingShow(p_hFrm)) {
            case SW_SHOWNORMAL:
                return kStateNormal;
            case SW_SHOWMINIMIZED:
                return kStateMinimized;
            case SW_SHOWMAXIMIZED:
                return kStateMaximized;
            default:
                break;
        }
    }
    if (IsIconic(p_hFrm)) return kStateMinimized;
    if (IsZoomed(p_hFrm)) return kStateMaximized;
    return kStateNormal;
}

int cFormUtils::ShowCommandFor(HWND p_hFrm) {
    const int command = PendingShow(p_hFrm);
    ClearPendingShow(p_hFrm);
    return command != 0 ? command : SW_SHOW;
}

void cFormUtils::RequireWindow() const {
    if (!m_hFrm) throw cError(91, kClass, "Object variable or With block variable not set");
}

void cFormUtils::InitClass(HWND p_hFrm, std::string p_sFormName) {
    m_hFrm = p_hFrm;
    m_sFormName = std::move(p_sFormName);
    const RECT rect = PresentRect(m_hFrm);
    m_lLeft = qm::PixelsToTwipsX(rect.left);
    m_lTop = qm::PixelsToTwipsY(rect.top);
    m_lWidth = qm::PixelsToTwipsX(rect.right - rect.left);
    m_lHeight = qm::PixelsToTwipsY(rect.bottom - rect.top);
}

void cFormUtils::LoadFormParameters(const std::string& p_sCompania, const std::string& p_sAppName,
                                    bool p_bAlwaysSomethingVisible) {
    RequireWindow();
    CRegSettings store = Store(p_sCompania, p_sAppName);
    const std::string section = Section();

    const int state = WholeNumber(store.GetSetting(section, "State", std::to_string(WindowState(m_hFrm))));
    ApplyState(m_hFrm, state);

    int left = WholeNumber(store.GetSetting(section, "Left", std::to_string(m_lLeft)));
    int top = WholeNumber(store.GetSetting(section, "Top", std::to_string(m_lTop)));
    int width = WholeNumber(store.GetSetting(section, "Width", std::to_string(m_lWidth)));
    int height = WholeNumber(store.GetSetting(section, "Height", std::to_string(m_lHeight)));

    if (p_bAlwaysSomethingVisible) {
        const int64_t screenWidth = qm::ScreenWidthTwips();
        const int64_t screenHeight = qm::ScreenHeightTwips();
        // The edges are tested with the size as stored, before the size's
        // own corrections; a size that does not fit is the present one.
        const RECT present = PresentRect(m_hFrm);
        if (left < 0 || int64_t{left} + width > screenWidth) left = 0;
        if (top < 0 || int64_t{top} + height > screenHeight) top = 0;
        if (width < 0 || width > screenWidth) width = qm::PixelsToTwipsX(present.right - present.left);
        if (height < 0 || height > screenHeight) height = qm::PixelsToTwipsY(present.bottom - present.top);
    }

    // A frame the user cannot size keeps the size it was made with: a size
    // stored under an earlier layout of the window would cut its controls.
    if (!(GetWindowLongPtrW(m_hFrm, GWL_STYLE) & WS_THICKFRAME)) {
        const RECT present = PresentRect(m_hFrm);
        width = qm::PixelsToTwipsX(present.right - present.left);
        height = qm::PixelsToTwipsY(present.bottom - present.top);
    }

    ApplyBounds(m_hFrm, left, top, width, height);
}

void cFormUtils::SaveFormParameters(const std::string& p_sCompania, const std::string& p_sAppName) {
    RequireWindow();
    CRegSettings store = Store(p_sCompania, p_sAppName);
    const std::string section = Section();

    const int state = WindowState(m_hFrm);
    store.SaveSetting(section, "State", std::to_string(state));
    // A minimized window keeps the position and size stored before.
    if (state == kStateMinimized) return;
    RECT rect{};
    GetWindowRect(m_hFrm, &rect);
    store.SaveSetting(section, "Left", std::to_string(qm::PixelsToTwipsX(rect.left)));
    store.SaveSetting(section, "Top", std::to_string(qm::PixelsToTwipsY(rect.top)));
    store.SaveSetting(section, "Width", std::to_string(qm::PixelsToTwipsX(rect.right - rect.left)));
    store.SaveSetting(section, "Height", std::to_string(qm::PixelsToTwipsY(rect.bottom - rect.top)));
}

std::string cFormUtils::LoadParameter(const std::string& p_sCompania, const std::string& p_sAppName,
                                      const std::string& p_sSection, const std::string& p_sKey) {
    CRegSettings store = Store(p_sCompania, p_sAppName);
    return store.GetSetting(p_sSection, p_sKey, "");
}

bool cFormUtils::SaveParameter(const std::string& p_sCompania, const std::string& p_sAppName,
                               const std::string& p_sSection, const std::string& p_sKey,
                               const std::string& p_sSetting) {
    CRegSettings store = Store(p_sCompania, p_sAppName);
    return store.SaveSetting(p_sSection, p_sKey, p_sSetting);
}

void cFormUtils::FormatPic(HWND p_hPic) {
    if (!IsWindow(p_hPic)) return;
    const LONG_PTR exStyle = GetWindowLongPtrW(p_hPic, GWL_EXSTYLE);
    if (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
        SetWindowLongPtrW(p_hPic, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        SetWindowPos(p_hPic, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT client{};
    GetClientRect(p_hPic, &client);
    if (client.right < 2 || client.bottom < 2) return;
    HDC dc = GetDC(p_hPic);
    if (!dc) return;
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // An outline whose two colours are one pixel apart reads as a groove.
    const auto outline = [dc](int p_lColor, int p_lLeft, int p_lTop, int p_lRight, int p_lBottom) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(p_lColor));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, p_lLeft, p_lTop, p_lRight, p_lBottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    };
    outline(COLOR_BTNHIGHLIGHT, 1, 1, client.right, client.bottom);
    outline(COLOR_BTNSHADOW, 0, 0, client.right - 1, client.bottom - 1);
    ReleaseDC(p_hPic, dc);
}

bool cFormUtils::InitCommonControlsVB() {
    try {
        return ::InitCommonControlsVB();
    } catch (...) {
        return false;
    }
}
