#pragma once
// frmAbout: the product's name, version and date, and a few words about its
// maker. A click on any of its labels but the product name closes it.
#include <windows.h>

#include "platform/forms/Forms.h"

class frmAbout : public qm::cForm {
public:
    frmAbout();
    // Shows the window modally over p_hOwner; returns when it has closed.
    void ShowModal(HWND p_hOwner) { Show(true, p_hOwner); }

protected:
    std::vector<qm::cControlSpec> ControlTable() const override;
    void Form_Load() override;
};
