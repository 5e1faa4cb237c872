// The progress runner frmRefreshing: the boxes for a missing target or
// name, one start of the operation from the window's activation with its
// arguments in order, a failing operation closing quietly, the bar's steps,
// Cancel without a cancel operation, and Cancel clicked in the middle of a
// real folder load and of a real export that the manager starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <map>
#include <set>
#include <stdexcept>

#include "app/cAppMgr.h"
#include "app/frmRefreshing.h"
#include "mail/DoEvents.h"
#include "mail/cFolder.h"
#include "mail/cMailItem.h"
#include "mail/cMailItems.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/app/SettingsGuard.h"
#include "tests/mail/MailModelFixture.h"
#include "tests/platform/forms/FormInput.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/WindowTools.h"

namespace {

std::string TextOf(HWND p_hWnd) {
    wchar_t text[512] = {};
    GetWindowTextW(p_hWnd, text, 512);
    return qm::Narrow(text);
}

// Operations called by name, as the session and the folders offer theirs.
class Operations : public cInvokable {
public:
    Operations() {
        RegisterMethod("Work", [this](const std::string& a, const std::string& b, int32_t c, bool d, bool e, int32_t f,
                                      const std::string& g) {
            ++calls;
            args = {a, b, c, d, e, f, g};
            if (body) body();
            return std::string("done");
        });
        RegisterMethod("Plain", [this] {
            ++calls;
            if (body) body();
            return int32_t(42);
        });
        RegisterMethod("Fail", [this]() -> int32_t {
            ++calls;
            throw std::runtime_error("broken");
        });
        RegisterMethod("Stop", [this] { ++stops; });
    }
    int calls = 0, stops = 0;
    qm::InvokeArgs args;
    std::function<void()> body;
};

// Pumps like a long operation does, until p_fDone or about p_lRounds rounds.
void PumpLikeAnOperation(const std::function<bool()>& p_fDone, int p_lRounds = 200) {
    for (int i = 0; i < p_lRounds && !p_fDone(); ++i) {
        qm::DoEvents();
        Sleep(10);
    }
}

// A real click on the window's Cancel button, made by a person beside the
// running operation: the click is handled the next time the operation lets
// messages through.
class CancelClicker {
public:
    ~CancelClicker() {
        if (m_thread.joinable()) m_thread.join();
    }
    void Click(frmRefreshing& p_oWindow) {
        const POINT at = qmtest::CentreOf(p_oWindow.Control("cmdCancel").hWnd());
        m_thread = std::thread([this, at] {
            SetCursorPos(at.x, at.y);
            mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
            Sleep(30);
            mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
            mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
            m_bClicked = true;
        });
    }
    // Lets the running operation wait for the click, as a slow load would.
    void WaitForTheClick() {
        for (int i = 0; i < 500 && !m_bClicked; ++i) Sleep(10);
    }

private:
    std::atomic<bool> m_bClicked{false};
    std::thread m_thread;
};

class Refreshing : public ::testing::Test {
protected:
    qmtest::SettingsSectionGuard m_placement{"WindowSettings\\frmRefreshing"};
    qmtest::TestWindow m_owner{"Main", 100, 100, 700, 500};
};

struct MissingCase {
    const char* name;
    bool target;
    const char* procName;
    const char* box;
};

class Missing : public Refreshing, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(Missing, ShowsItsBoxCallsNothingAndCloses) {
    const MissingCase& c = GetParam();
    auto target = std::make_shared<Operations>();
    frmRefreshing window;
    if (c.target) window.SetTargetObject(target);
    window.SetProcName(c.procName);
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        window.Run(m_owner.Handle());
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].title, qm::ProductName());
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(target->calls, 0);
    EXPECT_FALSE(window.Loaded());
    EXPECT_TRUE(IsWindowEnabled(m_owner.Handle()));
}

const MissingCase kMissingCases[] = {
    {"NoTarget", false, "Plain", "No target object"},
    {"NoTargetNorName", false, "", "No target object"},
    {"NoProcedureName", true, "", "No procedure name"},
};

INSTANTIATE_TEST_SUITE_P(Refreshing, Missing, ::testing::ValuesIn(kMissingCases),
                         [](const auto& p_oInfo) { return std::string(p_oInfo.param.name); });

TEST_F(Refreshing, RunsTheOperationOnceWithItsArgumentsInOrder) {
    auto target = std::make_shared<Operations>();
    frmRefreshing window;
    EXPECT_EQ(window.CallType(), 1);
    window.SetTargetObject(target);
    window.SetProcName("Work");
    const qm::InvokeArgs args{"D:\\Out", "%SUBJECT%", int32_t(2), true, false, int32_t(1), "\"Re:\""};
    window.SetArgs(args);
    window.SetCancelMethod("Stop");

    struct Seen {
        bool visible = false, ownerDisabled = false;
        std::string caption, frame, info, cancel;
    } seen;
    std::vector<qmtest::ShownBox> boxes;
    target->body = [&] {
        seen.visible = window.IsVisible();
        seen.ownerDisabled = !IsWindowEnabled(m_owner.Handle());
        seen.caption = window.Caption();
        seen.frame = window.Control("fraInfo").Caption();
        seen.info = TextOf(window.Control("lblInfo").hWnd());
        seen.cancel = window.Control("cmdCancel").Caption();
        // A box of the operation: when it closes the window is activated
        // again, which must not start the operation a second time.
        MessageBoxW(window.hWnd(), L"In the middle", L"Operation", MB_OK);
        PumpLikeAnOperation([] { return false; }, 20);
        // The texts the run changes; the next run starts with the designed ones.
        window.SetCaption("Retrieving messages for folder Inbox");
        window.SetInfoFrame("1/1 - Inbox\\", "Inbox\\");
        window.lblInfo()->SetCaption("A subject");
    };
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        window.Run(m_owner.Handle());
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(target->calls, 1);
    EXPECT_EQ(target->args, args);
    EXPECT_EQ(window.Result(), qm::InvokeValue("done"));
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.ownerDisabled);
    EXPECT_EQ(seen.caption, "Refreshing...");
    EXPECT_EQ(seen.frame, " Retrieving Messages ");
    EXPECT_EQ(seen.info, "");
    EXPECT_EQ(seen.cancel, "Cancel");
    // Closed at the end: placement saved, target let go.
    EXPECT_FALSE(window.Loaded());
    EXPECT_TRUE(IsWindowEnabled(m_owner.Handle()));
    EXPECT_EQ(window.TargetObject(), nullptr);
    EXPECT_NE(m_placement.Get("Left"), "<missing>");
    EXPECT_EQ(m_placement.Get("State"), "0");

    // The next run: its own target and texts as designed.
    target->body = [&] {
        seen.caption = window.Caption();
        seen.frame = window.Control("fraInfo").Caption();
        seen.info = TextOf(window.Control("lblInfo").hWnd());
    };
    window.SetTargetObject(target);
    window.SetProcName("Plain");
    window.ClearArgs();
    window.Run(m_owner.Handle());
    EXPECT_EQ(target->calls, 2);
    EXPECT_EQ(window.Result(), qm::InvokeValue(int32_t(42)));
    EXPECT_EQ(seen.caption, "Refreshing...");
    EXPECT_EQ(seen.frame, " Retrieving Messages ");
    EXPECT_EQ(seen.info, "");
}

// A failure is never silent: the window closes, then the error box tells why,
// over the window the progress was shown on.
TEST_F(Refreshing, AFailingOperationClosesTheWindowAndSaysWhy) {
    auto target = std::make_shared<Operations>();
    frmRefreshing window;
    window.SetTargetObject(target);
    window.SetProcName("Fail");
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        window.Run(m_owner.Handle());
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "An error has ocurred");
    EXPECT_NE(boxes[0].text.find("broken"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(target->calls, 1);
    EXPECT_TRUE(window.Result().IsEmpty());
    EXPECT_FALSE(window.Loaded());
}

TEST_F(Refreshing, ItemsCountLoadsTheWindowAndSetsTheBar) {
    frmRefreshing window;
    window.SetItemsCount(4);
    ASSERT_TRUE(window.Loaded());
    EXPECT_FALSE(window.IsVisible()) << "loaded, not shown";
    ASSERT_NE(window.oPB(), nullptr);
    EXPECT_EQ(window.oPB()->Min(), 0);
    EXPECT_EQ(window.oPB()->Max(), 4);
    EXPECT_EQ(window.oPB()->Value(), 1);
    EXPECT_EQ(window.oPB()->DrawObject(), window.Control("picProgressFolders").hWnd());
    for (int i = 0; i < 4; ++i) window.Increment();
    EXPECT_EQ(window.oPB()->Value(), 5);
    EXPECT_DOUBLE_EQ(window.oPB()->Percent(), 100.0);
    window.Unload();
    EXPECT_EQ(window.oPB(), nullptr);
    window.Increment();  // nothing to advance; no failure
}

TEST_F(Refreshing, CancelWithoutCancelOperationSaysSoAndClosesAnyway) {
    auto target = std::make_shared<Operations>();
    frmRefreshing window;
    window.SetTargetObject(target);
    window.SetProcName("Plain");
    window.SetCancelMethod("");
    bool closedDuringTheRun = false;
    CancelClicker clicker;
    target->body = [&] {
        clicker.Click(window);
        PumpLikeAnOperation([&] { return !window.Loaded(); });
        closedDuringTheRun = !window.Loaded();
    };
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        window.Run(m_owner.Handle());
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "undefined cancel method");
    EXPECT_TRUE(closedDuringTheRun);
    EXPECT_EQ(target->stops, 0);
    // The operation was not told to stop: it ran to its end.
    EXPECT_EQ(window.Result(), qm::InvokeValue(int32_t(42)));
}

// ---- Real work under the window ---------------------------------------------

class RealRuns : public qmtest::SessionFixture {
protected:
    qmtest::SettingsSectionGuard m_placement{"WindowSettings\\frmRefreshing"};
};

TEST_F(RealRuns, CancelInTheMiddleOfAFolderLoadKeepsWhatWasLoaded) {
    PutMessages("Store\\Inbox", 300, "Message");
    auto session = Open();
    auto folder = qmtest::FindFolder(*session, "Store\\Inbox\\");
    ASSERT_TRUE(folder);

    frmRefreshing window;
    window.Load();
    qmtest::FolderRecorder recorder;
    int added = 0, addedAfterClose = 0;
    CancelClicker clicker;
    recorder.onAdded = [&](const std::shared_ptr<cMailItem>&) {
        ++added;
        if (!window.Loaded()) ++addedAfterClose;
        if (added == 20) {
            clicker.Click(window);
            clicker.WaitForTheClick();
        }
    };
    folder->SetObserver(&recorder);
    window.SetTargetObject(folder);
    window.SetProcName("RefreshMailItems");
    window.SetCallType(1);
    window.SetArgs({});
    window.SetCancelMethod("CancelRefresh");
    window.SetItemsCount(300);
    window.Run(nullptr);
    folder->SetObserver(nullptr);

    EXPECT_FALSE(window.Loaded());
    EXPECT_GE(added, 20);
    EXPECT_LT(added, 300) << "the load ran to its end";
    EXPECT_EQ(addedAfterClose, 0) << "the window closed at the click, before the load ended";
    EXPECT_EQ(folder->MailItems()->Count(), added);
    EXPECT_EQ(folder->TotalItemsRefreshed(), added);
}

TEST_F(RealRuns, CancelDuringAnExportTheManagerStarted) {
    PutMessages("Store\\Inbox", 2, "In");
    PutMessages("Store\\Notes", 2, "Note");
    PutMessages("Store\\Sent", 2, "Sent");
    qmtest::TempFolder dest;

    cAppMgr mgr;
    auto session = std::make_shared<cPackrat>(Profile());
    session->Refresh();
    mgr.SetPackrat(session);
    auto window = std::make_shared<frmRefreshing>();
    window->Load();
    mgr.SetfRefreshing(window);
    auto log = std::make_shared<std::vector<std::string>>();
    auto main = std::make_shared<qmtest::RecordingMain>(log);
    mgr.SetfMain(main);

    std::vector<std::shared_ptr<cFolder>> ticked;
    for (const auto& folder : *session->AllFolders()) {
        if (folder->Path() == "Store\\") continue;
        folder->SetSelectedForExport(true);
        ticked.push_back(folder);
    }
    ASSERT_EQ(ticked.size(), 3u);

    // At the end of the first folder: what the window shows, then Cancel.
    struct Seen {
        std::string caption, frame, tip, info;
        int32_t value = 0, max = 0;
        bool visible = false;
    } seen;
    int removeChecks = 0;
    CancelClicker clicker;
    main->onCall = [&](const std::string& p_sEvent) {
        if (p_sEvent.rfind("main SetNodeChecked", 0) != 0 || ++removeChecks != 1) return;
        seen.visible = window->IsVisible();
        seen.caption = window->Caption();
        seen.frame = window->Control("fraInfo").Caption();
        seen.tip = window->Control("fraInfo").ToolTip();
        seen.info = TextOf(window->Control("lblInfo").hWnd());
        seen.value = window->oPB()->Value();
        seen.max = window->oPB()->Max();
        clicker.Click(*window);
        clicker.WaitForTheClick();
    };
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDNO);
        mgr.Export(dest.Text(), "%SUBJECT%", kMailFormatText, false, false, kHeaderNone, "");
        boxes = watcher.Boxes();
    }
    const std::string first = ticked[0]->Name();
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.caption, "Retrieving messages for folder " + first);
    EXPECT_EQ(seen.frame, "1/3 - Store\\" + first + "\\");
    EXPECT_EQ(seen.tip, "Store\\" + first + "\\");
    const std::map<std::string, std::string> prefixes = {{"Inbox", "In"}, {"Notes", "Note"}, {"Sent", "Sent"}};
    const std::set<std::string> firstSubjects = {prefixes.at(first) + " 1", prefixes.at(first) + " 2"};
    EXPECT_EQ(firstSubjects.count(seen.info), 1u) << seen.info;
    EXPECT_EQ(seen.max, 3);
    EXPECT_EQ(seen.value, 2);

    // Cancelled: no closing box, no status text, later folders still ticked.
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(std::none_of(log->begin(), log->end(), [](const std::string& p_sEvent) {
        return p_sEvent.rfind("main SetStatusPanelText", 0) == 0;
    }));
    EXPECT_EQ(removeChecks, 1);
    EXPECT_FALSE(ticked[0]->SelectedForExport());
    EXPECT_TRUE(ticked[1]->SelectedForExport());
    EXPECT_TRUE(ticked[2]->SelectedForExport());
    EXPECT_FALSE(session->Cancel());
    EXPECT_FALSE(window->Loaded());
    EXPECT_TRUE(qm::FolderExists(dest.Join("Store\\" + first)));
    EXPECT_FALSE(qm::FolderExists(dest.Join("Store\\" + ticked[1]->Name())));

    // The rest, to its end: the closing box, and the window closed.
    {
        qmtest::MessageBoxWatcher watcher(IDNO);
        mgr.Export(dest.Text(), "%SUBJECT%", kMailFormatText, false, false, kHeaderNone, "");
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Export result!");
    EXPECT_EQ(log->back(), "main SetStatusPanelText 1 Exported 4 messages");
    EXPECT_FALSE(window->Loaded());
    mgr.Terminate();
}

}  // namespace
