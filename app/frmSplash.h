#pragma once
// frmSplash: shown while the program reads the mail store at start-up. Its
// status label lblInfo is where the start-up texts appear; it shows them as
// they are, ampersands included.
#include <windows.h>

#include <memory>
#include <string>

#include "app/cAppMgr.h"
#include "platform/forms/Forms.h"
#include "settings/cFormUtils.h"

// The texts both windows show.
inline constexpr char kProductTitle[] = "Quillmark\xE2\x84\xA2 for Outlook";
inline constexpr char kVersionText[] = "Version 1.00.00";
inline constexpr char kDateText[] = "April 7, 2008";

// The product picture, drawn into p_tRect of p_hDC: a blue band with a
// quill and the product's name.
void PaintProductPicture(HDC p_hDC, const RECT& p_tRect);
// The program's icon, centred in p_tRect on a white ground.
void PaintProgramIcon(HDC p_hDC, const RECT& p_tRect);

class frmSplash : public qm::cForm, public cSplashWindow {
public:
    frmSplash();

    void Show() override;
    void Unload() override { qm::cForm::Unload(); }
    bool IsOpen() const override { return Loaded(); }
    std::shared_ptr<cMessageTarget> lblInfo() override;

protected:
    std::vector<qm::cControlSpec> ControlTable() const override;
    void Form_Load() override;
    void Form_Unload() override;
    int ShowCommand() override { return cFormUtils::ShowCommandFor(hWnd()); }

private:
    cFormUtils m_oFormUtils;
    std::shared_ptr<cControlMessageTarget> m_oInfo;
};
