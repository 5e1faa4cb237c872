// The steps of naming an exported file, without Windows: tokens, black list,
// cleaning, counters, and the mending of names Windows cannot create.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export/FileNames.h"
#include "platform/routines/UnfinishedFiles.h"

namespace {

// Every field holds a distinct value, with the dates already in the form FileNameDate builds, so
// each token's replacement can be recognised in the results.
qm::FileNameFields SampleFields() {
    qm::FileNameFields fields;
    fields.entryId = "00AB";
    fields.subject = "Invoice: March";
    fields.fromEmail = "ann@example.com";
    fields.sender = "Ann Example";
    fields.receivedDate = "2008-04-01 13h-05m-09s";
    fields.sentDate = "2008-03-31 08h-00m-00s";
    fields.recipientsEmails = "bob@example.org; carol@example.org";
    fields.recipients = "Bob; carol@example.org";
    return fields;
}

TEST(FileNames, TokensAreReplacedInTheirOrder) {
    struct Case {
        const char* templ;
        const char* expected;
    };
    // Each row is a template and the name it must give. Text around the tokens, including "_" and
    // "|", is kept as it stands.
    const Case cases[] = {
        {"%SUBJECT%", "Invoice: March"},
        {"%SUBJECT%_%FROM_NAME%_Invoice", "Invoice: March_Ann Example_Invoice"},
        {"%RECEIVED_DATE%_%SENT_DATE%", "2008-04-01 13h-05m-09s_2008-03-31 08h-00m-00s"},
        {"%TO_NAME%|%TO_EMAIL%|%FROM_EMAIL%|%ENTRY_ID%",
         "Bob; carol@example.org|bob@example.org; carol@example.org|ann@example.com|00AB"},
        {"no tokens", "no tokens"},
        {"%subject%", "%subject%"},  // tokens are upper case
    };
    for (const Case& c : cases) EXPECT_EQ(qm::ReplaceFileNameTokens(c.templ, SampleFields()), c.expected) << c.templ;
}

// Values are text: a token's name inside a field stays as it is, and fields
// full of token names make a name no longer than the fields themselves.
TEST(FileNames, ValuesAreNeverReadAsTokens) {
    std::string hundredFromEmail, hundredFromName;
    for (int i = 0; i < 100; ++i) {
        hundredFromEmail += "%FROM_EMAIL%";
        hundredFromName += "%FROM_NAME%";
    }
    struct Case {
        std::string subject, fromEmail, sender;
        const char* templ;
        std::string expected;
    };
    // In the second row the sender holds "%SUBJECT%". It is put in once and left alone, while the
    // template's own %SUBJECT% becomes "Invoice": replacement makes one pass over the template and
    // never rescans the values it inserted.
    const Case cases[] = {
        {"about %FROM_NAME% and %ENTRY_ID%", "ann@example.com", "Ann", "%SUBJECT%", "about %FROM_NAME% and %ENTRY_ID%"},
        {"Invoice", "ann@example.com", "%SUBJECT%", "%FROM_NAME%_%SUBJECT%", "%SUBJECT%_Invoice"},
        {"%SUBJECT%", "ann@example.com", "Ann", "%SUBJECT%%SUBJECT%", "%SUBJECT%%SUBJECT%"},
        {hundredFromEmail, "ann@example.com", hundredFromEmail, "%SUBJECT% %FROM_EMAIL% %FROM_NAME%",
         hundredFromEmail + " ann@example.com " + hundredFromEmail},
        {"Invoice", hundredFromName, hundredFromEmail, "%FROM_EMAIL%%FROM_NAME%%FROM_NAME%",
         hundredFromName + hundredFromEmail + hundredFromEmail},
    };
    for (const Case& c : cases) {
        qm::FileNameFields fields = SampleFields();
        fields.subject = c.subject;
        fields.fromEmail = c.fromEmail;
        fields.sender = c.sender;
        EXPECT_EQ(qm::ReplaceFileNameTokens(c.templ, fields), c.expected) << c.templ << " / " << c.subject.substr(0, 40);
    }
}

TEST(FileNames, BlackListWords) {
    struct Case {
        const char* name;
        const char* words;
        const char* expected;
    };
    // Words are given in double quotes and separated by "|". Every occurrence of each word is
    // removed and the blanks around it stay, so "RE: Offer" leaves " Offer" with its leading
    // blank.
    const Case cases[] = {
        {"RE: Offer", "\"RE:\"", " Offer"},
        {"Re: Fw: Offer", "\"RE:\"|\"fw:\"", "  Offer"},          // letter case ignored
        {"Version 1.2", "\" 1.2\"", "Version"},                  // dot and blank inside the quotes match
        {"Re: Offer", "\"\"|\"Re:\"", "Re: Offer"},              // reading stops at the first empty word
        {"Re: Offer", "", "Re: Offer"},
        {"aaa", "\"a\"", ""},
        {"Größe GRÖSSE", "\"größe\"", " GRÖSSE"},                  // only A to Z fold; the rest must match exactly
    };
    for (const Case& c : cases) EXPECT_EQ(qm::RemoveBlackListWords(c.name, c.words), c.expected) << c.name;
}

TEST(FileNames, CleanFileSpecReplacesTheTenCharactersOnly) {
    std::string name = "a\\b/c:d*e?f\"g<h>i|j.k";
    qm::CleanFileSpec(name);
    EXPECT_EQ(name, "a-b-c-d-e-f-g-h-i-j-k");
    name = "Re: Version 1.2";
    qm::CleanFileSpec(name);
    EXPECT_EQ(name, "Re- Version 1-2");
    name = "tab\there \x01 ünïcødé #%&";
    const std::string before = name;
    qm::CleanFileSpec(name);
    EXPECT_EQ(name, before);
}

// Every part is zero-padded, the year to four digits, so year 999 comes out as "0999".
TEST(FileNames, FileNameDate) {
    EXPECT_EQ(qm::FileNameDate(2008, 4, 1, 13, 5, 9), "2008-04-01 13h-05m-09s");
    EXPECT_EQ(qm::FileNameDate(2008, 4, 1, 0, 0, 0), "2008-04-01 00h-00m-00s");
    EXPECT_EQ(qm::FileNameDate(999, 12, 31, 23, 59, 59), "0999-12-31 23h-59m-59s");
}

TEST(FileNames, CounterRunsFrom0001To10000ThenGivesUp) {
    // CounterText pads to the width of its pattern but never cuts a longer number: 10000 with
    // "0000" stays five digits.
    EXPECT_EQ(qm::CounterText(1, "0000"), "0001");
    EXPECT_EQ(qm::CounterText(10000, "0000"), "10000");

    std::set<std::string> taken;
    // The existence check is passed in as a function, so the taken names come from a set the test
    // controls and no disk is touched.
    const auto exists = [&](const std::string& p_sPath) { return taken.count(p_sPath) > 0; };
    // FreeFileName first tries folder + name + extension as given. It then inserts "_" and a
    // counter from 0001 upward before the extension, and returns the first path the check reports
    // free. The folder is joined without adding a separator.
    EXPECT_EQ(qm::FreeFileName("C:\\x\\", "Offer", ".html", "0000", exists), "C:\\x\\Offer.html");
    taken.insert("C:\\x\\Offer.html");
    EXPECT_EQ(qm::FreeFileName("C:\\x\\", "Offer", ".html", "0000", exists), "C:\\x\\Offer_0001.html");
    taken.insert("C:\\x\\Offer_0001.html");
    EXPECT_EQ(qm::FreeFileName("C:\\x\\", "Offer", ".html", "0000", exists), "C:\\x\\Offer_0002.html");

    // An empty name: the extension alone, then "_0001".
    EXPECT_EQ(qm::FreeFileName("C:\\x\\", "", ".html", "0000", exists), "C:\\x\\.html");
    taken.insert("C:\\x\\.html");
    EXPECT_EQ(qm::FreeFileName("C:\\x\\", "", ".html", "0000", exists), "C:\\x\\_0001.html");

    // Every counter up to 9999 taken: 10000 is the last; with it taken too, nothing.
    std::set<std::string> full = {"F\\n.txt"};
    // The plain name and counters 0001 to 9999 are taken, so the only free candidate left is
    // counter 10000.
    for (int i = 1; i <= 9999; ++i) full.insert("F\\n_" + qm::CounterText(i, "0000") + ".txt");
    const auto existsFull = [&](const std::string& p_sPath) { return full.count(p_sPath) > 0; };
    EXPECT_EQ(qm::FreeFileName("F\\", "n", ".txt", "0000", existsFull), "F\\n_10000.txt");
    full.insert("F\\n_10000.txt");
    // Once 10000 is taken as well, the search ends and gives an empty text.
    EXPECT_EQ(qm::FreeFileName("F\\", "n", ".txt", "0000", existsFull), "");
}

TEST(FileNames, SafeFileNameMendsWhatWindowsCannotCreate) {
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    };
    // Empty names, blank names and names of only dots and blanks become "Untitled". Tabs and
    // control characters become spaces, trailing blanks are trimmed and leading ones kept. A
    // device name in any letter case, including one with a digit or a superscript digit, gets "_"
    // appended, while CONSOLE and COM10 are left alone. Bidirectional and invisible controls
    // become "-", the joiners U+200C and U+200D stay, and a cut-off multi-byte sequence is kept as
    // its bytes.
    const Case cases[] = {
        {"ordinary name kept", "Invoice- March", "Invoice- March"},
        {"empty name", "", "Untitled"},
        {"only blanks", "   \t ", "Untitled"},
        {"only dots and blanks", ". . .", "Untitled"},
        {"leading blanks kept", "  Offer", "  Offer"},
        {"tab of a folded subject", "Long\tsubject", "Long subject"},
        {"control characters", std::string("a\x01\x1f\x7f" "b"), "a   b"},
        {"trailing blanks", "Offer  \t", "Offer"},
        {"device name", "CON", "CON_"},
        {"device name any case", "nul", "nul_"},
        {"device with digit", "com1", "com1_"},
        {"superscript digit device", "LPT\xC2\xB9", "LPT\xC2\xB9_"},
        {"not a device", "CONSOLE", "CONSOLE"},
        {"not a device either", "COM10", "COM10"},
        // Invisible characters that would make the name read as another.
        {"right-to-left override", "invoice\u202Efdp", "invoice-fdp"},
        {"every bidirectional control", "a\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u061C" "b",
         "a-----------b"},
        {"zero width space, word joiner, byte order mark", "p\u200B" "d\u2060" "f\uFEFF", "p-d-f-"},
        {"joiners of Persian and emoji kept", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0645 \U0001F469\u200D\U0001F4BB",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0645 \U0001F469\u200D\U0001F4BB"},
        {"neighbours of the controls kept", "\u2010\u2029\u202F\u2065\u206A\u061B", "\u2010\u2029\u202F\u2065\u206A\u061B"},
        {"a cut-off control is no control", std::string("x\xE2\x80"), std::string("x\xE2\x80")},
    };
    // The extension counts against the length limit tested below but is never part of the result.
    for (const Case& c : cases) EXPECT_EQ(qm::SafeFileName(c.name, ".html"), c.expected) << c.what;
}

// A run removes files of the unfinished-file form as left by a run that
// died: a saved file (an attachment may be called anything) never has it.
TEST(FileNames, SafeFileNameNeverGivesTheFormOfAFileBeingWritten) {
    struct Case {
        const char* what;
        std::string stem, extension, expected;
    };
    // A stem gets a leading "_" only when stem plus extension matches the unfinished-file form
    // exactly, with letter case ignored: "~qm", eight hex digits, "-", eight hex digits, ".tmp".
    // Another extension, a non-hex digit or one digit too many leaves the stem unchanged.
    const Case cases[] = {
        {"the form exactly", "~qm0000ABCD-00000001", ".tmp", "_~qm0000ABCD-00000001"},
        {"lower case", "~QM0000abcd-0000000f", ".TMP", "_~QM0000abcd-0000000f"},
        {"another extension", "~qm0000ABCD-00000001", ".pdf", "~qm0000ABCD-00000001"},
        {"not hexadecimal", "~qm0000ABCG-00000001", ".tmp", "~qm0000ABCG-00000001"},
        {"longer", "~qm0000ABCD-000000011", ".tmp", "~qm0000ABCD-000000011"},
    };
    for (const Case& c : cases) {
        const std::string name = qm::SafeFileName(c.stem, c.extension);
        EXPECT_EQ(name, c.expected) << c.what;
        EXPECT_EQ(qm::IsUnfinishedFileName(name + c.extension), false) << c.what;
    }
    EXPECT_TRUE(qm::IsUnfinishedFileName("~qm0000ABCD-00000001.tmp"));
}

TEST(FileNames, SafeFileNameLeavesRoomForCounterAndExtension) {
    const std::string ascii(400, 'a');
    const std::string cut = qm::SafeFileName(ascii, ".html");
    // The limit is 255, with room kept for a six-character counter such as "_10000" and for the
    // extension. So 400 letters with ".html" are cut to 255 - 6 - 5 = 244.
    EXPECT_EQ(cut.size() + 6 + 5, 255u);
    EXPECT_EQ(cut, std::string(cut.size(), 'a'));

    // Characters beyond the basic plane take two UTF-16 units; a cut never
    // splits one.
    std::string emoji;
    for (int i = 0; i < 200; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600
    const std::string cutEmoji = qm::SafeFileName(emoji, ".txt");
    // Length is counted in UTF-16 units: each emoji is four UTF-8 bytes and two units. The budget
    // with ".txt" is 245 units, so 122 emoji (244 units) fit, and the total of 254 lies between
    // 253 and 255.
    EXPECT_EQ(cutEmoji.size() % 4, 0u);
    EXPECT_LE(cutEmoji.size() / 4 * 2 + 6 + 4, 255u);
    EXPECT_GT(cutEmoji.size() / 4 * 2 + 6 + 4, 252u);
}

TEST(FileNames, SafeFolderNameStaysOneLevelBelowTheDestination) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Inbox", "Inbox"},
        {"..", "--"},
        {".", "-"},
        {"", "-"},
        {"C:", "C-"},
        {"a\\..\\b", "a-..-b"},
        {"x/y*z?\"<>|", "x-y-z-----"},
        {"tab\there", "tab-here"},
        {"Inbox.", "Inbox-"},
        {"Inbox .", "Inbox--"},
        {"CON", "CON_"},
        {"aux.old", "aux_.old"},
        {".hidden", ".hidden"},
        {"Übersicht 2024", "Übersicht 2024"},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::SafeFolderName(c.name), c.expected) << c.name;
    // A long folder name is cut to exactly 255 characters; no room is kept for a counter or an
    // extension.
    EXPECT_EQ(qm::SafeFolderName(std::string(300, 'f')).size(), 255u);
}

// The example the export dialog shows: the name a message gets, all steps
// in their order.
TEST(FileNames, TheExampleNameTakesEveryStep) {
    struct Case {
        const char* templ;
        const char* blackList;
        const char* subject;
        const char* extension;
        const char* expected;
    };
    // In the last row both the right-to-left override and the dot become "-", so no ".exe" shows
    // before ".html".
    const Case cases[] = {
        {"%SUBJECT%", "", "RE: Quarterly report", ".msg", "RE- Quarterly report.msg"},
        {"%SUBJECT%", "\"re:\"", "RE: Quarterly report", ".html", "Quarterly report.html"},  // taken out, then trimmed
        {"%SUBJECT%_%FROM_NAME%_Invoice", "", "Offer", ".txt", "Offer_Ann Example_Invoice.txt"},
        {"%SUBJECT%", "", "", ".eml", "Untitled.eml"},
        {"%SUBJECT%", "", "CON", ".txt", "CON_.txt"},
        {"%RECEIVED_DATE%", "", "x", ".msg", "2008-04-01 13h-05m-09s.msg"},
        {"%SUBJECT%", "", "Invoice \u202Egnp.exe", ".html", "Invoice -gnp-exe.html"},
    };
    for (const Case& c : cases) {
        // Only the subject is replaced; the other sample fields supply "Ann Example" and the
        // received date these rows expect.
        qm::FileNameFields fields = qm::SampleFileNameFields();
        fields.subject = c.subject;
        EXPECT_EQ(qm::ExampleFileName(c.templ, c.blackList, fields, c.extension), c.expected) << c.templ << " " << c.subject;
    }
}

}  // namespace
