// The top-level report: a failure shown as a chain of error texts in one box.
#include <gtest/gtest.h>

#include "app/ErrorReport.h"
#include "platform/errors/Errors.h"
#include "tests/support/MessageBoxWatcher.h"

namespace {

const std::string kRule = "=========================================";

// A logon failure at start-up climbs from the session's creation through the
// manager's Run to the entry routine, which reports it.
void SessionCreation() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        throw cError(-2147221231, "MailStore", "No profile could be opened");
    } catch (...) {
        PassOnError(kErrPackrat, "cPackrat", "Class_Initialize", lLine);
    }
}

void ManagerRun() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        lLine = 20;
        SessionCreation();
    } catch (...) {
        PassOnError(kErrAppMgr, "cAppMgr", "Run", lLine);
    }
}

void EntryRoutine() {
    try {
        ManagerRun();
    } catch (...) {
        ReportError("modMain", "Main", 0);
    }
}

TEST(ReportError, ShowsTheWholeChainOnceWithOnlyAnOkButton) {
    std::vector<qmtest::ShownBox> boxes;
    {
        qmtest::MessageBoxWatcher watcher(IDOK);
        EntryRoutine();  // returns once the box is answered
        boxes = watcher.Boxes();
    }
    ASSERT_EQ(boxes.size(), 1u);
    const auto& box = boxes[0];
    EXPECT_EQ(box.title, "An error has ocurred");
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(box.hasIcon);

    // Three error texts, innermost first inside, outermost around them.
    const std::string& t = box.text;
    const size_t packrat = t.find("Class: cPackrat\r\nMethod: Class_Initialize\r\nLine: 10\r\nNumber: -2147221231");
    const size_t manager = t.find("Class: cAppMgr\r\nMethod: Run\r\nLine: 20\r\nNumber: -2147237888");
    const size_t main = t.find("Class: modMain\r\nMethod: Main\r\nNumber: -2147250176");
    ASSERT_NE(packrat, std::string::npos) << t;
    ASSERT_NE(manager, std::string::npos) << t;
    ASSERT_NE(main, std::string::npos) << t;
    EXPECT_LT(packrat, manager);
    EXPECT_LT(manager, main);
    EXPECT_EQ(t.rfind(kRule + "\r\n(80039000) - Error \r\n" + kRule + "\r\n(8003C000) - Error \r\n" + kRule +
                          "\r\nNo profile could be opened\r\n",
                      0),
              0u)
        << t;
    // The entry routine gives no statement number: no "Line:" line of its own.
    EXPECT_EQ(t.find("Line:", main), std::string::npos);
}

}  // namespace
