#pragma once
// frmMailPreview: shows one message as a web page. The message is saved as
// an HTML page under one fixed name in the temporary folder (the page Save
// As writes, without anything that could run or fetch: see PreviewPage), shown in the
// page view wb while the window is open (modally, over the main window), and
// the file is deleted again when the window has closed. The window remembers
// where it was and how large.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/browser/PageView.h"
#include "platform/forms/Forms.h"
#include "platform/mailstore/MailStore.h"
#include "settings/cFormUtils.h"

class frmMailPreview : public qm::cForm {
public:
    frmMailPreview();

    // Saves the message as the preview page, shows it modally over
    // p_hOwner and deletes the page once the window has closed. Failures go
    // to the caller: when the page cannot be saved the window is not shown.
    void ShowMsg(HWND p_hOwner, qm::MailMessage& p_oMessage);

    // The preview page: the temporary folder's "msg.html".
    static std::string PreviewPath();

    // The page view (for the window's holder and tests).
    qm::cPageView& wb() { return m_oWb; }

protected:
    void Form_Load() override;
    void Form_Unload() override;
    void Form_Resize();
    int ShowCommand() override { return cFormUtils::ShowCommandFor(hWnd()); }
    LRESULT WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) override;

private:
    qm::cPageView m_oWb;
    std::unique_ptr<cFormUtils> m_oFormUtils;
    std::string m_sPage;  // the page wb shows once the window has loaded
};
