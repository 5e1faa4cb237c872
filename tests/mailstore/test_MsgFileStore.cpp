// Saved Outlook messages (.msg files) in folders of mail on disk: written by
// our own writer from a content that holds every field a message file
// keeps, then read back as messages of the folder beside an .eml file; a
// damaged one fails with its reason; none is ever moved or deleted.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/msgfile/MsgFile.h"
#include "tests/mailstore/StoreFixture.h"

namespace {

namespace fs = std::filesystem;
using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;

// A message with each kind of part: recipients of every type, plain and
// HTML bodies, an inline image by content id, a file, an attached message
// that has an attachment of its own, transport headers, times.
MsgContent FullContent() {
    // The inner message goes into the outer one as an attached message. Its own attachment tests
    // one more level of nesting.
    MsgContent inner;
    // The subject holds a non-ASCII dash, so it must survive as UTF-8.
    inner.subject = "Inner – Plan";
    inner.senderName = "Eve";
    inner.senderAddress = "eve@example.net";
    inner.plainBody = "The plan, attached.";
    inner.sentTime = 1206000000;
    inner.recipients = {{"Ann", "ann@example.com", qm::msgfile::kTo}};
    inner.attachments.push_back({"plan.txt", "text/plain", "", false, "step 1\r\nstep 2\r\n", nullptr});

    MsgContent content;
    // The CJK characters in the subject are compared again when the folder is read with damaged
    // files beside it.
    content.subject = "Quarterly 見積書 report";
    content.senderName = "Ann Example";
    content.senderAddress = "ann@example.com";
    // The times are seconds since the epoch: creation comes first, then sending, then receipt.
    content.sentTime = 1205312467;
    content.receivedTime = 1205312500;
    content.creationTime = 1205312400;
    content.plainBody = "Hello Bob,\r\nsee the figures.\r\n";
    // The cid: reference points at chart.png's content id. The MIME output is expected to carry it
    // as a Content-ID header.
    content.htmlBody = "<html><body><p>Hello Bob,</p><img src=\"cid:chart@x\"></body></html>";
    // The headers are compared byte for byte after the round trip.
    content.transportHeaders = "Received: by mx.example.com; Wed, 12 Mar 2008 10:21:07 +0000\r\n"
                               "From: Ann Example <ann@example.com>\r\nSubject: Quarterly report\r\n";
    content.internetMessageId = "<q1@example.com>";
    content.recipients = {{"Bob", "bob@example.org", qm::msgfile::kTo},
                          {"Carol", "carol@example.org", qm::msgfile::kCc},
                          {"Dan", "dan@example.org", qm::msgfile::kBcc}};
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // 8 + 5000 = 5008 bytes is over the compound file's 4096-byte mini-stream cutoff, so this data
    // goes to regular sectors. figures.bin's 4 bytes stay in the mini stream.
    png += std::string(5000, '\x07');  // larger than the mini stream's limit
    content.attachments.push_back({"chart.png", "image/png", "chart@x", true, png, nullptr});
    // The explicit length is needed because the literal begins with a NUL byte; without it the
    // data would be empty.
    content.attachments.push_back({"figures.bin", "application/octet-stream", "", false, std::string("\0\1\2\3", 4), nullptr});
    // Only the embedded message is set; every other attachment field keeps its default.
    MsgAttachment attached;
    attached.embedded = std::make_shared<MsgContent>(inner);
    content.attachments.push_back(attached);
    return content;
}

class MsgFileStoreTest : public qmtest::ProfileFixture {
protected:
    // The parent folders are created by cutting the path at its last backslash. A failed write is
    // reported with the writer's text, but the path is still returned.
    std::string WriteMsg(const std::string& p_sRelative, const MsgContent& p_content) {
        const std::string path = m_temp.Join(p_sRelative);
        qm::CreateFolderTree(path.substr(0, path.find_last_of('\\')));
        std::string error;
        EXPECT_EQ(qm::msgfile::WriteMsgFile(path, p_content, &error), S_OK) << error;
        return path;
    }

    // A message is matched by the end of its file path. When none matches, the failure is recorded
    // and nullptr is returned, so callers assert on the result.
    std::shared_ptr<qm::MailMessage> Message(const std::shared_ptr<qm::MailFolder>& p_folder, const std::string& p_sFile) {
        const auto items = p_folder->Items();
        for (int i = 1; i <= items->Count(); ++i) {
            const auto message = items->Item(i);
            if (message->FilePath().size() >= p_sFile.size() &&
                message->FilePath().compare(message->FilePath().size() - p_sFile.size(), p_sFile.size(), p_sFile) == 0)
                return message;
        }
        ADD_FAILURE() << p_sFile << " is not a message of the folder";
        return nullptr;
    }
};

TEST_F(MsgFileStoreTest, AMessageFileReadsBackWithEveryFieldItHolds) {
    const MsgContent written = FullContent();
    WriteMsg("Saved\\report.msg", written);
    // An .eml file sits in the same folder, so both kinds must list together: the count is two.
    Put("Saved\\note.eml", qmtest::Mail("Beside it", "Mon, 31 Mar 2008 10:00:00 +0000", ""));
    const auto store = qm::OpenStore(m_temp.Join("Saved"));
    const auto folder = store->RootFolder();
    ASSERT_EQ(folder->Items()->Count(), 2);
    const auto message = Message(folder, "report.msg");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Subject(), written.subject);
    EXPECT_EQ(message->SenderName(), "Ann Example");
    EXPECT_EQ(message->SenderEmailAddress(), "ann@example.com");
    // These fields show display names, while the recipient list carries the addresses.
    EXPECT_EQ(message->To(), "Bob");
    EXPECT_EQ(message->CC(), "Carol");
    EXPECT_EQ(message->BCC(), "Dan");
    EXPECT_EQ(message->SentOn(), written.sentTime);
    EXPECT_EQ(message->ReceivedTime(), written.receivedTime);
    const auto recipients = message->Recipients();
    ASSERT_EQ(recipients.size(), 3u);
    // The recipients come back in the order they were written, with their types compared as
    // integers.
    for (size_t i = 0; i < recipients.size(); ++i) {
        EXPECT_EQ(recipients[i].address, written.recipients[i].address);
        EXPECT_EQ(recipients[i].type, static_cast<int>(written.recipients[i].type));
    }

    const MsgContent read = message->Content();
    // An empty leftOut means the reader skipped no part of the file.
    EXPECT_TRUE(read.leftOut.empty());
    EXPECT_EQ(read.subject, written.subject);
    EXPECT_EQ(read.plainBody, written.plainBody);
    // The HTML body is only checked to still reference the image, not for equality.
    EXPECT_NE(read.htmlBody.find("cid:chart@x"), std::string::npos) << read.htmlBody;
    EXPECT_EQ(read.transportHeaders, written.transportHeaders);
    EXPECT_EQ(read.internetMessageId, written.internetMessageId);
    EXPECT_EQ(read.creationTime, written.creationTime);
    ASSERT_EQ(read.attachments.size(), 3u);
    // Only the first two attachments carry file data. The third is the embedded message, checked
    // below.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(written.attachments[i].fileName);
        EXPECT_EQ(read.attachments[i].fileName, written.attachments[i].fileName);
        EXPECT_EQ(read.attachments[i].mediaType, written.attachments[i].mediaType);
        EXPECT_EQ(read.attachments[i].contentId, written.attachments[i].contentId);
        EXPECT_EQ(read.attachments[i].isInline, written.attachments[i].isInline);
        EXPECT_EQ(read.attachments[i].data, written.attachments[i].data);
    }
    ASSERT_TRUE(read.attachments[2].embedded);
    const MsgContent& inner = *read.attachments[2].embedded;
    EXPECT_EQ(inner.subject, "Inner – Plan");
    EXPECT_EQ(inner.senderAddress, "eve@example.net");
    EXPECT_EQ(inner.plainBody, "The plan, attached.");
    EXPECT_EQ(inner.sentTime, 1206000000);
    ASSERT_EQ(inner.attachments.size(), 1u);
    EXPECT_EQ(inner.attachments[0].data, "step 1\r\nstep 2\r\n");

    // As MIME: the fields and the attachments' bytes travel on.
    const std::string eml = message->MimeBytes();
    EXPECT_NE(eml.find("bob@example.org"), std::string::npos);
    EXPECT_NE(eml.find("Content-ID: <chart@x>"), std::string::npos) << eml.substr(0, 3000);
}

TEST_F(MsgFileStoreTest, DamagedFilesFailWithTheirReasonAndTheOthersRead) {
    // The good file is written first so that its bytes can be cut for the damaged copy.
    const std::string good = WriteMsg("Mixed\\good.msg", FullContent());
    const std::string whole = qmtest::ReadFile(fs::u8path(good));
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"junk.msg", "This is no compound file at all."},
        {"cut.msg", whole.substr(0, 1024)},
        {"empty.msg", ""},
    };
    for (const auto& c : cases) Put(std::string("Mixed\\") + c.file, c.bytes);
    const auto store = qm::OpenStore(m_temp.Join("Mixed"));
    const auto folder = store->RootFolder();
    // The damaged files are still listed, so the count is four.
    ASSERT_EQ(folder->Items()->Count(), 4);
    EXPECT_EQ(Message(folder, "good.msg")->Subject(), "Quarterly 見積書 report");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto message = Message(folder, c.file);
        ASSERT_TRUE(message);
        // Listed under its file name, so that its folder loads.
        EXPECT_EQ(message->Subject(), c.file);
        try {
            (void)message->Content();
            ADD_FAILURE() << "a damaged file read as a message";
        } catch (const cError& error) {
            EXPECT_EQ(error.Number(), qm::kErrStoreFile);
            EXPECT_NE(error.Description().find(c.file), std::string::npos) << error.Description();
            EXPECT_NE(error.Description().find("could not be read: "), std::string::npos) << error.Description();
        }
    }
}

// An OLE object attached to a message (an embedded package) is saved as the
// compound file its storage is, as a data file keeps one.
TEST_F(MsgFileStoreTest, AnOleObjectIsSavedAsItsCompoundFile) {
    // The sample comes from the shared test data, and the test is skipped when that data is
    // absent.
    const fs::path sample = fs::path(QM_SHARED_DIR) / "testdata" / "msg" / "aspose-net" / "MSG_file_with_RTF_Formatting.msg";
    if (!fs::exists(sample)) GTEST_SKIP() << "the shared sample files are not there";
    Put("Ole\\rtf.msg", qmtest::ReadFile(sample));
    const auto store = qm::OpenStore(m_temp.Join("Ole"));
    const auto message = Message(store->RootFolder(), "rtf.msg");
    ASSERT_TRUE(message);
    const MsgContent content = message->Content();
    // The message after << is only built when the check fails, so front() is only called on a
    // non-empty list.
    EXPECT_TRUE(content.leftOut.empty()) << content.leftOut.front();
    bool found = false;
    for (const auto& attachment : content.attachments) {
        // Only the attachment named "OLE Package" is checked. The flag below makes sure one was
        // found.
        if (attachment.fileName != "OLE Package") continue;
        found = true;
        // The saved bytes must begin with the compound file's eight-byte signature.
        EXPECT_EQ(attachment.data.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
        // The copy opens as a compound file again.
        const std::string copy = m_temp.Join("object.bin");
        // The bytes are written to disk, then opened as storage for reading, denying writers, in
        // the storage format. The storage is released only if it opened.
        qmtest::WriteFile(fs::u8path(copy), attachment.data);
        IStorage* storage = nullptr;
        EXPECT_EQ(StgOpenStorageEx(fs::u8path(copy).wstring().c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, STGFMT_STORAGE, 0,
                                   nullptr, nullptr, IID_IStorage, reinterpret_cast<void**>(&storage)),
                  S_OK);
        if (storage) storage->Release();
    }
    EXPECT_TRUE(found);
}

TEST_F(MsgFileStoreTest, AMessageFileIsNeverMovedOrDeleted) {
    // The file's bytes are captured before the store opens them, for comparison after the failed
    // delete.
    const std::string path = WriteMsg("Kept\\keep.msg", FullContent());
    const std::string before = qmtest::ReadFile(fs::u8path(path));
    const auto store = qm::OpenStore(m_temp.Join("Kept"));
    const auto folder = store->RootFolder();
    const auto message = Message(folder, "keep.msg");
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->CanDelete());
    try {
        // Even the delete with argument 1 is refused with the read-only error.
        message->Delete(1);
        ADD_FAILURE() << "the message was deleted";
    } catch (const cError& error) {
        EXPECT_EQ(error.Number(), qm::kErrStoreReadOnly);
    }
    // The file is byte for byte unchanged, and no Deleted Items folder was created beside it.
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(path)), before);
    EXPECT_FALSE(fs::exists(fs::u8path(m_temp.Join("Kept\\Deleted Items"))));
    // The message still reads after the refused delete.
    EXPECT_EQ(message->Subject(), "Quarterly 見積書 report");
}

}  // namespace
