// Calling operations by name: what the progress window relies on when it runs
// a folder load or an export and its cancel operation.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors/Errors.h"
#include "settings/modAPIs.h"
#include "tests/support/MessageBoxWatcher.h"

using qm::InvokeArgs;
using qm::InvokeValue;

namespace qm {
// Readable failure messages.
void PrintTo(const InvokeValue& p_vValue, std::ostream* p_pOut) {
    *p_pOut << (p_vValue.IsEmpty() ? "<empty>" : (p_vValue.IsText() ? "text " : "") + p_vValue.ToText());
}
}  // namespace qm

namespace {

// The values are passed in as int32_t and converted to this parameter type, so kMsg comes back as
// "3" in the Export result.
enum eMailFormat : int32_t { kHtml = 0, kText = 2, kMsg = 3 };

// Stands for an object the progress window runs: it records every call.
class cRecorder : public cInvokable {
public:
    // Each operation pushes its own name onto m_vCalls, so a test can tell which operations ran
    // and in what order; the Caption property and Count push nothing.
    cRecorder() {
        RegisterMethod("Join", [this](const std::string& a, const std::string& b, const std::string& c) {
            m_vCalls.push_back("Join");
            m_vSeen = {a, b, c};
            return a + "," + b + "," + c;
        });
        RegisterMethod("Export", &cRecorder::Export);
        RegisterMethod("Count", &cRecorder::Count);
        RegisterMethod("Half", [this](double d) {
            m_vCalls.push_back("Half");
            return d / 2;
        });
        RegisterMethod("Nothing", [this] { m_vCalls.push_back("Nothing"); });
        RegisterMethod("Echo", [this](const InvokeValue& v) {
            m_vCalls.push_back("Echo");
            return v;
        });
        RegisterMethod("Twice", [this](int32_t l) {
            m_vCalls.push_back("Twice");
            return 2 * l;
        });
        // The call ends inside PassOnError's handling of a cError; the failure table expects
        // InvokeByName to return empty without throwing and without showing a message box.
        RegisterMethod("RaiseError", [this] {
            m_vCalls.push_back("RaiseError");
            try {
                throw cError(5, "cRecorder", "Invalid procedure call");
            } catch (...) {
                PassOnError(kErrFolder, "cFolder", "RefreshMailItems", 30);
            }
        });
        // The bool return type is only there to give the lambda a result type; the body always
        // throws.
        RegisterMethod("RaiseStd", [this]() -> bool {
            m_vCalls.push_back("RaiseStd");
            throw std::runtime_error("broken");
        });
        // Throws an int, not a std::exception, to check that any thrown value is caught.
        RegisterMethod("RaiseOther", [this] {
            m_vCalls.push_back("RaiseOther");
            throw 42;
        });
        // Get and put share one name; the call kind chooses which one answers.
        RegisterPropertyGet("Caption", [this] { return m_sCaption; });
        RegisterPropertyPut("Caption", [this](const std::string& s) { m_sCaption = s; });
    }

    // Seven parameters of mixed types; each argument is converted to its parameter's type, and the
    // bools appear as T or F in the result.
    std::string Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                       eMailFormat p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail,
                       int32_t p_eHeaderFormat, const std::string& p_sBlackListWords) {
        m_vCalls.push_back("Export");
        return p_sDestinationPath + "|" + p_sFileNameTemplate + "|" + std::to_string(p_eMailFormat) + "|" +
               (p_bDeleteAfterSave ? "T" : "F") + "|" + (p_bPrintMail ? "T" : "F") + "|" +
               std::to_string(p_eHeaderFormat) + "|" + p_sBlackListWords;
    }
    // Counts the calls recorded so far, and does not record itself: after Twice and Half it
    // returns 2, and after only property calls it returns 0.
    int32_t Count() const { return static_cast<int32_t>(m_vCalls.size()); }

    // Operation names in call order, cleared by the failure table before each case.
    std::vector<std::string> m_vCalls;
    // Only Join fills this, with the three texts it received.
    std::vector<std::string> m_vSeen;
    std::string m_sCaption = "start";
};

class InvokeByNameTest : public ::testing::Test {
protected:
    // A fresh target for each test, so m_vCalls starts empty.
    std::shared_ptr<cRecorder> m_oTarget = std::make_shared<cRecorder>();
    // Records any message box shown during the test; the failure test expects none.
    qmtest::MessageBoxWatcher m_watcher;
};

TEST_F(InvokeByNameTest, ArgumentsReachTheOperationInListOrder) {
    const InvokeValue result = InvokeByName(m_oTarget, "Join", kCallMethod, InvokeArgs{"a", "b", "c"});
    EXPECT_EQ(result, InvokeValue("a,b,c"));
    EXPECT_EQ(m_oTarget->m_vSeen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(InvokeByNameTest, SevenExportValuesArriveInOrderWithTheirTypes) {
    // The final argument keeps its embedded quotes and pipes unchanged.
    const InvokeArgs args{"C:\\Out", "<Subject>", int32_t{kMsg}, true, false, int32_t{2}, "\"spam\"|\"ham\""};
    const InvokeValue result = InvokeByName(m_oTarget, "Export", kCallMethod, args);
    EXPECT_EQ(result, InvokeValue("C:\\Out|<Subject>|3|T|F|2|\"spam\"|\"ham\""));
}

TEST_F(InvokeByNameTest, ResultsKeepTheirKind) {
    EXPECT_EQ(InvokeByName(m_oTarget, "Twice", kCallMethod, InvokeArgs{int32_t{21}}), InvokeValue(int32_t{42}));
    // The int32_t 5 is converted for the double parameter, giving 2.5.
    EXPECT_EQ(InvokeByName(m_oTarget, "Half", kCallMethod, InvokeArgs{int32_t{5}}), InvokeValue(2.5));
    // A const member function, and one that returns nothing.
    EXPECT_EQ(InvokeByName(m_oTarget, "Count", kCallMethod), InvokeValue(int32_t{2}));
    const InvokeValue none = InvokeByName(m_oTarget, "Nothing", kCallMethod);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(m_oTarget->m_vCalls.back(), "Nothing");
}

TEST_F(InvokeByNameTest, LetterCaseOfTheNameIsIgnored) {
    // Name lookup ignores case; all three spellings reach Twice, giving three recorded calls.
    for (const char* name : {"twice", "TWICE", "tWiCe"}) {
        EXPECT_EQ(InvokeByName(m_oTarget, name, kCallMethod, InvokeArgs{int32_t{3}}), InvokeValue(int32_t{6}))
            << name;
    }
    EXPECT_EQ(m_oTarget->m_vCalls.size(), 3u);
}

TEST_F(InvokeByNameTest, NoArgumentListAndAnEmptyListBothCallWithoutArguments) {
    InvokeByName(m_oTarget, "Nothing", kCallMethod);
    InvokeByName(m_oTarget, "Nothing", kCallMethod, InvokeArgs{});
    EXPECT_EQ(m_oTarget->m_vCalls, (std::vector<std::string>{"Nothing", "Nothing"}));

    // An operation that needs an argument is not called without one.
    EXPECT_TRUE(InvokeByName(m_oTarget, "Echo", kCallMethod).IsEmpty());
    EXPECT_TRUE(InvokeByName(m_oTarget, "Echo", kCallMethod, InvokeArgs{}).IsEmpty());
    EXPECT_EQ(m_oTarget->m_vCalls.size(), 2u);
}

TEST_F(InvokeByNameTest, PropertiesAnswerTheirOwnCallKinds) {
    EXPECT_TRUE(InvokeByName(m_oTarget, "Caption", kCallPropertyPut, InvokeArgs{"Inbox"}).IsEmpty());
    EXPECT_EQ(InvokeByName(m_oTarget, "caption", kCallPropertyGet), InvokeValue("Inbox"));
    // A method call of a property, and a property read of a method, fail.
    EXPECT_TRUE(InvokeByName(m_oTarget, "Caption", kCallMethod).IsEmpty());
    EXPECT_TRUE(InvokeByName(m_oTarget, "Count", kCallPropertyGet).IsEmpty());
    // Kinds combine as OLE Automation's do.
    EXPECT_EQ(InvokeByName(m_oTarget, "Count", kCallMethod | kCallPropertyGet), InvokeValue(int32_t{0}));
    EXPECT_EQ(InvokeByName(m_oTarget, "Caption", kCallMethod | kCallPropertyGet), InvokeValue("Inbox"));
}

// One row of the failure table.
struct FailingCall {
    const char* label;
    const char* name;
    int32_t callType;
    // std::nullopt passes no argument list at all, which differs from an empty InvokeArgs.
    std::optional<InvokeArgs> args;
    const char* ranOperation;  // the operation that runs before it fails, or null
};

TEST_F(InvokeByNameTest, EveryFailureGivesAnEmptyResultAndNoMessage) {
    const FailingCall cases[] = {
        {"unknown name", "NoSuchOperation", kCallMethod, std::nullopt, nullptr},
        {"empty name", "", kCallMethod, std::nullopt, nullptr},
        {"wrong call kind", "Twice", kCallPropertyPut, InvokeArgs{int32_t{1}}, nullptr},
        {"no call kind", "Twice", 0, InvokeArgs{int32_t{1}}, nullptr},
        {"too few arguments", "Join", kCallMethod, InvokeArgs{"a", "b"}, nullptr},
        {"too many arguments", "Twice", kCallMethod, InvokeArgs{int32_t{1}, int32_t{2}}, nullptr},
        {"text for a number", "Twice", kCallMethod, InvokeArgs{"12"}, nullptr},
        {"number out of range", "Twice", kCallMethod, InvokeArgs{3e10}, nullptr},
        {"pass-on handler raises", "RaiseError", kCallMethod, std::nullopt, "RaiseError"},
        {"standard exception", "RaiseStd", kCallMethod, InvokeArgs{}, "RaiseStd"},
        {"anything thrown", "RaiseOther", kCallMethod, std::nullopt, "RaiseOther"},
    };
    // Clearing m_vCalls before each case makes ranOperation compare only that case's calls.
    for (const auto& c : cases) {
        m_oTarget->m_vCalls.clear();
        // Seeded with text, so an empty result proves InvokeByName returned and assigned one.
        InvokeValue result("not called");
        EXPECT_NO_THROW(result = InvokeByName(m_oTarget, c.name, c.callType, c.args)) << c.label;
        EXPECT_TRUE(result.IsEmpty()) << c.label;
        if (c.ranOperation) {
            EXPECT_EQ(m_oTarget->m_vCalls, std::vector<std::string>{c.ranOperation}) << c.label;
        } else {
            EXPECT_TRUE(m_oTarget->m_vCalls.empty()) << c.label;
        }
    }
    // A null target also gives an empty result.
    EXPECT_TRUE(InvokeByName(nullptr, "Twice", kCallMethod, InvokeArgs{int32_t{1}}).IsEmpty());
    EXPECT_TRUE(m_watcher.Boxes().empty());
}

// The progress window's pattern: the long operation lets the window handle
// its messages; a Cancel click calls the cancel operation by name, and the
// window then lets go of its target while the operation still runs.
class cLongRun : public cInvokable {
public:
    // The long run and its cancel run on one object; the cancel call goes through the holder by
    // name, as a Cancel click would.
    explicit cLongRun(std::shared_ptr<cInvokable>* p_pHolder) : m_pHolder(p_pHolder) {
        RegisterMethod("RefreshMailItems", [this] {
            int32_t done = 0;
            // At item 4 the cancel sets m_bCancel, so the condition fails before item 5 and done
            // is 4.
            for (int32_t item = 1; item <= 10 && !m_bCancel; ++item) {
                ++done;
                if (item == 4) {
                    // Cancel clicked: the cancel operation runs inside this one.
                    InvokeByName(*m_pHolder, "CancelRefresh", kCallMethod);
                    // This drops the last owning reference while this lambda still runs; the test
                    // expects the object to stay alive until the call returns, so InvokeByName
                    // must keep its own reference for the call.
                    m_pHolder->reset();
                }
            }
            return done;
        });
        RegisterMethod("CancelRefresh", [this] { m_bCancel = true; });
    }

private:
    // Not owning: it points at the test's shared_ptr variable, which must outlive this object.
    std::shared_ptr<cInvokable>* m_pHolder;
    bool m_bCancel = false;
};

TEST(InvokeByNameRun, CancelByNameDuringTheRunStopsItAndTheTargetOutlivesItsRelease) {
    std::shared_ptr<cInvokable> holder;
    // Assigned after construction so that the object can receive the address of the holder that
    // owns it.
    holder = std::make_shared<cLongRun>(&holder);
    // Watches the target without keeping it alive.
    std::weak_ptr<cInvokable> watch = holder;

    const InvokeValue result = InvokeByName(holder, "RefreshMailItems", kCallMethod);

    EXPECT_EQ(result, InvokeValue(int32_t{4}));
    EXPECT_FALSE(holder);
    EXPECT_TRUE(watch.expired());  // released once the call is over
}

}  // namespace
