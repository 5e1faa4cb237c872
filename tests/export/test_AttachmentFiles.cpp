// Attachments kept beside a page, without Windows: which ones a page leaves
// out, the names their files get, and the list that ends the page or text.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/AttachmentFiles.h"

namespace {

using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;

MsgAttachment Bytes(std::string p_sName, std::string p_sType = "application/octet-stream", std::string p_sData = "x") {
    MsgAttachment attachment;
    attachment.fileName = std::move(p_sName);
    attachment.mediaType = std::move(p_sType);
    attachment.data = std::move(p_sData);
    return attachment;
}

MsgAttachment Image(std::string p_sName, std::string p_sContentId) {
    MsgAttachment attachment = Bytes(std::move(p_sName), "image/png", "PNG");
    attachment.contentId = std::move(p_sContentId);
    attachment.isInline = true;
    return attachment;
}

MsgAttachment Embedded(std::string p_sName, std::string p_sSubject) {
    MsgAttachment attachment;
    attachment.fileName = std::move(p_sName);
    auto inner = std::make_shared<MsgContent>();
    inner->subject = std::move(p_sSubject);
    attachment.embedded = inner;
    return attachment;
}

TEST(AttachmentFiles, NamesAreMendedIntoOneSafeFileName) {
    struct Case {
        MsgAttachment attachment;
        const char* expected;
    };
    const std::string longStem(300, 'x');
    const Case cases[] = {
        {Bytes("report.pdf"), "report.pdf"},
        {Bytes("report.v2.pdf"), "report.v2.pdf"},                // dots inside a name stay
        {Bytes("..\\..\\Windows\\evil.exe"), "..-..-Windows-evil.exe"},  // no folder above
        {Bytes("../x/y.txt"), "..-x-y.txt"},
        {Bytes(".."), "Untitled"},
        {Bytes("a:b*c?.txt"), "a-b-c-.txt"},
        {Bytes("tab\there.txt"), "tab here.txt"},
        {Bytes("CON.txt"), "CON_.txt"},                           // a device name whatever follows
        {Bytes("nul"), "nul_"},
        {Bytes("name. "), "name"},                                // Windows drops trailing dots and blanks
        {Bytes("  spaced.doc  "), "spaced.doc"},
        {Bytes("", "image/png"), "Attachment.png"},
        {Bytes("", "application/x-unknown"), "Attachment.bin"},
        {Bytes("\xE6\x97\xA5\xE6\x9C\xAC.txt"), "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {Embedded("", "Re: the plan"), "Re- the plan.msg"},     // an attached message of a data file
        {Embedded("Minutes (2.23 KB)", "Minutes"), "Minutes.msg"},  // its subject, not its shown size
        {Embedded("Minutes", ""), "Minutes.msg"},
        {Embedded("Minutes.MSG", ""), "Minutes.MSG"},
        {Bytes("", "message/rfc822", "Subject: Fwd: news\r\n\r\nbody"), "Fwd- news.eml"},  // mail on disk
        {Bytes("forwarded", "message/rfc822"), "forwarded.eml"},
        // A name cannot disguise its type with direction controls, in the
        // stem or in the extension.
        {Bytes("invoice\u202Efdp.exe"), "invoice-fdp.exe"},
        {Bytes("photo\u2067gpj.scr\u2069"), "photo-gpj.scr-"},
        {Bytes("a.\u202Eexe"), "a.-exe"},
        {Bytes("report\u200F.pdf"), "report-.pdf"},
        {Embedded("", "Re\u202E: cod.exe"), "Re-- cod.exe.msg"},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::AttachmentFileName(c.attachment), c.expected) << c.attachment.fileName;

    // A long name is cut, its extension kept, with room for a counter.
    const std::string cut = qm::AttachmentFileName(Bytes(longStem + ".pdf"));
    EXPECT_LE(cut.size() + 6, 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
}

TEST(AttachmentFiles, SameNamesGetCountersAndTakenNamesAreSkipped) {
    const std::vector<MsgAttachment> attachments = {Bytes("a.pdf"), Bytes("A.PDF"), Bytes("a.pdf"), Bytes("b.txt"),
                                                    Bytes("c.txt")};
    std::vector<const MsgAttachment*> pointers;
    for (const auto& attachment : attachments) pointers.push_back(&attachment);
    const std::set<std::string> onDisk = {"b.txt", "c.txt", "c_0001.txt"};
    const auto files =
        qm::NameKeptAttachments(pointers, [&](const std::string& p_sName) { return onDisk.count(p_sName) != 0; });
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].fileName, "a.pdf");
    EXPECT_EQ(files[1].fileName, "A_0001.PDF");  // Windows' names ignore case
    EXPECT_EQ(files[2].fileName, "a_0002.pdf");
    EXPECT_EQ(files[3].fileName, "b_0001.txt");
    EXPECT_EQ(files[4].fileName, "c_0002.txt");
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].attachment, &attachments[i]);
}

// Windows' file systems ignore letter case beyond ASCII too: a second name
// that differs only so gets the counter, or its file could not be created.
TEST(AttachmentFiles, NamesThatDifferOnlyInLetterCaseBeyondAsciiGetCounters) {
    struct Case {
        const char* first;
        const char* second;
        const char* secondNamed;
    };
    const Case cases[] = {
        {"\xC3\x9C" "ber.pdf", "\xC3\xBC" "ber.pdf", "\xC3\xBC" "ber_0001.pdf"},                      // Über, über
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "\xC5\x82\xC3\x93" "D\xC5\xB9.TXT", "\xC5\x82\xC3\x93" "D\xC5\xB9_0001.TXT"},  // Łódź, łÓDŹ
        {"\xCE\x91\xCE\x92.doc", "\xCE\xB1\xCE\xB2.doc", "\xCE\xB1\xCE\xB2_0001.doc"},                  // ΑΒ, αβ
        {"\xD0\xAF\xD1\x89\xD0\xB8\xD0\xBA.xls", "\xD1\x8F\xD1\x89\xD0\xB8\xD0\xBA.xls", "\xD1\x8F\xD1\x89\xD0\xB8\xD0\xBA_0001.xls"},  // Ящик, ящик
        {"a.pdf", "\xC3\xA4.pdf", "\xC3\xA4.pdf"},                                              // a and ä stay apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const std::vector<MsgAttachment> attachments = {Bytes(c.first), Bytes(c.second)};
        const auto files = qm::NameKeptAttachments({&attachments[0], &attachments[1]},
                                                   [](const std::string&) { return false; });
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].fileName, c.first);
        EXPECT_EQ(files[1].fileName, c.secondNamed);
    }
}

// Thousands of nameless parts are all "Attachment.bin": each takes the next
// counter without trying every earlier one again (this finished in hours
// when each name was looked for in a list from counter 1 on).
TEST(AttachmentFiles, TenThousandNamelessPartsAreNamedAtOnce) {
    const std::vector<MsgAttachment> attachments(10000, Bytes(""));
    std::vector<const MsgAttachment*> pointers;
    for (const auto& attachment : attachments) pointers.push_back(&attachment);
    const std::set<std::string> onDisk = {"Attachment_0002.bin", "Attachment_0500.bin"};
    const auto start = std::chrono::steady_clock::now();
    const auto files =
        qm::NameKeptAttachments(pointers, [&](const std::string& p_sName) { return onDisk.count(p_sName) != 0; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // a guard against a hang
    ASSERT_EQ(files.size(), 10000u);
    std::set<std::string> names;
    for (const auto& file : files) names.insert(qm::FoldFileName(file.fileName));
    EXPECT_EQ(names.size(), 10000u);
    EXPECT_EQ(files[0].fileName, "Attachment.bin");
    EXPECT_EQ(files[2].fileName, "Attachment_0003.bin");  // 2 stands on the disk
    EXPECT_EQ(files[9998].fileName, "Attachment_10000.bin");
    EXPECT_EQ(files[9999].fileName, "");  // the counter ends at 10000, two of its names were taken
}

// A create that finds the name taken after all (the 8.3 alias of a long
// name just written) takes the next name neither the folder nor another
// file of the message holds.
TEST(AttachmentFiles, AFailedCreateTakesTheNextFreeName) {
    const std::vector<MsgAttachment> attachments = {Bytes("Report of the year.pdf"), Bytes("REPORT~1.PDF"),
                                                    Bytes("REPORT~1_0001.PDF")};
    auto files = qm::NameKeptAttachments({&attachments[0], &attachments[1], &attachments[2]},
                                         [](const std::string&) { return false; });
    ASSERT_EQ(files.size(), 3u);
    const std::set<std::string> onDisk = {"Report of the year.pdf", "REPORT~1.PDF", "REPORT~1_0002.PDF"};
    const auto taken = [&](const std::string& p_sName) { return onDisk.count(p_sName) != 0; };
    EXPECT_EQ(qm::NextFreeAttachmentName(files, 1, taken), "REPORT~1_0003.PDF");
}

TEST(AttachmentFiles, APageLeavesOutOnlyTheImagesItShows) {
    MsgContent content;
    content.htmlBody = "<img src=\"cid:logo2\"><p>see attached</p>";
    content.attachments = {Image("logo.png", "logo"), Image("logo2.png", "logo2"), Bytes("a.pdf"),
                           Embedded("", "inner")};
    // "cid:logo" is only the front of "cid:logo2": logo.png is not shown.
    const auto html = qm::AttachmentsNotShown(content, true);
    ASSERT_EQ(html.size(), 3u);
    EXPECT_EQ(html[0], &content.attachments[0]);
    EXPECT_EQ(html[1], &content.attachments[2]);
    EXPECT_EQ(html[2], &content.attachments[3]);
    // A text shows no image; neither does a page made from a plain body.
    EXPECT_EQ(qm::AttachmentsNotShown(content, false).size(), 4u);
    content.htmlBody.clear();
    EXPECT_EQ(qm::AttachmentsNotShown(content, true).size(), 4u);
}

TEST(AttachmentFiles, TheListLinksEachFileRelativeToThePage) {
    MsgAttachment pdf = Bytes("a.pdf");
    std::vector<qm::KeptAttachment> files(2);
    files[0].attachment = &pdf;
    files[0].fileName = "Q&A #1 <draft>.pdf";
    files[0].size = 1234567;
    files[1].attachment = &pdf;
    files[1].fileName = "\xC3\xA4.txt";
    files[1].size = 1;
    const std::string folder = qm::AttachmentFolderName("Offer 100% off.html");
    EXPECT_EQ(folder, "Offer 100% off files");

    const std::string html = qm::AttachmentListHtml(folder, files);
    EXPECT_NE(html.find("<a href=\"Offer%20100%25%20off%20files/Q%26A%20%231%20%3Cdraft%3E.pdf\">"
                        "Q&amp;A #1 &lt;draft&gt;.pdf</a> (1,234,567 bytes)"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("href=\"Offer%20100%25%20off%20files/%C3%A4.txt\">\xC3\xA4.txt</a> (1 byte)"), std::string::npos)
        << html;

    const std::string text = qm::AttachmentListText(folder, files);
    EXPECT_EQ(text,
              "\r\nAttachments, in the folder \"Offer 100% off files\":\r\n"
              "    Q&A #1 <draft>.pdf (1,234,567 bytes)\r\n"
              "    \xC3\xA4.txt (1 byte)\r\n");

    struct Case {
        const char* page;
        const char* expected;
    };
    const Case cases[] = {
        {"<html><body><p>x</p></body></html>", "<html><body><p>x</p>LIST</body></html>"},
        {"<HTML><BODY>a</BODY >\r\n</HTML>", "<HTML><BODY>aLIST</BODY >\r\n</HTML>"},
        {"<p>fragment</p>", "<p>fragment</p>LIST"},
        // The last closing tag counts: a quoted "</body>" earlier in the page stays.
        {"<body><pre>&lt;/body&gt; </body></pre></body>", "<body><pre>&lt;/body&gt; </body></pre>LIST</body>"},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::InsertBeforeBodyEnd(c.page, "LIST"), c.expected) << c.page;
}

}  // namespace
