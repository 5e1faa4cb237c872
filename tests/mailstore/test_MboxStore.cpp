// mbox files as stores: a Thunderbird folder of mbox files, a single .mbox
// file and an Apple Mail export in one profile, beside mail on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/routines/Routines.h"
#include "platform/routines/Sha256.h"
#include "tests/mailstore/StoreFixture.h"

namespace {

using qmtest::Mail;

// An mbox file of the messages (mboxrd: "From " lines in bodies escaped).
std::string Mbox(const std::vector<std::string>& p_messages) {
    // Each message is escaped line by line and then given a separator line. For example, "From
    // here on.\r\n" becomes ">From here on.\r\n" and ">From quoted." becomes ">>From quoted.", so
    // a reader can strip one '>' from each line to get the message back.
    std::string file;
    for (const auto& message : p_messages) {
        std::string escaped;
        size_t pos = 0;
        while (pos < message.size()) {
            size_t end = message.find('\n', pos);
            // The slice keeps its newline, so line endings pass through unchanged; a last line
            // without a newline runs to the end of the message.
            end = end == std::string::npos ? message.size() : end + 1;
            const std::string line = message.substr(pos, end - pos);
            // find_first_not_of returns npos for an empty line or one made only of '>', so it is
            // checked before it is used as a position. A line shorter than "From " never compares
            // equal.
            if (line.find_first_not_of('>') != std::string::npos &&
                line.compare(line.find_first_not_of('>'), 5, "From ") == 0)
                escaped += ">";
            escaped += line;
            pos = end;
        }
        file += "From ann@example.com Mon Mar 31 23:59:59 2008\r\n" + escaped + "\r\n";
    }
    return file;
}

class MboxStoreTest : public qmtest::ProfileFixture {
protected:
    void SetUp() override {
        // The second message's body holds two lines that begin with "From " and one already
        // quoted. This exercises the escaping in both directions.
        Put("Local Folders\\Inbox", Mbox({Mail("First", "Mon, 31 Mar 2008 10:00:00 +0000", ""),
                                          Mail("Second", "Tue, 01 Apr 2008 10:00:00 +0000", "",
                                               "From the start.\r\n\r\nFrom here on.\r\n>From quoted.")}));
        // The .msf index beside a folder file is not expected to become a folder: the root lists
        // only Inbox and Trash.
        Put("Local Folders\\Inbox.msf", "// an index");
        // Inbox.sbd holds the subfolders of Inbox, so Projects is expected to appear as a child of
        // Inbox.
        Put("Local Folders\\Inbox.sbd\\Projects", Mbox({Mail("Plan", "Thu, 03 Apr 2008 10:00:00 +0000", "")}));
        // An empty folder file is a folder with no messages.
        Put("Local Folders\\Trash", "");
        Put("Local Folders\\Trash.msf", "// an index");
        // Filter rules in the folder are not expected to become a folder.
        Put("Local Folders\\msgFilterRules.dat", "version=\"9\"\r\n");
        // A single .mbox file is its own store, named without the extension.
        Put("Takeout.mbox", Mbox({Mail("Taken out", "Fri, 04 Apr 2008 10:00:00 +0000", "")}));
        // A folder named "Old Mail.mbox" that holds a file named "mbox" is one store, "Old Mail".
        // Its Info.plist is not expected to be read as mail.
        Put("Old Mail.mbox\\mbox", Mbox({Mail("From Apple", "Sat, 05 Apr 2008 10:00:00 +0000", "")}));
        Put("Old Mail.mbox\\Info.plist", "<plist/>");
        // Mail on disk is the one store of the four that the tests expect to be writable.
        Put("Disk\\Inbox\\a.eml", Mail("On disk", "Sun, 06 Apr 2008 10:00:00 +0000", ""));
        // Logon comes after every file is in place, so all the stores are there when the session
        // lists them.
        session.Logon(Profile());
    }

    // Returns nullptr when no store has the name, so callers check the result first.
    std::shared_ptr<qm::MailStore> Store(const std::string& p_sName) {
        for (const auto& store : session.Stores()) {
            if (store->Name() == p_sName) return store;
        }
        return nullptr;
    }

    static std::shared_ptr<qm::MailFolder> Child(const std::shared_ptr<qm::MailFolder>& p_folder, const std::string& p_sName) {
        for (const auto& child : p_folder->Folders()) {
            if (child->Name() == p_sName) return child;
        }
        return nullptr;
    }

    static std::vector<std::string> Names(const std::shared_ptr<qm::MailFolder>& p_folder) {
        std::vector<std::string> names;
        for (const auto& child : p_folder->Folders()) names.push_back(child->Name());
        return names;
    }

    static std::vector<std::string> Subjects(const std::shared_ptr<qm::MailFolder>& p_folder) {
        auto items = p_folder->Items();
        std::vector<std::string> subjects;
        // The item list counts from 1 to Count.
        for (int i = 1; i <= items->Count(); ++i) subjects.push_back(items->Item(i)->Subject());
        return subjects;
    }

    qm::RDOSession session;
};

TEST_F(MboxStoreTest, ThunderbirdFoldersTakeoutFilesAndAppleExportsAreStores) {
    const struct {
        const char* store;
        bool readOnly;
        std::vector<std::string> rootSubjects;
        std::vector<std::string> children;
    } cases[] = {
        {"Local Folders", true, {}, {"Inbox", "Trash"}},
        {"Takeout", true, {"Taken out"}, {}},
        {"Old Mail", true, {"From Apple"}, {}},
        {"Disk", false, {}, {"Inbox"}},
    };
    // The profile gives four stores. The index, the filter rules and the plist add none.
    ASSERT_EQ(session.Stores().size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const auto store = Store(c.store);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->ReadOnly(), c.readOnly);
        // A Thunderbird root holds folders only, never messages of its own.
        EXPECT_EQ(Subjects(store->RootFolder()), c.rootSubjects);
        EXPECT_EQ(Names(store->RootFolder()), c.children);
    }
    const auto inbox = Child(Store("Local Folders")->RootFolder(), "Inbox");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(Names(inbox), std::vector<std::string>{"Projects"});
    EXPECT_EQ(Subjects(Child(inbox, "Projects")), std::vector<std::string>{"Plan"});
    EXPECT_TRUE(Subjects(Child(Store("Local Folders")->RootFolder(), "Trash")).empty());
}

TEST_F(MboxStoreTest, AMessageIsItsBytesUnescapedAndStaysInTheFile) {
    const auto inbox = Child(Store("Local Folders")->RootFolder(), "Inbox");
    const auto second = inbox->Items()->Item(2);
    // Both escape levels come off: ">From here on." reads as "From here on." and ">>From quoted."
    // reads as ">From quoted.".
    EXPECT_EQ(second->Body(), "From the start.\r\n\r\nFrom here on.\r\n>From quoted.\r\n");
    // The bytes match the message exactly as it was written, without the separator line or the
    // blank line after it.
    EXPECT_EQ(second->MimeBytes(), Mail("Second", "Tue, 01 Apr 2008 10:00:00 +0000", "",
                                        "From the start.\r\n\r\nFrom here on.\r\n>From quoted."));
    EXPECT_EQ(second->SenderEmailAddress(), "ann@example.com");
    // 1207044000 is Tue 01 Apr 2008 10:00:00 UTC. That is the Date header, not the separator's Mon
    // Mar 31 23:59:59. The count runs 1199145600 for 2008-01-01, plus 91 days, plus 10 hours.
    EXPECT_EQ(second->SentOn(), 1207044000);
    EXPECT_FALSE(second->CanDelete());
    // Deleting has to throw the read-only error instead of rewriting the file.
    try {
        second->Delete(0);
        FAIL() << "a message of an mbox file was deleted";
    } catch (const cError& error) {
        EXPECT_EQ(error.Number(), qm::kErrStoreReadOnly);
    }
    // Both messages are still listed after the failed delete.
    EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"First", "Second"}));
}

// A message keeps its identifier from one session to the next, and a file
// the mail program adds to shows the new message beside the known ones.
TEST_F(MboxStoreTest, MessagesKeepTheirIdentifiersAndAGrowingFileIsReadAgain) {
    auto inbox = Child(Store("Local Folders")->RootFolder(), "Inbox");
    // The identifier is read in this session and compared with a second session over the same
    // profile.
    const std::string firstId = inbox->Items()->Item(1)->EntryID();
    const auto second = inbox->Items()->Item(2);

    qm::RDOSession again;
    again.Logon(Profile());
    for (const auto& store : again.Stores()) {
        if (store->Name() == "Local Folders") EXPECT_EQ(Child(store->RootFolder(), "Inbox")->Items()->Item(1)->EntryID(), firstId);
    }

    // The temporary stream is closed at the end of this statement, so the appended message is on
    // disk before the folder is read again.
    std::ofstream(std::filesystem::u8path(Profile() + "\\Local Folders\\Inbox"), std::ios::binary | std::ios::app)
        << Mbox({Mail("Third", "Wed, 02 Apr 2008 10:00:00 +0000", "")});
    // The same folder object, without a new logon, sees the third message.
    EXPECT_EQ(inbox->Items()->Count(), 3);
    EXPECT_EQ(inbox->Items()->Item(1)->EntryID(), firstId);
    // The earlier message is the same object, so what it has already read is kept.
    EXPECT_EQ(inbox->Items()->Item(2), second);  // the same object: what it read stays
    EXPECT_EQ(inbox->Items()->Item(3)->Subject(), "Third");
}

// A message's fingerprint is the SHA-256 of its bytes as the store gives
// them (an mbox message unescaped), whether worked out on its own or while
// the message is read, and two messages have two fingerprints.
TEST_F(MboxStoreTest, AMessagesFingerprintIsTheSha256OfItsBytes) {
    const auto inbox = Child(Store("Local Folders")->RootFolder(), "Inbox");
    // The messages come from three kinds of store: two from a Thunderbird mbox file, one from a
    // single .mbox file and one from an .eml file on disk.
    const std::shared_ptr<qm::MailMessage> messages[] = {
        inbox->Items()->Item(1), inbox->Items()->Item(2), Store("Takeout")->RootFolder()->Items()->Item(1),
        Child(Store("Disk")->RootFolder(), "Inbox")->Items()->Item(1)};
    std::set<std::string> seen;
    for (const auto& message : messages) {
        SCOPED_TRACE(message->Subject());
        // The expected value is the hash of the unescaped bytes that the store hands out.
        const std::string expected = qm::Sha256Hex(message->MimeBytes());
        // Unloading first makes the fingerprint come from the file alone. The second pass reads
        // the body before it asks.
        message->Unload();
        EXPECT_EQ(message->Fingerprint(), expected);  // on its own
        message->Unload();
        message->Body();
        EXPECT_EQ(message->Fingerprint(), expected);  // while it is read
        seen.insert(expected);
    }
    // Four messages must give four different fingerprints.
    EXPECT_EQ(seen.size(), std::size(messages));
}

TEST_F(MboxStoreTest, AFileThatIsNotAnMboxGivesAClearError) {
    // The file has no "From " separator at its start.
    Put("Broken.mbox", "Subject: not an mbox file\r\n\r\nHello.\r\n");
    // Opening does not throw here. The error is expected only when the messages are read.
    const auto store = qm::OpenStore(Profile() + "\\Broken.mbox");
    try {
        store->RootFolder()->Items()->Count();
        FAIL() << "the file was read as an mbox file";
    } catch (const cError& error) {
        EXPECT_EQ(error.Number(), qm::kErrStoreDamaged);
        EXPECT_NE(error.Description().find("is not an mbox file"), std::string::npos) << error.Description();
    }
}

// A file that begins with blank lines is the mbox file its writer meant.
TEST_F(MboxStoreTest, AFileThatBeginsWithBlankLinesIsRead) {
    // Two blank lines come before the first separator and are expected to be skipped.
    Put("Blank.mbox", "\r\n\r\n" + Mbox({Mail("After blanks", "Mon, 31 Mar 2008 10:00:00 +0000", "")}));
    const auto store = qm::OpenStore(Profile() + "\\Blank.mbox");
    const auto items = store->RootFolder()->Items();
    ASSERT_EQ(items->Count(), 1);
    EXPECT_EQ(items->Item(1)->Subject(), "After blanks");
}

// The paths name a .mbox file, an Apple export folder, a Thunderbird folder, and a single
// Thunderbird folder file without an extension, which becomes a store named after the file.
TEST_F(MboxStoreTest, TheConsoleExportersPathsOpenTheSameStores) {
    const struct {
        std::string path;
        std::string name;
        std::vector<std::string> rootSubjects;
    } cases[] = {
        {Profile() + "\\Takeout.mbox", "Takeout", {"Taken out"}},
        {Profile() + "\\Old Mail.mbox", "Old Mail", {"From Apple"}},
        {Profile() + "\\Local Folders", "Local Folders", {}},
        {Profile() + "\\Local Folders\\Inbox", "Inbox", {"First", "Second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto store = qm::OpenStore(c.path);
        EXPECT_EQ(store->Name(), c.name);
        // Every one of these stores opens read-only.
        EXPECT_TRUE(store->ReadOnly());
        EXPECT_EQ(Subjects(store->RootFolder()), c.rootSubjects);
    }
}

}  // namespace
