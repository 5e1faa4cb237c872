// The mail store layer over folders of mail on disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "platform/routines/Routines.h"
#include "platform/mailstore/StoreFiles.h"
#include "tests/mailstore/StoreFixture.h"

namespace {

using qmtest::Mail;

// Test fixture: SetUp writes a profile folder holding two stores and logs `session` on to it, and
// the helpers below find folders by path and read subjects in table order.
class MailStoreTest : public qmtest::ProfileFixture {
protected:
    // Every file is put before Logon, so the session sees all of them from the start. The Inbox
    // files are written in an order that matches neither their names nor their dates, so any
    // ordering the tests see comes from sorting.
    void SetUp() override {
        Put("Personal\\Inbox\\b.eml", Mail("Second", "Tue, 01 Apr 2008 13:05:09 +0200", "Tue, 01 Apr 2008 13:10:00 +0200"));
        Put("Personal\\Inbox\\a.eml", Mail("Third", "Wed, 02 Apr 2008 08:00:00 +0000", "Wed, 02 Apr 2008 08:01:00 +0000"));
        Put("Personal\\Inbox\\c.eml", Mail("First", "Mon, 31 Mar 2008 23:59:59 -0500", "Mon, 31 Mar 2008 23:59:59 -0500"));
        Put("Personal\\Inbox\\notes.txt", "not a message");
        Put("Personal\\Inbox\\Projects\\2008\\p.eml", Mail("Plan", "Thu, 03 Apr 2008 10:00:00 +0000", ""));
        MakeFolder("Personal\\Empty Folder");
        // The Archive Inbox uses a Maildir layout: one message in cur, one in new, and an empty
        // tmp. The tree test expects these three parts not to show up as subfolders.
        Put("Archive\\Inbox\\cur\\1207000000.M1P1.host!2,S", Mail("Maildir seen", "Tue, 01 Apr 2008 00:00:00 +0000", ""));
        Put("Archive\\Inbox\\new\\1207000001.M2P1.host", Mail("Maildir new", "Tue, 01 Apr 2008 00:00:01 +0000", ""));
        MakeFolder("Archive\\Inbox\\tmp");
        session.Logon(Profile());
    }

    // Finds the store whose name matches, then walks p_sPath one backslash-separated name at a
    // time from its root. It returns nullptr when the store or any step is missing. If two
    // children share a name, the last one wins, and an empty path gives the root itself.
    std::shared_ptr<qm::MailFolder> Folder(const std::string& p_sStore, const std::string& p_sPath) {
        for (const auto& store : session.Stores()) {
            if (store->Name() != p_sStore) continue;
            auto folder = store->RootFolder();
            std::string rest = p_sPath;
            while (!rest.empty()) {
                // The loop stops only once rest is empty, so each NextToken call here has to take
                // the name it returns off rest.
                const std::string name = qm::NextToken(rest, "\\", false);
                std::shared_ptr<qm::MailFolder> next;
                for (const auto& child : folder->Folders()) {
                    if (child->Name() == name) next = child;
                }
                if (!next) return nullptr;
                folder = next;
            }
            return folder;
        }
        return nullptr;
    }

    // Positions run from 1 to Count(). The subjects therefore come back in whatever order the
    // folder's contents table is sorted at the time of the call.
    std::vector<std::string> Subjects(const std::shared_ptr<qm::MailFolder>& p_folder) {
        auto items = p_folder->Items();
        std::vector<std::string> subjects;
        for (int i = 1; i <= items->Count(); ++i) subjects.push_back(items->Item(i)->Subject());
        return subjects;
    }

    // Logged on in SetUp and shared by every test in the fixture.
    qm::RDOSession session;
};

// Stores come back in name order, with "Archive" before "Personal". Child folders are ordered by
// name too, and a store's root folder carries the store's name.
TEST_F(MailStoreTest, StoresAndFolderTreeComeFromTheProfileFolder) {
    ASSERT_TRUE(session.LoggedOn());
    ASSERT_EQ(session.Stores().size(), 2u);
    EXPECT_EQ(session.Stores()[0]->Name(), "Archive");
    EXPECT_EQ(session.Stores()[1]->Name(), "Personal");
    EXPECT_EQ(session.Stores()[1]->RootFolder()->Name(), "Personal");

    std::vector<std::string> names;
    for (const auto& child : session.Stores()[1]->RootFolder()->Folders()) names.push_back(child->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Empty Folder", "Inbox"}));
    ASSERT_NE(Folder("Personal", "Inbox\\Projects\\2008"), nullptr);
    EXPECT_EQ(Folder("Personal", "Inbox\\Projects\\2008")->RelativePath(), "Inbox\\Projects\\2008");
    // Maildir parts are not folders.
    EXPECT_TRUE(Folder("Archive", "Inbox")->Folders().empty());
    EXPECT_FALSE(Folder("Archive", "Inbox")->Skip());

    session.Logoff();
    EXPECT_FALSE(session.LoggedOn());
    EXPECT_TRUE(session.Stores().empty());
}

// Walks folders and messages depth-first, collecting entry IDs. The set and the list are the same
// size only if no ID repeats. A second, independent session walks in the same order, so equal
// vectors mean the IDs are the same and come in the same order.
TEST_F(MailStoreTest, EntryIdentifiersAreUniqueAndStableBetweenRuns) {
    std::set<std::string> ids;
    std::vector<std::string> first;
    std::function<void(const std::shared_ptr<qm::MailFolder>&)> walk = [&](const auto& p_folder) {
        first.push_back(p_folder->EntryID());
        ids.insert(p_folder->EntryID());
        for (int i = 1; i <= p_folder->Items()->Count(); ++i) {
            first.push_back(p_folder->Items()->Item(i)->EntryID());
            ids.insert(first.back());
        }
        for (const auto& child : p_folder->Folders()) walk(child);
    };
    for (const auto& store : session.Stores()) walk(store->RootFolder());
    EXPECT_EQ(ids.size(), first.size());

    qm::RDOSession again;
    again.Logon(Profile());
    std::vector<std::string> second;
    std::function<void(const std::shared_ptr<qm::MailFolder>&)> walkAgain = [&](const auto& p_folder) {
        second.push_back(p_folder->EntryID());
        for (int i = 1; i <= p_folder->Items()->Count(); ++i) second.push_back(p_folder->Items()->Item(i)->EntryID());
        for (const auto& child : p_folder->Folders()) walkAgain(child);
    };
    for (const auto& store : again.Stores()) walkAgain(store->RootFolder());
    EXPECT_EQ(second, first);
    EXPECT_NE(session.Stores()[0]->StoreID(), session.Stores()[1]->StoreID());
}

// Sorting on the receipt time (the third argument of Mail) gives First at 04:59:59 UTC on Apr 1
// (23:59:59 -0500 the day before), Second at 11:10 UTC on Apr 1, and Third at 08:01 UTC on Apr 2.
TEST_F(MailStoreTest, ContentsTableSortsOnReceiptTimeAndCountsTheFolderNow) {
    auto inbox = Folder("Personal", "Inbox");
    auto items = inbox->Items();
    EXPECT_EQ(items->Count(), 3);  // the .txt file is no message
    auto& table = items->GetContentsTable();
    table.SetColumns({qm::kTagSubject, qm::kTagSenderName, qm::kTagReceiptTime, qm::kTagEntryId});
    table.Sort(qm::kTagReceiptTime, false);
    EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"First", "Second", "Third"}));
    table.Sort(qm::kTagReceiptTime, true);
    EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"Third", "Second", "First"}));

    table.Sort(qm::kTagReceiptTime, false);
    // The new file is written after the table was set up. Its row still appears without fetching
    // the table again, and its earlier receipt time (Mar 30) puts it first even though it has no
    // Date.
    Put("Personal\\Inbox\\d.eml", Mail("Zeroth", "", "Sun, 30 Mar 2008 00:00:00 +0000"));
    EXPECT_EQ(table.RowCount(), 4);
    EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"Zeroth", "First", "Second", "Third"}));

    // Position 0, position 5 (one past the four rows) and a negative position each throw a cError
    // numbered 9.
    for (int bad : {0, 5, -1}) {
        try {
            items->Item(bad);
            ADD_FAILURE() << "position " << bad << " gave a message";
        } catch (const cError& e) {
            EXPECT_EQ(e.Number(), 9);
        }
    }
}

TEST_F(MailStoreTest, MessageFieldsRecipientsAndTimes) {
    auto inbox = Folder("Personal", "Inbox");
    auto& table = inbox->Items()->GetContentsTable();
    table.Sort(qm::kTagReceiptTime, false);
    // Position 2 after the ascending sort on receipt time, which puts Second between First and
    // Third.
    auto message = inbox->Items()->Item(2);  // "Second"
    EXPECT_EQ(message->Subject(), "Second");
    EXPECT_EQ(message->SenderName(), "Ann Example");
    EXPECT_EQ(message->SenderEmailAddress(), "ann@example.com");
    EXPECT_EQ(message->To(), "Bob; carol@example.org");
    EXPECT_EQ(message->CC(), "Dee, Dee");
    EXPECT_EQ(message->BCC(), "");
    EXPECT_EQ(message->SentOn(), 1207047909);      // 2008-04-01 11:05:09 UTC
    EXPECT_EQ(message->ReceivedTime(), 1207048200);  // 2008-04-01 11:10:00 UTC
    EXPECT_EQ(message->CreationTime(), 1207048200);
    const auto recipients = message->Recipients();
    ASSERT_EQ(recipients.size(), 3u);
    EXPECT_EQ(recipients[0].name, "Bob");
    EXPECT_EQ(recipients[0].address, "bob@example.org");
    EXPECT_EQ(recipients[1].address, "carol@example.org");
    EXPECT_EQ(recipients[2].type, 2);
    EXPECT_EQ(message->StoreID(), session.Stores()[1]->StoreID());
    const std::string headers = message->Fields(qm::kTagTransportHeaders);
    // An rfind from position 0 succeeds only at 0, so this checks that the headers start with that
    // Received line.
    EXPECT_EQ(headers.rfind("Received: from mx.example.net", 0), 0u) << headers;
    EXPECT_NE(headers.find("Subject: Second"), std::string::npos);
    // The body format is set before Body is read.
    message->SetBodyFormat(qm::kBodyFormatPlain);
    EXPECT_EQ(message->Body(), "Hello.\r\n");

    // A message's own dates, not the file's: a copied file's time says when
    // it was copied. Only a message without any date takes the file's time.
    struct Case {
        const char* what;
        const char* headers;
        qm::MailTime sent, received;
    };
    // Date only: 10:15 +0100 is 09:15 UTC, 1514625300, and it serves as both sent and received.
    // Received only: 09:16:02 UTC, 1514625362, likewise serves as both. No date: both times fall
    // back to the file's write time.
    const Case cases[] = {
        {"Date only", "Date: Sat, 30 Dec 2017 10:15:00 +0100\r\n", 1514625300, 1514625300},
        {"Received only", "Received: from a by b; Sat, 30 Dec 2017 09:16:02 +0000\r\n", 1514625362, 1514625362},
        {"no date", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) Put(std::string("Personal\\Dated\\") + c.what + ".eml", std::string(c.headers) + "Subject: " + c.what + "\r\n\r\nbody\r\n");
    const auto dated = Folder("Personal", "Dated");
    ASSERT_TRUE(dated);
    auto items = dated->Items();
    ASSERT_EQ(items->Count(), static_cast<int>(std::size(cases)));
    for (int i = 1; i <= items->Count(); ++i) {
        auto message = items->Item(i);
        // The items' order here is not fixed, so each one is matched to its case by subject.
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& p_case) { return message->Subject() == p_case.what; });
        ASSERT_NE(c, std::end(cases));
        SCOPED_TRACE(c->what);
        const qm::MailTime file = qm::ReadFileFacts(message->FilePath()).written;
        ASSERT_TRUE(file.has_value());
        // This guarantees the file time differs from the header time, so the checks below can tell
        // the header value from the fallback.
        ASSERT_NE(file, c->received);
        EXPECT_EQ(message->ReceivedTime(), c->received ? c->received : file);
        EXPECT_EQ(message->SentOn(), c->sent ? c->sent : file);
        EXPECT_EQ(message->CreationTime(), c->received ? c->received : file);
    }
}

TEST_F(MailStoreTest, MessageWithoutRecipientsHasNone) {
    Put("Personal\\Drafts\\x.eml", "From: a@example.com\r\nSubject: Lonely\r\n\r\nbody\r\n");
    auto message = Folder("Personal", "Drafts")->Items()->Item(1);
    EXPECT_TRUE(message->Recipients().empty());
    EXPECT_EQ(message->To(), "");
}

// Archive Inbox holds the cur and new messages; position 1 is the one with subject "Maildir seen".
// After Delete(1) the bytes in Deleted Items must match the original file exactly, and that folder
// must exist afterwards.
TEST_F(MailStoreTest, DeleteMovesTheMessageIntoDeletedItemsAndDestroysNothing) {
    auto inbox = Folder("Archive", "Inbox");
    ASSERT_EQ(inbox->Items()->Count(), 2);
    auto message = inbox->Items()->Item(1);
    const std::string original = qmtest::ReadFile(std::filesystem::u8path(message->FilePath()));
    message->Delete(1);
    EXPECT_EQ(inbox->Items()->Count(), 1);
    auto bin = Folder("Archive", "Deleted Items");
    ASSERT_NE(bin, nullptr) << "Deleted Items was not made";
    ASSERT_EQ(bin->Items()->Count(), 1);
    EXPECT_EQ(qmtest::ReadFile(std::filesystem::u8path(bin->Items()->Item(1)->FilePath())), original);
    EXPECT_EQ(bin->Items()->Item(1)->Subject(), "Maildir seen");
    // A deleted message is not used again.
    EXPECT_THROW(message->Subject(), cError);
}

// Cuts a file to p_lSize bytes through a handle of its own, as another
// program would while the file is read.
void CutFile(const std::string& p_sPath, int64_t p_lSize) {
    // Read, write and delete sharing let this handle open while the reader's handle is still open.
    // Moving the file pointer to p_lSize and then calling SetEndOfFile sets the file's length
    // there. If the open fails, the ASSERT returns from this function early.
    HANDLE file = CreateFileW(qm::LongPathW(p_sPath).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = p_lSize;
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
}

// A message file that becomes shorter while it is read (between its
// opening and its reading) is a failed read, never a shorter message.
TEST_F(MailStoreTest, AMessageFileCutWhileItIsReadIsAnError) {
    // A 200000-byte body makes sure that cutting at half the file's size lands inside the body,
    // not the header.
    const std::string body(200000, 'x');
    const std::string mail = Mail("Long", "Tue, 01 Apr 2008 13:05:09 +0200", "") + body + "\r\n";
    // The offset just past the blank line that ends the header; a header-only read must return
    // exactly the text before it.
    const size_t headerEnd = mail.find("\r\n\r\n") + 4;
    struct Case {
        const char* what;
        bool headerOnly;
        int64_t cutTo;  // -1: not cut
        bool fails;
    };
    const Case cases[] = {
        {"whole file, not cut", false, -1, false},
        {"whole file, cut in the body", false, static_cast<int64_t>(mail.size() / 2), true},
        {"whole file, cut to nothing", false, 0, true},
        {"header only, cut inside the header", true, 10, true},
        {"header only, not cut", true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written afresh for each case, undoing the previous case's cut.
        const std::string path = Put("Personal\\Cut\\long.eml", mail);
        // The hook runs after the file is opened and before it is read, and it cuts only this
        // path. It is cleared after each case so that later reads are not cut.
        qm::SetOpenedForReadingHook([&](const std::string& p_sFile, bool) {
            if (c.cutTo >= 0 && p_sFile == path) CutFile(p_sFile, c.cutTo);
        });
        try {
            const std::string bytes = qm::ReadMessageBytes(path, c.headerOnly);
            EXPECT_FALSE(c.fails) << "read " << bytes.size() << " bytes";
            EXPECT_EQ(bytes, c.headerOnly ? mail.substr(0, headerEnd) : mail);
        } catch (const cError& error) {
            EXPECT_TRUE(c.fails) << error.Description();
            EXPECT_EQ(error.Number(), qm::kErrStoreFile);
            EXPECT_NE(error.Description().find("shorter while it was read"), std::string::npos) << error.Description();
        }
        qm::SetOpenedForReadingHook(nullptr);
    }
}

// The same for a file read at offsets (mbox and data files): reading past
// the end of a whole file gives what is there; a file cut after it was
// opened raises an error.
TEST_F(MailStoreTest, AFileCutAfterItWasOpenedIsAnErrorWhenReadAtAnOffset) {
    // A 100000-byte file read through ReadOnlyFile at offsets.
    const std::string path = Put("Personal\\Cut\\file.mbox", std::string(100000, 'y'));
    {
        const qm::ReadOnlyFile file(path);
        // Reads that run past the real end return only what is there (10 bytes, then 0) and raise
        // no error.
        EXPECT_EQ(file.Read(99990, 100).size(), 10u);  // the end of the file: no error
        EXPECT_EQ(file.Read(100000, 10).size(), 0u);
    }
    // This handle is opened before the cut to 50000 bytes. A read that lies entirely below the new
    // end still succeeds, while reads reaching past 50000 throw because the file is shorter than
    // when it was opened.
    const qm::ReadOnlyFile file(path);
    CutFile(path, 50000);
    EXPECT_EQ(file.Read(0, 1000).size(), 1000u);
    EXPECT_THROW(file.Read(40000, 20000), cError);
    EXPECT_THROW(file.Read(60000, 100), cError);
}

// A profile path that does not exist makes Logon throw and leaves the session logged off.
TEST_F(MailStoreTest, MissingProfileFolderFailsTheLogon) {
    qm::RDOSession other;
    EXPECT_THROW(other.Logon(m_temp.Join("no such profile")), cError);
    EXPECT_FALSE(other.LoggedOn());
}

}  // namespace
