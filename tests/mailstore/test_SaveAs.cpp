// Saving one message as an HTML page and as text, and printing it.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include "platform/errors/Errors.h"
#include "platform/mailstore/MailStore.h"
#include "tests/mailstore/StoreFixture.h"

namespace {

// A multipart/related message whose only body is HTML, with a style block and an image referenced
// by Content-ID. Its subject holds markup and an ampersand, so the header block's escaping shows,
// and its sender name is an RFC 2047 encoded word.
const char kRelated[] =
    "From: =?utf-8?q?Zo=C3=AB?= <zoe@example.com>\r\n"
    "To: <bob@example.org>\r\n"
    "Subject: <b>Plans</b> & more\r\n"
    "Date: Tue, 01 Apr 2008 13:05:09 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
    "--rel\r\n"
    "Content-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><head><style>p{color:red}</style></head><body><p>Map: <img src=\"cid:map@x\"> \xE6\x97\xA5\xE6\x9C\xAC</p></body></html>\r\n"
    "--rel\r\n"
    "Content-Type: image/png\r\n"
    "Content-ID: <map@x>\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw0KGgo=\r\n"
    "--rel--\r\n";

// A plain-text ISO-8859-1 message with bare LF line ends and characters HTML must escape; the
// tests expect those bytes as UTF-8, and CRLF line ends in the text file.
const char kPlain[] =
    "From: ann@example.com\r\n"
    "Subject: Numbers\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n"
    "a < b & c\n\xE9t\xE9\n";

class SaveAsTest : public qmtest::ProfileFixture {
protected:
    // Writes the content as the only message of Store\Inbox, logs the fixture's session on, and
    // returns the first item of the first store's first child folder.
    std::shared_ptr<qm::MailMessage> Message(const std::string& p_sContent) {
        Put("Store\\Inbox\\m.eml", p_sContent);
        session.Logon(Profile());
        return session.Stores()[0]->RootFolder()->Folders()[0]->Items()->Item(1);
    }
    std::string Saved(const std::shared_ptr<qm::MailMessage>& p_message, int p_lType) {
        // The output name carries the save type, so saving one message in two formats within a
        // test writes two separate files.
        const std::string path = m_temp.Join("out" + std::to_string(p_lType));
        p_message->SaveAs(path, p_lType);
        return qmtest::ReadFile(std::filesystem::u8path(path));
    }
    qm::RDOSession session;
};

TEST_F(SaveAsTest, HtmlPageIsSelfContainedAndEscapesTheHeaderBlock) {
    const std::string page = Saved(Message(kRelated), qm::kSaveAsHtml);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;Plans&lt;/b&gt; &amp; more"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>Plans</b>"), std::string::npos);
    // The encoded word in From must come out decoded, with the address's angle brackets escaped.
    EXPECT_NE(page.find("Zoë &lt;zoe@example.com&gt;"), std::string::npos);
    EXPECT_NE(page.find("src=\"data:image/png;base64,iVBORw0KGgo=\""), std::string::npos) << page;
    EXPECT_NE(page.find("<style>p{color:red}</style>"), std::string::npos);
    EXPECT_NE(page.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos);
    // The page must not carry the message's own html and head opening, yet its style block and
    // text must survive.
    EXPECT_EQ(page.find("<html><head>"), std::string::npos) << "the message's own document is nested whole";
}

TEST_F(SaveAsTest, PlainBodyIsEscapedInTheHtmlPageAndKeptInTheTextFile) {
    auto message = Message(kPlain);
    const std::string page = Saved(message, qm::kSaveAsHtml);
    EXPECT_NE(page.find("a &lt; b &amp; c\n\xC3\xA9t\xC3\xA9"), std::string::npos) << page;
    const std::string text = Saved(message, qm::kSaveAsText);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "From: ann@example.com\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Subject: Numbers\r\n\r\na < b & c\r\n\xC3\xA9t\xC3\xA9\r\n"), std::string::npos) << text;
}

TEST_F(SaveAsTest, TextOfAnHtmlOnlyMessageIsTheHtmlAsText) {
    const std::string text = Saved(Message(kRelated), qm::kSaveAsText);
    // The image is dropped, leaving the space after "Map:" and the one before the text, hence two
    // spaces.
    EXPECT_NE(text.find("Map:  \xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << text;
    EXPECT_EQ(text.find("<p>"), std::string::npos);
    EXPECT_EQ(text.find("color:red"), std::string::npos);
}

TEST_F(SaveAsTest, RtfBodyKeepsEveryCharacter) {
    const std::string rtf = Message(kPlain)->RTFBody();
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("a < b & c\\par"), std::string::npos) << rtf;
    // Each é, code point 233, is written as an RTF Unicode escape with ? as its fallback
    // character.
    EXPECT_NE(rtf.find("\\u233?t\\u233?"), std::string::npos) << rtf;
}

TEST_F(SaveAsTest, UnknownTypeAndUnwritablePathFail) {
    auto message = Message(kPlain);
    EXPECT_THROW(message->SaveAs(m_temp.Join("x.rtf"), 1), cError);
    EXPECT_THROW(message->SaveAs(m_temp.Join("missing folder\\x.html"), qm::kSaveAsHtml), cError);
    // A failed save must leave no partial file behind.
    EXPECT_FALSE(qm::FileExists(m_temp.Join("missing folder\\x.html")));
}

TEST_F(SaveAsTest, PrintingWithoutAPrinterIsAClearError) {
    DWORD chars = 0;
    // With a null buffer the call only reports the size it needs; the test takes a zero count to
    // mean no default printer is set.
    GetDefaultPrinterW(nullptr, &chars);
    if (chars != 0) GTEST_SKIP() << "this machine has a default printer";
    try {
        Message(kPlain)->PrintOut();
        FAIL() << "printing reported success without a printer";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), 482);
        EXPECT_NE(e.Description().find("printer"), std::string::npos);
    }
}

}  // namespace
