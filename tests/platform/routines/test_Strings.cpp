// String routines shared by the settings, the export options and the file
// name builder.
#include <gtest/gtest.h>

#include "platform/routines/Routines.h"

namespace {

using qm::NextToken;

TEST(NextToken, CutsTokensFromTheFrontUntilTheTextIsUsedUp) {
    std::string text = R"x("To (name)"|"Entry ID"|"Subject")x";
    EXPECT_EQ(NextToken(text, "|", true), "To (name)");
    EXPECT_EQ(text, R"x("Entry ID"|"Subject")x");
    EXPECT_EQ(NextToken(text, "|", true), "Entry ID");
    EXPECT_EQ(NextToken(text, "|", true), "Subject");
    EXPECT_EQ(text, "");
    EXPECT_EQ(NextToken(text, "|", true), "");
}

TEST(NextToken, Cases) {
    struct Case {
        std::string text;
        std::string delimiter;
        bool unquote;
        std::string token;
        std::string rest;
    } cases[] = {
        {R"x("a"|"b")x", "|", false, R"x("a")x", R"x("b")x"},    // quotes kept without unquoting
        {R"x( "a b" |x)x", "|", true, "a b", "x"},               // blanks around the quotes go
        {R"x(""|x)x", "|", true, "", "x"},                       // an empty quoted token is empty
        {R"x("a|b)x", "|", true, R"x("a)x", "b"},                // quotes play no part in the cut
        {"one@@two@@three", "@@", false, "one", "two@@three"},   // multi-character delimiter
        {"no delimiter", "|", false, "no delimiter", ""},
        {"|lead", "|", false, "", "lead"},
        {R"x(")x", "|", true, R"x(")x", ""},                     // a lone quote is not a pair
        {"Grüße|日本", "|", false, "Grüße", "日本"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(NextToken(text, c.delimiter, c.unquote), c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(Trim, RemovesBlanksAtBothEndsOnly) {
    EXPECT_EQ(qm::Trim("  a  b \t"), "a  b");
    EXPECT_EQ(qm::Trim("   "), "");
    EXPECT_EQ(qm::Trim(""), "");
    EXPECT_EQ(qm::Trim("\tÄrger "), "Ärger");
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
    struct Case {
        std::string text, find, with, expected;
    } cases[] = {
        {"a.b.c", ".", "-", "a-b-c"},
        {"aaa", "aa", "b", "ba"},              // left to right, not overlapping
        {"abc", "b", "bb", "abbc"},            // replacement is not searched again
        {"RE: RE: x", "RE:", "", "  x"},
        {"abc", "", "x", "abc"},               // nothing to find: unchanged
        {"日本日本", "本", "x", "日x日x"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::ReplaceAll(c.text, c.find, c.with), c.expected) << c.text;
}

TEST(EnsureTrailingBackslash, AddsOneOnlyWhenMissing) {
    EXPECT_EQ(qm::EnsureTrailingBackslash("C:\\Export"), "C:\\Export\\");
    EXPECT_EQ(qm::EnsureTrailingBackslash("C:\\Export\\"), "C:\\Export\\");
    EXPECT_EQ(qm::EnsureTrailingBackslash(""), "");
}

}  // namespace
