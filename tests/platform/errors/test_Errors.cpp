// The error text and the pass-on chain that carries a failure to the top.
#include <gtest/gtest.h>

#include <regex>

#include "platform/errors/Errors.h"

namespace {

const std::string kRule = "=========================================";

std::string Lines(std::initializer_list<std::string> p_lines) {
    std::string out;
    for (const auto& line : p_lines) {
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

TEST(FormatErrorString, OnlyTheDescriptionBetweenTwoRules) {
    EXPECT_EQ(kRule.size(), 41u);
    EXPECT_EQ(FormatErrorString("x", 0, "", "", 0, ""), Lines({kRule, "x", kRule}));
}

TEST(FormatErrorString, EveryLineInItsOrder) {
    EXPECT_EQ(FormatErrorString("Disk full\r\nsecond line", -2147250176, "cAppMgr", "Run", 30, "2008-04-01 13:05:09"),
              Lines({kRule, "Disk full", "second line", kRule, "Class: cAppMgr", "Method: Run", "Line: 30",
                     "Number: -2147250176", "Date: 2008-04-01 13:05:09"}));
}

TEST(FormatErrorString, EmptyPartsLeaveOutTheirLines) {
    struct Case {
        const char* cls;
        const char* method;
        int32_t line;
        int32_t number;
        const char* date;
        std::string expected;
    } cases[] = {
        {"cFolder", "", 0, 0, "", Lines({kRule, "d", kRule, "Class: cFolder"})},
        {"", "Save", 0, 0, "", Lines({kRule, "d", kRule, "Method: Save"})},
        {"", "", 20, 0, "", Lines({kRule, "d", kRule, "Line: 20"})},
        {"", "", 0, 53, "", Lines({kRule, "d", kRule, "Number: 53"})},
        {"", "", 0, 0, "2020-01-02 03:04:05", Lines({kRule, "d", kRule, "Date: 2020-01-02 03:04:05"})},
        {"", "", -10, -1, "", Lines({kRule, "d", kRule, "Line: -10", "Number: -1"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatErrorString("d", c.number, c.cls, c.method, c.line, c.date), c.expected) << c.cls << c.method;
    }
}

TEST(ErrorDateText, HasTheFixedPattern) {
    EXPECT_TRUE(std::regex_match(ErrorDateText(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
        << ErrorDateText();
}

TEST(HexNumber, UpperCaseWithoutLeadingZeros) {
    EXPECT_EQ(HexNumber(kErrAppMgr), "80039000");
    EXPECT_EQ(HexNumber(kErrConfigPackrat), "8003A000");
    EXPECT_EQ(HexNumber(kErrPackrat), "8003C000");
    EXPECT_EQ(HexNumber(kErrFolder), "80041000");
    EXPECT_EQ(HexNumber(kErrMailItem), "80041000");
    EXPECT_EQ(HexNumber(kErrAPIs), "80041200");
    EXPECT_EQ(HexNumber(0x1A), "1A");
    EXPECT_EQ(HexNumber(0), "0");
}

// A failure that climbs through two pass-on handlers, the way a logon
// failure climbs from the session through the manager.
void InnerOperation() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        lLine = 20;
        throw cError(-2147221231, "MailStore", "The store could not be opened");
    } catch (...) {
        PassOnError(kErrPackrat, "cPackrat", "Class_Initialize", lLine);
    }
}

void OuterOperation() {
    int32_t lLine = 0;
    try {
        lLine = 30;
        InnerOperation();
    } catch (...) {
        PassOnError(kErrAppMgr, "cAppMgr", "Run", lLine);
    }
}

TEST(PassOnError, WrapsOncePerLayer) {
    try {
        OuterOperation();
        FAIL() << "no failure climbed";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), kErrAppMgr);
        EXPECT_EQ(e.Source(), "cAppMgr");
        const std::string& d = e.Description();
        // Outer prefix, then the outer rule, then the inner layer's whole
        // description starting with its own prefix.
        ASSERT_EQ(d.rfind("(80039000) - Error \r\n" + kRule + "\r\n(8003C000) - Error \r\n" + kRule +
                              "\r\nThe store could not be opened\r\n" + kRule +
                              "\r\nClass: cPackrat\r\nMethod: Class_Initialize\r\nLine: 20\r\nNumber: -2147221231\r\nDate: ",
                          0),
                  0u)
            << d;
        // The outer layer's number line shows the number raised below it.
        EXPECT_NE(d.find(kRule + "\r\nClass: cAppMgr\r\nMethod: Run\r\nLine: 30\r\nNumber: -2147237888\r\nDate: "),
                  std::string::npos)
            << d;
        EXPECT_NE(d.back(), '\n');
    }
}

TEST(CurrentError, OtherFailuresGetNumbers) {
    auto caught = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return CurrentError();
        }
        return cError(0, "", "");
    };
    const cError memory = caught([] { throw std::bad_alloc(); });
    EXPECT_EQ(memory.Number(), 7);
    EXPECT_EQ(memory.Description(), "Out of memory");
    const cError other = caught([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(other.Number(), 51);
    EXPECT_EQ(other.Description(), "boom");
    const cError own = caught([] { throw cError(53, "src", "File not found"); });
    EXPECT_EQ(own.Number(), 53);
    EXPECT_EQ(own.Source(), "src");
}

}  // namespace
