#include "ui/main/frmMailPreview.h"

#include "platform/errors/Errors.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/content/PreviewPage.h"
#include "platform/routines/Routines.h"
#include "settings/ShellOpen.h"

namespace {

constexpr char kClass[] = "frmMailPreview";
constexpr char kPreviewFileName[] = "msg.html";
constexpr int32_t kErrPathAccess = 75;  // "Path/File access error"

qm::cFormStyle Style() {
    qm::cFormStyle style;
    style.eBorderStyle = qm::cFormStyle::kSizable;
    style.bCenterOnOwner = true;
    return style;
}

// Deletes the preview page; a page that is still there afterwards is an
// error (a copy of the message would stay behind, and the next save would
// refuse to write over it).
void DeletePage(const std::string& p_sPath, const char* p_sMethod) {
    DeleteFileW(qm::LongPathW(p_sPath).c_str());
    if (qm::FileExists(p_sPath)) {
        throw cError(kErrPathAccess, std::string(kClass) + "." + p_sMethod,
                     "The preview file \"" + p_sPath + "\" cannot be deleted.");
    }
}

}  // namespace

frmMailPreview::frmMailPreview() : qm::cForm(kClass, "Mail Preview", 7470, 5565, Style()) {
    // A web link clicked in the page opens in the user's own browser (or
    // mail program); the preview itself never leaves the message.
    m_oWb.SetLinkOpener([this](const std::string& p_sUrl) { ShellOpen(p_sUrl, SW_SHOWNORMAL, "", "", "open", hWnd()); });
}

std::string frmMailPreview::PreviewPath() {
    return qm::EnsureTrailingBackslash(qm::SpecialFolderPath(qm::kSpecialFolderTemp)) + kPreviewFileName;
}

void frmMailPreview::ShowMsg(HWND p_hOwner, qm::MailMessage& p_oMessage) {
    // No handler here: every failure goes to the caller, and a page left by
    // a failed preview is deleted by the next one before it saves.
    const std::string path = PreviewPath();
    DeletePage(path, "ShowMsg");
    // The page Save As writes, cut down to what neither runs nor fetches:
    // the browser control knows no content security policy.
    qm::WriteWholeFile(path, qm::PreviewPage(qm::SavedPage(p_oMessage.Content(), qm::kSaveAsHtml)));
    // A loaded window shows the page now; otherwise loading it (as the
    // modal showing does, over its owner) shows it.
    m_sPage = path;
    if (Loaded()) m_oWb.Navigate(path);
    Show(true, p_hOwner);
    // The view lets go of the page before the page goes.
    if (!Loaded()) m_oWb.Destroy();
    DeletePage(path, "ShowMsg");
}

void frmMailPreview::Form_Load() {
    // The program's icon, on the caption and in the task switcher.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (HANDLE bigIcon = LoadImageW(instance, L"MAIL", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                GetSystemMetrics(SM_CYICON), LR_SHARED)) {
        SendMessageW(hWnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    }
    if (HANDLE smallIcon = LoadImageW(instance, L"MAIL", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                  GetSystemMetrics(SM_CYSMICON), LR_SHARED)) {
        SendMessageW(hWnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    }
    RECT client{};
    GetClientRect(hWnd(), &client);
    m_oWb.Create(hWnd(), client);

    m_oFormUtils = std::make_unique<cFormUtils>();
    m_oFormUtils->InitClass(hWnd(), Name());
    m_oFormUtils->LoadFormParameters(qm::CompanyName(), qm::ProductName(), true);
    Form_Resize();
    if (!m_sPage.empty()) m_oWb.Navigate(m_sPage);
}

void frmMailPreview::Form_Resize() {
    if (!Loaded()) return;
    RECT client{};
    GetClientRect(hWnd(), &client);
    m_oWb.Move(0, 0, client.right - client.left, client.bottom - client.top);
}

void frmMailPreview::Form_Unload() {
    // The page view goes with the window whatever happens to the placement.
    struct ViewCloser {
        qm::cPageView& oView;
        ~ViewCloser() { oView.Destroy(); }
    } closer{m_oWb};
    if (m_oFormUtils) m_oFormUtils->SaveFormParameters(qm::CompanyName(), qm::ProductName());
}

LRESULT frmMailPreview::WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    if (p_lMsg == WM_SIZE && p_wParam != SIZE_MINIMIZED) {
        const LRESULT result = qm::cForm::WndProc(p_lMsg, p_wParam, p_lParam);
        Form_Resize();
        return result;
    }
    return qm::cForm::WndProc(p_lMsg, p_wParam, p_lParam);
}
