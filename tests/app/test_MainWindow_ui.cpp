// The real Quillmark.exe over a copy of the sample profile, worked from
// outside as a user works it: with the mouse and the keyboard (SendInput),
// reading what the windows show through their own messages.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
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

void KeyEvent(WORD p_wKey, bool p_bUp) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = p_wKey;
    input.ki.dwFlags = p_bUp ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(INPUT));
}

// A mouse event at a point of the screen. Every event carries the point
// (absolute, on the primary screen), so it lands there whatever the pointer
// did in between.
INPUT MouseAt(POINT p_screen, DWORD p_lFlags = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(p_screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(p_screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | p_lFlags;
    return input;
}

// Sends one mouse event and lets the program see it.
void SendMouse(POINT p_screen, DWORD p_lFlags = 0) {
    INPUT input = MouseAt(p_screen, p_lFlags);
    SendInput(1, &input, sizeof(INPUT));
    qmtest::PumpMessages(40);
}

// A click, with a key held down when p_wModifier names one (VK_CONTROL).
void Click(POINT p_screen, bool p_bRight = false, bool p_bDouble = false, WORD p_wModifier = 0) {
    INPUT move = MouseAt(p_screen);
    SendInput(1, &move, sizeof(INPUT));
    qmtest::PumpMessages(60);
    if (p_wModifier) KeyEvent(p_wModifier, false);
    for (int n = 0; n < (p_bDouble ? 2 : 1); ++n) {
        INPUT input[2] = {MouseAt(p_screen, p_bRight ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN),
                          MouseAt(p_screen, p_bRight ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)};
        SendInput(2, input, sizeof(INPUT));
        qmtest::PumpMessages(p_bDouble ? 30 : 150);
    }
    if (p_wModifier) KeyEvent(p_wModifier, true);
    qmtest::PumpMessages(200);
}

// The left button pressed at one point, the pointer taken to another in
// small steps, the button let go there.
void Drag(POINT p_from, POINT p_to) {
    SendMouse(p_from);
    SendMouse(p_from, MOUSEEVENTF_LEFTDOWN);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        SendMouse(POINT{p_from.x + (p_to.x - p_from.x) * i / steps, p_from.y + (p_to.y - p_from.y) * i / steps});
    }
    SendMouse(p_to, MOUSEEVENTF_LEFTUP);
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

HWND ChildWindow(HWND p_hParent, const std::wstring& p_sClass, const std::wstring& p_sTitle = L"") {
    DWORD pid = 0;
    GetWindowThreadProcessId(p_hParent, &pid);
    Search search{pid, p_sClass, p_sTitle};
    EnumChildWindows(p_hParent, FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A click in the middle of a window (a button, an option).
void ClickOn(HWND p_hWnd) {
    RECT rc{};
    GetWindowRect(p_hWnd, &rc);
    Click(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

std::string FileStart(const fs::path& p_file, size_t p_lBytes) {
    std::string data(p_lBytes, '\0');
    std::FILE* file = _wfopen(p_file.wstring().c_str(), L"rb");
    if (!file) return "";
    data.resize(std::fread(data.data(), 1, p_lBytes, file));
    std::fclose(file);
    return data;
}

std::vector<fs::path> FilesIn(const fs::path& p_folder) {
    std::vector<fs::path> files;
    if (!fs::exists(p_folder)) return files;
    for (const auto& entry : fs::directory_iterator(p_folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

// Every line of the program's export logs that names a file below a folder.
std::vector<std::string> LogLinesBelow(const std::string& p_sFolder) {
    std::vector<std::string> lines;
    const fs::path logs = fs::u8path(qm::ProgramFolder() + "\\ExportLogs");
    if (!fs::exists(logs)) return lines;
    for (const fs::path& log : FilesIn(logs)) {
        std::string text = FileStart(log, 1 << 24);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (line.rfind(p_sFolder + "\\", 0) == 0) lines.push_back(line);
            at = end + 2;
        }
    }
    return lines;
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
        ASSERT_TRUE(m_hTree && m_hList && StatusBar());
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

    // The tree pane's (picFolders) share of the split panel's width.
    double TreePaneShare() {
        HWND pane = m_hTree;
        wchar_t kind[64] = {};
        while (pane && (GetClassNameW(pane, kind, 64), std::wstring(kind) != L"QuillmarkPane")) pane = GetParent(pane);
        if (!pane) return -1;
        RECT folders{}, both{};
        GetWindowRect(pane, &folders);
        GetWindowRect(GetParent(pane), &both);
        return double(folders.right - folders.left) / double(both.right - both.left);
    }
    int VisibleTopWindows() {
        struct Count {
            DWORD process;
            int n = 0;
            static BOOL CALLBACK Proc(HWND p_hWnd, LPARAM p_lParam) {
                auto* c = reinterpret_cast<Count*>(p_lParam);
                DWORD pid = 0;
                GetWindowThreadProcessId(p_hWnd, &pid);
                c->n += pid == c->process && IsWindowVisible(p_hWnd);
                return TRUE;
            }
        } count{m_pi.dwProcessId};
        EnumWindows(Count::Proc, reinterpret_cast<LPARAM>(&count));
        return count.n;
    }

    // The window with the program's keyboard focus.
    HWND Focused() {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(m_pi.dwThreadId, &info) ? info.hwndFocus : nullptr;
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
        std::memcpy(&rc, &p_hItem, sizeof p_hItem);  // TVM_GETITEMRECT takes the item in the rectangle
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
    // The status bar is made anew when its size grip comes or goes.
    HWND StatusBar() { return ChildWindow(m_hMain, L"msctls_statusbar32"); }
    bool SizeGripShown() { return (GetWindowLongPtrW(StatusBar(), GWL_STYLE) & SBARS_SIZEGRIP) != 0; }
    std::wstring Panel(int p_lPanel) {
        Remote remote(m_pi.hProcess);
        SendMessageW(StatusBar(), SB_GETTEXTW, p_lPanel, remote.Address());
        return remote.Text(0);
    }

    // --- the menus ------------------------------------------------------------
    // The open drop-down or shortcut menu, if one is up.
    HWND OpenMenu() { return Top(L"", L"#32768"); }
    HWND WaitForMenu() {
        HWND menu = nullptr;
        qmtest::PumpUntil([&] { return (menu = OpenMenu()) != nullptr; }, 3000);
        return menu;
    }
    // A click on one of a menu's p_lItems items of one height (no separators).
    void ClickMenuItem(HWND p_hMenu, int p_lItem, int p_lItems) {
        RECT rc{};
        GetClientRect(p_hMenu, &rc);
        POINT at{rc.right / 2, rc.bottom * (2 * p_lItem + 1) / (2 * p_lItems)};
        ClientToScreen(p_hMenu, &at);
        Click(at);
    }
    // A click on a menu's last item.
    void ClickLastMenuItem(HWND p_hMenu) {
        RECT rc{};
        GetClientRect(p_hMenu, &rc);
        POINT at{rc.right / 2, rc.bottom - GetSystemMetrics(SM_CYMENUSIZE) / 2};
        ClientToScreen(p_hMenu, &at);
        Click(at);
    }
    // Opens the p_lIndex-th menu of the menu bar with the mouse: a click on
    // the first, then the pointer along the bar (a user's way of going from
    // one drop-down to the next) until the p_lIndex-th has dropped down, each
    // drop-down standing below its own name.
    HWND OpenMenuBarMenu(int p_lIndex) {
        POINT bar{0, 0};
        ClientToScreen(m_hMain, &bar);
        bar.y -= GetSystemMetrics(SM_CYMENU) / 2;
        RECT frame{};
        GetWindowRect(m_hMain, &frame);
        Click(POINT{bar.x + 10, bar.y});
        HWND menu = WaitForMenu();
        std::set<LONG> lefts;
        for (int x = bar.x + 10; menu && x < frame.right; x += 4) {
            RECT rc{};
            GetWindowRect(menu, &rc);
            lefts.insert(rc.left);
            if (static_cast<int>(lefts.size()) == p_lIndex + 1) return menu;
            SendMouse(POINT{x, bar.y});
            menu = OpenMenu();
        }
        return nullptr;
    }

    // --- the export -----------------------------------------------------------
    HWND Top(const std::wstring& p_sTitle, const std::wstring& p_sClass = L"") {
        return TopWindow(m_pi.dwProcessId, p_sClass, p_sTitle);
    }
    HWND WaitForTop(const std::wstring& p_sTitle, DWORD p_lMilliseconds, const std::wstring& p_sClass = L"") {
        HWND found = nullptr;
        qmtest::PumpUntil([&] { return (found = Top(p_sTitle, p_sClass)) != nullptr; }, p_lMilliseconds);
        return found;
    }
    HWND OpenExportDialog() {
        Keys({VK_CONTROL, 'E'});
        return WaitForTop(L"Export Messages", 10000);
    }
    // The run ends with its result box; No leaves the folder unopened.
    bool AnswerResultNo(DWORD p_lMilliseconds = 60000) {
        HWND result = WaitForTop(L"Export result!", p_lMilliseconds, L"#32770");
        if (!result) return false;
        SetForegroundWindow(result);
        PostMessageW(result, WM_COMMAND, IDNO, 0);
        return qmtest::PumpUntil([&] { return !IsWindow(result); }, 5000);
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
    HWND m_hMain = nullptr, m_hTree = nullptr, m_hList = nullptr;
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
    auto highlighted = [&] {
        return reinterpret_cast<HTREEITEM>(SendMessageW(m_hTree, TVM_GETNEXTITEM, TVGN_DROPHILITE, 0));
    };
    EXPECT_EQ(highlighted(), Node({L"Archive"})) << "the first store is highlighted at the start";

    Click(NodeLabel(inbox));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() > 2; }, 20000)) << "the Inbox's messages were not listed";
    EXPECT_EQ(highlighted(), nullptr) << "a chosen folder's selection is the only highlight";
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

    // Three rows selected (a click, Shift+Down, Ctrl+click on the fourth),
    // Check Selected (Ctrl+S): exactly those ticked, and the folder's node
    // with them.
    // Under Wine the keyboard focus now and then stays with the tree after
    // the first click into the list; a second click gives it to the list, as
    // a user would click again.
    auto listFocused = [&] { return Focused() == m_hList; };
    Click(RowLabel(0));
    if (!qmtest::PumpUntil(listFocused, 1000)) Click(RowLabel(0));
    ASSERT_TRUE(qmtest::PumpUntil(listFocused, 2000)) << "the list did not take the keyboard focus";
    Keys({VK_SHIFT, VK_DOWN});
    EXPECT_EQ(SendMessageW(m_hList, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    Click(RowLabel(3), false, false, VK_CONTROL);
    EXPECT_EQ(SendMessageW(m_hList, LVM_GETSELECTEDCOUNT, 0, 0), 3) << "Ctrl+click adds a row to the selection";
    Keys({VK_CONTROL, 'S'});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return RowChecked(0) && RowChecked(1) && RowChecked(3); }, 3000));
    for (int i = 0; i < rows; ++i) EXPECT_EQ(RowChecked(i), i == 0 || i == 1 || i == 3) << i;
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

    // From the keyboard: Enter previews the row with the focus, Escape
    // closes the preview.
    ASSERT_TRUE(qmtest::PumpUntil(listFocused, 3000));
    Keys({VK_RETURN});
    ASSERT_TRUE(qmtest::PumpUntil([&] { return (preview = Top(L"Mail Preview")) != nullptr; }, 15000))
        << "Enter on the list did not preview";
    SetForegroundWindow(preview);
    Keys({VK_ESCAPE});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !IsWindow(preview) || !IsWindowVisible(preview); }, 10000))
        << "Escape did not close the preview";
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !qm::FileExists(previewFile); }, 5000));

    // The Archive store's top folder ticked by its check box: every folder
    // below it with it.
    const HTREEITEM archive = Node({L"Archive"});
    SetForegroundWindow(m_hMain);
    Click(NodeCheckBox(archive));
    EXPECT_TRUE(NodeChecked(archive));

    // Export (Ctrl+E, Enter in the dialog), answering No to opening the folder.
    // The dialog shows the name a ticked message's file will get.
    const HWND exportDialog = OpenExportDialog();
    ASSERT_TRUE(exportDialog) << "no export dialog";
    std::wstring example;
    EnumChildWindows(
        exportDialog,
        [](HWND p_hChild, LPARAM p_lFound) -> BOOL {
            wchar_t text[512] = {};
            GetWindowTextW(p_hChild, text, 512);
            if (wcsncmp(text, L"Example: ", 9) != 0) return TRUE;
            *reinterpret_cast<std::wstring*>(p_lFound) = text;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&example));
    EXPECT_EQ(example.rfind(L"Example: ", 0), 0u) << "no name example";
    EXPECT_TRUE(example.size() > 14 && example.substr(example.size() - 5) == L".html") << qm::Narrow(example);
    EXPECT_NE(example, L"Example: RE- Quarterly report.html") << "the made-up message, not a ticked one";
    Hold();
    Keys({VK_RETURN});
    ASSERT_TRUE(AnswerResultNo()) << "the export did not end with its result box";

    // Three messages of the Inbox and every message of the Archive store.
    const fs::path dest = m_dest.Path();
    EXPECT_EQ(FilesBelow(dest / "Personal Folders" / "Inbox", ".html"), 3);
    EXPECT_GT(FilesBelow(dest / "Archive", ".html"), 0);
    EXPECT_FALSE(NodeChecked(archive));
    EXPECT_EQ(Panel(0).rfind(L"Exported ", 0), 0u) << Panel(0);
    // One log line for each saved message, each a success.
    const std::vector<std::string> logged = LogLinesBelow(m_dest.Text());
    EXPECT_EQ(logged.size(), size_t(3 + FilesBelow(dest / "Archive", ".html")));
    for (const std::string& line : logged) EXPECT_NE(line.find(".html;True;"), std::string::npos) << line;

    // The Inbox's rows are still on screen although the run emptied the
    // folder, without the ticks of the saved messages. A tick on one (space
    // bar) reads the folder again and marks the message, and the next export
    // saves that one alone.
    EXPECT_FALSE(NodeChecked(inbox));
    EXPECT_EQ(Rows(), rows);
    for (int i = 0; i < rows; ++i) EXPECT_FALSE(RowChecked(i)) << i;
    SetForegroundWindow(m_hMain);
    Click(RowLabel(2));
    ASSERT_TRUE(qmtest::PumpUntil(listFocused, 3000));
    Keys({VK_SPACE});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return RowChecked(2) && NodeChecked(inbox); }, 10000));
    ASSERT_TRUE(OpenExportDialog()) << "no export dialog";
    Keys({VK_RETURN});
    ASSERT_TRUE(AnswerResultNo()) << "the second export did not end with its result box";
    EXPECT_EQ(FilesBelow(dest / "Personal Folders" / "Inbox", ".html"), 4);
    EXPECT_EQ(Panel(0), L"Exported 1 message");

    // A row of the folder the run emptied previews as before: the folder is
    // read again, no error box comes.
    SetForegroundWindow(m_hMain);
    Click(RowLabel(1), false, true);
    ASSERT_TRUE(qmtest::PumpUntil([&] { return (preview = Top(L"Mail Preview")) != nullptr; }, 15000))
        << "no preview after the export";
    EXPECT_FALSE(Top(L"An error has ocurred"));
    PostMessageW(preview, WM_CLOSE, 0, 0);
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !IsWindow(preview) || !IsWindowVisible(preview); }, 10000));

    // Closing the window ends the program and keeps the split position.
    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1234;
    GetExitCodeProcess(m_pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(m_split.Get("Percent"), "30");
    EXPECT_NE(m_windows.Get("State"), "<missing>");
}

// The edge cases of the window: the split comes back from the last run, a
// maximised window has no size grip, an empty folder lists nothing, Tab goes
// from pane to pane, and a folder whose store gained a message is read again
// when it is opened again.
TEST_F(MainWindowTest, WindowEdgeCases) {
    m_split.Set("Percent", "25");
    ASSERT_NO_FATAL_FAILURE(Start());

    EXPECT_NEAR(TreePaneShare(), 0.25, 0.03) << "the tree pane's share of the split panel";

    // Maximised, the window has no size grip; restored, it has one again.
    EXPECT_TRUE(SizeGripShown());
    SendMessageW(m_hMain, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(qmtest::PumpUntil([&] { return IsZoomed(m_hMain) && !SizeGripShown(); }, 10000))
        << "maximised: " << IsZoomed(m_hMain) << ", grip: " << SizeGripShown();
    SendMessageW(m_hMain, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !IsZoomed(m_hMain) && SizeGripShown(); }, 10000))
        << "maximised: " << IsZoomed(m_hMain) << ", grip: " << SizeGripShown();

    // A folder of no messages: nothing listed, and the panel says so.
    Click(NodeLabel(Node({L"Personal Folders", L"Empty Folder"})));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Panel(1) == L"0 message in folder"; }, 10000)) << qm::Narrow(Panel(1));
    EXPECT_EQ(Rows(), 0);

    // Tab and Shift+Tab take the keyboard focus from one pane to the other.
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Focused() == m_hTree; }, 2000));
    Keys({VK_TAB});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Focused() == m_hList; }, 2000));
    Keys({VK_TAB});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Focused() == m_hTree; }, 2000));
    Keys({VK_SHIFT, VK_TAB});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Focused() == m_hList; }, 2000));

    // The Archive's Inbox, then one more message in its store folder: the
    // next click on it lists the new one as well.
    const HTREEITEM archiveInbox = Node({L"Archive", L"Inbox"});
    Click(NodeLabel(archiveInbox));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() > 0; }, 20000));
    const int before = Rows();
    const fs::path added = m_profile.Path() / "profile" / "Archive" / "Inbox" / "new" / "1700000000.added.host";
    std::FILE* file = _wfopen(added.wstring().c_str(), L"wb");
    ASSERT_TRUE(file);
    // Its subject is long: the other columns stay in view all the same.
    const std::string mail = "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.org>\r\nSubject: Arrived later " +
                             std::string(300, 'x') + "\r\nDate: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\nHello.\r\n";
    std::fwrite(mail.data(), 1, mail.size(), file);
    std::fclose(file);
    Click(NodeLabel(Node({L"Personal Folders", L"Sent Items"})));
    Click(NodeLabel(archiveInbox));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Rows() == before + 1; }, 20000)) << Rows() << " rows, " << before << " before";
    bool found = false;
    for (int i = 0; i < Rows(); ++i) found = found || Cell(i, 0).rfind(L"Arrived later xxx", 0) == 0;
    EXPECT_TRUE(found);
    RECT listClient{};
    GetClientRect(m_hList, &listClient);
    int columns = 0;
    for (int i = 0; i < 4; ++i) {
        const int width = static_cast<int>(SendMessageW(m_hList, LVM_GETCOLUMNWIDTH, i, 0));
        EXPECT_GE(width, 40) << "column " << i;
        columns += width;
    }
    EXPECT_LE(columns, listClient.right) << "a column lies out of view";

    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
}

// A first start (nothing stored) and the menu shortcuts: the window opens at
// its first size in the middle of the screen with the tree pane at 40 %;
// Ctrl+F and Ctrl+O turn the list's grid lines off and on; F1 without a help
// file shows nothing; Ctrl+A and Ctrl+N tick and untick the open folder with
// its messages; Shift+F10 opens the list's Check menu. Closed while
// minimised, the window keeps its state but stores no position; the split
// position is stored all the same.
TEST_F(MainWindowTest, FirstStartShortcutsAndAMinimisedClose) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The designed size is the inner area's, menu bar included (as for every
    // window of the program): the frame comes around it.
    RECT inner{}, rc{};
    GetClientRect(m_hMain, &inner);
    EXPECT_EQ(inner.right, 12645 / 15);
    EXPECT_EQ(inner.bottom + GetSystemMetrics(SM_CYMENU), 7575 / 15);
    GetWindowRect(m_hMain, &rc);
    EXPECT_NEAR((rc.left + rc.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 20);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 20);
    EXPECT_NEAR(TreePaneShare(), 0.40, 0.03);

    auto gridLines = [&] { return (SendMessageW(m_hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES) != 0; };
    EXPECT_TRUE(gridLines());
    Keys({VK_CONTROL, 'F'});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !gridLines(); }, 2000)) << "Ctrl+F";
    Keys({VK_CONTROL, 'O'});
    EXPECT_TRUE(qmtest::PumpUntil(gridLines, 2000)) << "Ctrl+O";

    const int windows = VisibleTopWindows();
    Keys({VK_F1});
    qmtest::PumpMessages(1500);
    EXPECT_EQ(VisibleTopWindows(), windows) << "F1 without a help file showed a window";

    const HTREEITEM sent = Node({L"Personal Folders", L"Sent Items"});
    Click(NodeLabel(sent));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() == 5; }, 20000));
    auto rowsTicked = [&] {
        int n = 0;
        for (int i = 0; i < Rows(); ++i) n += RowChecked(i);
        return n;
    };
    Keys({VK_CONTROL, 'A'});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return NodeChecked(sent) && rowsTicked() == 5; }, 5000))
        << "Ctrl+A: " << rowsTicked() << " rows ticked";
    Keys({VK_CONTROL, 'N'});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !NodeChecked(sent) && rowsTicked() == 0; }, 5000))
        << "Ctrl+N: " << rowsTicked() << " rows ticked";

    // From the keyboard, Shift+F10 on the list opens the Check menu, whose
    // access key S checks the selected row.
    Click(RowLabel(1));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Focused() == m_hList; }, 3000));
    Keys({VK_SHIFT, VK_F10});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return TopWindow(m_pi.dwProcessId, L"#32768") != nullptr; }, 3000))
        << "no Check menu";
    Keys({'S'});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return RowChecked(1) && rowsTicked() == 1 && NodeChecked(sent); }, 5000))
        << rowsTicked() << " rows ticked";

    SendMessageW(m_hMain, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(qmtest::PumpUntil([&] { return IsIconic(m_hMain) != FALSE; }, 10000));
    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(m_windows.Get("State"), "1");
    EXPECT_EQ(m_windows.Get("Left"), "<missing>");
    EXPECT_EQ(m_windows.Get("Width"), "<missing>");
    EXPECT_EQ(m_split.Get("Percent"), "40");
}

// Every format with every header option, chosen in the dialog with the
// mouse: the files land below the destination in the store's folder tree
// with the header block asked for, and the dialog keeps the choice.
TEST_F(MainWindowTest, ExportsInEveryFormatWithEveryHeaderOption) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const HTREEITEM sent = Node({L"Personal Folders", L"Sent Items"});
    ASSERT_TRUE(sent);
    const fs::path folder = m_dest.Path() / "Personal Folders" / "Sent Items";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const wchar_t* format;
        const wchar_t* header;  // none to choose for .msg
        int formatOption, headerOption;
        std::string extension, start;
    };
    const Case cases[] = {
        // The header block stands at the start of the message's own body.
        {L".html", L"Full", 0, 0, ".html", bom},
        {L".html", L"Simple", 0, 1, ".html", bom},
        {L".html", L"None", 0, 2, ".html", ""},
        {L".txt", L"Full", 1, 0, ".txt", bom},
        {L".txt", L"Simple", 1, 1, ".txt", bom + "   From: "},
        {L".txt", L"None", 1, 2, ".txt", ""},
        {L".msg", nullptr, 2, 2, ".msg", "\xD0\xCF\x11\xE0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qm::Narrow(std::wstring(c.format) + L" " + (c.header ? c.header : L"-")));
        Click(NodeCheckBox(sent));
        ASSERT_TRUE(NodeChecked(sent));
        const HWND dialog = OpenExportDialog();
        ASSERT_TRUE(dialog) << "no export dialog";
        ClickOn(ChildWindow(dialog, L"Button", c.format));
        const HWND full = ChildWindow(dialog, L"Button", L"Full");
        if (c.header) {
            ClickOn(ChildWindow(dialog, L"Button", c.header));
        } else {
            EXPECT_FALSE(IsWindowEnabled(full)) << "a .msg file takes no header block";
        }
        Keys({VK_RETURN});
        ASSERT_TRUE(AnswerResultNo()) << "the export did not end with its result box";

        const std::vector<fs::path> files = FilesIn(folder);
        EXPECT_EQ(files.size(), 5u);
        for (const fs::path& file : files) {
            EXPECT_EQ(file.extension().string(), c.extension) << file;
            const std::string start = FileStart(file, 4096);
            EXPECT_EQ(start.rfind(c.start, 0), 0u) << file;
            // The message's own header lines only with the full header.
            EXPECT_EQ(start.find("Message-ID:") != std::string::npos, c.headerOption == 0) << file;
            EXPECT_EQ(start.find("<TABLE BORDER='0'>") != std::string::npos || start.find("   From: ") != std::string::npos,
                      c.headerOption == 1)
                << file;
        }
        EXPECT_FALSE(NodeChecked(sent)) << "an exported folder is unticked";
        const cExportSettings stored = cExportSettings::Read();
        EXPECT_EQ(stored.lFormatOption, c.formatOption);
        EXPECT_EQ(stored.lHeaderOption, c.headerOption);
        fs::remove_all(m_dest.Path() / "Personal Folders");
    }

    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
}

// Opening a large folder shows its load: the progress window's label names
// the message being read and its bar moves.
TEST_F(MainWindowTest, LoadingALargeFolderShowsEachMessageAndMovesTheBar) {
    const int count = 1200;
    const fs::path bulk = m_profile.Path() / "profile" / "Personal Folders" / "Bulk";
    fs::create_directories(bulk);
    for (int i = 0; i < count; ++i) {
        const std::string name = "Bulk message " + std::to_string(10000 + i);
        qmtest::WriteFile(bulk / (name + ".eml"), "From: Ann <ann@example.com>\r\nSubject: " + name +
                                                      "\r\nDate: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\nHello.\r\n");
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    const HTREEITEM bulkNode = Node({L"Personal Folders", L"Bulk"});
    ASSERT_TRUE(bulkNode);
    Click(NodeLabel(bulkNode));

    // Watch the window while it is up: the label's texts, and the colours
    // along the bar.
    std::set<std::wstring> labels;
    std::set<std::vector<COLORREF>> bars;
    HWND progress = nullptr;
    ASSERT_TRUE(qmtest::PumpUntil([&] { return (progress = Top(L"Refreshing...")) != nullptr; }, 20000))
        << "no progress window";
    HDC screen = GetDC(nullptr);
    while (IsWindow(progress) && IsWindowVisible(progress)) {
        if (HWND label = ChildWindow(progress, L"Static")) {
            wchar_t text[256] = {};
            GetWindowTextW(label, text, 256);
            if (text[0]) labels.insert(text);
        }
        if (HWND bar = ChildWindow(progress, L"QuillmarkPicture")) {
            RECT rc{};
            GetClientRect(bar, &rc);
            std::vector<COLORREF> colours;
            for (int i = 1; i < 20; ++i) {
                POINT at{rc.right * i / 20, rc.bottom / 2};
                ClientToScreen(bar, &at);
                colours.push_back(GetPixel(screen, at.x, at.y));
            }
            bars.insert(colours);
        }
        Sleep(15);
    }
    ReleaseDC(nullptr, screen);
    EXPECT_GE(labels.size(), 3u) << "the label did not follow the messages";
    for (const std::wstring& label : labels) EXPECT_EQ(label.rfind(L"Bulk message ", 0), 0u) << qm::Narrow(label);
    EXPECT_GE(bars.size(), 2u) << "the bar did not move";
    EXPECT_TRUE(qmtest::PumpUntil([&] { return Rows() == count; }, 30000)) << Rows();

    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
}

// Cancel in the progress window stops a long export between two messages:
// what was saved stays saved and logged, no result is announced, the folder
// cut short keeps its tick (its other messages were not saved), a folder
// after it is neither exported nor unticked, and the next export runs whole.
TEST_F(MainWindowTest, CancelStopsAnExportBetweenTwoMessages) {
    const int count = 1500;
    const fs::path bulk = m_profile.Path() / "profile" / "Personal Folders" / "Bulk";
    fs::create_directories(bulk);
    for (int i = 0; i < count; ++i) {
        const std::string name = "Bulk message " + std::to_string(10000 + i);
        std::FILE* file = _wfopen((bulk / (name + ".eml")).wstring().c_str(), L"wb");
        ASSERT_TRUE(file);
        const std::string mail = "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.org>\r\nSubject: " + name +
                                 "\r\nDate: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\nHello.\r\n";
        std::fwrite(mail.data(), 1, mail.size(), file);
        std::fclose(file);
    }
    // A stored split beyond the bar's reach opens where the bar can go.
    m_split.Set("Percent", "95");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_NEAR(TreePaneShare(), 0.90, 0.03) << "the tree pane's share of the split panel";
    const HTREEITEM bulkNode = Node({L"Personal Folders", L"Bulk"});
    const HTREEITEM sent = Node({L"Personal Folders", L"Sent Items"});
    ASSERT_TRUE(bulkNode && sent);
    Click(NodeCheckBox(bulkNode));
    Click(NodeCheckBox(sent));
    ASSERT_TRUE(NodeChecked(bulkNode) && NodeChecked(sent));

    ASSERT_TRUE(OpenExportDialog()) << "no export dialog";
    Keys({VK_RETURN});
    const fs::path bulkOut = m_dest.Path() / "Personal Folders" / "Bulk";
    ASSERT_TRUE(qmtest::PumpUntil([&] { return !FilesIn(bulkOut).empty(); }, 60000)) << "nothing was saved";
    const HWND progress = Top(L"Retrieving messages for folder Bulk");
    ASSERT_TRUE(progress) << "no progress window";
    ClickOn(ChildWindow(progress, L"Button", L"Cancel"));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !IsWindow(progress) || !IsWindowVisible(progress); }, 20000));
    EXPECT_FALSE(WaitForTop(L"Export result!", 2000, L"#32770")) << "a cancelled run announced a result";

    const size_t saved = FilesIn(bulkOut).size();
    EXPECT_GT(saved, 0u);
    EXPECT_LT(saved, size_t(count)) << "the run went on after Cancel";
    const std::vector<std::string> logged = LogLinesBelow(m_dest.Text());
    EXPECT_EQ(logged.size(), saved);
    for (const std::string& line : logged) EXPECT_NE(line.find(";True;Bulk message "), std::string::npos) << line;
    EXPECT_EQ(FilesIn(m_dest.Path() / "Personal Folders" / "Sent Items").size(), 0u);
    EXPECT_TRUE(NodeChecked(sent)) << "a folder the run did not reach keeps its tick";
    EXPECT_TRUE(NodeChecked(bulkNode)) << "the folder Cancel cut short keeps its tick";
    EXPECT_EQ(Panel(0), L"Ready");

    // The next run is not cancelled by the last one's Cancel; the user
    // leaves the rest of Bulk for another day.
    Click(NodeCheckBox(bulkNode));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return !NodeChecked(bulkNode); }, 5000));
    ASSERT_TRUE(OpenExportDialog()) << "no export dialog";
    Keys({VK_RETURN});
    ASSERT_TRUE(AnswerResultNo()) << "the export did not end with its result box";
    EXPECT_EQ(FilesIn(m_dest.Path() / "Personal Folders" / "Sent Items").size(), 5u);
    EXPECT_EQ(Panel(0), L"Exported 5 messages");

    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0);
}

// The mouse alone: a right click on a row opens the Check menu, whose Check
// Selected ticks that row; Check All from it on a folder with subfolders
// ticks that node alone in the tree, yet the export saves the subfolders'
// messages too; the split bar dragged is where the next start puts it; the
// About window opens from the Help menu and closes on a click; Exit from the
// Messages menu ends the program.
TEST_F(MainWindowTest, TheMouseAloneChecksDragsTheSplitShowsAboutAndExits) {
    m_split.Set("Percent", "40");
    ASSERT_NO_FATAL_FAILURE(Start());
    auto rowsTicked = [&] {
        int n = 0;
        for (int i = 0; i < Rows(); ++i) n += RowChecked(i);
        return n;
    };

    const HTREEITEM sent = Node({L"Personal Folders", L"Sent Items"});
    ASSERT_TRUE(sent);
    Click(NodeLabel(sent));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() == 5; }, 20000));
    Click(RowLabel(2), true);
    HWND menu = WaitForMenu();
    ASSERT_TRUE(menu) << "a right click on a row opened no menu";
    ClickMenuItem(menu, 1, 3);  // Check Selected
    EXPECT_TRUE(qmtest::PumpUntil([&] { return RowChecked(2) && rowsTicked() == 1 && NodeChecked(sent); }, 5000))
        << rowsTicked() << " rows ticked";
    EXPECT_FALSE(OpenMenu());

    const HTREEITEM inbox = Node({L"Personal Folders", L"Inbox"});
    ASSERT_TRUE(inbox);
    Click(NodeLabel(inbox));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Rows() == 15; }, 20000)) << Rows();
    RECT list{};
    GetClientRect(m_hList, &list);
    POINT below{list.right / 2, list.bottom - 10};  // under the rows
    ClientToScreen(m_hList, &below);
    Click(below, true);
    menu = WaitForMenu();
    ASSERT_TRUE(menu) << "a right click under the rows opened no menu";
    ClickMenuItem(menu, 0, 3);  // Check All
    EXPECT_TRUE(qmtest::PumpUntil([&] { return NodeChecked(inbox) && rowsTicked() == 15; }, 5000))
        << rowsTicked() << " rows ticked";
    const HTREEITEM projects = Node({L"Personal Folders", L"Inbox", L"Projects"});
    ASSERT_TRUE(projects);
    EXPECT_FALSE(NodeChecked(projects)) << "Check All ticks the folder's own node alone";

    ASSERT_TRUE(OpenExportDialog()) << "no export dialog";
    Keys({VK_RETURN});
    ASSERT_TRUE(AnswerResultNo()) << "the export did not end with its result box";
    const fs::path source = m_profile.Path() / "profile" / "Personal Folders" / "Inbox";
    const fs::path saved = m_dest.Path() / "Personal Folders" / "Inbox";
    EXPECT_EQ(FilesBelow(saved / "Projects", ".html"), FilesBelow(source / "Projects", ".eml"));
    EXPECT_EQ(FilesBelow(saved, ".html"), FilesBelow(source, ".eml"));
    EXPECT_EQ(FilesBelow(m_dest.Path() / "Personal Folders" / "Sent Items", ".html"), 1);

    // The split bar dragged a fifth of the panel to the right.
    SetForegroundWindow(m_hMain);
    const HWND bar = ChildWindow(m_hMain, L"QuillmarkSplitBar");
    ASSERT_TRUE(bar);
    RECT barRect{}, panel{};
    GetWindowRect(bar, &barRect);
    GetWindowRect(GetParent(bar), &panel);
    const POINT grip{(barRect.left + barRect.right) / 2, (barRect.top + barRect.bottom) / 2};
    Drag(grip, POINT{grip.x + (panel.right - panel.left) / 5, grip.y});
    EXPECT_TRUE(qmtest::PumpUntil([&] { return std::abs(TreePaneShare() - 0.60) < 0.04; }, 3000))
        << "the tree pane's share after the drag: " << TreePaneShare();
    const double share = TreePaneShare();

    // Help, About; a click on its last line closes it.
    menu = OpenMenuBarMenu(2);
    ASSERT_TRUE(menu) << "the Help menu did not drop down";
    ClickLastMenuItem(menu);
    HWND about = WaitForTop(L"Version and Contact Information", 5000);
    ASSERT_TRUE(about) << "no About window";
    Hold();
    ClickOn(ChildWindow(about, L"Static", L"Click any of these lines to close this window."));
    EXPECT_TRUE(qmtest::PumpUntil([&] { return !IsWindow(about) || !IsWindowVisible(about); }, 5000));

    // Messages, Exit.
    menu = OpenMenuBarMenu(0);
    ASSERT_TRUE(menu) << "the Messages menu did not drop down";
    ClickLastMenuItem(menu);
    ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, 20000), WAIT_OBJECT_0) << "Exit did not end the program";
    DWORD code = 1234;
    GetExitCodeProcess(m_pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    const std::string stored = m_split.Get("Percent");
    EXPECT_NEAR(std::atoi(stored.c_str()), share * 100, 2) << stored;
}

}  // namespace
