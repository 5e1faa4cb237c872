#pragma once
// The application manager: the one owner of the program's long-lived
// objects (windows, configuration, mail session), the start-up and shut-down
// sequences, and the one control that shows short status texts.
//
// The windows are plugged in: each window class implements the small
// interface below for its kind and is created through the factory the
// program registers, so the manager never depends on a window's code.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/cConfigPackrat.h"
#include "export/ExportOptions.h"
#include "mail/cPackrat.h"
#include "platform/invoke/Invokable.h"

// A control that can show a status text. TypeName tells which of the
// properties the control really has: "Label" and "Frame" show Caption,
// "StatusBar" shows SimpleText in simple mode (Style 1), any other kind
// shows Text.
class cMessageTarget {
public:
    virtual ~cMessageTarget() = default;
    virtual std::string TypeName() const = 0;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& p_sValue) = 0;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& p_sValue) = 0;
    virtual std::string SimpleText() const = 0;
    virtual void SetSimpleText(const std::string& p_sValue) = 0;
    virtual int32_t Style() const = 0;
    // Repaints the control at once, before any message is pumped.
    virtual void Refresh() = 0;
};

// A real control as a message target. Its kind comes from its window class:
// "Static" is a Label, a "Button" with BS_GROUPBOX a Frame,
// "msctls_statusbar32" a StatusBar, "Edit" a TextBox; any other class keeps
// its class name as kind and shows Text. The control is not owned.
class cControlMessageTarget : public cMessageTarget {
public:
    explicit cControlMessageTarget(HWND p_hWnd) : m_hWnd(p_hWnd) {}
    HWND Handle() const { return m_hWnd; }

    std::string TypeName() const override;
    std::string Caption() const override;
    void SetCaption(const std::string& p_sValue) override;
    std::string Text() const override;
    void SetText(const std::string& p_sValue) override;
    std::string SimpleText() const override;
    void SetSimpleText(const std::string& p_sValue) override;
    int32_t Style() const override;
    void Refresh() override;

private:
    HWND m_hWnd;
};

// What the manager needs of every window it holds.
class cWindowPlug {
public:
    virtual ~cWindowPlug() = default;
    // Shows the window without blocking (modeless).
    virtual void Show() = 0;
    // Closes the window; nothing happens when it is not open.
    virtual void Unload() = 0;
    virtual bool IsOpen() const = 0;
};

// frmSplash.
class cSplashWindow : public cWindowPlug {
public:
    // The information label, the message target during start-up.
    virtual std::shared_ptr<cMessageTarget> lblInfo() = 0;
};

// frmMain.
class cMainWindow : public cWindowPlug {
public:
    virtual void Initialize() = 0;
    // Fills the folder tree from the session's folders.
    virtual void RefreshForm() = 0;
    // Sets the check box of a node of the folder tree (tvFolders).
    virtual void SetNodeChecked(int32_t p_hNode, bool p_bChecked) = 0;
    // An export run has saved the folder of a node and cleared its marks:
    // the node loses its tick (and the window may show the cleared marks
    // wherever else it shows them).
    virtual void FolderMarksCleared(int32_t p_hNode) { SetNodeChecked(p_hNode, false); }
    // The window, as owner of the boxes and windows opened over it.
    virtual HWND Handle() const = 0;
    // The text of a panel (1, 2 ...) of the status bar sbMain.
    virtual void SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) = 0;
    // The program's message loop offers the window each message first (its
    // menu keys, Tab between panes); true when the window took it.
    virtual bool PreTranslateMessage(MSG* p_pMsg) = 0;
};

// frmRefreshing.
class cProgressWindow : public cWindowPlug {
public:
    virtual std::shared_ptr<cMessageTarget> lblInfo() = 0;
    // Advances the progress bar by one.
    virtual void Increment() = 0;
    // The progress runner: what to run and how to cancel it; Run shows the
    // window modally over p_hOwner, calls the operation by name once the
    // window is up, and returns when the window has closed.
    virtual void SetTargetObject(std::shared_ptr<cInvokable> p_oTarget) = 0;
    virtual void SetProcName(const std::string& p_sName) = 0;
    virtual void SetCallType(int32_t p_lCallType) = 0;
    virtual void SetArgs(qm::InvokeArgs p_vArgs) = 0;
    virtual void SetCancelMethod(const std::string& p_sName) = 0;
    virtual void SetItemsCount(int32_t p_lCount) = 0;
    virtual void Run(HWND p_hOwner) = 0;
    // The window's caption, and the caption and tool tip of its information
    // frame.
    virtual void SetCaption(const std::string& p_sText) = 0;
    virtual void SetInfoFrame(const std::string& p_sCaption, const std::string& p_sToolTip) = 0;
};

// What the export dialog tells the manager: its Export button was clicked,
// with the seven export values.
class cExportDialogEvents {
public:
    virtual ~cExportDialogEvents() = default;
    virtual void Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                        int32_t p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                        const std::string& p_sBlackListWords) = 0;
};

// frmExportDialog.
class cExportDialogWindow : public cWindowPlug {
public:
    virtual void SetObserver(cExportDialogEvents* p_pObserver) = 0;
    // Whether "Skip messages already saved here" is ticked: the run then
    // leaves those messages alone.
    virtual bool SkipExported() const { return false; }
    // The .ics and .vcf files of items that are not mail (both on unless the
    // dialog turns them off).
    virtual qm::ItemFileOptions ItemFiles() const { return {}; }
};

// How the program creates its windows. An empty factory means the window
// does not exist in this build; reading it then fails as an unset object.
struct cWindowFactories {
    std::function<std::shared_ptr<cMainWindow>()> fMain;
    std::function<std::shared_ptr<cSplashWindow>()> fSplash;
    std::function<std::shared_ptr<cExportDialogWindow>()> fExportDialog;
};

class cAppMgr : public cPackratEvents, public cExportDialogEvents, public cExportDisplay, public cProgressDisplay {
public:
    cAppMgr() = default;
    // Program end: whatever Terminate has not yet released is released now.
    ~cAppMgr() override;
    cAppMgr(const cAppMgr&) = delete;
    cAppMgr& operator=(const cAppMgr&) = delete;

    static void SetWindowFactories(cWindowFactories p_oFactories);
    static const cWindowFactories& WindowFactories();

    // Lets the configuration object read its configuration; true means
    // start-up may go on.
    bool Initialize();
    // The start-up sequence: splash, session and folder tree, main window.
    void Run();
    // Closes every window and releases every owned object. Never fails;
    // a second call finds nothing left to do.
    void Terminate();
    // Writes a status text to the message target; without one, shows it in
    // a message box.
    void Message(const std::string& p_sText, bool p_bAppend, bool p_bNewLineBeforeThisMsg);

    // Created on first read.
    std::shared_ptr<cMainWindow> fMain();
    void SetfMain(std::shared_ptr<cMainWindow> p_oValue) { m_ofMain = std::move(p_oValue); }
    // Never created here: the main window creates it and assigns it.
    std::shared_ptr<cProgressWindow> fRefreshing() const { return m_ofRefreshing; }
    void SetfRefreshing(std::shared_ptr<cProgressWindow> p_oValue) { m_ofRefreshing = std::move(p_oValue); }
    // Created on first read.
    std::shared_ptr<cSplashWindow> fSplash();
    void SetfSplash(std::shared_ptr<cSplashWindow> p_oValue) { m_ofSplash = std::move(p_oValue); }
    // Created on first read.
    std::shared_ptr<cExportDialogWindow> fExportDialog();
    void SetfExportDialog(std::shared_ptr<cExportDialogWindow> p_oValue) { m_ofExportDialog = std::move(p_oValue); }
    // Created on first read.
    std::shared_ptr<cConfigPackrat> oCfgPackrat();
    void SetoCfgPackrat(std::shared_ptr<cConfigPackrat> p_oValue) { m_oCfgPackrat = std::move(p_oValue); }
    // Created on first read, which logs on to the mail store. Assigning
    // replaces the observed session.
    std::shared_ptr<cPackrat> Packrat();
    void SetPackrat(std::shared_ptr<cPackrat> p_oValue);
    std::shared_ptr<cMessageTarget> MsgCtl() const { return m_oMsgCtl; }
    void SetMsgCtl(std::shared_ptr<cMessageTarget> p_oValue) { m_oMsgCtl = std::move(p_oValue); }

    // True while a window the manager holds is open: the program runs on.
    bool HasOpenWindow() const;

    // The session's notifications.
    void Message(const std::string& p_sText) override;
    void FolderAdded(const std::shared_ptr<cFolder>& p_oFolder, const std::string& p_sFolder) override;
    void Iterate() override;
    void MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) override;
    void RemoveCheck(int32_t p_hNode) override;

    // The export dialog's Export: runs the export of the ticked folders under
    // the progress window, or says that nothing is ticked.
    void Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate, int32_t p_eMailFormat,
                bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                const std::string& p_sBlackListWords) override;

    // Where the export run shows itself: the progress and main windows.
    void SetProgressCaption(const std::string& p_sText) override;
    void SetProgressFrame(const std::string& p_sCaption, const std::string& p_sToolTip) override;
    void SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) override;
    bool AskYesNo(const std::string& p_sText, const std::string& p_sTitle) override;
    void Explore(const std::string& p_sFolder) override;
    void Inform(const std::string& p_sText, const std::string& p_sTitle) override;

    // Where the session shows the load of a folder: the progress window's
    // label (each message's subject) and its bar.
    void SetInfoText(const std::string& p_sText) override;
    void Increment() override;

private:
    // The main window's handle when it exists, else none.
    HWND MainHandle() const;

    std::shared_ptr<cMainWindow> m_ofMain;
    std::shared_ptr<cProgressWindow> m_ofRefreshing;
    std::shared_ptr<cSplashWindow> m_ofSplash;
    std::shared_ptr<cExportDialogWindow> m_ofExportDialog;
    std::shared_ptr<cConfigPackrat> m_oCfgPackrat;
    std::shared_ptr<cPackrat> m_oPackrat;
    std::shared_ptr<cMessageTarget> m_oMsgCtl;
};

// The one application manager; set by Main, never replaced.
extern std::shared_ptr<cAppMgr> goAppMgr;

// The program's entry routine (module modMain): creates the manager,
// initialises it and starts it; a failure is reported in one message box,
// and the windows start-up had opened are closed.
void Main();
