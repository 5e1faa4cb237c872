#pragma once
// frmRefreshing: the progress runner. The caller names what to run (a
// target object, the name of its operation, the kind of call, the
// arguments, the name of its cancel operation and the number of steps) and
// calls Run: the window opens modally over its owner and, once it is
// active, calls the operation by name; it closes when the operation
// returns. The operation lets window messages through between its items, so
// the bar advances and Cancel can be clicked; Cancel calls the cancel
// operation by name and closes the window at once.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "app/cAppMgr.h"
#include "platform/forms/Forms.h"
#include "platform/invoke/Invokable.h"
#include "settings/cFormUtils.h"
#include "ui/controls/cProgressBar.h"

class frmRefreshing : public qm::cForm, public cProgressWindow {
public:
    frmRefreshing();
    ~frmRefreshing() override;

    // The progress runner's properties.
    const std::string& ProcName() const { return m_sProcName; }
    void SetProcName(const std::string& p_sName) override { m_sProcName = p_sName; }
    std::shared_ptr<cInvokable> TargetObject() const { return m_oTargetObject; }
    void SetTargetObject(std::shared_ptr<cInvokable> p_oTarget) override { m_oTargetObject = std::move(p_oTarget); }
    int32_t CallType() const { return m_lCallType; }
    void SetCallType(int32_t p_lCallType) override { m_lCallType = p_lCallType; }
    const std::optional<qm::InvokeArgs>& Args() const { return m_vArgs; }
    void SetArgs(qm::InvokeArgs p_vArgs) override { m_vArgs = std::move(p_vArgs); }
    void ClearArgs() { m_vArgs.reset(); }
    const std::string& CancelMethod() const { return m_sCancelMethod; }
    void SetCancelMethod(const std::string& p_sName) override { m_sCancelMethod = p_sName; }
    int32_t ItemsCount() const { return m_lItemsCount; }
    // Loads the window when needed, so that the bar exists, and sets the
    // bar to 0 .. p_lCount with the value 1.
    void SetItemsCount(int32_t p_lCount) override;
    const qm::InvokeValue& Result() const { return m_vResult; }
    // The bar painter of the loaded window; null while unloaded.
    cProgressBar* oPB() const { return m_oPB.get(); }

    // Shows the window modally over p_hOwner; returns when it has closed.
    void Run(HWND p_hOwner) override;
    void Increment() override;

    // The plug the application manager holds.
    void Show() override { qm::cForm::Show(false, nullptr); }
    void Unload() override { qm::cForm::Unload(); }
    bool IsOpen() const override { return Loaded(); }
    std::shared_ptr<cMessageTarget> lblInfo() override;
    void SetCaption(const std::string& p_sText) override { qm::cForm::SetCaption(p_sText); }
    void SetInfoFrame(const std::string& p_sCaption, const std::string& p_sToolTip) override;

protected:
    std::vector<qm::cControlSpec> ControlTable() const override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload() override;
    int ShowCommand() override { return cFormUtils::ShowCommandFor(hWnd()); }

private:
    qm::InvokeValue Execute();
    void cmdCancel_Click();

    std::string m_sProcName;
    std::shared_ptr<cInvokable> m_oTargetObject;
    int32_t m_lCallType = kCallMethod;
    std::optional<qm::InvokeArgs> m_vArgs;
    std::string m_sCancelMethod;
    int32_t m_lItemsCount = 0;
    qm::InvokeValue m_vResult;
    HWND m_hOwner = nullptr;  // the window Run shows it over
    std::unique_ptr<cProgressBar> m_oPB;
    bool m_bStarted = false;
    cFormUtils m_oFormUtils;
};
