// The real Quillmark.exe over a copy of the sample profile, worked from
// outside as a user works it: with the mouse and the keyboard (SendInput),
// reading what the windows show through their own messages.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/ExportSettings.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/app/SettingsGuard.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowTools.h"

namespace fs = std::filesystem;

namespace {

// Memory in the program's process, for the messages that carry a pointer.
class Remote {
public:
    explicit Remote(HANDLE p_hProcess, size_t p_lSize = 4096) : m_hProcess(p_hProcess), m_lSize(p_lSize) {
        m_p = VirtualAllocEx(p_hProcess, nullptr, p_lSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~Remote() {
        if (m_p) VirtualFreeEx(m_hProcess, m_p, 0, MEM_RELEASE);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;
    void* At(size_t p_lOffset = 0) const { return static_cast<char*>(m_p) + p_lOffset; }
    LPARAM Address(size_t p_lOffset = 0) const { return reinterpret_cast<LPARAM>(At(p_lOffset)); }
    void Write(const void* p_pData, size_t p_lSize, size_t p_lOffset = 0) {
        WriteProcessMemory(m_hProcess, At(p_lOffset), p_pData, p_lSize, nullptr);
    }
    void Read(void* p_pData, size_t p_lSize, size_t p_lOffset = 0) const {
        ReadProcessMemory(m_hProcess, At(p_lOffset), p_pData, p_lSize, nullptr);
    }
    std::wstring Text(size_t p_lOffset) const {
        std::wstring text(1024, L'\0');
        Read(text.data(), text.size() * sizeof(wchar_t), p_lOffset);
        text.resize(wcslen(text.c_str()));
        return text;
    }

private:
    HANDLE m_hProcess;
    size_t m_lSize;
    void* m_p = nullptr;
};

void Click(POINT p_screen, bool p_bRight = false, bool p_bDouble = false) {
    SetCursorPos(p_screen.x, p_screen.y);
    qmtest::PumpMessages(60);
    for (int n = 0; n < (p_bDouble ? 2 : 1); ++n) {
        INPUT input[2]{};
        input[0].type = input[1].type = INPUT_MOUSE;
        input[0].mi.dwFlags = p_bRight ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
        input[1].mi.dwFlags = p_bRight ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
        SendInput(2, input, sizeof(INPUT));
        qmtest::PumpMessages(p_bDouble ? 30 : 150);
    }
    qmtest::PumpMessages(200);
}

void Keys(std::initializer_list<WORD> p_keys) {
    std::vector<INPUT> inputs;
    for (WORD key : p_keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        inputs.push_back(down);
    }
    for (auto it = p_keys.end(); it != p_keys.begin();) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *--it;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(up);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    qmtest::PumpMessages(300);
}

struct Search {
    DWORD process;
    std::wstring className;
    std::wstring title;  // "" for any
    HWND found = nullptr;
};

BOOL CALLBACK FindWindowOf(HWND p_hWnd, LPARAM p_lParam) {
    auto* search = reinterpret_cast<Search*>(p_lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(p_hWnd, &pid);
    wchar_t kind[64] = {}, title[512] = {};
    GetClassNameW(p_hWnd, kind, 64);
    GetWindowTextW(p_hWnd, title, 512);
    if (pid == search->process && IsWindowVisible(p_hWnd) && (search->className.empty() || kind == search->className) &&
        (search->title.empty() || search->title == title)) {
        search->found = p_hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND TopWindow(DWORD p_lProcess, const std::wstring& p_sClass, const std::wstring& p_sTitle = L"") {
    Search search{p_lProcess, p_sClass, p_sTitle};
    EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ChildWindow(HWND p_hParent, const std::wstring& p_sClass) {
    DWORD pid = 0;
    GetWindowThreadProcessId(p_hParent, &pid);
    Search search{pid, p_sClass, L""};
    EnumChildWindows(p_hParent, FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// With QM_SHOWCASE_HOLD_MS set, the test waits that long at the moments
// worth a picture (the list filled, the preview, the export dialog).
void Hold() {
    if (const char* hold = std::getenv("QM_SHOWCASE_HOLD_MS")) {
        qmtest::PumpMessages(std::atoi(hold));
    }
}

// The sample profile copied, with an Outlook data file beside it when the
// shared samples are there.
void CopyProfile(const fs::path& p_to) {
    fs::copy(fs::u8path(std::string(QM_SAMPLES_DIR) + "/profile"), p_to, fs::copy_options::recursive);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyProfile(m_profile.Path() / "profile");
        cExportSettings settings = cExportSettings::Defaults();
        settings.lFormatOption = 0;  // .html
        settings.lHeaderOption = 1;  // Simple
        settings.sExportPath = m_dest.Text();
        settings.Write();
    }
    void TearDown() override {
        if (m_pi.hProcess) {
            if (WaitForSingleObject(m_pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(m_pi.hProcess, 99);
            CloseHandle(m_pi.hThread);
            CloseHandle(m_pi.hProcess);
        }
    }

    void Start() {
        std::wstring command = L"\"" + qm::Widen(qm::ProgramFolder() + "\\Quillmark.exe") + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi));
        ASSERT_TRUE(qmtest::PumpUntil([&] { return (m_hMain = MainWindow()) != nullptr; }, 30000)) << "no main window";
        SetForegroundWindow(m_hMain);
        qmtest::PumpMessages(500);
        m_hTree = ChildWindow(m_hMain, L"SysTreeView32");
        m_hList = ChildWindow(m_hMain, L"SysListView32");
        m_hStatus = ChildWindow(m_hMain, L"msctls_statusbar32");
        ASSERT_TRUE(m_hTree && m_hList && m_hStatus);
    }
    HWND MainWindow() {
        Search search{m_pi.dwProcessId, L"", L""};
        struct Finder {
            static BOOL CALLBACK Proc(HWND p_hWnd, LPARAM p_lParam) {
                auto* s = reinterpret_cast<Search*>(p_lParam);
                DWORD pid = 0;
                GetWindowThreadProcessId(p_hWnd, &pid);
                wchar_t title[512] = {};
                GetWindowTextW(p_hWnd, title, 512);
                if (pid == s->process && IsWindowVisible(p_hWnd) && wcsstr(title, L"Back Up Your Outlook Data File")) {
                    s->found = p_hWnd;
                    return FALSE;
                }
                return TRUE;
            }
        };
        EnumWindows(Finder::Proc, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // --- the tree -----------------------------------------------------------
    std::wstring NodeText(HTREEITEM p_hItem) {
        Remote remote(m_pi.hProcess);
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = p_hItem;
        item.pszText = static_cast<wchar_t*>(remote.At(512));
        item.cchTextMax = 512;
        remote.Write(&item, sizeof item);
        SendMessageW(m_hTree, TVM_GETITEMW, 0, remote.Address());
        return remote.Text(512);
    }
    // The node at a path of texts ("Personal Folders", "Inbox").
    HTREEITEM Node(std::initializer_list<std::wstring> p_path) {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(m_hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        bool first = true;
        for (const std::wstring& name : p_path) {
            if (!first) {
                item = reinterpret_cast<HTREEITEM>(SendMessageW(m_hTree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                reinterpret_cast<LPARAM>(item)));
            }
            first = false;
            while (item && NodeText(item) != name) {
                item = reinterpret_cast<HTREEITEM>(SendMessageW(m_hTree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                reinterpret_cast<LPARAM>(item)));
            }
            if (!item) return nullptr;
        }
        return item;
    }
    RECT NodeRect(HTREEITEM p_hItem) {
        Remote remote(m_pi.hProcess);
        RECT rc{};
        *reinterpret_cast<HTREEITEM*>(&rc) = p_hItem;
        remote.Write(&rc, sizeof rc);
        SendMessageW(m_hTree, TVM_GETITEMRECT, TRUE, remote.Address());
        remote.Read(&rc, sizeof rc);
        return rc;
    }
    POINT NodeLabel(HTREEITEM p_hItem) {
        SendMessageW(m_hTree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(p_hItem));
        const RECT rc = NodeRect(p_hItem);
        POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ClientToScreen(m_hTree, &at);
        return at;
    }
    POINT NodeCheckBox(HTREEITEM p_hItem) {
        const RECT rc = NodeRect(p_hItem);
        const int image = 16;  // the folder icon between the box and the label
        POINT at{rc.left - image - 3 - 7, (rc.top + rc.bottom) / 2};
        ClientToScreen(m_hTree, &at);
        return at;
    }
    bool NodeChecked(HTREEITEM p_hItem) {
        const UINT state =
            static_cast<UINT>(SendMessageW(m_hTree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(p_hItem), TVIS_STATEIMAGEMASK));
        return (state >> 12) == 2;
    }

    // --- the list -----------------------------------------------------------
    int Rows() { return static_cast<int>(SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0)); }
    std::wstring Cell(int p_lRow, int p_lColumn) {
        Remote remote(m_pi.hProcess);
        LVITEMW item{};
        item.iSubItem = p_lColumn;
        item.pszText = static_cast<wchar_t*>(remote.At(512));
        item.cchTextMax = 512;
        remote.Write(&item, sizeof item);
        SendMessageW(m_hList, LVM_GETITEMTEXTW, p_lRow, remote.Address());
        return remote.Text(512);
    }
    bool RowChecked(int p_lRow) {
        return (SendMessageW(m_hList, LVM_GETITEMSTATE, p_lRow, LVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    POINT RowLabel(int p_lRow) {
        Remote remote(m_pi.hProcess);
        RECT rc{};
        rc.left = LVIR_LABEL;
        remote.Write(&rc, sizeof rc);
        SendMessageW(m_hList, LVM_GETITEMRECT, p_lRow, remote.Address());
        remote.Read(&rc, sizeof rc);
        POINT at{rc.left + 20, (rc.top + rc.bottom) / 2};
        ClientToScreen(m_hList, &at);
        return at;
    }
    // The middle of a column's header, from the columns' widths.
    POINT HeaderOf(int p_lColumn) {
        HWND header = reinterpret_cast<HWND>(SendMessageW(m_hList, LVM_GETHEADER, 0, 0));
        int left = 0;
        for (int i = 0; i < p_lColumn; ++i) left += static_cast<int>(SendMessageW(m_hList, LVM_GETCOLUMNWIDTH, i, 0));
        left -= GetScrollPos(m_hList, SB_HORZ);
        const int width = static_cast<int>(SendMessageW(m_hList, LVM_GETCOLUMNWIDTH, p_lColumn, 0));
        RECT rc{};
        GetClientRect(header, &rc);
        POINT at{left + width / 2, rc.bottom / 2};
        ClientToScreen(header, &at);
        return at;
    }
    std::wstring Panel(int p_lPanel) {
        Remote remote(m_pi.hProcess);
        SendMessageW(m_hStatus, SB_GETTEXTW, p_lPanel, remote.Address());
        return remote.Text(0);
    }
    static double DateOf(const std::wstring& p_sText) {
        DATE date = 0;
        std::wstring text = p_sText;
        if (FAILED(VarDateFromStr(text.data(), LOCALE_USER_DEFAULT, 0, &date))) return -1;
        return date;
    }

    int FilesBelow(const fs::path& p_folder, const std::string& p_sExtension) {
        int n = 0;
        if (!fs::exists(p_folder)) return 0;
        for (const auto& entry : fs::recursive_directory_iterator(p_folder)) {
            n += entry.is_regular_file() && entry.path().extension() == p_sExtension;
        }
        return n;
    }

    qmtest::TempFolder m_profile, m_dest;
    qmtest::ProfileFolderSetting m_setting{m_profile.Text() + "\\profile"};
    qmtest::SettingsSectionGuard m_export{"ExportConfig"};
    qmtest::SettingsSectionGuard m_windows{"WindowSettings\\frmMain"};
    qmtest::SettingsSectionGuard m_split{"frmMain-SplitPanel"};
    PROCESS_INFORMATION m_pi{};
    HWND m_hMain = nullptr, m_hTree = nullptr, m_hList = nullptr, m_hStatus = nullptr;
};

// One session as a user has it: open a folder, sort it, tick messages and a
// folder, preview a message, export what is ticked, close the program.
TEST_F(MainWindowTest, AUserOpensSortsTicksPreviewsExportsAndCloses) {
    // The split position comes back from the last run.
    m_split.Set("Percent", "30");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Panel(0), L"Ready");
    EXPECT_EQ(Panel(1), L"No messages");

    // Both stores, their top folders expanded one level.
    const HTREEITEM inbox = Node({L"Personal Folders", L"Inbox"});
    ASSERT_TRUE(inbox) << "the Inbox of \"Personal Folders\" is not in the tree";
    ASSERT_TRUE(Node({L"Archive"}));
    EXPECT_EQ(Rows(), 0);

    Click(NodeLabel(inbox));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() > 2; }, 20000)) << "the Inbox's messages were not listed";
    const int rows = Rows();
    EXPECT_EQ(Panel(1), std::to_wstring(rows) + L" messages in folder");

    // Received Time sorts by date, then the other way round.
    // The long subjects of the sample make the first column wide: scroll
    // the list to the column, as a user does with the scroll bar.
    SendMessageW(m_hList, LVM_SCROLL, SendMessageW(m_hList, LVM_GETCOLUMNWIDTH, 0, 0), 0);
    qmtest::PumpMessages(200);
    ASSERT_EQ(WindowFromPoint(HeaderOf(1)), reinterpret_cast<HWND>(SendMessageW(m_hList, LVM_GETHEADER, 0, 0)));
    Click(HeaderOf(1));
    Sleep(GetDoubleClickTime() + 100);  // two clicks, not a double click
    for (int i = 1; i < rows; ++i) EXPECT_LE(DateOf(Cell(i - 1, 1)), DateOf(Cell(i, 1))) << i;
    Click(HeaderOf(1));
    for (int i = 1; i < rows; ++i) EXPECT_GE(DateOf(Cell(i - 1, 1)), DateOf(Cell(i, 1))) << i;

    SendMessageW(m_hList, LVM_SCROLL, -100000, 0);
    qmtest::PumpMessages(200);
    Hold();

    // Two rows selected (a click, Shift+Down), Check Selected (Ctrl+S): both
    // ticked, and the folder's node with them.
    // Under Wine the keyboard focus now and then stays with the tree after
    // the first click into the list; a second click gives it to the list, as
    // a user would click again.
    auto listFocused = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(m_pi.dwThreadId, &info) && info.hwndFocus == m_hList;
    };
    Click(RowLabel(0));
    if (!qmtest::PumpUntil(listFocused, 1000)) Click(RowLabel(0));
    ASSERT_TRUE(qmtest::PumpUntil(listFocused, 2000)) << "the list did not take the keyboard focus";
    Keys({VK_SHIFT, VK_DOWN});
    EXPECT_EQ(SendMessageW(m_hList, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    Keys({VK_CONTROL, 'S'});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return RowChecked(0) && RowChecked(1); }, 3000));
    for (int i = 2; i < rows; ++i) EXPECT_FALSE(RowChecked(i)) << i;
    EXPECT_TRUE(NodeChecked(inbox));

    // A double click previews the message; closing the preview comes back.
    Click(RowLabel(0), false, true);
    HWND preview = nullptr;
    ASSERT_TRUE(qmtest::PumpUntil([&] { return (preview = TopWindow(m_pi.dwProcessId, L"", L"Mail Preview")) != nullptr; },
                                  15000))
        << "no preview window";
    const std::string previewFile = qm::SpecialFolderPath(qm::kSpecialFolderTemp) + "\\msg.html";
    EXPECT_TRUE(qm::FileExists(previewFile));
    Hold();
    PostMessageW(preview, WM_CLOSE, 0, 0);
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !IsWindow(preview) || !IsWindowVisible(preview); }, 10000));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !qm::FileExists(previewFile); }, 5000));

    // The Archive store's top folder ticked by its check box: every folder
    // below it with it.
    const HTREEITEM archive = Node({L"Archive"});
    SetForegroundWindow(m_hMain);
    Click(NodeCheckBox(archive));
    EXPECT_TRUE(NodeChecked(archive));

    // Export (Ctrl+E, Enter in the dialog), answering No to opening the folder.
    Keys({VK_CONTROL, 'E'});
    HWND dialog = nullptr;
    ASSERT_TRUE(qmtest::PumpUntil([&] { return (dialog = TopWindow(m_pi.dwProcessId, L"", L"Export Messages")) != nullptr; }, 10000)) << "no export dialog";
    Hold();
    Keys({VK_RETURN});
    HWND result = nullptr;
    ASSERT_TRUE(qmtest::PumpUntil([&] { return (result = TopWindow(m_pi.dwProcessId, L"#32770", L"Export result!")) != nullptr; },
                                  60000))
        << "the export did not end with its result box";
    SetForegroundWindow(result);
    PostMessageW(result, WM_COMMAND, IDNO, 0);
    qmtest::PumpMessages(500);

    // Two messages of the Inbox and every message of the Archive store.
    const fs::path dest = m_dest.Path();
    EXPECT_EQ(FilesBelow(dest / "Personal Folders" / "Inbox", ".html"), 2);
    EXPECT_GT(FilesBelow(dest / "Archive", ".html"), 0);
    EXPECT_FALSE(NodeChecked(archive));
    EXPECT_EQ(Panel(0).rfind(L"Exported ", 0), 0u) << Panel(0);

    // Closing the window ends the program and keeps the split position.
    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1234;
    GetExitCodeProcess(m_pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(m_split.Get("Percent"), "30");
    EXPECT_NE(m_windows.Get("State"), "<missing>");
}

// The edge cases of the window: the split comes back from the last run, an
// empty folder lists nothing, and a folder
// whose store gained a message is read again when it is opened again.
TEST_F(MainWindowTest, SplitEmptyFolderAndReload) {
    m_split.Set("Percent", "25");
    ASSERT_NO_FATAL_FAILURE(Start());

    // The tree's pane (picFolders) and the split panel that holds it.
    HWND pane = m_hTree;
    wchar_t kind[64] = {};
    while (pane && (GetClassNameW(pane, kind, 64), std::wstring(kind) != L"QuillmarkPane")) pane = GetParent(pane);
    ASSERT_TRUE(pane);
    RECT folders{}, both{};
    GetWindowRect(pane, &folders);
    GetWindowRect(GetParent(pane), &both);
    const double share = double(folders.right - folders.left) / double(both.right - both.left);
    EXPECT_NEAR(share, 0.25, 0.03) << "the tree pane's share of the split panel";


    // A folder of no messages: nothing listed, and the panel says so.
    Click(NodeLabel(Node({L"Personal Folders", L"Empty Folder"})));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Panel(1) == L"0 message in folder"; }, 10000)) << qm::Narrow(Panel(1));
    EXPECT_EQ(Rows(), 0);

    // The Archive's Inbox, then one more message in its store folder: the
    // next click on it lists the new one as well.
    const HTREEITEM archiveInbox = Node({L"Archive", L"Inbox"});
    Click(NodeLabel(archiveInbox));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() > 0; }, 20000));
    const int before = Rows();
    const fs::path added = m_profile.Path() / "profile" / "Archive" / "Inbox" / "new" / "1700000000.added.host";
    std::FILE* file = _wfopen(added.wstring().c_str(), L"wb");
    ASSERT_TRUE(file);
    const char mail[] = "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.org>\r\nSubject: Arrived later\r\n"
                        "Date: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\nHello.\r\n";
    std::fwrite(mail, 1, sizeof mail - 1, file);
    std::fclose(file);
    Click(NodeLabel(Node({L"Personal Folders", L"Sent Items"})));
    Click(NodeLabel(archiveInbox));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Rows() == before + 1; }, 20000)) << Rows() << " rows, " << before << " before";
    bool found = false;
    for (int i = 0; i < Rows(); ++i) found = found || Cell(i, 0) == L"Arrived later";
    EXPECT_TRUE(found);

    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
}

}  // namespace
