#include "app/frmSplash.h"

#include "app/ErrorReport.h"
#include "platform/errors/Errors.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"

#include <algorithm>

using qm::cControlSpec;
using qm::eControlKind;

namespace {

constexpr int32_t kWhite = RGB(255, 255, 255);
constexpr int32_t kDarkBlue = RGB(0, 0, 128);
constexpr int32_t kLightGrey = RGB(224, 224, 224);

qm::cFormStyle Style() {
    qm::cFormStyle style;
    style.eBorderStyle = qm::cFormStyle::kNone;
    style.bControlBox = false;
    style.bCenterOnOwner = false;  // the screen's centre
    style.lBackColor = kWhite;
    return style;
}

}  // namespace

void PaintProductPicture(HDC p_hDC, const RECT& p_tRect) {
    const int width = p_tRect.right - p_tRect.left, height = p_tRect.bottom - p_tRect.top;
    if (width <= 0 || height <= 0) return;
    // A band from deep to lighter blue.
    TRIVERTEX band[2] = {
        {p_tRect.left, p_tRect.top, 0x1000, 0x2400, 0x6000, 0},
        {p_tRect.right, p_tRect.bottom, 0x3000, 0x7000, 0xC800, 0},
    };
    GRADIENT_RECT gr{0, 1};
    GradientFill(p_hDC, band, 2, &gr, 1, GRADIENT_FILL_RECT_H);

    // The quill: a feather leaning to the right, its spine and a nib.
    const int h = height, x0 = p_tRect.left + h / 3, y0 = p_tRect.top;
    POINT feather[] = {
        {x0 + h * 10 / 100, y0 + h * 88 / 100}, {x0 + h * 18 / 100, y0 + h * 55 / 100},
        {x0 + h * 40 / 100, y0 + h * 22 / 100}, {x0 + h * 75 / 100, y0 + h * 6 / 100},
        {x0 + h * 58 / 100, y0 + h * 35 / 100}, {x0 + h * 30 / 100, y0 + h * 66 / 100},
    };
    HBRUSH white = CreateSolidBrush(RGB(250, 250, 255));
    HPEN outline = CreatePen(PS_SOLID, 1, RGB(200, 215, 240));
    HGDIOBJ oldBrush = SelectObject(p_hDC, white), oldPen = SelectObject(p_hDC, outline);
    Polygon(p_hDC, feather, 6);
    HPEN spine = CreatePen(PS_SOLID, (h > 40 ? 2 : 1), RGB(20, 40, 100));
    SelectObject(p_hDC, spine);
    MoveToEx(p_hDC, x0 + h * 4 / 100, y0 + h * 96 / 100, nullptr);
    LineTo(p_hDC, x0 + h * 70 / 100, y0 + h * 10 / 100);
    SelectObject(p_hDC, oldPen);
    SelectObject(p_hDC, oldBrush);
    DeleteObject(spine);
    DeleteObject(outline);
    DeleteObject(white);

    // The name, and a line under it.
    const int textLeft = x0 + h;
    HFONT nameFont = CreateFontW(-h * 46 / 100, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                                 ANTIALIASED_QUALITY, 0, L"Georgia");
    HFONT tagFont = CreateFontW(-h * 17 / 100, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                                ANTIALIASED_QUALITY, 0, L"Tahoma");
    SetBkMode(p_hDC, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(p_hDC, nameFont);
    SetTextColor(p_hDC, RGB(255, 255, 255));
    RECT name{textLeft, p_tRect.top + h * 8 / 100, p_tRect.right - 4, p_tRect.top + h * 68 / 100};
    DrawTextW(p_hDC, L"Quillmark", -1, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(p_hDC, tagFont);
    SetTextColor(p_hDC, RGB(210, 225, 250));
    RECT tag{textLeft + 2, p_tRect.top + h * 66 / 100, p_tRect.right - 4, p_tRect.bottom - h * 6 / 100};
    DrawTextW(p_hDC, L"your mail, kept as files", -1, &tag, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(p_hDC, oldFont);
    DeleteObject(nameFont);
    DeleteObject(tagFont);
}

void PaintProgramIcon(HDC p_hDC, const RECT& p_tRect) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(p_hDC, &p_tRect, white);
    DeleteObject(white);
    const int size = std::min(p_tRect.right - p_tRect.left, p_tRect.bottom - p_tRect.top);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAIL", IMAGE_ICON, size, size, 0));
    const bool own = icon != nullptr;
    if (!icon) icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    DrawIconEx(p_hDC, p_tRect.left, p_tRect.top, icon, size, size, 0, nullptr, DI_NORMAL);
    if (own) DestroyIcon(icon);
}

frmSplash::frmSplash() : qm::cForm("frmSplash", "Quillmark Splash", 7845, 4560, Style()) {}

std::vector<cControlSpec> frmSplash::ControlTable() const {
    return {
        {eControlKind::kFrame, "fraInfo", "", 0, 0, 5400, 4335, "", "", "Tahoma", 8.25, false, kWhite},
        {eControlKind::kPictureBox, "Picture1", "", 120, 240, 5055, 975, "fraInfo"},
        {eControlKind::kPictureBox, "Image", "", 300, 1320, 480, 480, "fraInfo"},
        {eControlKind::kLabel, "lblAppName", kProductTitle, 840, 1400, 4455, 420, "fraInfo", "", "Tahoma", 15.75, true,
         qm::kDefaultColor, kDarkBlue, SS_NOPREFIX},
        {eControlKind::kLabel, "lblVersion", kVersionText, 850, 1920, 3000, 255, "fraInfo", "", "Tahoma", 9, true},
        {eControlKind::kLabel, "lblDate", kDateText, 840, 2355, 3000, 255, "fraInfo", "", "Tahoma", 9},
        {eControlKind::kLabel, "lblInfo", "", 360, 3000, 4575, 735, "fraInfo", "", "Tahoma", 8.25, false, kLightGrey,
         qm::kDefaultColor, SS_CENTER | SS_NOPREFIX, WS_EX_STATICEDGE},
        {eControlKind::kLabel, "lblMaker", "A Brightquill Software product", 360, 3840, 4575, 255, "fraInfo", "",
         "Tahoma", 9, false, qm::kDefaultColor, qm::kDefaultColor, SS_CENTER | SS_NOPREFIX},
    };
}

void frmSplash::Form_Load() {
    int32_t lLine = 0;
    Control("Picture1").OnPaint = PaintProductPicture;
    Control("Image").OnPaint = PaintProgramIcon;
    m_oInfo = std::make_shared<cControlMessageTarget>(Control("lblInfo").hWnd());
    try {
        lLine = 10;
        m_oFormUtils.InitClass(hWnd(), Name());
        lLine = 20;
        m_oFormUtils.LoadFormParameters(qm::CompanyName(), qm::ProductName(), true);
    } catch (...) {
        // The splash still shows: start-up goes on without its placement.
        ReportError("frmSplash", "Form_Load", lLine);
    }
}

void frmSplash::Show() {
    qm::cForm::Show(false, nullptr);
    // The program is busy reading the store next: paint everything now.
    if (Loaded()) RedrawWindow(hWnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void frmSplash::Form_Unload() { m_oFormUtils.SaveFormParameters(qm::CompanyName(), qm::ProductName()); }

std::shared_ptr<cMessageTarget> frmSplash::lblInfo() {
    Load();
    return m_oInfo;
}
