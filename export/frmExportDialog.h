#pragma once
// frmExportDialog: where the user sets the export options and starts the
// export. It opens with the options stored last, stores them again however
// it closes, and raises Export with the seven export values when its Export
// button is clicked; the holder runs the whole export inside that call.
#include <windows.h>

#include <string>
#include <vector>

#include "app/cAppMgr.h"
#include "export/ExportSettings.h"
#include "export/FileNames.h"
#include "platform/forms/Forms.h"
#include "settings/cFormUtils.h"

class frmExportDialog : public qm::cForm, public cExportDialogWindow {
public:
    frmExportDialog();

    void SetObserver(cExportDialogEvents* p_pObserver) override { m_pObserver = p_pObserver; }
    // Shows the dialog modally over p_hOwner; returns when it has closed.
    void ShowModal(HWND p_hOwner) { qm::cForm::Show(true, p_hOwner); }

    // The plug the application manager holds.
    void Show() override { qm::cForm::Show(false, nullptr); }
    void Unload() override { qm::cForm::Unload(); }
    bool IsOpen() const override { return Loaded(); }
    bool SkipExported() const override { return Loaded() && Control("chkSkipExported").Value(); }
    qm::ItemFileOptions ItemFiles() const override {
        if (!Loaded()) return {};
        return {Control("chkSaveIcs").Value(), Control("chkSaveVcf").Value()};
    }

    // The options as the dialog shows them now.
    cExportSettings CurrentSettings() const;

    // The message whose file name the dialog shows as an example: the first
    // ticked one (a made-up one until this is called).
    void SetNameSample(const qm::FileNameFields& p_fields);
    // The example as it stands: the file name the current choices give.
    std::string NameExample() const;

    // The eight standard fields, made once per dialog object.
    const std::vector<std::string>& StandardFields() const { return m_vStandardFields; }
    bool IsStandardField(const std::string& p_sText) const;

protected:
    std::vector<qm::cControlSpec> ControlTable() const override;
    void Form_Load() override;
    void Form_Unload() override;
    int ShowCommand() override { return cFormUtils::ShowCommandFor(hWnd()); }

private:
    void ApplySettings(const cExportSettings& p_oSettings);
    void MoveSelected(qm::cControl& p_oFrom, qm::cControl& p_oTo);
    void MoveAll(qm::cControl& p_oFrom, qm::cControl& p_oTo);
    void SetHeaderOptionsEnabled(bool p_bEnabled);
    void UpdateNameExample();
    int SelectedOption(const char* p_sGroup) const;

    void cmdAddToList_Click();
    void cmdRemoveFromList_Click();
    void cmdRemoveConstant_Click();
    void cmdAddWordToBlackList_Click();
    void cmdRemoveWordFromBlackList_Click();
    void cmdBrowse_Click();
    void optMessageFormat_Click(int p_lIndex);
    void cmdExport_Click();

    cExportDialogEvents* m_pObserver = nullptr;
    std::vector<std::string> m_vStandardFields;
    qm::FileNameFields m_oNameSample = qm::SampleFileNameFields();
    cFormUtils m_oFormUtils;
};
