// The option texts: the template from the chosen fields, and the stored
// list forms the export dialog keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ExportOptions.h"

namespace {

using List = std::vector<std::string>;

// Known field names become tokens in percent signs, joined by "_"; an entry that matches no name
// exactly, case included, is copied as text. For {"Subject", "Sent Date"} that gives
// "%SUBJECT%_%SENT_DATE%", and no fields give an empty template.
TEST(ExportOptions, TemplateFromChosenFields) {
    struct Case {
        List chosen;
        const char* expected;
    };
    const Case cases[] = {
        {{"Subject", "From (name)", "Invoice"}, "%SUBJECT%_%FROM_NAME%_Invoice"},
        {{"Subject", "Sent Date"}, "%SUBJECT%_%SENT_DATE%"},
        {{"subject"}, "subject"},  // a custom text that differs in case stays text
        {{"Entry ID", "To (email)", "To (name)", "From (email)", "Receive Date"},
         "%ENTRY_ID%_%TO_EMAIL%_%TO_NAME%_%FROM_EMAIL%_%RECEIVED_DATE%"},
        {{}, ""},
    };
    // Each case is checked on its own, so one wrong template does not hide the others.
    for (const Case& c : cases) EXPECT_EQ(qm::BuildFileNameTemplate(c.chosen), c.expected);
}

// The stored form quotes each entry, joins a list with "|", and puts the chosen list after an "@".
// An empty available list still leaves the "@" in front of the chosen entries.
TEST(ExportOptions, MessageNamingRoundTrip) {
    EXPECT_EQ(qm::FormatMessageNaming({"To (name)", "Entry ID"}, {"Subject", "Invoice"}),
              "\"To (name)\"|\"Entry ID\"@\"Subject\"|\"Invoice\"");
    EXPECT_EQ(qm::FormatMessageNaming({}, {"Subject"}), "@\"Subject\"");
    EXPECT_EQ(qm::FormatMessageNaming({"Subject"}, {}), "\"Subject\"");  // no "@" without chosen entries

    struct Case {
        const char* text;
        List available, chosen;
    };
    const Case cases[] = {
        {"\"To (name)\"|\"Entry ID\"@\"Subject\"|\"Invoice\"", {"To (name)", "Entry ID"}, {"Subject", "Invoice"}},
        {"@\"Subject\"", {}, {"Subject"}},
        {"\"Subject\"|\"Sent Date\"", {"Subject", "Sent Date"}, {}},
        {"\"a\"|\"\"|\"b\"@\"c\"", {"a"}, {"c"}},  // a list stops at its first empty entry
        {"\"x@y\"@\"z\"", {"\"x"}, {"y\"@\"z\""}},  // split at the first "@", quotes or not
    };
    for (const Case& c : cases) {
        // Both lists start with "old", so each case also shows that parsing replaces what the
        // lists held instead of adding to it.
        List available = {"old"}, chosen = {"old"};
        qm::ParseMessageNaming(c.text, available, chosen);
        EXPECT_EQ(available, c.available) << c.text;
        EXPECT_EQ(chosen, c.chosen) << c.text;
    }
}

// A full path is a drive letter with a separator (either slash), or a share with both a server and
// a share name, the "\\?\" form included. Relative, drive-relative, root-relative and blank paths
// are refused, and so are a server with no share and a share with no server.
TEST(ExportOptions, OnlyAFullPathNamesADestination) {
    struct Case {
        const char* path;
        bool full;
    };
    const Case cases[] = {
        {"D:\\Mail export", true}, {"c:/mail", true},          {"D:\\", true},
        {"\\\\server\\share", true}, {"\\\\server\\share\\x", true}, {"\\\\?\\D:\\long", true},
        {"", false},            {"   ", false},            {"Mail", false},
        {"..\\Mail", false},     {".", false},              {"D:Mail", false},
        {"\\Mail", false},       {"\\\\server", false},       {"\\\\server\\", false},
        {"\\\\\\share", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::IsFullFolderPath(c.path), c.full) << c.path;
}

TEST(ExportOptions, OptionPositionsBecomeCodes) {
    EXPECT_EQ(qm::MailFormatOfOption(0), kMailFormatHtml);
    EXPECT_EQ(qm::MailFormatOfOption(1), kMailFormatText);
    EXPECT_EQ(qm::MailFormatOfOption(2), kMailFormatMsg);
    // ".eml" came after the others: the stored positions 0 to 2 keep their meaning.
    EXPECT_EQ(qm::MailFormatOfOption(3), kMailFormatEml);
    EXPECT_EQ(qm::MailFormatOfOption(4), kMailFormatPdf);
    EXPECT_EQ(qm::MailFormatOfOption(9), kMailFormatMsg);
    EXPECT_EQ(qm::HeaderFormatOfOption(0), kHeaderFull);
    EXPECT_EQ(qm::HeaderFormatOfOption(1), kHeaderSimple);
    EXPECT_EQ(qm::HeaderFormatOfOption(2), kHeaderNone);
    EXPECT_EQ(qm::ExtensionFor(kMailFormatRtf), ".rtf");
    EXPECT_EQ(qm::ExtensionFor(kMailFormatEml), ".eml");
    EXPECT_EQ(qm::ExtensionFor(kMailFormatPdf), ".pdf");
    // A code with no extension gives an empty text.
    EXPECT_EQ(qm::ExtensionFor(7), "");
}

// ".msg" and ".eml" hold the whole message. Only HTML and text put attachments in files beside the
// message; PDF does neither, and neither does RTF.
TEST(ExportOptions, APdfHasAHeaderBlockAndItsAttachmentsInside) {
    struct Case {
        int32_t format;
        bool whole, beside;
    };
    const Case cases[] = {
        {kMailFormatHtml, false, true}, {kMailFormatText, false, true}, {kMailFormatRtf, false, false},
        {kMailFormatMsg, true, false},  {kMailFormatEml, true, false},  {kMailFormatPdf, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWholeMessageFormat(c.format), c.whole) << c.format;
        EXPECT_EQ(KeepsAttachmentsBeside(c.format), c.beside) << c.format;
    }
}

}  // namespace
