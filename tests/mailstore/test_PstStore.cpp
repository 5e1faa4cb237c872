// Outlook data files as stores of the mail store layer, over the sample
// files of the shared test data.
#include <gtest/gtest.h>
#include <objbase.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/PstStore.h"
#include "platform/mailstore/pst/PstItems.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/mailstore/DamagedDataFile.h"
#include "tests/mailstore/StoreFixture.h"
#include "tests/mailstore/pst/HostileDataFile.h"
#include "tools/pstgen/PstWriter.h"

namespace {

using qmtest::Mail;

std::filesystem::path Samples() { return std::filesystem::path(QM_SHARED_DIR) / "testdata" / "pst"; }

#define SKIP_WITHOUT_SAMPLES()                                                \
    if (!std::filesystem::exists(Samples() / "pstsdk" / "sample1.pst")) {     \
        GTEST_SKIP() << "the shared sample files are not there";              \
    }

class PstStoreTest : public qmtest::ProfileFixture {
protected:
    // A sample file copied into the profile under a name of our own.
    std::string CopySample(const std::string& p_sSample, const std::string& p_sAs, size_t p_lKeepBytes = 0) {
        std::string bytes = qmtest::ReadFile(Samples() / std::filesystem::u8path(p_sSample));
        if (p_lKeepBytes) bytes.resize(p_lKeepBytes);
        const std::string path = m_temp.Join(p_sAs);
        qmtest::WriteFile(std::filesystem::u8path(path), bytes);
        return path;
    }

    static std::shared_ptr<qm::MailFolder> Find(const std::shared_ptr<qm::MailStore>& p_store, const std::string& p_sPath) {
        std::shared_ptr<qm::MailFolder> found;
        Walk(p_store->RootFolder(), [&](const std::shared_ptr<qm::MailFolder>& p_folder) {
            if (p_folder->RelativePath() == p_sPath) found = p_folder;
        });
        return found;
    }

    static void Walk(const std::shared_ptr<qm::MailFolder>& p_folder,
                     const std::function<void(const std::shared_ptr<qm::MailFolder>&)>& p_visit) {
        p_visit(p_folder);
        for (const auto& child : p_folder->Folders()) Walk(child, p_visit);
    }

    // Every folder and message identifier of a store, in reading order.
    static std::vector<std::string> Identifiers(const std::shared_ptr<qm::MailStore>& p_store) {
        std::vector<std::string> ids;
        Walk(p_store->RootFolder(), [&](const std::shared_ptr<qm::MailFolder>& p_folder) {
            ids.push_back(p_folder->EntryID());
            const auto items = p_folder->Items();
            for (int i = 1; i <= items->Count(); ++i) ids.push_back(items->Item(i)->EntryID());
        });
        return ids;
    }

    static int32_t ErrorNumberOf(const std::function<void()>& p_action, std::string* p_psText = nullptr) {
        try {
            p_action();
        } catch (const cError& error) {
            if (p_psText) *p_psText = error.Description();
            return error.Number();
        }
        return 0;
    }
};

TEST_F(PstStoreTest, DataFilesOfTheProfileOpenBesideFoldersAndTheDamagedOnesAreNamed) {
    SKIP_WITHOUT_SAMPLES();
    Put("Mail\\Inbox\\a.eml", Mail("On disk", "Tue, 01 Apr 2008 13:05:09 +0200", ""));
    CopySample("pstsdk/sample1.pst", "a.pst");
    CopySample("pstsdk/sample1.pst", "b copy.PST");  // the same provider UID as a.pst
    CopySample("aspose-net/Outlook__AddingBulkMessagesWithImprovedPerformance.pst", "broken.pst");
    CopySample("pstsdk/sample1.pst", "cut.ost", 300);
    Put("notes.txt", "not a store");

    qm::RDOSession session;
    session.Logon(Profile());
    std::vector<std::string> names;
    for (const auto& store : session.Stores()) names.push_back(store->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Mail", "sample1", "sample1"}));

    const auto& errors = session.StoreErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("\"broken.pst\""), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("header is damaged"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("\"cut.ost\""), std::string::npos) << errors[1];

    // The copy reads like the original, under identifiers of its own.
    const auto original = session.Stores()[1], copy = session.Stores()[2];
    EXPECT_EQ(Find(copy, "Sample1")->Items()->Item(1)->Subject(), "Here is a sample message");
    std::set<std::string> seen;
    for (const auto& store : session.Stores()) {
        EXPECT_TRUE(seen.insert(store->StoreID()).second) << store->Name();
        for (const auto& id : Identifiers(store)) EXPECT_TRUE(seen.insert(id).second) << store->Name() << " " << id;
    }

    // The same files give the same identifiers in the next session.
    const std::vector<std::string> before = Identifiers(original), copyBefore = Identifiers(copy);
    qm::RDOSession again;
    again.Logon(Profile());
    ASSERT_EQ(again.Stores().size(), 3u);
    EXPECT_EQ(Identifiers(again.Stores()[1]), before);
    EXPECT_EQ(Identifiers(again.Stores()[2]), copyBefore);
}

// A folder of a data file that cannot be read is left out and named; the
// file's other folders, and the stores after it, read as before.
TEST_F(PstStoreTest, AFolderThatCannotBeReadIsLeftOutAndNamed) {
    SKIP_WITHOUT_SAMPLES();
    const std::string damaged = qmtest::WithDamagedFolder(Samples() / "aspose-net" / "Outlook__Outlook.pst", "Sent Items");
    ASSERT_FALSE(damaged.empty());
    qmtest::WriteFile(std::filesystem::u8path(m_temp.Join("a damaged.pst")), damaged);
    CopySample("pstsdk/sample1.pst", "b.pst");

    qm::RDOSession session;
    session.Logon(Profile());
    ASSERT_EQ(session.Stores().size(), 2u);
    const auto store = session.Stores()[0];
    std::set<std::string> paths;
    Walk(store->RootFolder(), [&](const std::shared_ptr<qm::MailFolder>& p_folder) { paths.insert(p_folder->RelativePath()); });
    EXPECT_TRUE(paths.count("Inbox"));
    EXPECT_FALSE(paths.count("Sent Items"));
    EXPECT_EQ(Find(store, "Inbox")->Items()->Count(), 8);
    EXPECT_TRUE(paths.count("Inbox\\SubInbox"));
    ASSERT_EQ(store->UnreadFolders().size(), 1u);
    const std::string& text = store->UnreadFolders()[0];
    EXPECT_EQ(text.rfind("A folder in \"" + store->Name() + "\" of the mail store file \"a damaged.pst\" could not be read: ", 0), 0u)
        << text;
    EXPECT_NE(text.find("CRC mismatch"), std::string::npos) << text;
    EXPECT_TRUE(session.Stores()[1]->UnreadFolders().empty());
    EXPECT_EQ(Find(session.Stores()[1], "Sample1")->Items()->Item(1)->Subject(), "Here is a sample message");
}

// Folder trees no real file has: 20,000 folders each inside the one
// before, and a top folder that one of its own subfolders lists again. The
// folders past the depth limit, and the folder listed below itself, are left
// out and named as unreadable folders are; the profile's other store opens
// as ever.
TEST_F(PstStoreTest, FoldersTooDeepOrListedBelowThemselvesAreLeftOutAndNamed) {
    struct Case {
        const char* name;
        std::function<void(qm::pstgen::cPstWriter&)> build;
        size_t expectedFolders;   // folders the walk meets, the top folder too
        size_t expectedDepth;     // levels below the top folder
        const char* expectedNote;
    };
    const size_t kNested = 20000;
    const size_t kMax = qm::PstFolder::kMaxFolderDepth;
    const Case cases[] = {
        {"20,000 nested folders",
         [&](qm::pstgen::cPstWriter& w) {
             uint32_t nid = w.TopFolder();
             for (size_t i = 0; i < kNested; ++i) nid = w.AddFolder(nid, "f");
         },
         // The top folder, Deleted Items and the first kMax levels of the chain.
         kMax + 2, kMax, "were left out: they lie more than 256 levels deep."},
        {"a top folder listed below its own subfolder",
         [](qm::pstgen::cPstWriter& w) {
             const uint32_t a = w.AddFolder(w.TopFolder(), "A");
             const uint32_t b = w.AddFolder(a, "B");
             w.ListAlsoUnder(w.TopFolder(), b);
         },
         4, 2, "was left out: it is listed as one of its own subfolders."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_temp.Join(std::string("profile ") + (c.name[0] == '2' ? "deep" : "cycle"));
        ASSERT_TRUE(qm::CreateFolderTree(folder));
        {
            qm::pstgen::cPstWriter writer(folder + "\\a hostile.pst", "Hostile");
            c.build(writer);
            writer.Finish();
            qm::pstgen::cPstWriter other(folder + "\\b.pst", "Other");
            qm::pstgen::cMessageSpec message;
            message.sSubject = "still here";
            other.AddMessage(other.AddFolder(other.TopFolder(), "Inbox"), message);
            other.Finish();
        }
        qm::RDOSession session;
        session.Logon(folder);
        ASSERT_EQ(session.Stores().size(), 2u);
        const auto store = session.Stores()[0];
        // A walk without recursion and with a bound of its own, so that a
        // tree without end fails here instead of hanging.
        size_t folders = 0, depth = 0;
        std::vector<std::pair<std::shared_ptr<qm::MailFolder>, size_t>> stack{{store->RootFolder(), 0}};
        while (!stack.empty() && folders < kNested + 100) {
            const auto [each, level] = stack.back();
            stack.pop_back();
            ++folders;
            depth = std::max(depth, level);
            for (const auto& child : each->Folders()) stack.emplace_back(child, level + 1);
        }
        EXPECT_EQ(folders, c.expectedFolders);
        EXPECT_EQ(depth, c.expectedDepth);
        EXPECT_EQ(store->UnreadFolders().size(), 1u);
        const std::string note = store->UnreadFolders().empty() ? "" : store->UnreadFolders()[0];
        EXPECT_NE(note.find("of the mail store file \"a hostile.pst\""), std::string::npos) << note;
        EXPECT_NE(note.find(c.expectedNote), std::string::npos) << note;
        EXPECT_TRUE(session.Stores()[1]->UnreadFolders().empty());
        EXPECT_EQ(Find(session.Stores()[1], "Inbox")->Items()->Item(1)->Subject(), "still here");
    }
}

// A message that holds itself: its attachment table lists two attached
// messages, and each is the message itself (its data and its subnodes), so
// that every level of nesting would double the messages to read. The
// message reads once; the attachments that name it again are left out and
// named.
TEST_F(PstStoreTest, AMessageAttachedInsideItselfIsLeftOutAndNamed) {
    using qm::pst::Bytes;
    using qmtest::HostileDataFile;
    HostileDataFile f;
    const uint64_t bidStore = f.NewDataBid();
    f.AddBlock(bidStore, HostileDataFile::PropertyHeap({}));
    f.AddNode(qm::pst::NID_MESSAGE_STORE, bidStore, 0);

    constexpr uint32_t kMessage = 0x200024, kInner = 0x9021;
    const uint32_t attachments[] = {0x8025, 0x8045};
    const uint64_t bidMessage = f.NewDataBid(), bidSub = f.NewInternalBid();
    f.AddBlock(bidMessage, HostileDataFile::PropertyHeap({{0x0037, 0x001F, 3 << 5}}, {Bytes{'L', 0, 'o', 0, 'o', 0, 'p', 0}}));
    // Each attachment is an attached message (method 5) whose object names
    // a subnode with the message's own data and subnode tree.
    const uint64_t bidAttachment = f.NewDataBid(), bidAttachmentSub = f.NewInternalBid();
    Bytes object(8, 0);
    HostileDataFile::Put32(object.data(), kInner);
    f.AddBlock(bidAttachment, HostileDataFile::PropertyHeap({{0x3705, 0x0003, 5}, {0x3701, 0x000D, 3 << 5}}, {object}));
    f.AddSubnodeBlock(bidAttachmentSub, {{kInner, bidMessage, bidSub}});
    // The attachment table: 4-byte rows of the attachments' ids.
    Bytes tcinfo(30, 0);
    tcinfo[0] = 0x7C;
    tcinfo[1] = 1;
    for (int i = 0; i < 3; ++i) HostileDataFile::Put16(tcinfo.data() + 2 + 2 * i, 3);
    HostileDataFile::Put16(tcinfo.data() + 8, 4);
    HostileDataFile::Put32(tcinfo.data() + 10, 2 << 5);
    HostileDataFile::Put32(tcinfo.data() + 14, 4 << 5);
    HostileDataFile::Put32(tcinfo.data() + 22, 0x67F20003);
    tcinfo[28] = 4;
    Bytes records(16), rows(8);
    for (uint32_t i = 0; i < 2; ++i) {
        HostileDataFile::Put32(records.data() + 8 * i, attachments[i]);
        HostileDataFile::Put32(records.data() + 8 * i + 4, i);
        HostileDataFile::Put32(rows.data() + 4 * i, attachments[i]);
    }
    const uint64_t bidTable = f.NewDataBid();
    f.AddBlock(bidTable, HostileDataFile::Heap(0x7C, 1 << 5, {tcinfo, Bytes{0xB5, 4, 4, 0, 3 << 5, 0, 0, 0}, records, rows}));
    f.AddSubnodeBlock(bidSub, {{qm::pst::NID_ATTACHMENT_TABLE, bidTable, 0},
                               {attachments[0], bidAttachment, bidAttachmentSub},
                               {attachments[1], bidAttachment, bidAttachmentSub}});
    f.AddNode(kMessage, bidMessage, bidSub);

    qm::pst::cPstFile file(qm::pst::cByteSource::FromBuffer(f.Finish()));
    const auto start = std::chrono::steady_clock::now();
    const qm::msgfile::MsgContent content = qm::PstMessageContent(file.Message(kMessage));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "a guard against hangs";
    EXPECT_EQ(content.subject, "Loop");
    EXPECT_TRUE(content.attachments.empty());
    ASSERT_EQ(content.leftOut.size(), 2u);
    for (const std::string& text : content.leftOut)
        EXPECT_NE(text.find("names a message already read in this one"), std::string::npos) << text;
}

TEST_F(PstStoreTest, MessageFieldsAndIdentifiersAreTheFilesOwn) {
    SKIP_WITHOUT_SAMPLES();
    const std::string path = CopySample("pstsdk/sample1.pst", "sample1.pst");
    const auto store = qm::OpenStore(path);
    EXPECT_EQ(store->Name(), "sample1");
    EXPECT_TRUE(store->ReadOnly());
    EXPECT_EQ(store->RootFolder()->Name(), "sample1");
    EXPECT_EQ(store->StoreID().size(), 32u);

    const auto folder = Find(store, "Sample1");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->Skip());
    // Outlook's form for a data file: flags, provider UID, node id.
    EXPECT_EQ(folder->EntryID().size(), 48u);
    EXPECT_EQ(folder->EntryID().substr(0, 40), "00000000" + store->StoreID());

    ASSERT_EQ(folder->Items()->Count(), 1);
    const auto message = folder->Items()->Item(1);
    EXPECT_EQ(message->EntryID().substr(0, 40), "00000000" + store->StoreID());
    EXPECT_EQ(message->FilePath(), path);
    EXPECT_EQ(message->StoreID(), store->StoreID());
    EXPECT_EQ(message->Subject(), "Here is a sample message");
    EXPECT_EQ(message->SenderName(), "Terry Mahaffey");
    EXPECT_EQ(message->Fields(qm::kTagSubject), "Here is a sample message");
    // Submitted 2010-03-15 17:12:05 UTC, delivered two seconds later.
    EXPECT_EQ(message->SentOn(), qm::MailTime(1268673125));
    EXPECT_EQ(message->ReceivedTime(), qm::MailTime(1268673127));
    const auto recipients = message->Recipients();
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0].address, "terrymah@microsoft.com");
    EXPECT_EQ(recipients[0].type, 1);
    EXPECT_FALSE(message->To().empty());
    EXPECT_EQ(message->Body().rfind("With a sample attachment. It\xe2\x80\x99s my daughter", 0), 0u) << message->Body();
    EXPECT_EQ(message->RTFBody().rfind("{\\rtf1", 0), 0u);

    // Dropping what was read keeps the list fields and reads the bodies again.
    message->Unload();
    EXPECT_EQ(message->Subject(), "Here is a sample message");
    EXPECT_EQ(message->Body().rfind("With a sample attachment.", 0), 0u);
}

TEST_F(PstStoreTest, ItemFoldersAreListedAndMessagesSortByReceiptTime) {
    SKIP_WITHOUT_SAMPLES();
    const auto store = qm::OpenStore(CopySample("aspose-net/Outlook__Chunks__Test_part1.pst", "chunks.pst"));
    // Calendar, contacts, tasks, notes and journal folders are listed with
    // their items, as the peers read them.
    const struct {
        const char* path;
        int items;
    } cases[] = {{"Calendar", 9}, {"Contacts", 21}, {"Journal", 0}, {"Notes", 0}, {"Tasks", 0}, {"Sent Items", 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto folder = Find(store, c.path);
        ASSERT_TRUE(folder);
        EXPECT_FALSE(folder->Skip());
        EXPECT_EQ(folder->Items()->Count(), c.items);
    }
    // An appointment is listed by its start and organizer, and comes with
    // its .ics and its When row; a contact by its own name, with its .vcf.
    const auto appointment = Find(store, "Calendar")->Items()->Item(1);
    EXPECT_EQ(appointment->SentOn(), qm::MailTime(1308720600));  // 2011-06-22 05:30 UTC
    EXPECT_EQ(appointment->ReceivedTime(), qm::MailTime(1308720600));
    EXPECT_EQ(appointment->SenderName(), "Saqib Razzaq");
    const auto ics = appointment->OwnItemFile();
    ASSERT_TRUE(ics);
    EXPECT_EQ(ics->extension, ".ics");
    EXPECT_NE(ics->bytes.find("\r\nDTSTART:20110622T053000Z\r\n"), std::string::npos) << ics->bytes;
    const auto rows = appointment->ItemRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().first, "When");
    const auto contact = Find(store, "Contacts")->Items()->Item(10);
    const auto vcf = contact->OwnItemFile();
    ASSERT_TRUE(vcf);
    EXPECT_EQ(vcf->extension, ".vcf");
    EXPECT_NE(vcf->bytes.find("\r\nFN:" + contact->SenderName() + "\r\n"), std::string::npos) << vcf->bytes;
    // Mail has no file of another kind.
    EXPECT_FALSE(Find(store, "Sent Items")->Items()->Item(1)->OwnItemFile());

    const auto sent = Find(store, "Sent Items");
    auto& table = sent->Items()->GetContentsTable();
    ASSERT_EQ(table.RowCount(), 31);
    for (bool descending : {false, true}) {
        table.Sort(qm::kTagReceiptTime, descending);
        std::vector<int64_t> times;
        for (int i = 1; i <= sent->Items()->Count(); ++i) times.push_back(sent->Items()->Item(i)->ReceivedTime().value_or(0));
        EXPECT_EQ(times.size(), 31u);
        EXPECT_TRUE(descending ? std::is_sorted(times.rbegin(), times.rend()) : std::is_sorted(times.begin(), times.end()));
        EXPECT_NE(times.front(), times.back());
    }
}

// The order by receipt time comes from the folder's contents table, and the
// list fields are read one message at a time: whatever order they are asked
// in, each message answers with its own.
TEST_F(PstStoreTest, TheTablesTimesAndTheListFieldsAreEachMessagesOwn) {
    SKIP_WITHOUT_SAMPLES();
    const struct {
        const char* sample;
        const char* folder;
    } cases[] = {{"aspose-net/Outlook__Chunks__Test_part1.pst", "Sent Items"},
                 {"aspose-net/Outlook__PersonalStorageFile1.pst", "myInbox"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const auto store = qm::OpenStore(CopySample(c.sample, std::filesystem::path(c.sample).filename().string()));
        const auto folder = Find(store, c.folder);
        ASSERT_TRUE(folder);
        const auto items = folder->Items();
        const int count = items->Count();
        ASSERT_GT(count, 1);
        struct Fields {
            std::string subject, sender;
            qm::MailTime sent, received;
            bool operator==(const Fields& o) const {
                return subject == o.subject && sender == o.sender && sent == o.sent && received == o.received;
            }
        };
        // What the whole message says, read afresh for each. An item that
        // is not mail (the contacts among PersonalStorageFile1's mail) is
        // listed by its own kind's fields: its name, an appointment's start;
        // those come from its own first listing, in order.
        std::vector<Fields> own;
        for (int i = 1; i <= count; ++i) {
            const qm::msgfile::MsgContent content = items->Item(i)->Content();
            if (qm::pst::ItemKindOf(content.messageClass) == qm::pst::eItemKind::Mail) {
                own.push_back({content.subject, content.senderName, content.sentTime, content.receivedTime});
            } else {
                const auto message = items->Item(i);
                own.push_back({content.subject, message->SenderName(), message->SentOn(), message->ReceivedTime()});
                EXPECT_FALSE(own.back().sender.empty()) << "item " << i;
            }
        }
        // Asked field by field, the messages taken in turn from both ends.
        for (int step = 0; step < count; ++step) {
            const int i = step % 2 ? count - step / 2 : 1 + step / 2;
            const auto message = items->Item(i);
            const Fields listed{message->Subject(), message->SenderName(), message->SentOn(), message->ReceivedTime()};
            EXPECT_TRUE(listed == own[static_cast<size_t>(i - 1)]) << "message " << i << ": " << listed.subject;
        }
    }
}

TEST_F(PstStoreTest, MessagesSaveInEveryFormatAndNeverOverAFile) {
    SKIP_WITHOUT_SAMPLES();
    const auto store = qm::OpenStore(CopySample("pstsdk/sample1.pst", "sample1.pst"));
    const auto message = Find(store, "Sample1")->Items()->Item(1);
    MakeFolder("out");

    message->SaveAs(m_temp.Join("out\\m.html"), qm::kSaveAsHtml);
    const std::string html = qmtest::ReadFile(std::filesystem::u8path(m_temp.Join("out\\m.html")));
    EXPECT_NE(html.find("<title>Here is a sample message</title>"), std::string::npos);
    EXPECT_NE(html.find("Terry Mahaffey"), std::string::npos);
    EXPECT_NE(html.find("terrymah@microsoft.com"), std::string::npos);
    EXPECT_NE(html.find("With a sample attachment."), std::string::npos);

    message->SaveAs(m_temp.Join("out\\m.txt"), qm::kSaveAsText);
    const std::string text = qmtest::ReadFile(std::filesystem::u8path(m_temp.Join("out\\m.txt")));
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "From: Terry Mahaffey", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("Subject: Here is a sample message\r\n"), std::string::npos);

    const std::string msg = m_temp.Join("out\\m.msg");
    message->SaveAs(msg, qm::kSaveAsMsg);
    EXPECT_EQ(StgIsStorageFile(qm::Widen(msg).c_str()), S_OK);
    // The attachment's bytes travel into the message file.
    EXPECT_GT(std::filesystem::file_size(std::filesystem::u8path(msg)), 90000u);

    // A file at the chosen path stays as it is and the save fails.
    for (int type : {qm::kSaveAsHtml, qm::kSaveAsText, qm::kSaveAsMsg}) {
        SCOPED_TRACE(type);
        Put("out\\taken", "mine");
        EXPECT_EQ(ErrorNumberOf([&] { message->SaveAs(m_temp.Join("out\\taken"), type); }), qm::kErrStoreWrite);
        EXPECT_EQ(qmtest::ReadFile(std::filesystem::u8path(m_temp.Join("out\\taken"))), "mine");
    }
}

TEST_F(PstStoreTest, DataFilesAreNeverChanged) {
    SKIP_WITHOUT_SAMPLES();
    const std::string path = CopySample("pstsdk/sample1.pst", "sample1.pst");
    const std::string before = qmtest::ReadFile(std::filesystem::u8path(path));
    const auto store = qm::OpenStore(path);
    const auto folder = Find(store, "Sample1");
    const auto message = folder->Items()->Item(1);
    EXPECT_FALSE(message->CanDelete());
    std::string text;
    EXPECT_EQ(ErrorNumberOf([&] { message->Delete(1); }, &text), qm::kErrStoreReadOnly);
    EXPECT_NE(text.find("sample1"), std::string::npos) << text;
    EXPECT_EQ(ErrorNumberOf([&] { store->DeletedItemsFolder(); }), qm::kErrStoreReadOnly);
    // The message is still there and still reads.
    EXPECT_EQ(folder->Items()->Count(), 1);
    EXPECT_EQ(message->Subject(), "Here is a sample message");
    EXPECT_EQ(qmtest::ReadFile(std::filesystem::u8path(path)), before);
}

TEST_F(PstStoreTest, EmbeddedMessagesAndAnsiFilesRead) {
    SKIP_WITHOUT_SAMPLES();
    const auto embedded = qm::OpenStore(CopySample("pstsdk/submessage.pst", "submessage.pst"));
    const auto message = Find(embedded, "submessage")->Items()->Item(1);
    const qm::msgfile::MsgContent content = message->Content();
    ASSERT_EQ(content.attachments.size(), 1u);
    ASSERT_TRUE(content.attachments[0].embedded);
    EXPECT_EQ(content.attachments[0].embedded->subject, "This is an embedded message");

    const auto ansi = qm::OpenStore(CopySample("pstsdk/test_ansi.pst", "test_ansi.pst"));
    EXPECT_EQ(Find(ansi, "Folder")->Items()->Item(1)->Subject(), "Post");
}

// Many messages of offline files keep only an RTF body: their text is the
// plain body of every export, and the message file keeps the RTF itself.
TEST_F(PstStoreTest, MessagesWithOnlyAnRtfBodyKeepTheirText) {
    SKIP_WITHOUT_SAMPLES();
    const auto store = qm::OpenStore(CopySample("aspose-net/Outlook__SampleOstFile.ost", "offline.ost"));
    std::shared_ptr<qm::MailMessage> found;
    Walk(store->RootFolder(), [&](const std::shared_ptr<qm::MailFolder>& p_folder) {
        const auto items = p_folder->Items();
        for (int i = 1; i <= items->Count(); ++i) {
            if (items->Item(i)->Subject() == "Modification Resolution") found = items->Item(i);
        }
    });
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->HTMLBody().empty());
    EXPECT_NE(found->Body().find("2:12:13"), std::string::npos) << found->Body();
    EXPECT_EQ(found->Body().find("\\"), std::string::npos) << found->Body();
    const qm::msgfile::MsgContent content = found->Content();
    EXPECT_EQ(content.plainBody, found->Body());
    ASSERT_GT(content.rtfCompressed.size(), 16u);
    EXPECT_EQ(content.rtfCompressed.substr(8, 4), "LZFu");
    EXPECT_EQ(found->RTFBody().rfind("{\\rtf1", 0), 0u);
}

// A data file grown past 4 GB (the tail left sparse): sizes and offsets
// beyond 32 bits, and what the file holds still reads.
TEST_F(PstStoreTest, FilesBeyondFourGigabytesRead) {
    SKIP_WITHOUT_SAMPLES();
    const std::string path = CopySample("pstsdk/sample1.pst", "large.pst");
    HANDLE file = CreateFileW(qm::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = 4LL * 1024 * 1024 * 1024 + 12345;
    const bool grown = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!grown) GTEST_SKIP() << "this file system cannot hold a file of 4 GB";
    const auto store = qm::OpenStore(path);
    const auto message = Find(store, "Sample1")->Items()->Item(1);
    EXPECT_EQ(message->Subject(), "Here is a sample message");
    EXPECT_EQ(message->Content().attachments.size(), 1u);
}

// Copies cut short: every reading that reaches the missing part fails with
// the store layer's error naming the file, never a crash.
TEST_F(PstStoreTest, DamagedFilesGiveErrorsThatNameTheFile) {
    SKIP_WITHOUT_SAMPLES();
    const size_t full = std::filesystem::file_size(Samples() / "pstsdk" / "sample1.pst");
    int damaged = 0;
    for (size_t keep : {size_t(600), full / 8, full / 4, full / 2, full - 4096}) {
        SCOPED_TRACE(keep);
        const std::string name = "cut" + std::to_string(keep) + ".pst";
        const std::string path = CopySample("pstsdk/sample1.pst", name, keep);
        std::string text;
        const int32_t number = ErrorNumberOf(
            [&] {
                const auto store = qm::OpenStore(path);
                Walk(store->RootFolder(), [](const std::shared_ptr<qm::MailFolder>& p_folder) {
                    const auto items = p_folder->Items();
                    for (int i = 1; i <= items->Count(); ++i) items->Item(i)->Content();
                });
            },
            &text);
        if (number == 0) continue;  // everything it needed was still there
        ++damaged;
        EXPECT_EQ(number, qm::kErrStoreDamaged) << text;
        EXPECT_NE(text.find("\"" + name + "\""), std::string::npos) << text;
    }
    EXPECT_GE(damaged, 3);
}

}  // namespace
