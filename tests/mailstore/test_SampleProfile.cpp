// The sample profile read through the mail store layer, checked against the
// oracle its generator wrote (samples/expected.json, itself checked against
// Python's email package), and every sample message saved in the three
// formats.
#include <gtest/gtest.h>

#include <map>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/support/Json.h"
#include "tests/support/SampleOracle.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowsPath.h"

namespace {

using qmtest::WindowsPath;

const std::string kSamples = WindowsPath(QM_SAMPLES_DIR);

class SampleProfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        oracle = qmtest::ParseJson(qmtest::ReadFile(std::filesystem::u8path(kSamples + "\\expected.json")));
        session = new qm::RDOSession();
        session->Logon(kSamples + "\\profile");
        for (const auto& store : session->Stores()) Collect(store->RootFolder());
    }
    static void TearDownTestSuite() {
        messages.clear();
        folders.clear();
        delete session;
        session = nullptr;
    }

    // Every message of the profile by its oracle key (its path below the
    // profile folder, written with forward slashes as in the oracle; for a
    // message of an mbox file, with its Message-ID), and its place among the
    // messages its folder lists from the same file.
    static void Collect(const std::shared_ptr<qm::MailFolder>& p_folder) {
        const auto store = p_folder->Store();
        folders.push_back(store->Name() + (p_folder->RelativePath().empty() ? "" : "\\" + p_folder->RelativePath()));
        auto items = p_folder->Items();
        std::map<std::string, int64_t> fromFile;
        for (int i = 1; i <= items->Count(); ++i) {
            auto message = items->Item(i);
            const std::string relative = message->FilePath().substr(kSamples.size() + std::string("\\profile\\").size());
            const std::string key = qmtest::ReaderKey(oracle, relative, message->Fields(qm::kTagTransportHeaders));
            EXPECT_FALSE(messages.count(key)) << key;
            messages[key] = message;
            places[key] = fromFile[relative]++;
        }
        for (const auto& child : p_folder->Folders()) Collect(child);
    }

    static inline qmtest::JsonValue oracle;
    static inline qm::RDOSession* session = nullptr;
    static inline std::map<std::string, std::shared_ptr<qm::MailMessage>> messages;
    static inline std::map<std::string, int64_t> places;
    static inline std::vector<std::string> folders;
};

TEST_F(SampleProfile, FolderTreeAndMessageCount) {
    EXPECT_EQ(folders, (std::vector<std::string>{
                           "Archive", "Archive\\Inbox", "Archive\\Old Projects", "Local Folders",
                           "Local Folders\\Inbox", "Local Folders\\Inbox\\Receipts", "Local Folders\\Sent",
                           "Personal Folders",
                           "Personal Folders\\Deleted Items", "Personal Folders\\Empty Folder",
                           "Personal Folders\\Inbox", "Personal Folders\\Inbox\\Projects",
                           "Personal Folders\\Inbox\\Projects\\2008", "Personal Folders\\Sent Items"}));
    EXPECT_EQ(static_cast<int64_t>(messages.size()), oracle["messageCount"].Integer());
    EXPECT_EQ(messages.size(), oracle["messages"].items.size());
}

TEST_F(SampleProfile, EveryMessageAgreesWithTheOracle) {
    for (const auto& expected : oracle["messages"].items) {
        const std::string key = qmtest::OracleKey(expected);
        SCOPED_TRACE(key);
        auto found = messages.find(key);
        ASSERT_NE(found, messages.end());
        auto& message = found->second;
        // The messages of an mbox file come in the file's order.
        if (!expected["mbox"].IsNull()) EXPECT_EQ(places.at(key), expected["mbox"]["index"].Integer());
        EXPECT_EQ(message->Subject(), expected["subject"].text);
        EXPECT_EQ(message->SenderEmailAddress(), expected["from"]["address"].text);
        const std::string name = expected["from"]["name"].text;
        EXPECT_EQ(message->SenderName(), name.empty() ? expected["from"]["address"].text : name);

        std::vector<qm::MailRecipient> want;
        int type = 1;
        for (const char* list : {"to", "cc", "bcc"}) {
            for (const auto& r : expected[list].items) want.push_back({r["name"].text, r["address"].text, type});
            ++type;
        }
        const auto got = message->Recipients();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name) << i;
            EXPECT_EQ(got[i].address, want[i].address) << i;
            EXPECT_EQ(got[i].type, want[i].type) << i;
        }

        // The message's own dates: it arrived at its first Received field's
        // date, else at its Date; it was sent at its Date, else when it
        // arrived; the store got it when it arrived. No sample lacks both.
        const auto& date = expected["date"];
        const auto& received = expected["received"];
        ASSERT_FALSE(date.IsNull() && received.IsNull());
        const int64_t arrived = received.IsNull() ? date.Integer() : received.Integer();
        EXPECT_EQ(message->ReceivedTime(), arrived);
        EXPECT_EQ(message->SentOn(), date.IsNull() ? arrived : date.Integer());
        EXPECT_EQ(message->CreationTime(), arrived);
        if (expected["hasPlainBody"].boolean) {
            EXPECT_EQ(message->Body(), expected["plainBody"].text);
        }
        EXPECT_EQ(!message->HTMLBody().empty(), expected["hasHtmlBody"].boolean);
        message->Unload();
    }
}

TEST_F(SampleProfile, ReceiptTimeSortOrdersEveryFolder) {
    std::function<void(const std::shared_ptr<qm::MailFolder>&)> check = [&](const auto& p_folder) {
        auto items = p_folder->Items();
        items->GetContentsTable().Sort(qm::kTagReceiptTime, false);
        for (int i = 2; i <= items->Count(); ++i) {
            EXPECT_LE(items->Item(i - 1)->ReceivedTime().value_or(0), items->Item(i)->ReceivedTime().value_or(0))
                << p_folder->Name() << " " << i;
        }
        for (const auto& child : p_folder->Folders()) check(child);
    };
    for (const auto& store : session->Stores()) check(store->RootFolder());
}

// Saves every sample message in the three formats. The .msg files are also
// left in the build tree (QM_ROUNDTRIP_DIR), where a check outside Wine opens
// each with the system's own readers.
TEST_F(SampleProfile, EveryMessageSavesInTheThreeFormats) {
    qmtest::TempFolder temp;
    const std::string roundTrip = WindowsPath(QM_ROUNDTRIP_DIR);
    qm::DeleteFilesMatching(roundTrip + "\\*.*");
    ASSERT_TRUE(qm::CreateFolderTree(roundTrip));
    std::string index;
    int n = 0;
    for (const auto& expected : oracle["messages"].items) {
        const std::string key = qmtest::OracleKey(expected);
        SCOPED_TRACE(key);
        auto& message = messages.at(key);
        const std::string stem = std::to_string(++n);

        const std::string html = temp.Join(stem + ".html");
        message->SaveAs(html, qm::kSaveAsHtml);
        const std::string page = qmtest::ReadFile(std::filesystem::u8path(html));
        EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_EQ(page.find("cid:"), std::string::npos) << "an inline image is not embedded";

        const std::string txt = temp.Join(stem + ".txt");
        message->SaveAs(txt, qm::kSaveAsText);
        const std::string text = qmtest::ReadFile(std::filesystem::u8path(txt));
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "From: ", 0), 0u);
        EXPECT_NE(text.find("\r\nSubject: " + expected["subject"].text + "\r\n"), std::string::npos);

        const std::string msg = roundTrip + "\\" + stem + ".msg";
        message->SaveAs(msg, qm::kSaveAsMsg);
        EXPECT_EQ(qmtest::ReadFile(std::filesystem::u8path(msg)).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
        index += stem + ".msg\t" + key + "\n";

        // An existing file is never replaced.
        EXPECT_THROW(message->SaveAs(html, qm::kSaveAsHtml), cError);
        EXPECT_THROW(message->SaveAs(msg, qm::kSaveAsMsg), cError);
        message->Unload();
    }
    qmtest::WriteFile(std::filesystem::u8path(roundTrip + "\\index.tsv"), index);
}

}  // namespace
