// The shell's folder browser, worked the way a person works it: a watcher
// thread waits for the browser to appear, looks at it, picks and presses a
// button while the browser runs modally on the test's thread.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/modAPIs.h"
#include "tests/support/WindowTools.h"

namespace {

constexpr char kTitle[] = "Browse for the path";
constexpr UINT kNewDialogStyle = 0x40;  // BIF_NEWDIALOGSTYLE, as the export dialog asks
constexpr int kSpecialFolderDocumentsRoot = 5;

std::string WindowText(HWND p_hWnd) {
    wchar_t buf[512] = {};
    GetWindowTextW(p_hWnd, buf, 512);
    return qm::Narrow(buf);
}

HWND FindDescendant(HWND p_hParent, const wchar_t* p_sClass) {
    struct Search {
        const wchar_t* cls;
        HWND found;
    } search{p_sClass, nullptr};
    EnumChildWindows(
        p_hParent,
        [](HWND p_hWnd, LPARAM p_lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p_lParam);
            wchar_t cls[64] = {};
            GetClassNameW(p_hWnd, cls, 64);
            if (lstrcmpiW(cls, s->cls) != 0) return TRUE;
            s->found = p_hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What the watcher saw of the browser.
struct SeenBrowser {
    HWND owner = nullptr;
    LONG_PTR style = 0;
    std::vector<std::string> texts;  // caption and every child's text
    std::string rootItem;            // the text of the tree's first item
};

enum class Answer { Cancel, OkOnRoot };

// Waits on its own thread for the browser dialog of this process, records
// it, and answers it.
class BrowserWatcher {
public:
    explicit BrowserWatcher(Answer p_eAnswer) : m_eAnswer(p_eAnswer), m_thread([this] { Watch(); }) {}
    ~BrowserWatcher() {
        m_bStop = true;
        m_thread.join();
    }
    bool Found() const { return m_bFound; }
    SeenBrowser Seen() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

private:
    static HWND FindBrowser() {
        struct Search {
            DWORD process;
            HWND found;
        } search{GetCurrentProcessId(), nullptr};
        EnumWindows(
            [](HWND p_hWnd, LPARAM p_lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p_lParam);
                DWORD pid = 0;
                GetWindowThreadProcessId(p_hWnd, &pid);
                wchar_t cls[16] = {};
                GetClassNameW(p_hWnd, cls, 16);
                if (pid != s->process || !IsWindowVisible(p_hWnd) || lstrcmpW(cls, L"#32770") != 0) return TRUE;
                if (!FindDescendant(p_hWnd, WC_TREEVIEWW)) return TRUE;
                s->found = p_hWnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    bool WaitFor(const std::function<bool()>& p_fDone) {
        while (!m_bStop) {
            if (p_fDone()) return true;
            Sleep(20);
        }
        return false;
    }

    void Watch() {
        HWND dialog = nullptr;
        HWND tree = nullptr;
        HTREEITEM root = nullptr;
        if (!WaitFor([&] { return (dialog = FindBrowser()) != nullptr; })) return;
        tree = FindDescendant(dialog, WC_TREEVIEWW);
        if (!WaitFor([&] {
                root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
                return root != nullptr;
            }))
            return;

        SeenBrowser seen;
        seen.owner = GetWindow(dialog, GW_OWNER);
        seen.style = GetWindowLongPtrW(dialog, GWL_STYLE);
        seen.texts.push_back(WindowText(dialog));
        EnumChildWindows(
            dialog,
            [](HWND p_hWnd, LPARAM p_lParam) -> BOOL {
                reinterpret_cast<std::vector<std::string>*>(p_lParam)->push_back(WindowText(p_hWnd));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&seen.texts));
        wchar_t label[260] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = root;
        item.pszText = label;
        item.cchTextMax = 260;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        seen.rootItem = qm::Narrow(label);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_seen = seen;
        }
        m_bFound = true;

        int button = IDCANCEL;
        if (m_eAnswer == Answer::OkOnRoot) {
            // Home selects the first item, as it does for a person.
            PostMessageW(tree, WM_KEYDOWN, VK_HOME, 0);
            PostMessageW(tree, WM_KEYUP, VK_HOME, 0xC0000001);
            const auto rootSelected = [&] {
                return SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) == reinterpret_cast<LRESULT>(root);
            };
            if (!WaitFor(rootSelected)) return;
            button = IDOK;
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    }

    Answer m_eAnswer;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFound{false};
    mutable std::mutex m_lock;
    SeenBrowser m_seen;
    std::thread m_thread;
};

bool HasText(const SeenBrowser& p_seen, const std::string& p_sText) {
    for (const auto& t : p_seen.texts) {
        if (t == p_sText) return true;
    }
    return false;
}

// The new-style browser is resizable and offers to make a folder.
bool IsNewStyle(const SeenBrowser& p_seen) {
    return (p_seen.style & WS_THICKFRAME) != 0 && HasText(p_seen, "&Make New Folder");
}

// The shell may end a folder's path with a backslash (Wine does for the
// documents folder); it names the same folder.
std::string WithoutTrailingBackslash(std::string p_sPath) {
    if (p_sPath.size() > 3 && p_sPath.back() == '\\') p_sPath.pop_back();
    return p_sPath;
}

TEST(BrowseForFolder, CancelGivesEmptyTextAndLeavesTheCallerAsItWas) {
    qmtest::TestWindow owner("Export");
    BrowserWatcher watcher(Answer::Cancel);
    const std::string result = BrowseForFolder(owner.Handle(), 0, kNewDialogStyle, kTitle);
    ASSERT_TRUE(watcher.Found());
    EXPECT_EQ(result, "");

    const SeenBrowser seen = watcher.Seen();
    EXPECT_EQ(seen.owner, owner.Handle());
    EXPECT_TRUE(HasText(seen, kTitle));
    EXPECT_TRUE(IsNewStyle(seen));
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    // The OLE that the browser needed is gone again: this thread may still
    // choose its apartment.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
}

TEST(BrowseForFolder, OkGivesTheChosenFoldersPath) {
    struct Case {
        int root;
        std::string expected;  // "" for an item that is not a file-system folder
    };
    const Case cases[] = {
        {kSpecialFolderDocumentsRoot, qm::SpecialFolderPath(qm::kSpecialFolderDocuments)},
        {0, qm::SpecialFolderPath(CSIDL_DESKTOPDIRECTORY)},  // no root: the desktop is the first item
        {CSIDL_DRIVES, ""},
    };
    qmtest::TestWindow owner("Export");
    for (const auto& c : cases) {
        ASSERT_TRUE(c.root == CSIDL_DRIVES || !c.expected.empty()) << c.root;
        BrowserWatcher watcher(Answer::OkOnRoot);
        const std::string result = BrowseForFolder(owner.Handle(), c.root, kNewDialogStyle, kTitle);
        ASSERT_TRUE(watcher.Found()) << c.root;
        EXPECT_EQ(WithoutTrailingBackslash(result), c.expected) << c.root << ": " << watcher.Seen().rootItem;
    }
}

// The browser on threads of every apartment kind: with OLE already set up
// (as on the program's own thread), without, and in the multithreaded
// apartment, where only the classic browser can run.
TEST(BrowseForFolder, WorksOnEveryKindOfThreadAndLeavesItsApartmentAlone) {
    enum class Apartment { None, Ole, Multithreaded };
    struct Case {
        Apartment apartment;
        bool newStyle;
        HRESULT multithreadedAfter;  // CoInitializeEx(MTA) once the browse is over
    };
    const Case cases[] = {
        {Apartment::None, true, S_OK},
        {Apartment::Ole, true, RPC_E_CHANGED_MODE},
        {Apartment::Multithreaded, false, S_FALSE},
    };
    for (const auto& c : cases) {
        const int label = static_cast<int>(c.apartment);
        std::string result = "not run";
        bool found = false;
        SeenBrowser seen;
        HRESULT after = E_FAIL;
        std::thread caller([&] {
            if (c.apartment == Apartment::Ole) OleInitialize(nullptr);
            if (c.apartment == Apartment::Multithreaded) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            {
                BrowserWatcher watcher(Answer::Cancel);
                result = BrowseForFolder(nullptr, kSpecialFolderDocumentsRoot, kNewDialogStyle, kTitle);
                found = watcher.Found();
                seen = watcher.Seen();
            }
            after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(after)) CoUninitialize();
            if (c.apartment == Apartment::Ole) OleUninitialize();
            if (c.apartment == Apartment::Multithreaded) CoUninitialize();
        });
        caller.join();
        ASSERT_TRUE(found) << label;
        EXPECT_EQ(result, "") << label;
        EXPECT_EQ(IsNewStyle(seen), c.newStyle) << label;
        EXPECT_TRUE(HasText(seen, kTitle)) << label;
        EXPECT_EQ(after, c.multithreadedAfter) << label;
    }
}

}  // namespace
