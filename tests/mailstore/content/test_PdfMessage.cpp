// What a message's PDF file shows and carries, before the layout places it:
// the header block's rows, the body a text export shows, the original as
// the source and each attachment as a data file with an entry in the list,
// an attachment that could not be read named in the list, the document's
// description from the message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mailstore/content/EmlMessage.h"
#include "platform/mailstore/content/PdfMessage.h"

namespace {

using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;

TEST(PdfMessage, TransportHeaderRowsAreUnfoldedFields) {
    struct Case {
        const char* name;
        std::string headers;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    // Folded lines join with one space in place of the line break and its leading blanks, so "from
    // a\n\tby b;\n  Tue" reads "from a by b; Tue".
    const std::vector<Case> cases = {
        {"CR LF, one field a line", "From: Ann <ann@example.com>\r\nSubject: Hi\r\n",
         {{"From", "Ann <ann@example.com>"}, {"Subject", "Hi"}}},
        {"folded lines become one value, bare LF too",
         "Received: from a\n\tby b;\n  Tue, 1 Apr 2008\nTo: x@example.com\n",
         {{"Received", "from a by b; Tue, 1 Apr 2008"}, {"To", "x@example.com"}}},
        {"the blank line ends the header", "Subject: s\r\n\r\nBody: not a field\r\n", {{"Subject", "s"}}},
        {"a line without a colon is kept, not dropped", "Subject: s\r\ngarbage line\r\n",
         {{"Subject", "s"}, {"", "garbage line"}}},
        {"an empty value", "Cc:\r\n", {{"Cc", ""}}},
        {"stray 8-bit bytes read as Windows-1252", "Subject: caf\xE9\r\n", {{"Subject", "caf\xC3\xA9"}}},
        {"an encoded word stays as the text export shows it", "Subject: =?UTF-8?B?w6k=?=\r\n",
         {{"Subject", "=?UTF-8?B?w6k=?="}}},
    };
    for (const Case& c : cases) {
        // Rows follow the header's order, one per field; a line without a colon becomes a row with
        // an empty label.
        const std::vector<qm::pdf::HeaderRow> rows = qm::TransportHeaderRows(c.headers);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& row : rows) got.emplace_back(row.label, row.value);
        EXPECT_EQ(got, c.rows) << c.name;
    }
}

TEST(PdfMessage, IsoTimeShowsTheZonesOffset) {
    struct Case {
        int64_t utc;
        int offset;
        const char* text;
    };
    // IsoTime takes UTC seconds and an offset in minutes and shows the time moved by that offset.
    // 1204722420 is 13:07:00 UTC, so +60 gives 14:07 and -300 gives 08:07. 1199145599 is 23:59:59
    // UTC on the last day of 2007, and 540 minutes carry it into 2008.
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1204722420, 60, "2008-03-05T14:07:00+01:00"},
        {1204722420, -300, "2008-03-05T08:07:00-05:00"},
        {1204722420, 330, "2008-03-05T18:37:00+05:30"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},     // a leap day of a century year
        {-86400, 0, "1969-12-31T00:00:00+00:00"},        // before 1970
        {1199145599, 540, "2008-01-01T08:59:59+09:00"},  // the zone's day is the next year's
    };
    for (const Case& c : cases) EXPECT_EQ(qm::IsoTime(c.utc, c.offset), c.text) << c.utc << " " << c.offset;
}

TEST(PdfMessage, PaperIsLetterOnlyWhereTheLocaleSaysSo) {
    const struct {
        int code;
        double width, height;
    } cases[] = {{1, 612, 792}, {9, 595.276, 841.890}, {5, 595.276, 841.890}, {0, 595.276, 841.890}};
    for (const auto& c : cases) {
        double width = 0, height = 0;
        qm::PaperSize(c.code, width, height);
        EXPECT_DOUBLE_EQ(width, c.width) << c.code;
        EXPECT_DOUBLE_EQ(height, c.height) << c.code;
    }
}

// Only the name, media type and bytes are set; the other fields keep their defaults, so such an
// attachment carries no embedded message.
MsgAttachment Bytes(const std::string& p_sName, const std::string& p_sType, const std::string& p_sData) {
    MsgAttachment attachment;
    attachment.fileName = p_sName;
    attachment.mediaType = p_sType;
    attachment.data = p_sData;
    return attachment;
}

TEST(PdfMessage, CarriesTheOriginalAndEveryAttachment) {
    MsgContent content;
    content.subject = "Drawings";
    content.senderName = "Ann Tessaly";
    content.senderAddress = "ann@example.com";
    content.plainBody = "See the drawings.\r\n";
    content.attachments.push_back(Bytes("rev F.pdf", "application/pdf", "%PDF-1.4 drawing"));
    // This attachment has no name and no media type, so its file is named from the options and
    // typed application/octet-stream.
    content.attachments.push_back(Bytes("", "", "raw"));
    auto inner = std::make_shared<MsgContent>();
    inner->subject = "Old thread";
    inner->plainBody = "Earlier words.";
    MsgAttachment attached;
    attached.embedded = inner;
    content.attachments.push_back(attached);
    content.leftOut = {"attachment \"broken.zip\": block 0x1c is damaged (CRC mismatch)",
                       "the parts of a multipart/mixed part after its 10000th"};

    qm::PdfMessageOptions options;
    options.header = {{"Subject", "Drawings"}};
    // One name per attachment, in order. The files take their names from here, not from the
    // attachments, and the embedded message's ".msg" becomes ".eml".
    options.attachmentNames = {"rev F.pdf", "Attachment.bin", "Old thread.msg"};
    options.original = "Subject: Drawings\r\n\r\nSee the drawings.\r\n";
    options.originalName = "Drawings.eml";
    options.sentTime = "2008-03-05T14:07:00+01:00";
    options.pageWidth = 612;
    options.pageHeight = 792;
    const qm::PdfMessageParts parts = qm::PdfMessageContent(content, options);

    const qm::pdf::Document& document = parts.document;
    EXPECT_EQ(document.info.title, "Drawings");
    EXPECT_EQ(document.info.author, "Ann Tessaly");
    EXPECT_EQ(document.info.created, "2008-03-05T14:07:00+01:00");
    EXPECT_EQ(document.pageWidth, 612);
    EXPECT_EQ(document.pageHeight, 792);
    EXPECT_TRUE(document.pages.empty());  // the layout's to fill

    struct Want {
        std::string name, type, relationship, bytes;
    };
    const std::vector<Want> want = {
        {"Drawings.eml", "message/rfc822", "Source", options.original},
        {"rev F.pdf", "application/pdf", "Data", "%PDF-1.4 drawing"},
        {"Attachment.bin", "application/octet-stream", "Data", "raw"},
        // A data file's attached message travels as MIME, named .eml.
        {"Old thread.eml", "message/rfc822", "Data", qm::EmlFromContent(*inner)},
    };
    // The original comes first as "Source", then each attachment as "Data" in order, every file
    // dated with the sent-time string.
    ASSERT_EQ(document.files.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(document.files[i].name, want[i].name);
        EXPECT_EQ(document.files[i].mimeType, want[i].type);
        EXPECT_EQ(document.files[i].relationship, want[i].relationship);
        EXPECT_EQ(document.files[i].bytes, want[i].bytes);
        EXPECT_EQ(document.files[i].modified, options.sentTime);
    }

    const qm::pdf::MessageLayoutInput& layout = parts.layout;
    ASSERT_EQ(layout.header.size(), 1u);
    EXPECT_EQ(layout.header[0].value, "Drawings");
    EXPECT_EQ(layout.body, "See the drawings.\r\n");
    // Each attachment listed with its file; the broken one named without.
    ASSERT_EQ(layout.attachments.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.attachments[i].name, want[i + 1].name);
        // The layout's file index points into document.files, so i + 1 skips the original at index
        // 0. The listed size is the size of the bytes carried.
        EXPECT_EQ(layout.attachments[i].file, static_cast<int>(i + 1));
        EXPECT_EQ(layout.attachments[i].size, want[i + 1].bytes.size());
    }
    // The broken attachment is named by the quoted name in its left-out entry, and -1 marks that
    // no file carries it. The entry about left-out multipart parts is not listed, which keeps the
    // count at four.
    EXPECT_EQ(layout.attachments[3].name, "broken.zip");
    EXPECT_EQ(layout.attachments[3].file, -1);
    EXPECT_FALSE(layout.attachments[3].note.empty());
}

TEST(PdfMessage, AnHtmlOnlyBodyIsTheTextATextExportShows) {
    MsgContent content;
    content.htmlBody = "<html><body><p>First</p><p>Second &amp; last</p></body></html>";
    // Empty options give no header rows and no original. The body is the HTML's text, with its
    // tags dropped and "&amp;" decoded.
    const qm::PdfMessageParts parts = qm::PdfMessageContent(content, {});
    EXPECT_NE(parts.layout.body.find("First"), std::string::npos);
    EXPECT_NE(parts.layout.body.find("Second & last"), std::string::npos);
    EXPECT_EQ(parts.layout.body.find("<p>"), std::string::npos);
    // Without a name the sender's address is the author.
    content.senderAddress = "x@example.com";
    EXPECT_EQ(qm::PdfMessageContent(content, {}).document.info.author, "x@example.com");
}

TEST(PdfMessage, OnlyAttachmentsThatWereNotReadAreNamedAsUnreadable) {
    MsgContent content;
    content.attachments.push_back(Bytes("kept.txt", "text/plain", "x"));
    auto inner = std::make_shared<MsgContent>();
    inner->subject = "Inner";
    MsgAttachment attached;
    attached.embedded = inner;
    content.attachments.push_back(attached);
    // Entries naming an unread attachment or attached message count, with the quoted name taken
    // and "Attachment" used when there is none. The entry about a part inside "Inner", a message
    // that was read, is not listed, and neither is the one about multipart parts.
    content.leftOut = {
        "attachment \"lost.pdf\": the block is damaged",
        "attachment: no name and no bytes",
        "attached message \"Gone\": its node is missing",
        // An attached message that was read, with a part of it left out.
        "attached message \"Inner\": attachment \"x.bin\": damaged",
        "the parts of a multipart/alternative part after its 10000th",
    };
    EXPECT_EQ(qm::UnreadableAttachments(content),
              (std::vector<std::string>{"lost.pdf", "Attachment", "Gone"}));
}

}  // namespace
