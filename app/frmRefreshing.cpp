#include "app/frmRefreshing.h"

#include <exception>

#include "app/ErrorReport.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"

using qm::cControlSpec;
using qm::eControlKind;

namespace {

void ShowMessage(HWND p_hOwner, const char* p_sText) {
    MessageBoxW(p_hOwner, qm::Widen(p_sText).c_str(), qm::Widen(qm::ProductName()).c_str(), MB_OK);
}

qm::cFormStyle Style() {
    qm::cFormStyle style;
    style.bControlBox = false;  // no close box: the run ends by itself or by Cancel
    return style;
}

}  // namespace

frmRefreshing::frmRefreshing() : qm::cForm("frmRefreshing", "Refreshing...", 4485, 1770, Style()) {}

frmRefreshing::~frmRefreshing() = default;

std::vector<cControlSpec> frmRefreshing::ControlTable() const {
    const int32_t window = static_cast<int32_t>(GetSysColor(COLOR_WINDOW));
    const int32_t windowText = static_cast<int32_t>(GetSysColor(COLOR_WINDOWTEXT));
    return {
        {eControlKind::kFrame, "fraInfo", " Retrieving Messages ", 120, 120, 4215, 1095},
        {eControlKind::kLabel, "lblInfo", "", 120, 360, 3975, 255, "fraInfo", "", "Tahoma", 8.25, false, window,
         windowText, SS_NOPREFIX | SS_LEFTNOWORDWRAP, WS_EX_STATICEDGE},
        {eControlKind::kPictureBox, "picProgressFolders", "", 720, 720, 2835, 195, "fraInfo"},
        {eControlKind::kCommandButton, "cmdCancel", "Cancel", 1920, 1320, 855, 375},
    };
}

void frmRefreshing::Form_Load() {
    m_oFormUtils.InitClass(hWnd(), Name());
    m_oFormUtils.LoadFormParameters(qm::CompanyName(), qm::ProductName(), true);

    m_oPB = std::make_unique<cProgressBar>();
    qm::cControl& picture = Control("picProgressFolders");
    picture.OnPaint = [this, &picture](HDC p_hDC, const RECT& p_tRect) {
        if (m_oPB) m_oPB->DrawToDC(picture.hWnd(), p_hDC, p_tRect.left, p_tRect.top, p_tRect.right, p_tRect.bottom);
    };
    m_oPB->SetDrawObject(picture.hWnd());
    m_oPB->SetMin(0);
    m_oPB->SetMax(100);
    m_oPB->SetXpStyle(true);

    Control("cmdCancel").OnClick = [this] { cmdCancel_Click(); };
    SetCancelButton("cmdCancel");
}

void frmRefreshing::SetItemsCount(int32_t p_lCount) {
    m_lItemsCount = p_lCount;
    Load();
    if (!m_oPB) return;
    m_oPB->SetMin(0);
    m_oPB->SetMax(p_lCount);
    // One step shows at once; n increments end at n + 1, which the painter
    // draws as a full bar.
    m_oPB->SetValue(1);
}

void frmRefreshing::Increment() {
    if (m_oPB) m_oPB->SetValue(m_oPB->Value() + 1);
}

void frmRefreshing::Run(HWND p_hOwner) {
    m_hOwner = p_hOwner;
    qm::cForm::Show(true, p_hOwner);
}

void frmRefreshing::Form_Activate() {
    // Activated again while the operation runs (a box it showed has
    // closed): the operation is already under way.
    if (m_bStarted) return;
    m_bStarted = true;
    Execute();
}

qm::InvokeValue frmRefreshing::Execute() {
    std::exception_ptr failure;
    if (!m_oTargetObject) {
        ShowMessage(hWnd(), "No target object");
    } else if (m_sProcName.empty()) {
        ShowMessage(hWnd(), "No procedure name");
    } else {
        m_vResult = qm::InvokeValue();
        m_vResult = InvokeByName(m_oTargetObject, m_sProcName, m_lCallType, m_vArgs, &failure);
    }
    // Cancel may have closed the window already.
    if (Loaded()) {
        Hide();
        qm::cForm::Unload();
    }
    // An operation that failed (an export whose destination or log cannot
    // be made) says why, over the window the progress was shown on.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            ReportError("frmRefreshing", "Execute", 0, m_hOwner);
        }
    }
    return m_vResult;
}

void frmRefreshing::cmdCancel_Click() {
    if (!m_sCancelMethod.empty()) {
        InvokeByName(m_oTargetObject, m_sCancelMethod, kCallMethod);
    } else {
        ShowMessage(hWnd(), "undefined cancel method");
    }
    Hide();
    qm::cForm::Unload();
}

void frmRefreshing::Form_Unload() {
    m_oFormUtils.SaveFormParameters(qm::CompanyName(), qm::ProductName());
    m_oTargetObject.reset();
    m_bStarted = false;
    m_oPB.reset();
}

std::shared_ptr<cMessageTarget> frmRefreshing::lblInfo() {
    return std::make_shared<cControlMessageTarget>(HasControl("lblInfo") ? Control("lblInfo").hWnd() : nullptr);
}

void frmRefreshing::SetInfoFrame(const std::string& p_sCaption, const std::string& p_sToolTip) {
    if (!HasControl("fraInfo")) return;
    Control("fraInfo").SetCaption(p_sCaption);
    Control("fraInfo").SetToolTip(p_sToolTip);
}
