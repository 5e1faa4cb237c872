// The export options kept in the registry section "ExportConfig".
#include <gtest/gtest.h>

#include "export/ExportSettings.h"
#include "platform/routines/Routines.h"
#include "settings/CRegSettings.h"

namespace {

// Each test runs against the settings store, and the section is cleared both before and after it.
// What one test writes never reaches the next, and Read in FirstStart finds nothing stored.
class ExportSettings : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    void Clear() { m_store.DeleteSetting("ExportConfig", ""); }
    // Gives "<missing>" for a key that was never written, so an absent key can be told apart from
    // a key that holds an empty text.
    std::string Stored(const char* p_sName) { return m_store.GetSetting("ExportConfig", p_sName, "<missing>"); }
    CRegSettings m_store;
};

// With nothing stored, Read must give the defaults. Format option 2 and header option 2 turn into
// kMailFormatMsg and kHeaderNone, and the single chosen field "Subject" turns into the template
// "%SUBJECT%".
TEST_F(ExportSettings, FirstStart) {
    const cExportSettings settings = cExportSettings::Read();
    EXPECT_EQ(settings.lFormatOption, 2);
    EXPECT_EQ(settings.lHeaderOption, 2);
    EXPECT_EQ(settings.vChosenFields, std::vector<std::string>{"Subject"});
    EXPECT_EQ(settings.vAvailableFields, (std::vector<std::string>{"From (name)", "From (email)", "To (name)",
                                                                   "To (email)", "Receive Date", "Sent Date",
                                                                   "Entry ID"}));
    EXPECT_TRUE(settings.vBlackListWords.empty());
    EXPECT_FALSE(settings.bPrintMessages);
    EXPECT_FALSE(settings.bDeleteMessages);
    EXPECT_FALSE(settings.bSkipExported);
    EXPECT_TRUE(settings.bSaveIcs);
    EXPECT_TRUE(settings.bSaveVcf);
    EXPECT_EQ(settings.sExportPath, qm::SpecialFolderPath(qm::kSpecialFolderDocuments));
    const cExportValues values = settings.ToExportValues();
    EXPECT_EQ(values.p_eMailFormat, kMailFormatMsg);
    EXPECT_EQ(values.p_eHeaderFormat, kHeaderNone);
    EXPECT_EQ(values.p_sFileNameTemplate, "%SUBJECT%");
}

TEST_F(ExportSettings, WrittenExactlyAndReadBack) {
    // Starting from Defaults means that fields the test leaves alone, such as bDeleteMessages and
    // bSaveIcs, are written with their default values and checked below.
    cExportSettings settings = cExportSettings::Defaults();
    settings.lFormatOption = 1;  // ".txt"
    settings.lHeaderOption = 0;  // "Full"
    settings.vAvailableFields = {"To (name)", "Entry ID"};
    settings.vChosenFields = {"Subject", "Invoice"};
    settings.vBlackListWords = {"Fw:", "Re:"};
    settings.bPrintMessages = true;
    settings.bSkipExported = true;
    settings.bSaveVcf = false;
    settings.sExportPath = "D:\\Mail export";
    settings.Write();
    EXPECT_EQ(Stored("MessageFormat"), "1");
    EXPECT_EQ(Stored("MessageHeaders"), "0");
    // Both field lists go into one value. Each item is in double quotes, items are joined by "|",
    // and the available list comes first, with "@" before the chosen list.
    EXPECT_EQ(Stored("MessageNaming"), "\"To (name)\"|\"Entry ID\"@\"Subject\"|\"Invoice\"");
    EXPECT_EQ(Stored("BlackListWords"), "\"Fw:\"|\"Re:\"");
    EXPECT_EQ(Stored("PrintMessages"), "True");
    EXPECT_EQ(Stored("DeleteMessages"), "False");
    EXPECT_EQ(Stored("SkipExported"), "True");
    EXPECT_EQ(Stored("SaveIcs"), "True");
    EXPECT_EQ(Stored("SaveVcf"), "False");
    EXPECT_EQ(Stored("ExportPath"), "D:\\Mail export");

    const cExportSettings read = cExportSettings::Read();
    EXPECT_EQ(read.vAvailableFields, settings.vAvailableFields);
    EXPECT_EQ(read.vChosenFields, settings.vChosenFields);
    EXPECT_EQ(read.vBlackListWords, settings.vBlackListWords);
    EXPECT_TRUE(read.bSkipExported);
    EXPECT_TRUE(read.bSaveIcs);
    EXPECT_FALSE(read.bSaveVcf);
    const cExportValues values = read.ToExportValues();
    EXPECT_EQ(values.p_eMailFormat, kMailFormatText);
    EXPECT_EQ(values.p_eHeaderFormat, kHeaderFull);
    // The chosen fields build the template in their order, joined by "_". "Subject" becomes its
    // token, and "Invoice", which is no field name, stays as literal text.
    EXPECT_EQ(values.p_sFileNameTemplate, "%SUBJECT%_Invoice");
    // The black list reaches the export values in the same quoted, "|"-separated form it is stored
    // in.
    EXPECT_EQ(values.p_sBlackListWords, "\"Fw:\"|\"Re:\"");
    EXPECT_TRUE(values.p_bPrintMail);
    EXPECT_FALSE(values.p_bDeleteAfterSave);
    EXPECT_EQ(values.p_sDestinationPath, "D:\\Mail export");
}

TEST_F(ExportSettings, EmptyChosenListAndMessageFormatWithHeaders) {
    cExportSettings settings = cExportSettings::Defaults();
    settings.vAvailableFields = {"Subject", "Sent Date"};
    settings.vChosenFields.clear();
    settings.Write();
    // With no chosen field, the stored value holds only the available list and no "@" part.
    // Reading it back gives an empty chosen list, not the default "Subject".
    EXPECT_EQ(Stored("MessageNaming"), "\"Subject\"|\"Sent Date\"");
    cExportSettings read = cExportSettings::Read();
    EXPECT_TRUE(read.vChosenFields.empty());
    EXPECT_EQ(read.vAvailableFields, settings.vAvailableFields);

    // ".msg" with a stored header "Full" still opens with header "None".
    m_store.SaveSetting("ExportConfig", "MessageFormat", "2");
    m_store.SaveSetting("ExportConfig", "MessageHeaders", "0");
    // Both values were put straight into the store without Write, so forcing the header back to
    // option 2 for the ".msg" position is done by Read itself.
    read = cExportSettings::Read();
    EXPECT_EQ(read.lHeaderOption, 2);
    EXPECT_EQ(read.ToExportValues().p_eHeaderFormat, kHeaderNone);
}

// Each stored format position comes back as its format, ".pdf" with the
// header it was stored with (a PDF has a header block); a position past the
// last is no format and opens as ".msg".
TEST_F(ExportSettings, EveryStoredFormatPositionReadsBack) {
    // Each row holds the stored format text, then the expected lFormatOption, mail format and
    // header format. Every row stores header option 1, which comes back as kHeaderSimple for HTML,
    // text and PDF and as kHeaderNone for ".msg" and ".eml".
    const struct {
        const char* stored;
        int32_t option, format, header;
    } cases[] = {
        {"0", 0, kMailFormatHtml, kHeaderSimple}, {"1", 1, kMailFormatText, kHeaderSimple},
        {"2", 2, kMailFormatMsg, kHeaderNone},     {"3", 3, kMailFormatEml, kHeaderNone},
        {"4", 4, kMailFormatPdf, kHeaderSimple},   {"5", 2, kMailFormatMsg, kHeaderNone},
    };
    for (const auto& c : cases) {
        m_store.SaveSetting("ExportConfig", "MessageFormat", c.stored);
        m_store.SaveSetting("ExportConfig", "MessageHeaders", "1");
        const cExportSettings read = cExportSettings::Read();
        EXPECT_EQ(read.lFormatOption, c.option) << c.stored;
        EXPECT_EQ(read.ToExportValues().p_eMailFormat, c.format) << c.stored;
        EXPECT_EQ(read.ToExportValues().p_eHeaderFormat, c.header) << c.stored;
    }
}

}  // namespace
