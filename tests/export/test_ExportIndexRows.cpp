// The export index's rows as text: what spreadsheets and CSV readers expect
// (quoting, the byte order mark, CR LF), read back as written, and an index
// cut short by a run that died still read up to its last whole row.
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
    row.sSubject = "RE: \"Caf\xC3\xA9\", prices\r\nand more";
    row.sFrom = "ann@example.com";
    row.sTo = "bo@example.com; cy@example.com";
    row.sSent = "2008-04-01T11:05:09Z";
    row.sReceived = "2008-04-01T11:06:00Z";
    row.lSize = 12345;
    row.sFormat = "html";
    row.sExportedAt = "2026-12-17T14:00:00Z";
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
}

TEST(ExportIndexRows, StartsWithTheByteOrderMarkAndTheHeaderRow) {
    EXPECT_EQ(qm::ExportIndexStart(),
              "\xEF\xBB\xBF"
              "Entry ID,Store,Folder,File,Attachments,Subject,From,To,Sent,Received,Size,Format,Exported at\r\n");
}

TEST(ExportIndexRows, QuotesOnlyTheFieldsThatNeedIt) {
    qm::ExportIndexRow row;
    row.sEntryId = "ID1";
    row.sFile = "a\\b.msg";
    row.sSubject = "Say \"hi\", now";
    row.sTo = "x\ny";
    row.lSize = 7;
    row.sFormat = "msg";
    EXPECT_EQ(qm::ExportIndexLine(row), "ID1,,,a\\b.msg,,\"Say \"\"hi\"\", now\",,\"x\ny\",,,7,msg,\r\n");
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
        {"a row of an earlier run after a cut one", whole + next.substr(0, 20) + "\r\n" + next, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::ParseExportIndex(c.text).size(), c.rows) << c.name;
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
