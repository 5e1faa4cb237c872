// The entry routine Main: a logon failure at start-up reaches the user once,
// as three nested error texts, and the windows start-up opened are closed.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/ErrorReport.h"
#include "app/cAppMgr.h"
#include "platform/routines/Routines.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/support/MessageBoxWatcher.h"

namespace {

const std::string kSamples = qmtest::WindowsPath(QM_SAMPLES_DIR);

TEST(AppMgrMain, LogonFailureIsReportedOnceAsThreeNestedErrorTexts) {
    const std::string missing = kSamples + "\\no such profile";
    ASSERT_FALSE(qm::FolderExists(missing));
    qmtest::ProfileFolderSetting profile(missing);

    auto log = std::make_shared<std::vector<std::string>>();
    cWindowFactories factories;
    factories.fSplash = [&] { return std::make_shared<qmtest::RecordingSplash>(log); };
    factories.fMain = [&] { return std::make_shared<qmtest::RecordingMain>(log); };
    cAppMgr::SetWindowFactories(factories);

    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        EXPECT_NO_THROW(Main());
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, kErrorBoxTitle);
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(boxes[0].hasIcon);

    const std::string& text = boxes[0].text;
    const std::string equals(41, '=');
    // Outermost first: the routine's text holds the manager's, which holds
    // the session's, which holds the store's own description.
    EXPECT_EQ(text.rfind(equals + "\r\n(80039000) - Error \r\n" + equals + "\r\n(8003C000) - Error \r\n" + equals +
                             "\r\n",
                         0),
              0u)
        << text;
    const size_t cause = text.find("no such profile");
    const size_t session = text.find("Class: cPackrat\r\nMethod: Class_Initialize\r\n");
    const size_t manager = text.find("Class: cAppMgr\r\nMethod: Run\r\n");
    const size_t routine = text.find("Class: modMain\r\nMethod: Main\r\n");
    ASSERT_NE(cause, std::string::npos) << text;
    ASSERT_NE(session, std::string::npos) << text;
    ASSERT_NE(manager, std::string::npos) << text;
    ASSERT_NE(routine, std::string::npos) << text;
    EXPECT_LT(cause, session);
    EXPECT_LT(session, manager);
    EXPECT_LT(manager, routine);
    // Each layer's number line shows the number raised below it.
    EXPECT_NE(text.find("Number: -2147237888", manager - 60), std::string::npos);
    EXPECT_NE(text.find("Number: -2147250176", routine), std::string::npos) << text;

    // Start-up stopped at the logon: the splash was shown and closed again,
    // the main window never came to be.
    ASSERT_NE(goAppMgr, nullptr);
    EXPECT_FALSE(goAppMgr->HasOpenWindow());
    EXPECT_EQ(*log, (std::vector<std::string>{"splash Show", "splash Unload", "release splash"}));

    goAppMgr.reset();
    cAppMgr::SetWindowFactories({});
}

TEST(AppMgrMain, ConfigurationThatReadsStartsTheSequence) {
    // Over the sample profile the same start-up runs through: no box.
    qmtest::ProfileFolderSetting profile(kSamples + "\\profile");
    auto log = std::make_shared<std::vector<std::string>>();
    cWindowFactories factories;
    factories.fSplash = [&] { return std::make_shared<qmtest::RecordingSplash>(log); };
    factories.fMain = [&] { return std::make_shared<qmtest::RecordingMain>(log); };
    cAppMgr::SetWindowFactories(factories);
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        Main();
        EXPECT_TRUE(watcher.Boxes().empty());
    }
    ASSERT_NE(goAppMgr, nullptr);
    EXPECT_TRUE(goAppMgr->HasOpenWindow());
    EXPECT_EQ(log->front(), "splash Show");
    EXPECT_EQ(std::vector<std::string>(log->end() - 5, log->end()),
              (std::vector<std::string>{"main Initialize", "main RefreshForm", "main Show", "splash Unload",
                                        "release splash"}));
    goAppMgr->Terminate();
    goAppMgr.reset();
    cAppMgr::SetWindowFactories({});
}

}  // namespace
