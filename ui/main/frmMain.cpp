// The main window: construction and load, layout, menus, the folder tree
// pane and the message list pane.
#include "ui/main/frmMain.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "app/ErrorReport.h"
#include "platform/errors/Errors.h"
#include "app/frmAbout.h"
#include "app/frmRefreshing.h"
#include "export/frmExportDialog.h"
#include "mail/DoEvents.h"
#include "mail/cFolder.h"
#include "mail/cFolders.h"
#include "mail/cMailItem.h"
#include "mail/cMailItems.h"
#include "mail/cPackrat.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/forms/Twips.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/ShellOpen.h"
#include "ui/controls/StdFont.h"
#include "ui/main/frmMailPreview.h"

namespace {

constexpr char kClass[] = "frmMain";
constexpr char kCaption[] =
    "Quillmark\xE2\x84\xA2 for Outlook \xE2\x80\xA2 For Added Safety, Back Up Your Outlook Data File(s) Before Running";
constexpr char kSplitSection[] = "frmMain-SplitPanel";
constexpr UINT kListId = 3001;

// The tree control's node relation and scroll codes.
constexpr LONG kRelationLast = 0;
constexpr LONG kScrollHome = 0;
constexpr LONG kScrollLeft = 6;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

qm::cFormStyle MainStyle() {
    qm::cFormStyle style;
    style.eBorderStyle = qm::cFormStyle::kSizable;
    style.bShowInTaskbar = true;
    style.bCenterOnOwner = false;
    return style;
}

int TwipsX(int p_lPixels) { return qm::PixelsToTwipsX(p_lPixels); }
int TwipsY(int p_lPixels) { return qm::PixelsToTwipsY(p_lPixels); }
int NotNegative(double p_dValue) { return std::max(0, static_cast<int>(std::lround(p_dValue))); }

std::string MessagesInFolder(int32_t p_lCount) {
    return std::to_string(p_lCount) + " message" + (p_lCount > 1 ? "s" : "") + " in folder";
}

}  // namespace

// A borderless picture box of the split panel: lays out its frame and the
// control inside whenever it is resized, and passes the list's
// notifications on (the list hears them through its own hook).
class frmMain::Pane : public qm::cWindowBase {
public:
    Pane(frmMain& p_oOwner, HWND p_hParent) : m_oOwner(p_oOwner) {
        // The panes meet at the split bar: each paints inside its own place
        // only, also while a resize moves one over the other.
        CreateOwnWindow(WS_EX_CONTROLPARENT, L"QuillmarkPane", L"",
                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 10, 10, p_hParent, 0);
    }

protected:
    LRESULT WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) override {
        if (p_lMsg == WM_SIZE) {
            m_oOwner.LayoutPane(hWnd());
            return 0;
        }
        if (p_lMsg == WM_ERASEBKGND) {
            RECT rc;
            GetClientRect(hWnd(), &rc);
            FillRect(reinterpret_cast<HDC>(p_wParam), &rc, GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        return DefaultProc(p_lMsg, p_wParam, p_lParam);
    }

private:
    frmMain& m_oOwner;
};

frmMain::frmMain() : cForm(kClass, kCaption, 12645, 7575, MainStyle()) {
    int32_t lLine = 0;
    try {
        // The progress window: created with this window, loaded hidden, and
        // shared through the manager by the tree pane and the export run.
        lLine = 10;
        auto refreshing = std::make_shared<frmRefreshing>();
        if (goAppMgr) goAppMgr->SetfRefreshing(refreshing);
        refreshing->Load();
    } catch (...) {
        ReportFailure("Form_Initialize", lLine);
    }
}

frmMain::~frmMain() {
    m_oTree.SetObserver(nullptr);
    m_oTree.Destroy();
    if (m_hAccelerators) DestroyAcceleratorTable(m_hAccelerators);
    if (m_hSmallIcons) ImageList_Destroy(m_hSmallIcons);
}

void frmMain::ReportFailure(const char* p_sProcedure, int32_t p_lLine) {
    ReportError(kClass, p_sProcedure, p_lLine, Loaded() ? hWnd() : nullptr);
}

// --- load, layout, close ------------------------------------------------------

void frmMain::Form_Load() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        if (HICON icon = LoadIconW(Instance(), L"MAIL")) {
            SendMessageW(hWnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageW(hWnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
        CreateMenus();
        CreatePanes();
        lLine = 20;
        m_oFormUtils.InitClass(hWnd(), Name());
        m_oFormUtils.LoadFormParameters(qm::CompanyName(), qm::ProductName(), true);
        lLine = 30;
        std::string percent = m_oFormUtils.LoadParameter(qm::CompanyName(), qm::ProductName(), kSplitSection, "Percent");
        m_oSplit->SetHorizontalSplit(false);
        m_oSplit->SetSplitPercent(SplitPercentOfText(percent));
        m_oSplit->SetControl1(std::make_shared<cSplitPanelWindow>(m_hPicFolders));
        m_oSplit->SetControl2(std::make_shared<cSplitPanelWindow>(m_hPicMails));
        m_oSplit->SetOnResizeMoveSplitBar(true);
        lLine = 40;
        SetUpTree();
        lLine = 50;
        SetUpList();
        lLine = 60;
        SetUpStatusBar();
        Form_Resize();
    } catch (...) {
        ReportFailure("Form_Load", lLine);
    }
}

void frmMain::CreateMenus() {
    m_hMenuBar = CreateMenu();
    HMENU messages = CreatePopupMenu(), display = CreatePopupMenu(), help = CreatePopupMenu();
    m_hMenuCheck = CreatePopupMenu();
    AppendMenuW(m_hMenuCheck, MF_STRING, kCmdCheckAll, L"Check &All\tCtrl+A");
    AppendMenuW(m_hMenuCheck, MF_STRING, kCmdCheckSelected, L"Check &Selected\tCtrl+S");
    AppendMenuW(m_hMenuCheck, MF_STRING, kCmdCheckNone, L"Check &None\tCtrl+N");
    AppendMenuW(messages, MF_POPUP, reinterpret_cast<UINT_PTR>(m_hMenuCheck), L"&Check...");
    AppendMenuW(messages, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(messages, MF_STRING, kCmdExport, L"&Export...\tCtrl+E");
    AppendMenuW(messages, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(messages, MF_STRING, kCmdExit, L"E&xit\tCtrl+X");
    AppendMenuW(display, MF_STRING, kCmdGridOn, L"Gridlines &On\tCtrl+O");
    AppendMenuW(display, MF_STRING, kCmdGridOff, L"Gridlines O&ff\tCtrl+F");
    AppendMenuW(help, MF_STRING, kCmdHelp, L"Help\tF1");
    AppendMenuW(help, MF_STRING, kCmdAbout, L"A&bout\tCtrl+B");
    AppendMenuW(m_hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(messages), L"&Messages");
    AppendMenuW(m_hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(display), L"&Display");
    AppendMenuW(m_hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    SetMenu(hWnd(), m_hMenuBar);

    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'A', kCmdCheckAll},  {FVIRTKEY | FCONTROL, 'S', kCmdCheckSelected},
        {FVIRTKEY | FCONTROL, 'N', kCmdCheckNone}, {FVIRTKEY | FCONTROL, 'E', kCmdExport},
        {FVIRTKEY | FCONTROL, 'X', kCmdExit},      {FVIRTKEY | FCONTROL, 'O', kCmdGridOn},
        {FVIRTKEY | FCONTROL, 'F', kCmdGridOff},   {FVIRTKEY, VK_F1, kCmdHelp},
        {FVIRTKEY | FCONTROL, 'B', kCmdAbout},
    };
    m_hAccelerators = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

void frmMain::CreatePanes() {
    m_oStatus = std::make_unique<ucStatusbar>(hWnd());
    m_oSplit = std::make_unique<SplitPanel>(hWnd());
    m_oPaneFolders = std::make_unique<Pane>(*this, m_oSplit->hWnd());
    m_oPaneMails = std::make_unique<Pane>(*this, m_oSplit->hWnd());
    m_hPicFolders = m_oPaneFolders->hWnd();
    m_hPicMails = m_oPaneMails->hWnd();
    const HFONT font = Font("Tahoma", 8.25, false);
    auto frame = [&](HWND p_hPane, const char* p_sCaption) {
        HWND hFrame = CreateWindowExW(WS_EX_TRANSPARENT, L"Button", qm::Widen(p_sCaption).c_str(),
                                      WS_CHILD | WS_VISIBLE | BS_GROUPBOX | WS_CLIPSIBLINGS, 0, 0, 10, 10, p_hPane,
                                      nullptr, Instance(), nullptr);
        SendMessageW(hFrame, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return hFrame;
    };
    m_hFraTreeview = frame(m_hPicFolders, "Click on a Folder to Display its Messages");
    m_hFraMessageList = frame(m_hPicMails, "Check the Boxes of Messages to be Saved");

    m_oTree.SetObserver(this);
    // The tree takes the window's font as its ambient font.
    if (IFont* font = qm::StdFontFromGdiFont(reinterpret_cast<HFONT>(SendMessageW(hWnd(), WM_GETFONT, 0, 0)))) {
        IFontDisp* shown = nullptr;
        if (SUCCEEDED(font->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&shown)))) {
            m_oTree.SetAmbientFont(shown);
            shown->Release();
        }
        font->Release();
    }
    const RECT rc{0, 0, 10, 10};
    const HRESULT hr = m_oTree.Create(L"Nodewick.ucTreeView", m_hPicFolders, rc);
    if (FAILED(hr)) throw cError(hr, kClass, "The folder tree control (Nodewick.ucTreeView) cannot be created.");
    if (HWND tree = m_oTree.ControlWindow()) SetWindowPos(tree, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    m_oList.Create(m_hPicMails, 0, 0, 10, 10, kListId);
    m_oList.SetObserver(this);
    SendMessageW(m_oList.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(m_oList.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void frmMain::SetUpTree() {
    TreeCall(L"Initialize");
    TreeCall(L"InitializeImageList");
    HICON folder = LoadIconW(Instance(), L"FOLDER");
    TreeCall(L"AddIcon", {static_cast<LONG>(reinterpret_cast<INT_PTR>(folder))});
    TreePut(L"ItemHeight", {18});
    TreePut(L"ItemIndent", {25});
    TreePut(L"HasButtons", {true});
    TreePut(L"HasLines", {true});
    TreePut(L"HasRootLines", {true});
    TreePut(L"CheckBoxes", {true});
    TreePut(L"LabelEdit", {false});
}

void frmMain::SetUpList() {
    m_hSmallIcons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (HICON mail = static_cast<HICON>(LoadImageW(Instance(), L"MAIL", IMAGE_ICON, 16, 16, 0))) {
        ImageList_AddIcon(m_hSmallIcons, mail);
        DestroyIcon(mail);
    }
    m_oList.SetSmallIcons(m_hSmallIcons);
    const struct {
        const char* key;
        const char* caption;
        int width;
        const char* tag;
    } columns[] = {{"Subject", "Subject", 2500, "string"},
                   {"ReceivedTime", "Received Time", 1000, "datetime"},
                   {"Sender", "Sender", 1500, "string"},
                   {"Recipient", "Recipient", 1000, "string"}};
    for (const auto& column : columns) {
        const int index = m_oList.AddColumn(column.key, column.caption, column.width);
        m_oList.SetColumnTag(index, column.tag);
    }
}

void frmMain::SetUpStatusBar() {
    m_oStatus->Initialize(true, true);
    m_oStatus->InitializeIconList();
    m_oStatus->AddIcon(LoadIconW(Instance(), L"MAIL"));
    m_oStatus->AddPanel(0, 100, 0, ucStatusbar::sbContents, "Ready", "", 0);
    m_oStatus->AddPanel(0, 100, 0, ucStatusbar::sbContents, "No messages", "", -1);
}

void frmMain::Form_Resize() {
    if (!m_oSplit || !m_oStatus) return;
    RECT client{};
    GetClientRect(hWnd(), &client);
    int status = 0;
    if (HWND bar = m_oStatus->ControlWindow()) {
        RECT rc{};
        GetWindowRect(bar, &rc);
        status = rc.bottom - rc.top;
    }
    const int h = NotNegative(TwipsY(client.bottom) - TwipsY(status));
    const int w = NotNegative(TwipsX(client.right));
    m_oSplit->Move(0, 0, w, h);
    m_oStatus->SetSizeGrip(!IsZoomed(hWnd()));
}

// The pane's frame inset by 5 pixels, its control inset by 5 more at the
// sides and below and by 15 at the top (below the frame's caption).
void frmMain::LayoutPane(HWND p_hPane) {
    const bool folders = p_hPane == m_hPicFolders;
    HWND frame = folders ? m_hFraTreeview : m_hFraMessageList;
    if (!frame) return;
    RECT rc{};
    GetClientRect(p_hPane, &rc);
    const int mx = 5, my = 5;
    const int W = rc.right, H = rc.bottom;
    MoveWindow(frame, mx, my, std::max(0, W - 2 * mx), std::max(0, H - 2 * my), TRUE);
    // The frame paints its edges only: the pane clears what lies inside
    // (the frame's edges of before a resize) before the frame paints again.
    InvalidateRect(p_hPane, nullptr, TRUE);
    // In the frame's coordinates: left mx, top 3*my; the frame lies at (mx, my).
    const int x = mx + mx, y = my + 3 * my;
    const int cw = std::max(0, W - 4 * mx), ch = std::max(0, H - 6 * my);
    if (folders) {
        if (m_oTree.Exists()) m_oTree.Move(RECT{x, y, x + cw, y + ch});
    } else if (m_oList.Handle()) {
        m_oList.Move(x, y, cw, ch);
    }
}

void frmMain::Form_Unload() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        m_oFormUtils.SaveFormParameters(qm::CompanyName(), qm::ProductName());
        lLine = 20;
        if (m_oSplit) {
            m_oFormUtils.SaveParameter(qm::CompanyName(), qm::ProductName(), kSplitSection, "Percent",
                                       std::to_string(m_oSplit->SplitPercent()));
        }
    } catch (...) {
        ReportFailure("Form_Unload", lLine);
    }
    m_oTree.SetObserver(nullptr);
    m_oTree.Destroy();
    // The program's message loop ends, and the manager then closes every
    // other window and lets the session go (its Terminate). It is not called
    // from here: it releases this very window, which is still closing.
    PostQuitMessage(0);
}

void frmMain::Show() { qm::cForm::Show(false, nullptr); }

void frmMain::Initialize() {
    try {
        Load();
    } catch (...) {
        ReportFailure("Initialize", 0);
    }
}

LRESULT frmMain::WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) {
    switch (p_lMsg) {
        case WM_SIZE: {
            const LRESULT result = cForm::WndProc(p_lMsg, p_wParam, p_lParam);
            try {
                Form_Resize();
            } catch (...) {
                ReportFailure("Form_Resize", 0);
            }
            return result;
        }
        case WM_COMMAND:
            if (HIWORD(p_wParam) <= 1 && p_lParam == 0) {
                OnCommand(LOWORD(p_wParam));
                return 0;
            }
            break;
        default:
            break;
    }
    return cForm::WndProc(p_lMsg, p_wParam, p_lParam);
}

bool frmMain::PreTranslateMessage(MSG* p_pMsg) {
    if (!Loaded()) return false;
    HWND root = GetAncestor(p_pMsg->hwnd, GA_ROOT);
    if (root != hWnd()) return false;
    if (m_hAccelerators && TranslateAcceleratorW(hWnd(), m_hAccelerators, p_pMsg)) return true;
    if (TabBetweenPanes(*p_pMsg) || EnterOnList(*p_pMsg) || MenuKeyOnList(*p_pMsg)) return true;
    // The tree's own keys, only while it has the focus: the list's arrows
    // are the list's.
    return TreeHasFocus() && m_oTree.TranslateAccelerator(p_pMsg);
}

bool frmMain::TreeHasFocus() const {
    HWND tree = m_oTree.Exists() ? m_oTree.ControlWindow() : nullptr;
    HWND focus = GetFocus();
    return tree && focus && (focus == tree || IsChild(tree, focus));
}

// Enter on the message list previews the row with the focus, as a double
// click does.
bool frmMain::EnterOnList(const MSG& p_msg) {
    if (p_msg.message != WM_KEYDOWN || p_msg.wParam != VK_RETURN) return false;
    if (!m_oList.Handle() || GetFocus() != m_oList.Handle()) return false;
    ItemDblClick(m_oList.FocusedRow());
    return true;
}

// The menu key or Shift+F10 on the message list opens the Check menu, as a
// right click does, at the row with the focus (or the list's corner).
bool frmMain::MenuKeyOnList(const MSG& p_msg) {
    const bool menuKey = p_msg.message == WM_KEYDOWN && p_msg.wParam == VK_APPS;
    const bool shiftF10 = (p_msg.message == WM_SYSKEYDOWN || p_msg.message == WM_KEYDOWN) && p_msg.wParam == VK_F10 &&
                          GetKeyState(VK_SHIFT) < 0;
    if (!menuKey && !shiftF10) return false;
    HWND list = m_oList.Handle();
    if (!list || GetFocus() != list) return false;
    RECT row{LVIR_LABEL, 0, 0, 0};
    const int focused = m_oList.FocusedRow();
    POINT at{0, 0};
    if (focused > 0 && SendMessageW(list, LVM_GETITEMRECT, focused - 1, reinterpret_cast<LPARAM>(&row))) {
        at = POINT{row.left + 8, row.bottom};
    }
    ClientToScreen(list, &at);
    ShowCheckMenu(at);
    return true;
}

// Tab and Shift+Tab take the keyboard focus from one pane to the other.
bool frmMain::TabBetweenPanes(const MSG& p_msg) {
    if (p_msg.message != WM_KEYDOWN || p_msg.wParam != VK_TAB) return false;
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    HWND list = m_oList.Handle();
    if (!list || !m_oTree.Exists()) return false;
    if (TreeHasFocus()) {
        SetFocus(list);
    } else {
        m_oTree.Focus();
    }
    return true;
}

// Menu commands install no handler of their own: what escapes one is shown
// in the program's error box, and the window goes on.
void frmMain::OnCommand(UINT p_lId) {
    try {
        switch (p_lId) {
            case kCmdCheckAll: CheckAllOrNone(true); break;
            case kCmdCheckNone: CheckAllOrNone(false); break;
            case kCmdCheckSelected: CheckSelectedMails(); break;
            case kCmdExport:
                if (goAppMgr) {
                    if (auto* dialog = dynamic_cast<frmExportDialog*>(goAppMgr->fExportDialog().get())) {
                        dialog->SetNameSample(FirstTickedNameFields());
                        dialog->ShowModal(hWnd());
                    }
                }
                break;
            case kCmdExit: Unload(); break;
            case kCmdGridOn: m_oList.SetGridLines(true); break;
            case kCmdGridOff: m_oList.SetGridLines(false); break;
            case kCmdHelp:
                // Nothing is said when there is no help file.
                ShellOpen(qm::ProgramFolder() + "\\Quillmark.chm", SW_SHOWNORMAL, "", "", "open", hWnd(), nullptr);
                break;
            case kCmdAbout: {
                frmAbout about;
                about.ShowModal(hWnd());
                break;
            }
            default: break;
        }
    } catch (...) {
        ReportError(kClass, "mnuCommand_Click", 0, hWnd());
    }
}

void frmMain::SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) {
    if (m_oStatus) m_oStatus->SetPanelText(p_lPanel, p_sText);
}

// --- the tree control ---------------------------------------------------------

qm::AxValue frmMain::TreeCall(const wchar_t* p_sName, std::initializer_list<qm::AxValue> p_aArgs) {
    qm::AxValue result;
    const HRESULT hr = m_oTree.CallByName(p_sName, p_aArgs, &result);
    if (FAILED(hr)) throw cError(hr, "tvFolders", qm::Narrow(p_sName) + " failed.");
    return result;
}

qm::AxValue frmMain::TreeGet(const wchar_t* p_sName, std::initializer_list<qm::AxValue> p_aArgs) {
    DISPID id = 0;
    HRESULT hr = m_oTree.IdOfName(p_sName, id);
    qm::AxValue result;
    if (SUCCEEDED(hr)) hr = m_oTree.Get(id, p_aArgs, result);
    if (FAILED(hr)) throw cError(hr, "tvFolders", qm::Narrow(p_sName) + " cannot be read.");
    return result;
}

void frmMain::TreePut(const wchar_t* p_sName, std::initializer_list<qm::AxValue> p_aArgs) {
    DISPID id = 0;
    HRESULT hr = m_oTree.IdOfName(p_sName, id);
    if (SUCCEEDED(hr)) hr = m_oTree.Put(id, p_aArgs);
    if (FAILED(hr)) throw cError(hr, "tvFolders", qm::Narrow(p_sName) + " cannot be set.");
}

int32_t frmMain::SelectedNode() { return TreeGet(L"SelectedNode").Long(); }
bool frmMain::NodeCheckedOf(int32_t p_hNode) { return TreeGet(L"NodeChecked", {static_cast<LONG>(p_hNode)}).Bool(); }
std::string frmMain::NodeTagOf(int32_t p_hNode) {
    return qm::Narrow(TreeGet(L"NodeTag", {static_cast<LONG>(p_hNode)}).Text());
}

void frmMain::SetNodeChecked(int32_t p_hNode, bool p_bChecked) {
    TreePut(L"NodeChecked", {static_cast<LONG>(p_hNode), p_bChecked});
}

void frmMain::FolderMarksCleared(int32_t p_hNode) {
    SetNodeChecked(p_hNode, false);
    const std::string folder = NodeTagOf(p_hNode);
    m_bClearingRowTicks = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_bClearingRowTicks};
    for (int i = 1; i <= m_oList.RowCount(); ++i) {
        const auto listed = m_coListedMails.find(m_oList.RowKey(i));
        if (listed != m_coListedMails.end() && listed->second.sFolderEntryID == folder) m_oList.SetChecked(i, false);
    }
}

void frmMain::AxEvent(DISPID p_lDispId, const std::wstring& p_sName, DISPPARAMS* p_pParams) {
    if (!p_pParams || p_pParams->cArgs < 1) return;
    VARIANT node{};
    VariantInit(&node);
    if (FAILED(VariantChangeType(&node, &p_pParams->rgvarg[p_pParams->cArgs - 1], 0, VT_I4))) return;
    try {
        if (p_sName == L"NodeClick" || (p_sName.empty() && p_lDispId == 2)) {
            NodeClick(node.lVal);
        } else if (p_sName == L"NodeCheck" || (p_sName.empty() && p_lDispId == 3)) {
            ApplyNodeCheck(node.lVal, true);
        }
    } catch (...) {
        ReportError(kClass, p_sName == L"NodeCheck" ? "tvFolders_NodeCheck" : "tvFolders_NodeClick", 0, hWnd());
    }
}

// --- the folder tree pane -----------------------------------------------------

void frmMain::RefreshForm() {
    Load();
    FillFolderTree();
}

int32_t frmMain::AddNode(int32_t p_hRelative, const std::shared_ptr<cFolder>& p_oFolder) {
    const std::wstring key = qm::Widen(p_oFolder->EntryID());
    return TreeCall(L"AddNode", {static_cast<LONG>(p_hRelative), kRelationLast, key, qm::Widen(p_oFolder->Label()),
                                 0, 0, false, key})
        .Long();
}

void frmMain::FillFolderTree() {
    TreeCall(L"Clear");
    const auto session = goAppMgr ? goAppMgr->Packrat() : nullptr;
    if (!session || !session->Folders()) return;
    int32_t first = 0;
    const auto& folders = *session->Folders();
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        const std::shared_ptr<cFolder>& folder = folders.Item(i);
        const int32_t hNode = AddNode(0, folder);
        if (!first) first = hNode;
        if (!hNode) continue;
        folder->SetNodeHandle(hNode);
        AddChildFolderNodes(folder, hNode);
        TreeCall(L"Expand", {static_cast<LONG>(hNode), false});
    }
    if (first) {
        TreeCall(L"SetHilitedNode", {static_cast<LONG>(first)});
        TreeCall(L"EnsureVisible", {static_cast<LONG>(first)});
        TreeCall(L"Scroll", {kScrollHome});
        TreeCall(L"Scroll", {kScrollLeft});
    }
}

void frmMain::AddChildFolderNodes(const std::shared_ptr<cFolder>& p_oFolder, int32_t p_hParent) {
    if (!p_oFolder->Folders()) return;
    const auto& children = *p_oFolder->Folders();
    for (int32_t i = 1; i <= children.Count(); ++i) {
        const std::shared_ptr<cFolder>& child = children.Item(i);
        const int32_t hNode = AddNode(p_hParent, child);
        child->SetNodeHandle(hNode);
        if (m_pEvents) m_pEvents->FolderAdded(child, hNode);
        AddChildFolderNodes(child, hNode);
    }
}

void frmMain::NodeClick(int32_t p_hNode) {
    // The start's highlight shows where the tree begins; once a folder is
    // chosen, its selection alone is highlighted.
    TreeCall(L"SetHilitedNode", {static_cast<LONG>(0)});
    const auto session = goAppMgr->Packrat();
    const std::shared_ptr<cFolder> folder = session->AllFolders()->Item(NodeTagOf(p_hNode));
    session->SetSelectedFolder(folder);
    RefreshMailList();
}

void frmMain::ApplyNodeCheck(int32_t p_hNode, bool p_bCascade) {
    const bool checked = NodeCheckedOf(p_hNode);
    if (p_bCascade) TreeCall(L"CheckChildren", {static_cast<LONG>(p_hNode), checked});
    const std::shared_ptr<cFolder> folder = goAppMgr->Packrat()->AllFolders()->Item(NodeTagOf(p_hNode));
    folder->SetSelectingForExport(true);
    folder->SetSelectedForExport(checked);
    folder->SetSelectingForExport(false);
    RefreshMailList();
}

void frmMain::CheckAllOrNone(bool p_bChecked) {
    const int32_t node = SelectedNode();
    if (!node) return;
    SetNodeChecked(node, p_bChecked);
    ApplyNodeCheck(node, false);
}

void frmMain::RefreshMailList() {
    if (!SelectedNode()) return;
    const auto session = goAppMgr->Packrat();
    const std::shared_ptr<cFolder> folder = session->SelectedFolder();
    if (!folder || !folder->RFolder()) return;
    const int32_t count = folder->RFolder()->Items()->Count();
    if (count > 0 && count != folder->TotalItemsRefreshed()) {
        const auto progress = goAppMgr->fRefreshing();
        if (!progress) throw cError(91, kClass, "The progress window is missing.");
        progress->SetTargetObject(folder);
        progress->SetProcName("RefreshMailItems");
        progress->SetCallType(1);
        progress->SetItemsCount(count);
        progress->SetArgs({});
        progress->SetCancelMethod("CancelRefresh");
        progress->Run(hWnd());
    }
    RedrawWindow(hWnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SetStatusPanelText(2, "Filling list of mails...");
    FillMailList();
    const int32_t n = folder->MailItems() ? folder->MailItems()->Count() : 0;
    SetStatusPanelText(2, MessagesInFolder(n));
}

// --- the message list pane ----------------------------------------------------

void frmMain::FillMailList() {
    m_oList.SetVisible(false);
    try {
        m_oList.Clear();
        goAppMgr->Message("Refreshing mail items...", false, false);
        const auto session = goAppMgr->Packrat();
        const std::shared_ptr<cFolder> folder = session->SelectedFolder();
        if (folder && folder->RFolder() && folder->RFolder()->Items()->Count() > 0 && folder->MailItems()) {
            m_coListedMails.clear();
            const std::string folderId = folder->RFolder()->EntryID();
            const auto& items = *folder->MailItems();
            m_oList.ReserveRows(items.Count());
            for (int32_t i = 1; i <= items.Count(); ++i) {
                const std::shared_ptr<cMailItem>& item = items.Item(i);
                m_coListedMails[item->EntryID()] = ListedMail{item->EntryID(), folderId};
                const int row = m_oList.AddRow(item->EntryID(), item->Subject(), 0);
                m_oList.SetSubItem(row, 1, item->ReceivedTime());
                m_oList.SetSubItem(row, 2, item->Sender());
                m_oList.SetSubItem(row, 3, item->FirstRecipientEmail());
                m_oList.SetChecked(row, item->SelectedForExport());
            }
        }
        // Every column in view: Subject takes what the others leave.
        m_oList.AutoSizeColumns();
        m_oList.FitColumnsToWidth(qm::TwipsToPixelsX(1800), qm::TwipsToPixelsX(900));
    } catch (...) {
        m_oList.SetVisible(true);
        throw;
    }
    m_oList.SetVisible(true);
    goAppMgr->Message("Ready", false, false);
}

void frmMain::ColumnClick(int p_lColumn) {
    try {
        const qm::eListSortKind kind =
            m_oList.ColumnTag(p_lColumn) == "datetime" ? qm::eListSortKind::kDateTime : qm::eListSortKind::kText;
        const int order = p_lColumn == m_lSortColumn && m_lSortOrder == 1 ? 2 : 1;
        m_oList.SetColumnSortOrder(p_lColumn, static_cast<qm::eListSortOrder>(order));
        m_oList.SetColumnSortKind(p_lColumn, kind);
        m_oList.Sort(p_lColumn);
        m_lSortOrder = order;
        m_lSortColumn = p_lColumn;
    } catch (...) {
        ReportError(kClass, "lvMails_ColumnClick", 0, hWnd());
    }
}

qm::FileNameFields frmMain::FirstTickedNameFields() const {
    if (goAppMgr) {
        for (const auto& folder : *goAppMgr->Packrat()->AllFolders()) {
            if (!folder->MailItems()) continue;
            for (const auto& item : *folder->MailItems())
                if (item->SelectedForExport()) return item->NameFields();
        }
    }
    return qm::SampleFileNameFields();
}

std::shared_ptr<cMailItem> frmMain::ListedRecord(int p_lRow, std::shared_ptr<cFolder>& p_oFolder) {
    const std::string key = m_oList.RowKey(p_lRow);
    if (key.empty()) return nullptr;
    const auto listed = m_coListedMails.find(key);
    if (listed == m_coListedMails.end()) return nullptr;
    const auto session = goAppMgr->Packrat();
    if (!session->AllFolders()->Exists(listed->second.sFolderEntryID)) return nullptr;
    p_oFolder = session->AllFolders()->Item(listed->second.sFolderEntryID);
    // An export run empties a folder's records after saving: they are read
    // again before the row's record is used.
    if (!p_oFolder->MailItems() || p_oFolder->MailItems()->Count() == 0) p_oFolder->RefreshMailItems();
    if (!p_oFolder->MailItems() || !p_oFolder->MailItems()->Exists(key)) return nullptr;
    return p_oFolder->MailItems()->Item(key);
}

void frmMain::ItemCheck(int p_lRow) {
    if (m_bClearingRowTicks) return;
    try {
        std::shared_ptr<cFolder> folder;
        const std::shared_ptr<cMailItem> message = ListedRecord(p_lRow, folder);
        if (!message) return;
        message->SetSelectedForExport(m_oList.Checked(p_lRow));
        if (folder->NodeHandle()) SetNodeChecked(folder->NodeHandle(), folder->HasMessagesSelected());
    } catch (...) {
        ReportError(kClass, "lvMails_ItemCheck", 0, hWnd());
    }
}

void frmMain::CheckSelectedMails() {
    for (int i = 1; i <= m_oList.RowCount(); ++i) {
        if (m_oList.Selected(i)) m_oList.SetChecked(i, true);
    }
}

void frmMain::ItemDblClick(int p_lRow) {
    if (p_lRow <= 0) return;
    try {
        OpenMailPreview(p_lRow);
    } catch (...) {
        ReportError(kClass, "lvMails_ItemDblClick", 0, hWnd());
    }
}

void frmMain::OpenMailPreview(int p_lRow) {
    std::shared_ptr<cFolder> folder;
    const std::shared_ptr<cMailItem> item = ListedRecord(p_lRow, folder);
    if (!item) return;
    if (!item->OutlookMailItem()) throw cError(91, kClass, "The message is not loaded.");
    frmMailPreview preview;
    preview.ShowMsg(hWnd(), *item->OutlookMailItem());
}

void frmMain::MouseDown(int p_lButton, int, int, int) {
    if (p_lButton == 2) ShowCheckMenu();
}

void frmMain::ShowCheckMenu() {
    POINT at{};
    GetCursorPos(&at);
    ShowCheckMenu(at);
}

void frmMain::ShowCheckMenu(POINT p_at) {
    const UINT command = TrackPopupMenu(m_hMenuCheck, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, p_at.x, p_at.y,
                                        0, hWnd(), nullptr);
    if (command) OnCommand(command);
}
