// The application manager: status texts routed to real controls of every
// kind, the message box without a target, the start-up sequence over the
// sample profile with plugged windows, the session's notifications, and
// the shut-down order.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <fstream>

#include "app/cAppMgr.h"
#include "mail/cMailItem.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/WindowTools.h"

namespace {

using qmtest::EventLog;

const std::string kSamples = qmtest::WindowsPath(QM_SAMPLES_DIR);

std::string RawWindowText(HWND p_hWnd) {
    wchar_t text[512] = {};
    GetWindowTextW(p_hWnd, text, 512);
    return qm::Narrow(text);
}

// The text shown in simple mode (read as part 255 or, where the control
// only answers so, as part 0 while simple).
std::string RawSimpleText(HWND p_hWnd) {
    wchar_t text[512] = {};
    SendMessageW(p_hWnd, SB_GETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text));
    if (!text[0]) SendMessageW(p_hWnd, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return qm::Narrow(text);
}

// ---- Routing to each kind of control -------------------------------------

enum class Kind { kLabel, kFrame, kEdit, kSimpleStatusBar, kPartsStatusBar };

struct RoutingCase {
    const char* name;
    Kind kind;
    bool append;
    bool newLine;
    const char* expected;  // what the control shows after "x" went to it over "a"
};

const RoutingCase kRoutingCases[] = {
    {"LabelReplace", Kind::kLabel, false, false, "x"},
    {"LabelAppend", Kind::kLabel, true, false, "ax"},
    {"LabelAppendNewLine", Kind::kLabel, true, true, "a\r\nx"},
    {"LabelNewLineOnly", Kind::kLabel, false, true, "\r\nx"},
    {"FrameReplace", Kind::kFrame, false, false, "x"},
    {"FrameAppendNewLine", Kind::kFrame, true, true, "a\r\nx"},
    {"FrameNewLineOnly", Kind::kFrame, false, true, "\r\nx"},
    {"EditReplace", Kind::kEdit, false, false, "x"},
    {"EditAppend", Kind::kEdit, true, false, "ax"},
    {"EditAppendNewLine", Kind::kEdit, true, true, "a\r\nx"},
    {"EditNewLineOnly", Kind::kEdit, false, true, "\r\nx"},
    {"SimpleBarReplace", Kind::kSimpleStatusBar, false, false, "x"},
    {"SimpleBarAppendNewLine", Kind::kSimpleStatusBar, true, true, "a\r\nx"},
    {"SimpleBarNewLineOnly", Kind::kSimpleStatusBar, false, true, "\r\nx"},
    {"PartsBarReceivesNothing", Kind::kPartsStatusBar, true, true, "a"},
    {"PartsBarReceivesNothingReplace", Kind::kPartsStatusBar, false, false, "a"},
};

class Routing : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(Routing, WritesTheControlsTextAndShowsItAtOnce) {
    const RoutingCase& c = GetParam();
    qmtest::TestWindow parent("Routing", 100, 100, 500, 300);
    HWND control = nullptr;
    const char* expectedKind = "";
    switch (c.kind) {
        case Kind::kLabel:
            control = CreateWindowExW(0, L"Static", L"a", WS_CHILD | WS_VISIBLE, 10, 10, 300, 60, parent.Handle(),
                                      nullptr, nullptr, nullptr);
            expectedKind = "Label";
            break;
        case Kind::kFrame:
            control = CreateWindowExW(0, L"Button", L"a", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 300, 100,
                                      parent.Handle(), nullptr, nullptr, nullptr);
            expectedKind = "Frame";
            break;
        case Kind::kEdit:
            control = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"a", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10,
                                      300, 60, parent.Handle(), nullptr, nullptr, nullptr);
            expectedKind = "TextBox";
            break;
        case Kind::kSimpleStatusBar:
        case Kind::kPartsStatusBar: {
            control = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent.Handle(),
                                      nullptr, nullptr, nullptr);
            SendMessageW(control, SB_SIMPLE, TRUE, 0);
            SendMessageW(control, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(L"a"));
            if (c.kind == Kind::kPartsStatusBar) {
                SendMessageW(control, SB_SIMPLE, FALSE, 0);
                SendMessageW(control, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"a"));
            }
            expectedKind = "StatusBar";
            break;
        }
    }
    ASSERT_NE(control, nullptr);
    qmtest::PumpMessages(20);

    cAppMgr mgr;
    auto target = std::make_shared<cControlMessageTarget>(control);
    EXPECT_EQ(target->TypeName(), expectedKind);
    mgr.SetMsgCtl(target);
    mgr.Message("x", c.append, c.newLine);

    // Read at once, with no message pumped in between.
    switch (c.kind) {
        case Kind::kLabel:
        case Kind::kFrame:
        case Kind::kEdit:
            EXPECT_EQ(RawWindowText(control), c.expected);
            // The manager repainted the control itself: nothing waits to be painted.
            EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE));
            break;
        case Kind::kSimpleStatusBar:
        {
            EXPECT_TRUE(SendMessageW(control, SB_ISSIMPLE, 0, 0));
            // The bar keeps line breaks its own way: compare with a bar that
            // was given the expected text directly.
            HWND reference = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD, 0, 0, 0, 0, parent.Handle(),
                                             nullptr, nullptr, nullptr);
            SendMessageW(reference, SB_SIMPLE, TRUE, 0);
            SendMessageW(reference, SB_SETTEXTW, SB_SIMPLEID,
                         reinterpret_cast<LPARAM>(qm::Widen(c.expected).c_str()));
            EXPECT_EQ(RawSimpleText(control), RawSimpleText(reference));
            EXPECT_NE(RawSimpleText(control).find('x'), std::string::npos);
            EXPECT_EQ(RawSimpleText(control).size(), std::string(c.expected).size());
            break;
        }
        case Kind::kPartsStatusBar:
            EXPECT_FALSE(SendMessageW(control, SB_ISSIMPLE, 0, 0));
            EXPECT_EQ(RawWindowText(control), "a");
            // Back in simple mode, the simple text is what it was.
            SendMessageW(control, SB_SIMPLE, TRUE, 0);
            EXPECT_EQ(RawSimpleText(control), c.expected);
            break;
    }
    mgr.SetMsgCtl(nullptr);
}

INSTANTIATE_TEST_SUITE_P(AppMgr, Routing, ::testing::ValuesIn(kRoutingCases),
                         [](const ::testing::TestParamInfo<RoutingCase>& p_oInfo) { return p_oInfo.param.name; });

TEST(AppMgr, UnicodeTextReachesTheLabelWhole) {
    qmtest::TestWindow parent("Unicode");
    HWND label = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 40, parent.Handle(), nullptr,
                                 nullptr, nullptr);
    cAppMgr mgr;
    mgr.SetMsgCtl(std::make_shared<cControlMessageTarget>(label));
    const std::string text = "Refreshing folder \\Boîte\\\xE6\x97\xA5\xE6\x9C\xAC";
    mgr.Message(text, false, false);
    EXPECT_EQ(RawWindowText(label), text);
}

TEST(AppMgr, WithoutTargetShowsAPlainMessageBox) {
    cAppMgr mgr;
    ASSERT_EQ(mgr.MsgCtl(), nullptr);
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        mgr.Message("Nothing to show it on", true, true);
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, qm::ProductName());
    EXPECT_FALSE(boxes[0].title.empty());
    EXPECT_EQ(boxes[0].text, "Nothing to show it on");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(boxes[0].hasIcon);
}

// A target that fails, to see the manager's pass-on text.
class FailingTarget : public cMessageTarget {
public:
    std::string TypeName() const override { return "Label"; }
    std::string Caption() const override { throw cError(5, "test", "Caption is broken"); }
    void SetCaption(const std::string&) override {}
    std::string Text() const override { return ""; }
    void SetText(const std::string&) override {}
    std::string SimpleText() const override { return ""; }
    void SetSimpleText(const std::string&) override {}
    int32_t Style() const override { return 0; }
    void Refresh() override {}
};

TEST(AppMgr, MessageFailurePassesOnAsTheManagers) {
    cAppMgr mgr;
    mgr.SetMsgCtl(std::make_shared<FailingTarget>());
    try {
        mgr.Message("x", true, false);
        FAIL() << "no failure";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80039000));
        EXPECT_EQ(e.Source(), "cAppMgr");
        EXPECT_EQ(e.Description().rfind("(80039000) - Error \r\n", 0), 0u) << e.Description();
        EXPECT_NE(e.Description().find("Caption is broken"), std::string::npos);
        EXPECT_NE(e.Description().find("Class: cAppMgr\r\nMethod: Message\r\n"), std::string::npos);
        EXPECT_NE(e.Description().find("Number: 5\r\n"), std::string::npos);
    }
}

// ---- Initialize ------------------------------------------------------------

class RecordingConfig : public cConfigPackrat {
public:
    RecordingConfig(EventLog p_oLog, bool p_bResult) : m_oLog(std::move(p_oLog)), m_bResult(p_bResult) {}
    ~RecordingConfig() override { m_oLog->push_back("release configuration"); }
    bool ReadConfig() override {
        m_oLog->push_back("ReadConfig");
        return m_bResult;
    }

private:
    EventLog m_oLog;
    bool m_bResult;
};

TEST(AppMgr, InitializeCreatesTheConfigurationAndGivesItsAnswer) {
    {
        cAppMgr mgr;
        EXPECT_TRUE(mgr.Initialize());
        ASSERT_NE(mgr.oCfgPackrat(), nullptr);
        EXPECT_EQ(mgr.oCfgPackrat()->IniPathName(), qm::ProgramFolder() + "\\Packrat.ini");
    }
    for (bool answer : {true, false}) {
        auto log = std::make_shared<std::vector<std::string>>();
        cAppMgr mgr;
        mgr.SetoCfgPackrat(std::make_shared<RecordingConfig>(log, answer));
        EXPECT_EQ(mgr.Initialize(), answer);
        EXPECT_EQ(*log, std::vector<std::string>{"ReadConfig"});
    }
}

// ---- Run over the sample profile -------------------------------------------

class Factories : public ::testing::Test {
protected:
    void TearDown() override {
        if (goAppMgr) goAppMgr->Terminate();
        goAppMgr.reset();
        cAppMgr::SetWindowFactories({});
    }
};

TEST_F(Factories, RunShowsTheStartUpOnTheSplashAndOpensTheMainWindow) {
    qmtest::ProfileFolderSetting profile(kSamples + "\\profile");

    // What the splash label has to show: "Refreshing", then every child
    // folder as the session announces it.
    std::vector<std::string> expectedTexts;
    {
        class Announcements : public cPackratEvents {
        public:
            explicit Announcements(std::vector<std::string>& p_oTexts) : m_oTexts(p_oTexts) {}
            void Message(const std::string& p_sText) override { m_oTexts.push_back("label " + p_sText); }
            void FolderAdded(const std::shared_ptr<cFolder>&, const std::string& p_sFolder) override {
                m_oTexts.push_back("label Refreshing folder " + p_sFolder);
            }
            void Iterate() override {}
            void MailItemSaved(const std::shared_ptr<cMailItem>&) override {}
            void RemoveCheck(int32_t) override {}

        private:
            std::vector<std::string>& m_oTexts;
        } announcements(expectedTexts);
        cPackrat reference(kSamples + "\\profile");
        reference.SetObserver(&announcements);
        reference.Refresh();
    }
    ASSERT_GT(expectedTexts.size(), 3u);

    auto log = std::make_shared<std::vector<std::string>>();
    HWND label = nullptr;
    int splashCreated = 0;
    cWindowFactories factories;
    factories.fSplash = [&] {
        ++splashCreated;
        // Each text as it reaches the label, read from the control at once.
        class Watching : public cControlMessageTarget {
        public:
            Watching(HWND p_hWnd, EventLog p_oLog) : cControlMessageTarget(p_hWnd), m_oLog(std::move(p_oLog)) {}
            void SetCaption(const std::string& p_sValue) override {
                cControlMessageTarget::SetCaption(p_sValue);
                m_oLog->push_back("label " + RawWindowText(Handle()));
            }

        private:
            EventLog m_oLog;
        };
        struct Splash : qmtest::RecordingSplash {
            using RecordingSplash::RecordingSplash;
            std::shared_ptr<cMessageTarget> watched;
            std::shared_ptr<cMessageTarget> lblInfo() override { return watched; }
        };
        auto watchedSplash = std::make_shared<Splash>(log);
        label = watchedSplash->LabelHandle();
        watchedSplash->watched = std::make_shared<Watching>(label, log);
        return watchedSplash;
    };
    size_t foldersAtRefreshForm = 0;
    factories.fMain = [&] {
        auto main = std::make_shared<qmtest::RecordingMain>(log);
        main->onCall = [&](const std::string& p_sEvent) {
            if (p_sEvent == "main RefreshForm") foldersAtRefreshForm = goAppMgr->Packrat()->Folders()->Count();
        };
        return main;
    };
    cAppMgr::SetWindowFactories(factories);

    goAppMgr = std::make_shared<cAppMgr>();
    ASSERT_TRUE(goAppMgr->Initialize());
    goAppMgr->Run();

    std::vector<std::string> expected{"splash Show"};
    expected.insert(expected.end(), expectedTexts.begin(), expectedTexts.end());
    expected.insert(expected.end(),
                    {"main Initialize", "main RefreshForm", "main Show", "splash Unload", "release splash"});
    EXPECT_EQ(*log, expected);
    EXPECT_EQ(splashCreated, 1);
    EXPECT_EQ(foldersAtRefreshForm, 3u);  // the sample profile's three stores

    // The label stays the target; the splash window itself is gone.
    auto target = std::dynamic_pointer_cast<cControlMessageTarget>(goAppMgr->MsgCtl());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Handle(), label);
    EXPECT_FALSE(IsWindow(label));
    EXPECT_TRUE(goAppMgr->HasOpenWindow());
    // Later texts go nowhere, without an error or a box.
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        EXPECT_NO_THROW(goAppMgr->Message("Ready", false, false));
        EXPECT_TRUE(watcher.Boxes().empty());
    }
}

// ---- The session's notifications ------------------------------------------

class RecordingProgress : public cProgressWindow {
public:
    RecordingProgress(EventLog p_oLog, HWND p_hLabel)
        : m_oLog(std::move(p_oLog)), m_oLabel(std::make_shared<cControlMessageTarget>(p_hLabel)) {}
    ~RecordingProgress() override { m_oLog->push_back("release progress window"); }
    void Show() override { m_oLog->push_back("progress Show"); }
    void Unload() override { m_oLog->push_back("progress Unload"); }
    bool IsOpen() const override { return false; }
    std::shared_ptr<cMessageTarget> lblInfo() override { return m_oLabel; }
    void Increment() override { m_oLog->push_back("progress Increment"); }
    void SetTargetObject(std::shared_ptr<cInvokable>) override {}
    void SetProcName(const std::string&) override {}
    void SetCallType(int32_t) override {}
    void SetArgs(qm::InvokeArgs) override {}
    void SetCancelMethod(const std::string&) override {}
    void SetItemsCount(int32_t) override {}
    void Run(HWND) override { m_oLog->push_back("progress Run"); }
    void SetCaption(const std::string&) override {}
    void SetInfoFrame(const std::string&, const std::string&) override {}

private:
    EventLog m_oLog;
    std::shared_ptr<cControlMessageTarget> m_oLabel;
};

TEST_F(Factories, SessionNotificationsReachTheWindows) {
    auto log = std::make_shared<std::vector<std::string>>();
    qmtest::TestWindow parent("Progress");
    HWND progressLabel = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, parent.Handle(),
                                         nullptr, nullptr, nullptr);
    HWND status = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 40, 300, 20, parent.Handle(),
                                  nullptr, nullptr, nullptr);
    cWindowFactories factories;
    factories.fMain = [&] { return std::make_shared<qmtest::RecordingMain>(log); };
    cAppMgr::SetWindowFactories(factories);

    cAppMgr mgr;
    mgr.SetMsgCtl(std::make_shared<cControlMessageTarget>(status));
    mgr.SetfRefreshing(std::make_shared<RecordingProgress>(log, progressLabel));
    cPackratEvents& events = mgr;

    events.Message("Refreshing");
    EXPECT_EQ(RawWindowText(status), "Refreshing");
    events.FolderAdded(nullptr, "\\Inbox\\Projects");
    EXPECT_EQ(RawWindowText(status), "Refreshing folder \\Inbox\\Projects");

    events.Iterate();
    events.Iterate();
    auto item = std::make_shared<cMailItem>();
    item->SetSubject("Quarterly figures");
    events.MailItemSaved(item);
    EXPECT_EQ(RawWindowText(progressLabel), "Quarterly figures");
    events.RemoveCheck(42);
    EXPECT_EQ(*log, (std::vector<std::string>{"progress Increment", "progress Increment",
                                              "main SetNodeChecked 42 false"}));
    mgr.SetMsgCtl(nullptr);
}

TEST(AppMgr, NotificationsNeedingAMissingWindowFailUnchanged) {
    cAppMgr mgr;
    ASSERT_EQ(mgr.fRefreshing(), nullptr);
    try {
        static_cast<cPackratEvents&>(mgr).Iterate();
        FAIL() << "no failure";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), 91);  // not wrapped by the manager
    }
}

TEST(AppMgr, AssigningTheSessionMovesItsObserver) {
    auto first = std::make_shared<cPackrat>(kSamples + "\\profile");
    auto second = std::make_shared<cPackrat>(kSamples + "\\profile");
    qmtest::TestWindow parent("Observer");
    HWND status = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, parent.Handle(),
                                  nullptr, nullptr, nullptr);
    cAppMgr mgr;
    mgr.SetMsgCtl(std::make_shared<cControlMessageTarget>(status));
    mgr.SetPackrat(first);
    EXPECT_EQ(mgr.Packrat(), first);
    mgr.SetPackrat(second);
    SetWindowTextW(status, L"");
    first->Refresh();  // no longer watched
    EXPECT_EQ(RawWindowText(status), "");
    second->Refresh();
    EXPECT_EQ(RawWindowText(status).rfind("Refreshing folder \\", 0), 0u) << RawWindowText(status);
    mgr.SetMsgCtl(nullptr);
}

// ---- Shut-down -------------------------------------------------------------

class RecordingSession : public cPackrat {
public:
    RecordingSession(const std::string& p_sProfile, EventLog p_oLog) : cPackrat(p_sProfile), m_oLog(std::move(p_oLog)) {}
    ~RecordingSession() override { m_oLog->push_back("release session"); }

private:
    EventLog m_oLog;
};

class RecordingTarget : public cControlMessageTarget {
public:
    RecordingTarget(HWND p_hWnd, EventLog p_oLog) : cControlMessageTarget(p_hWnd), m_oLog(std::move(p_oLog)) {}
    ~RecordingTarget() override { m_oLog->push_back("release message target"); }

private:
    EventLog m_oLog;
};

class RecordingDialog : public cExportDialogWindow {
public:
    explicit RecordingDialog(EventLog p_oLog) : m_oLog(std::move(p_oLog)) {}
    ~RecordingDialog() override { m_oLog->push_back("release export dialog"); }
    void Show() override {}
    void Unload() override { m_oLog->push_back("export dialog Unload"); }
    bool IsOpen() const override { return true; }
    void SetObserver(cExportDialogEvents*) override {}

private:
    EventLog m_oLog;
};

TEST_F(Factories, TerminateClosesEveryWindowThenReleasesInOrderAndOnlyOnce) {
    auto log = std::make_shared<std::vector<std::string>>();
    qmtest::TestWindow parent("Shut-down");
    HWND label = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, parent.Handle(), nullptr,
                                 nullptr, nullptr);
    const std::string scratch = qm::SpecialFolderPath(qm::kSpecialFolderTemp) + "\\Packrat";
    ASSERT_TRUE(qm::CreateFolderTree(scratch));
    const std::string leftover = scratch + "\\leftover.txt";
    { std::ofstream(qm::Widen(leftover).c_str()) << "left over"; }
    ASSERT_TRUE(qm::FileExists(leftover));

    std::weak_ptr<cOutlookHelper> logon;
    {
        cAppMgr mgr;
        mgr.SetoCfgPackrat(std::make_shared<RecordingConfig>(log, true));
        mgr.SetfExportDialog(std::make_shared<RecordingDialog>(log));
        auto main = std::make_shared<qmtest::RecordingMain>(log);
        main->Show();
        mgr.SetfMain(main);
        main.reset();
        auto session = std::make_shared<RecordingSession>(kSamples + "\\profile", log);
        logon = session->OutlookHelper();
        mgr.SetPackrat(session);
        session.reset();
        auto splash = std::make_shared<qmtest::RecordingSplash>(log);
        splash->Show();
        mgr.SetfSplash(splash);
        splash.reset();
        mgr.SetMsgCtl(std::make_shared<RecordingTarget>(label, log));
        mgr.SetfRefreshing(std::make_shared<RecordingProgress>(log, label));
        ASSERT_TRUE(mgr.HasOpenWindow());
        log->clear();

        qmtest::MessageBoxWatcher watcher(IDOK);
        mgr.Terminate();
        const std::vector<std::string> firstRun = *log;
        mgr.Terminate();
        EXPECT_EQ(*log, firstRun) << "the second call did something";
        EXPECT_TRUE(watcher.Boxes().empty());

        // Every window is closed before anything is released.
        const std::vector<std::string> closes(firstRun.begin(), firstRun.begin() + 4);
        for (const char* close : {"progress Unload", "export dialog Unload", "main Unload", "splash Unload"}) {
            EXPECT_NE(std::find(closes.begin(), closes.end(), close), closes.end()) << close;
        }
        EXPECT_EQ(std::vector<std::string>(firstRun.begin() + 4, firstRun.end()),
                  (std::vector<std::string>{"release configuration", "release export dialog", "release main",
                                            "release session", "release splash", "release message target",
                                            "release progress window"}));
        EXPECT_FALSE(mgr.HasOpenWindow());
        EXPECT_EQ(mgr.MsgCtl(), nullptr);
        EXPECT_EQ(mgr.fRefreshing(), nullptr);
        EXPECT_EQ(mgr.fMain(), nullptr);  // nothing is plugged in to create another
        log->clear();
    }
    EXPECT_TRUE(log->empty()) << "the manager's end released something again";
    EXPECT_TRUE(logon.expired()) << "the session did not log off";
    EXPECT_FALSE(qm::FileExists(leftover)) << "the scratch folder was not cleared";
}

TEST(AppMgr, TerminateGoesOnPastAFailingWindow) {
    auto log = std::make_shared<std::vector<std::string>>();
    class FailingDialog : public cExportDialogWindow {
    public:
        void Show() override {}
        void Unload() override { throw cError(5, "test", "cannot close"); }
        bool IsOpen() const override { return true; }
        void SetObserver(cExportDialogEvents*) override {}
    };
    cAppMgr mgr;
    mgr.SetfExportDialog(std::make_shared<FailingDialog>());
    mgr.SetfMain(std::make_shared<qmtest::RecordingMain>(log));
    mgr.SetoCfgPackrat(std::make_shared<RecordingConfig>(log, true));
    EXPECT_NO_THROW(mgr.Terminate());
    EXPECT_EQ(*log, (std::vector<std::string>{"main Unload", "release configuration", "release main"}));
}

}  // namespace
