#include "app/frmAbout.h"

#include "app/frmSplash.h"

using qm::cControlSpec;
using qm::eControlKind;

namespace {

constexpr int32_t kWhite = RGB(255, 255, 255);
constexpr int32_t kBlue = RGB(0, 0, 255);

qm::cFormStyle Style() {
    qm::cFormStyle style;
    style.bMovable = false;
    return style;
}

}  // namespace

frmAbout::frmAbout() : qm::cForm("frmAbout", "Version and Contact Information", 5160, 4140, Style()) {}

std::vector<cControlSpec> frmAbout::ControlTable() const {
    const DWORD plain = SS_NOPREFIX;
    return {
        {eControlKind::kPlainFrame, "fraAbout", "", 0, 0, 5160, 4140, "", "", "Tahoma", 8.25, false, kWhite},
        {eControlKind::kPictureBox, "picProduct", "", 110, 220, 4575, 1095, "fraAbout"},
        {eControlKind::kLabel, "lblAppName", kProductTitle, 110, 1440, 4575, 375, "fraAbout", "", "Tahoma", 14.25,
         true, qm::kDefaultColor, kBlue, plain},
        {eControlKind::kLabel, "lblVersion", kVersionText, 110, 1860, 2400, 270, "fraAbout", "", "Tahoma", 9.75, true,
         qm::kDefaultColor, qm::kDefaultColor, plain},
        {eControlKind::kLabel, "lblDate", kDateText, 2580, 1875, 2105, 255, "fraAbout", "", "Tahoma", 8.25, false,
         qm::kDefaultColor, qm::kDefaultColor, plain | SS_RIGHT},
        {eControlKind::kLabel, "lblMaker", "Made by Brightquill Software.", 110, 2340, 4575, 255, "fraAbout", "",
         "Tahoma", 8.25, true, qm::kDefaultColor, qm::kDefaultColor, plain},
        {eControlKind::kLabel, "lblPurpose", "Quillmark keeps your e-mail as ordinary files that you own.", 110,
         2610, 4575, 255, "fraAbout", "", "Tahoma", 8.25, false, qm::kDefaultColor, qm::kDefaultColor, plain},
        {eControlKind::kLabel, "lblSupport", "For help, see the Quillmark help file beside the program.", 110, 2880,
         4575, 255, "fraAbout", "", "Tahoma", 8.25, false, qm::kDefaultColor, qm::kDefaultColor, plain},
        {eControlKind::kLabel, "lblClose", "Click any of these lines to close this window.", 110, 3240, 4575, 255,
         "fraAbout", "", "Tahoma", 8.25, false, qm::kDefaultColor, RGB(96, 96, 96), plain},
    };
}

void frmAbout::Form_Load() {
    Control("picProduct").OnPaint = PaintProductPicture;
    // Every label but the product name closes the window.
    for (const char* name : {"lblVersion", "lblDate", "lblMaker", "lblPurpose", "lblSupport", "lblClose"}) {
        Control(name).OnClick = [this] { Unload(); };
    }
}
