// The export index's rows as text: what spreadsheets and CSV readers expect
// (quoting, the byte order mark, CR LF, no formulas), read back as written,
// an index cut short by a run that died still read up to its last whole row,
// a row cut in the middle costing only itself, and the indexes of earlier
// versions still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ExportIndexRows.h"

namespace {

qm::ExportIndexRow SampleRow() {
    qm::ExportIndexRow row;
    row.sEntryId = "00000000ABCD";
    row.sStore = "Personal Folders";
    row.sFolder = "Inbox\\Projects";
    row.sFile = "Personal Folders\\Inbox\\Projects\\Quote.html";
    row.vAttachments = {"Personal Folders\\Inbox\\Projects\\Quote files\\a.pdf",
                        "Personal Folders\\Inbox\\Projects\\Quote files\\b.xlsx"};
    row.sSubject = "RE: \"Caf\xC3\xA9\", prices and more";
    row.sFrom = "ann@example.com";
    row.sTo = "bo@example.com; cy@example.com";
    row.sSent = "2008-04-01T11:05:09Z";
    row.sReceived = "2008-04-01T11:06:00Z";
    row.lSize = 12345;
    row.sFormat = "html";
    row.sExportedAt = "2026-12-17T14:00:00Z";
    row.sFingerprint = std::string(32, 'a') + std::string(32, '7');
    return row;
}

void ExpectSameRow(const qm::ExportIndexRow& p_actual, const qm::ExportIndexRow& p_expected) {
    EXPECT_EQ(p_actual.sEntryId, p_expected.sEntryId);
    EXPECT_EQ(p_actual.sStore, p_expected.sStore);
    EXPECT_EQ(p_actual.sFolder, p_expected.sFolder);
    EXPECT_EQ(p_actual.sFile, p_expected.sFile);
    EXPECT_EQ(p_actual.vAttachments, p_expected.vAttachments);
    EXPECT_EQ(p_actual.sSubject, p_expected.sSubject);
    EXPECT_EQ(p_actual.sFrom, p_expected.sFrom);
    EXPECT_EQ(p_actual.sTo, p_expected.sTo);
    EXPECT_EQ(p_actual.sSent, p_expected.sSent);
    EXPECT_EQ(p_actual.sReceived, p_expected.sReceived);
    EXPECT_EQ(p_actual.lSize, p_expected.lSize);
    EXPECT_EQ(p_actual.sFormat, p_expected.sFormat);
    EXPECT_EQ(p_actual.sExportedAt, p_expected.sExportedAt);
    EXPECT_EQ(p_actual.sFingerprint, p_expected.sFingerprint);
}

TEST(ExportIndexRows, StartsWithTheByteOrderMarkAndTheHeaderRow) {
    EXPECT_EQ(qm::ExportIndexStart(),
              "\xEF\xBB\xBF"
              "Entry ID,Store,Folder,File,Attachments,Subject,From,To,Sent,Received,Size,Format,Exported at,"
              "Fingerprint\r\n");
}

TEST(ExportIndexRows, QuotesOnlyTheFieldsThatNeedIt) {
    qm::ExportIndexRow row;
    row.sEntryId = "ID1";
    row.sFile = "a\\b.msg";
    row.sSubject = "Say \"hi\", now";
    row.sTo = "x;y";
    row.lSize = 7;
    row.sFormat = "msg";
    EXPECT_EQ(qm::ExportIndexLine(row), "ID1,,,a\\b.msg,,\"Say \"\"hi\"\", now\",,x;y,,,7,msg,,\r\n");
}

// Every row is one line, whatever its fields hold: a row cut short can then
// never reach into the rows after it.
TEST(ExportIndexRows, ALineBreakInAFieldIsWrittenAsASpace) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\nb", "a b"}, {"a\nb", "a b"}, {"a\rb", "a b"}, {"a\r\n\r\nb", "a  b"}, {"a,\r\nb", "\"a, b\""},
    };
    for (const auto& [subject, written] : cases) {
        qm::ExportIndexRow row = SampleRow();
        row.sSubject = subject;
        const std::string line = qm::ExportIndexLine(row);
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << subject;
        EXPECT_NE(line.find(std::string(",") + written + ","), std::string::npos) << subject << ": " << line;
    }
}

TEST(ExportIndexRows, ReadsBackWhatItWrites) {
    qm::ExportIndexRow second = SampleRow();
    second.sEntryId = "0002";
    second.vAttachments.clear();
    second.sSubject = "";
    const std::string text =
        qm::ExportIndexStart() + qm::ExportIndexLine(SampleRow()) + qm::ExportIndexLine(second);
    const std::vector<qm::ExportIndexRow> rows = qm::ParseExportIndex(text);
    ASSERT_EQ(rows.size(), 2u);
    ExpectSameRow(rows[0], SampleRow());
    ExpectSameRow(rows[1], second);
}

TEST(ExportIndexRows, LeavesOutRowsThatAreNotWhole) {
    const std::string whole = qm::ExportIndexStart() + qm::ExportIndexLine(SampleRow());
    const std::string next = qm::ExportIndexLine(SampleRow());
    struct Case {
        const char* name;
        std::string text;
        size_t rows;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"only the header", qm::ExportIndexStart(), 0},
        {"a row cut inside its quoted subject", whole + next.substr(0, next.find("Caf")), 1},
        {"a row cut before its line end", whole + next.substr(0, next.size() - 2), 1},
        {"a row with too few columns", whole + "ID9,Store,Folder,file.msg\r\n", 1},
        {"a row whose size is not a number", whole + "ID9,,,f.msg,,,,,,,big,msg,\r\n", 1},
        {"a row without a file", whole + "ID9,,,,,,,,,,1,msg,\r\n", 1},
        {"a row cut inside its fingerprint", whole + next.substr(0, next.size() - 10) + "\r\n", 1},
        {"a row whose size is a number and more", whole + "ID9,,,f.msg,,,,,,,12ab,msg,\r\n", 1},
        {"a row of an earlier run after a cut one", whole + next.substr(0, 20) + "\r\n" + next, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::ParseExportIndex(c.text).size(), c.rows) << c.name;
}

// Spreadsheets take a cell that begins with = + - @ (or a tab or carriage
// return) for a formula: such fields are written behind an apostrophe, and
// reading gives every text back as it was, apostrophes of its own included.
TEST(ExportIndexRows, FormulasAreWrittenAsTextAndReadBackAsTheyWere) {
    const std::pair<std::string, std::string> cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"@SUM(1)", "'@SUM(1)"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"\tcmd", "'\tcmd"},
        {"'=already", "''=already"},
        {"''", "'''"},
        {"'", "'"},
        {"'quoted' word", "'quoted' word"},
        {"a=b", "a=b"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [text, written] : cases) {
        const bool quoted = !written.empty() && written.front() == '"';
        if (!quoted) {
            EXPECT_EQ(qm::ProtectedField(text), written) << text;
        }
        EXPECT_EQ(qm::UnprotectedField(qm::ProtectedField(text)), text) << text;
        qm::ExportIndexRow row = SampleRow();
        row.sSubject = text;
        row.sFrom = text;
        row.sFolder = text;
        const std::string line = qm::ExportIndexLine(row);
        EXPECT_NE(line.find("," + written + "," + written + ","), std::string::npos) << text << ": " << line;
        const std::vector<qm::ExportIndexRow> rows = qm::ParseExportIndex(qm::ExportIndexStart() + line);
        ASSERT_EQ(rows.size(), 1u) << text;
        EXPECT_EQ(rows[0].sSubject, text);
        EXPECT_EQ(rows[0].sFrom, text);
        EXPECT_EQ(rows[0].sFolder, text);
    }
    // A file that could not be measured has the size -1.
    qm::ExportIndexRow row = SampleRow();
    row.lSize = -1;
    const std::vector<qm::ExportIndexRow> rows =
        qm::ParseExportIndex(qm::ExportIndexStart() + qm::ExportIndexLine(row));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lSize, -1);
}

// A run that dies while writing a row leaves it cut anywhere; the next run
// starts its rows on a line of their own. Wherever the cut is, the rows
// after it are read, and the cut row is read at most as a row without a
// fingerprint (which proves nothing about its message).
TEST(ExportIndexRows, ARowCutAnywhereLosesOnlyItself) {
    qm::ExportIndexRow first = SampleRow();
    first.sEntryId = "first";
    qm::ExportIndexRow torn = SampleRow();
    torn.sEntryId = "torn";
    torn.sSubject = "\"Quoted\", with, commas";
    qm::ExportIndexRow second = SampleRow();
    second.sEntryId = "second";
    qm::ExportIndexRow third = SampleRow();
    third.sEntryId = "third";
    third.sSubject = "plain";
    const std::string tornLine = qm::ExportIndexLine(torn);
    for (size_t cut = 0; cut + 2 < tornLine.size(); ++cut) {
        const std::string text = qm::ExportIndexStart() + qm::ExportIndexLine(first) + tornLine.substr(0, cut) +
                                 "\r\n" + qm::ExportIndexLine(second) + qm::ExportIndexLine(third);
        std::vector<std::string> ids;
        for (const qm::ExportIndexRow& row : qm::ParseExportIndex(text)) {
            if (row.sEntryId == "torn") {
                EXPECT_EQ(row.sFingerprint, "") << "cut at " << cut;
                continue;
            }
            ids.push_back(row.sEntryId);
            if (row.sEntryId == "second") {
                ExpectSameRow(row, second);
            }
            if (row.sEntryId == "third") {
                ExpectSameRow(row, third);
            }
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"first", "second", "third"})) << "cut at " << cut << ": " << text;
    }
}

// Indexes that earlier versions wrote: thirteen columns, no fingerprint, a
// line break inside a quoted field kept as it was, and their own cut rows.
TEST(ExportIndexRows, ReadsTheIndexesOfEarlierVersions) {
    const std::string header =
        "\xEF\xBB\xBF"
        "Entry ID,Store,Folder,File,Attachments,Subject,From,To,Sent,Received,Size,Format,Exported at\r\n";
    const std::string one = "ID1,Store,Inbox,Store\\Inbox\\a.html,,\"Two\r\nlines, \"\"quoted\"\"\",a@x,b@x,"
                            "2008-04-01T11:05:09Z,,120,html,2026-12-17T14:00:00Z\r\n";
    const std::string two = "ID2,Store,Inbox,Store\\Inbox\\b.msg,,'plain',a@x,b@x,,,7,msg,2026-12-17T14:00:01Z\r\n";
    const std::string three = "ID3,Store,Inbox,Store\\Inbox\\c.msg,,\"Three\r\nlines\nhere\",a@x,b@x,,,8,msg,"
                              "2026-12-17T14:00:02Z\r\n";
    qm::ExportIndexRow now = SampleRow();
    now.sEntryId = "ID4";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"whole rows", header + one + two + three, {"ID1", "ID2", "ID3"}},
        {"a row cut in its quoted subject, then a row over lines",
         header + two + one.substr(0, one.find("lines")) + "\r\n" + three, {"ID2", "ID3"}},
        {"a row cut in its quoted subject, then one line", header + one.substr(0, 50) + "\r\n" + two, {"ID2"}},
        {"rows of this version after them", header + one + two + qm::ExportIndexLine(now), {"ID1", "ID2", "ID4"}},
        {"a row cut in its quoted subject, then a row of this version",
         header + one.substr(0, one.find("lines")) + "\r\n" + qm::ExportIndexLine(now), {"ID4"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const qm::ExportIndexRow& row : qm::ParseExportIndex(c.text)) {
            ids.push_back(row.sEntryId);
            EXPECT_EQ(row.sFingerprint, row.sEntryId == "ID4" ? now.sFingerprint : "") << c.name;
            if (row.sEntryId == "ID1") {
                EXPECT_EQ(row.sSubject, "Two\r\nlines, \"quoted\"") << c.name;
            }
            if (row.sEntryId == "ID2") {
                EXPECT_EQ(row.sSubject, "'plain'") << c.name;
            }
            if (row.sEntryId == "ID3") {
                EXPECT_EQ(row.sSubject, "Three\r\nlines\nhere") << c.name;
            }
        }
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST(ExportIndexRows, TimesAreIsoInUtc) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1207047909, "2008-04-01T11:05:09Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(qm::IsoUtcTime(time), text) << time;
}

}  // namespace
