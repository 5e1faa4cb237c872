#pragma once
// frmMain: the program's one working window. The folder tree (tvFolders,
// the Nodewick tree control) on the left and the message list (lvMails) on
// the right, a split panel between them, the status bar (sbMain) along the
// bottom, and the Messages, Display and Help menus. Closing it ends the
// program.
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "app/cAppMgr.h"
#include "export/FileNames.h"
#include "platform/axhost/AxHost.h"
#include "platform/forms/Forms.h"
#include "platform/listview/ListView.h"
#include "settings/cFormUtils.h"
#include "ui/controls/ucStatusbar.h"
#include "ui/main/SplitPanel.h"

class cFolder;

// Hears the child folder nodes the tree fill adds.
class frmMainEvents {
public:
    virtual ~frmMainEvents() = default;
    virtual void FolderAdded(const std::shared_ptr<cFolder>& p_oFolder, int32_t p_hNode) = 0;
};

class frmMain : public qm::cForm, public cMainWindow, private qm::cAxEventObserver, private qm::cListViewEvents {
public:
    // Menu command identifiers.
    enum eCommand : UINT {
        kCmdCheckAll = 2001,
        kCmdCheckSelected,
        kCmdCheckNone,
        kCmdExport,
        kCmdExit,
        kCmdGridOn,
        kCmdGridOff,
        kCmdHelp,
        kCmdAbout,
    };

    frmMain();
    ~frmMain() override;

    // cMainWindow
    void Show() override;
    void Unload() override { qm::cForm::Unload(); }
    bool IsOpen() const override { return Loaded(); }
    void Initialize() override;
    void RefreshForm() override;
    void SetNodeChecked(int32_t p_hNode, bool p_bChecked) override;
    // The node's tick goes, and the ticks of the folder's rows when the list
    // shows them (the rows themselves stay until the next fill).
    void FolderMarksCleared(int32_t p_hNode) override;
    HWND Handle() const override { return hWnd(); }
    void SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) override;

    // The program's message loop offers every message here first: the menu
    // shortcuts, Tab between the panes, Enter (preview) and the menu key or
    // Shift+F10 (Check menu) on the list, and the tree control's own keys.
    // True when it was used.
    bool PreTranslateMessage(MSG* p_pMsg) override;

    void SetEventsObserver(frmMainEvents* p_pObserver) { m_pEvents = p_pObserver; }

    // The window's parts, for the program's tests.
    qm::cListView& lvMails() { return m_oList; }
    qm::AxHost& tvFolders() { return m_oTree; }
    ucStatusbar* sbMain() { return m_oStatus.get(); }
    SplitPanel* splitPanel() { return m_oSplit.get(); }
    HWND picFolders() const { return m_hPicFolders; }
    HWND picMails() const { return m_hPicMails; }
    HWND fraTreeview() const { return m_hFraTreeview; }
    HWND fraMessageList() const { return m_hFraMessageList; }

protected:
    void Form_Load() override;
    void Form_Unload() override;
    int ShowCommand() override { return cFormUtils::ShowCommandFor(hWnd()); }
    LRESULT WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) override;

private:
    struct ListedMail {
        std::string sEntryID;
        std::string sFolderEntryID;
    };
    class Pane;

    // Load and layout.
    void CreateMenus();
    void CreatePanes();
    void SetUpTree();
    void SetUpList();
    void SetUpStatusBar();
    void Form_Resize();
    void LayoutPane(HWND p_hPane);
    void OnCommand(UINT p_lId);
    bool TreeHasFocus() const;
    bool TabBetweenPanes(const MSG& p_msg);
    bool EnterOnList(const MSG& p_msg);
    bool MenuKeyOnList(const MSG& p_msg);

    // The folder tree pane.
    void FillFolderTree();
    void AddChildFolderNodes(const std::shared_ptr<cFolder>& p_oFolder, int32_t p_hParent);
    int32_t AddNode(int32_t p_hRelative, const std::shared_ptr<cFolder>& p_oFolder);
    void NodeClick(int32_t p_hNode);
    void ApplyNodeCheck(int32_t p_hNode, bool p_bCascade);
    void CheckAllOrNone(bool p_bChecked);
    void RefreshMailList();
    int32_t SelectedNode();
    bool NodeCheckedOf(int32_t p_hNode);
    std::string NodeTagOf(int32_t p_hNode);

    // The message list pane.
    void FillMailList();
    void CheckSelectedMails();
    void OpenMailPreview(int p_lRow);
    // The record a listed row shows, with its folder; the folder's records
    // are read again when an export run has emptied them. Null for a row
    // whose message is gone.
    std::shared_ptr<cMailItem> ListedRecord(int p_lRow, std::shared_ptr<cFolder>& p_oFolder);
    // The fields of the first ticked message that is loaded; a made-up
    // message's when there is none.
    qm::FileNameFields FirstTickedNameFields() const;
    // The Check menu at a point of the screen (the pointer's by default).
    void ShowCheckMenu();
    void ShowCheckMenu(POINT p_at);

    // Tree control calls by name.
    qm::AxValue TreeCall(const wchar_t* p_sName, std::initializer_list<qm::AxValue> p_aArgs = {});
    qm::AxValue TreeGet(const wchar_t* p_sName, std::initializer_list<qm::AxValue> p_aArgs = {});
    void TreePut(const wchar_t* p_sName, std::initializer_list<qm::AxValue> p_aArgs);

    // cAxEventObserver: the tree's NodeClick and NodeCheck.
    void AxEvent(DISPID p_lDispId, const std::wstring& p_sName, DISPPARAMS* p_pParams) override;
    // cListViewEvents
    void ColumnClick(int p_lColumn) override;
    void ItemCheck(int p_lRow) override;
    void ItemDblClick(int p_lRow) override;
    void MouseDown(int p_lButton, int p_lShift, int p_lX, int p_lY) override;

    void ReportFailure(const char* p_sProcedure, int32_t p_lLine);

    cFormUtils m_oFormUtils;
    std::unique_ptr<SplitPanel> m_oSplit;
    std::unique_ptr<ucStatusbar> m_oStatus;
    std::unique_ptr<Pane> m_oPaneFolders, m_oPaneMails;
    HWND m_hPicFolders = nullptr, m_hPicMails = nullptr;
    HWND m_hFraTreeview = nullptr, m_hFraMessageList = nullptr;
    qm::AxHost m_oTree;
    qm::cListView m_oList;
    HIMAGELIST m_hSmallIcons = nullptr;
    HMENU m_hMenuBar = nullptr, m_hMenuCheck = nullptr;
    HACCEL m_hAccelerators = nullptr;
    frmMainEvents* m_pEvents = nullptr;

    std::map<std::string, ListedMail> m_coListedMails;
    bool m_bClearingRowTicks = false;  // the list's own tick notifications are not marks then
    int m_lSortColumn = 0;
    int m_lSortOrder = 0;
};
