// The message record: the fields copied at load time, and the bodies and
// headers fetched from the store on first read and kept.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include "mail/MailDates.h"
#include "mail/cPackrat.h"
#include "platform/text/Wide.h"
#include "tests/mail/MailModelFixture.h"

namespace {

using qmtest::FindFolder;

// The text the system's own date conversion gives for a time: the general
// date-and-time form of the user's locale.
std::string SystemDateText(int64_t p_lUnix) {
    SYSTEMTIME local{};
    EXPECT_TRUE(qm::ToLocalSystemTime(p_lUnix, local));
    DATE date = 0;
    // The local SYSTEMTIME becomes an OLE DATE so that VarBstrFromDate, with flags 0 and the
    // user's locale, produces the general date-and-time text.
    SystemTimeToVariantTime(&local, &date);
    BSTR text = nullptr;
    EXPECT_EQ(VarBstrFromDate(date, LOCALE_USER_DEFAULT, 0, &text), S_OK);
    // A null BSTR narrows to an empty string. The BSTR is freed after its text has been copied
    // out.
    std::string result = qm::Narrow(text ? text : L"");
    SysFreeString(text);
    return result;
}

class MailItemRecord : public qmtest::SessionFixture {
protected:
    // LoadOne writes a single message file, opens a session and loads the Inbox, expecting exactly
    // one record. The session and folder are kept as members because the record's folder link does
    // not keep them alive.
    std::shared_ptr<cMailItem> LoadOne(const std::string& p_sContent) {
        Put("Store\\Inbox\\one.eml", p_sContent);
        packrat = Open();
        folder = FindFolder(*packrat, "Store\\Inbox\\");
        folder->RefreshMailItems();
        EXPECT_EQ(folder->MailItems()->Count(), 1);
        return folder->MailItems()->Item(1);
    }
    // This is the path of the one message on disk. Tests rewrite or delete it to control what the
    // store can still give on the next read.
    std::string File() { return m_temp.Join("Store\\Inbox\\one.eml"); }

    std::unique_ptr<cPackrat> packrat;
    std::shared_ptr<cFolder> folder;
};

TEST_F(MailItemRecord, FieldsCopiedAtLoadTime) {
    const auto record = LoadOne(qmtest::Mail("Quarterly figures", "Tue, 01 Apr 2008 13:05:09 +0000",
                                             "Wed, 02 Apr 2008 08:30:15 +0000", "Hello.",
                                             "Bcc: Eve <eve@example.org>\r\n"));
    // Sender is the From display name and FromEmail its address. A name containing a comma, such
    // as "Dee, Dee", is kept as written. Recipients joins the To, Cc and Bcc entries with "; ",
    // and an address stands in where no name is given, as for carol.
    EXPECT_EQ(record->Subject(), "Quarterly figures");
    EXPECT_EQ(record->Sender(), "Ann Example");
    EXPECT_EQ(record->FromEmail(), "ann@example.com");
    EXPECT_EQ(record->CC(), "Dee, Dee");
    EXPECT_EQ(record->BCC(), "Eve");
    EXPECT_EQ(record->FirstRecipientEmail(), "bob@example.org");
    EXPECT_EQ(record->Recipients(), "Bob; carol@example.org; Dee, Dee; Eve");
    EXPECT_EQ(record->RecipientsEmails(), "bob@example.org; carol@example.org; dee@example.org; eve@example.org");
    // StoreID is that of the profile's first store, and EntryID is the store message's own ID.
    EXPECT_EQ(record->StoreID(), packrat->OutlookHelper()->RDOSession()->Stores().front()->StoreID());
    EXPECT_FALSE(record->StoreID().empty());
    EXPECT_EQ(record->EntryID(), record->OutlookMailItem()->EntryID());

    // Times as the locale writes a date with its time, and back.
    EXPECT_EQ(record->DeliveryTime(), SystemDateText(1207055109));
    EXPECT_EQ(record->ReceivedTime(), SystemDateText(1207125015));
    EXPECT_EQ(qm::ParseLocalDateText(record->DeliveryTime()), 1207055109);
    EXPECT_EQ(qm::ParseLocalDateText(record->ReceivedTime()), 1207125015);
    // CreationTime comes from the store message, not from a header, so the expected text is built
    // from the store's own value.
    const auto created = record->OutlookMailItem()->CreationTime();
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(record->CreationTime(), qm::LocalDateText(created));
    EXPECT_EQ(qm::ParseLocalDateText(record->CreationTime()), *created);

    // A freshly loaded record has no saved file name and is not ticked for export.
    EXPECT_TRUE(record->SavedMsgFileName().empty());
    EXPECT_FALSE(record->SelectedForExport());
}

TEST_F(MailItemRecord, MessageWithoutRecipientsGetsThePlaceholder) {
    const auto record = LoadOne(
        "From: Ann <ann@example.com>\r\nSubject: Draft\r\nDate: Tue, 01 Apr 2008 13:05:09 +0000\r\n\r\nNobody yet.\r\n");
    // With no To, Cc or Bcc, the first recipient address is the placeholder while both recipient
    // lists stay empty.
    EXPECT_EQ(record->FirstRecipientEmail(), kNoRecipientAddress);
    EXPECT_EQ(record->Recipients(), "");
    EXPECT_EQ(record->RecipientsEmails(), "");
    // A syntactically valid address.
    const std::string address = kNoRecipientAddress;
    // The placeholder must have a non-empty part before '@' and a dot after it. It must contain
    // none of the characters that delimit names or separate list entries.
    const auto at = address.find('@');
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, 0u);
    EXPECT_NE(address.find('.', at), std::string::npos);
    EXPECT_EQ(address.find_first_of(" <>;,\""), std::string::npos);
}

// The store is asked once a text is there; an empty text is asked for again.
// Between the reads the store forgets the parsed message, so a second read
// that reaches the store sees the file as it is then.
TEST_F(MailItemRecord, BodiesAreFetchedOnceAndKept) {
    // This is a multipart/alternative message with a plain part and an HTML part, each holding
    // distinct words.
    const std::string html =
        "From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Both\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "Plain words.\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>Html words.</p>\r\n--b--\r\n";
    const auto record = LoadOne(html);
    const auto message = record->OutlookMailItem();

    struct Case {
        const char* what;
        std::function<std::string()> read;
        const char* contains;
    } cases[] = {
        {"Body", [&] { return record->Body(); }, "Plain words."},
        {"BodyHTML", [&] { return record->BodyHTML(); }, "<p>Html words.</p>"},
        {"BodyRTF", [&] { return record->BodyRTF(); }, "Plain words."},
    };
    // Each round writes the file and unloads, so the first read must reach the store. It then
    // deletes the file and unloads again, so a second read can only succeed from the text the
    // record kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is rewritten every round because the previous round deleted it.
        qmtest::WriteFile(std::filesystem::u8path(File()), html);
        message->Unload();
        const std::string first = c.read();
        EXPECT_NE(first.find(c.contains), std::string::npos) << first;
        // The store cannot give it any more; the kept text is returned.
        std::filesystem::remove(std::filesystem::u8path(File()));
        message->Unload();
        EXPECT_EQ(c.read(), first);
    }
    // The body formats were set for the reads that needed them.
    EXPECT_EQ(message->BodyFormat(), qm::kBodyFormatHtml);
    // The transport headers too are read once and kept.
    qmtest::WriteFile(std::filesystem::u8path(File()), html);
    // The file is restored here because the body loop ended by deleting it. Header must reach the
    // store once and then be served from what the record kept.
    const std::string header = record->Header();
    EXPECT_NE(header.find("Subject: Both\r\n"), std::string::npos) << header;
    std::filesystem::remove(std::filesystem::u8path(File()));
    message->Unload();
    EXPECT_EQ(record->Header(), header);
}

TEST_F(MailItemRecord, AnEmptyBodyIsAskedForAgain) {
    const auto record = LoadOne("From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Empty\r\n\r\n");
    // An empty body is returned but not kept. After the file gains words and the message is
    // unloaded, the next Body reaches the store again and sets the plain format.
    EXPECT_EQ(record->Body(), "");
    qmtest::WriteFile(std::filesystem::u8path(File()),
                      "From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Empty\r\n\r\nNow with words.\r\n");
    record->OutlookMailItem()->Unload();
    EXPECT_EQ(record->Body(), "Now with words.\r\n");
    EXPECT_EQ(record->OutlookMailItem()->BodyFormat(), qm::kBodyFormatPlain);
}

// With the file gone, each body read throws a cError of kErrMailItem from source cMailItem. Its
// description starts with the code prefix, names the class, the method and the given line, and
// carries the underlying number 53.
TEST_F(MailItemRecord, BodyThatCannotBeReadIsPassedOnAndNotKept) {
    const std::string content = qmtest::Mail("Gone", "", qmtest::AprilDate(1), "Still here.");
    const auto record = LoadOne(content);
    std::filesystem::remove(std::filesystem::u8path(File()));
    struct Case {
        const char* method;
        std::function<void()> read;
        const char* line;
    } cases[] = {
        {"Body", [&] { record->Body(); }, "30"},
        {"BodyHTML", [&] { record->BodyHTML(); }, "30"},
        {"BodyRTF", [&] { record->BodyRTF(); }, "20"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.method << " read a missing file";
        } catch (const cError& e) {
            EXPECT_EQ(e.Number(), kErrMailItem) << c.method;
            EXPECT_EQ(e.Source(), "cMailItem");
            EXPECT_EQ(e.Description().rfind("(80041000) - Error \r\n", 0), 0u);
            EXPECT_NE(e.Description().find(std::string("Class: cMailItem\r\nMethod: ") + c.method + "\r\nLine: " + c.line),
                      std::string::npos)
                << e.Description();
            EXPECT_NE(e.Description().find("Number: 53\r\n"), std::string::npos) << e.Description();
        }
    }
    // The failures were not kept, so once the file is back the same record reads its body
    // normally.
    qmtest::WriteFile(std::filesystem::u8path(File()), content);
    EXPECT_EQ(record->Body(), "Still here.\r\n");
}

TEST(cMailItemAlone, NoStoreMessageIsAFailureOfTheRecord) {
    cMailItem record;
    try {
        record.Header();
        FAIL();
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), kErrMailItem);
        EXPECT_NE(e.Description().find("Method: Header\r\nLine: 20\r\nNumber: 91"), std::string::npos);
    }
}

}  // namespace
