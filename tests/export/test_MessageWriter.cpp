// One message written by the message writer: every format and header, the
// file names with their counters and mended cases, and the order of save,
// print and delete.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/ExportLog.h"
#include "export/AttachmentFiles.h"
#include "export/ExportOptions.h"
#include "export/FileNames.h"
#include "export/TakenNames.h"
#include "mail/MailDates.h"
#include "mail/cPackrat.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mime/Mime.h"
#include "platform/text/Wide.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/mail/MailModelFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// The file name part of a path.
std::string FileName(const std::string& p_sPath) { return p_sPath.substr(p_sPath.find_last_of('\\') + 1); }

std::string HtmlMail(const std::string& p_sSubject) {
    return "From: Ann Example <ann@example.com>\r\n"
           "To: Bob <bob@example.org>, carol@example.org\r\n"
           "Cc: Dee <dee@example.org>\r\n"
           "Subject: " + p_sSubject + "\r\n"
           "Date: Tue, 01 Apr 2008 13:05:09 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain words.\r\n"
           "--b\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<p>Html words.</p>\r\n"
           "--b--\r\n";
}

class MessageWriter : public qmtest::SessionFixture {
protected:
    // The records of Store\Inbox, loaded.
    std::shared_ptr<cFolder> LoadInbox() {
        m_oPackrat = Open();
        auto inbox = qmtest::FindFolder(*m_oPackrat, "Store\\Inbox\\");
        EXPECT_TRUE(inbox);
        inbox->RefreshMailItems();
        return inbox;
    }
    std::shared_ptr<cMailItem> First(const std::shared_ptr<cFolder>& p_oFolder) { return *p_oFolder->MailItems()->begin(); }

    bool SaveTo(cMailItem& p_oItem, const std::string& p_sFolder, int32_t p_eFormat, int32_t p_eHeader,
                const std::string& p_sTemplate = "%SUBJECT%", bool p_bDelete = false, bool p_bPrint = false) {
        return p_oItem.Save(p_sFolder, p_sTemplate, p_eFormat, p_bDelete, p_bPrint, p_eHeader, "");
    }

    std::string Destination() {
        const std::string folder = m_out.Text() + "\\";
        return folder;
    }

    std::unique_ptr<cPackrat> m_oPackrat;
    qmtest::TempFolder m_out;
};

TEST_F(MessageWriter, EveryFormatAndHeader) {
    Put("Store\\Inbox\\a.eml", HtmlMail("Re: <URGENT> offer"));
    auto item = First(LoadInbox());
    const std::string table =
        "<TABLE BORDER='0'>"
        "<TR><TD>   From: </TD><TD>Ann Example &lt;ann@example.com&gt;</TD></TR>\r\n"
        "<TR><TD>     To: </TD><TD>Bob &lt;bob@example.org&gt;;  &lt;carol@example.org&gt;; Dee &lt;dee@example.org&gt;</TD></TR>\r\n"
        "<TR><TD>   Date: </TD><TD>" + item->CreationTime() + "</TD></TR>\r\n"
        "<TR><TD>     CC: </TD><TD>" + item->CC() + "</TD></TR>\r\n"
        "<TR><TD>    BCC: </TD><TD></TD></TR>\r\n"
        "<TR><TD>Subject: </TD><TD>Re: &lt;URGENT&gt; offer</TD></TR>\r\n"
        "</TABLE>";
    const std::string text =
        "   From: Ann Example <ann@example.com>\r\n"
        "     To: Bob <bob@example.org>;  <carol@example.org>; Dee <dee@example.org>\r\n"
        "   Date: " + item->CreationTime() + "\r\n"
        "     CC: " + item->CC() + "\r\n"
        "    BCC: \r\n"
        "Subject: Re: <URGENT> offer\r\n";

    struct Case {
        int32_t format, header;
        const char* extension;
        std::string starts;      // the file begins with this
        std::string contains;    // and holds this
        std::string lacks;       // but not this
    };
    const Case cases[] = {
        {kMailFormatHtml, kHeaderNone, ".html", "<!DOCTYPE html>", "Html words.", "<TABLE BORDER='0'>"},
        // The header block opens the body of one document.
        {kMailFormatHtml, kHeaderSimple, ".html", std::string(kBom) + "<!DOCTYPE html>",
         "<body>\r\n\r\n" + table + "\r\n<p>Html words.</p>", "<URGENT>"},
        {kMailFormatHtml, kHeaderFull, ".html", std::string(kBom) + "<!DOCTYPE html>",
         "<body>\r\n\r\n<PRE>From: Ann Example &lt;ann@example.com&gt;", ""},
        {kMailFormatText, kHeaderNone, ".txt", kBom, "Plain words.", "From: </TD>"},
        {kMailFormatText, kHeaderSimple, ".txt", kBom + text + "\r\nPlain words.", "", "<TD>"},
        {kMailFormatText, kHeaderFull, ".txt", std::string(kBom) + "From: Ann Example <ann@example.com>\r\n",
         "\r\n\r\nPlain words.", ""},
        {kMailFormatMsg, kHeaderNone, ".msg", "\xD0\xCF\x11\xE0", "", ""},
        {kMailFormatMsg, kHeaderSimple, ".msg", "\xD0\xCF\x11\xE0", "", "<TABLE"},
        // One RTF document, the header block its first paragraphs.
        {kMailFormatRtf, kHeaderNone, ".rtf", "{\\rtf", "Plain words.", "From: "},
        {kMailFormatRtf, kHeaderSimple, ".rtf", "{\\rtf", "{\\pard\\plain    From: Ann Example <ann@example.com>\\par\r\n", "<TD>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.header));
        const std::string folder = Destination() + std::to_string(++n);
        qm::CreateFolderTree(folder);
        item->SetSelectedForExport(true);
        ASSERT_TRUE(SaveTo(*item, folder, c.format, c.header));
        const std::string expected = folder + "\\Re- -URGENT- offer" + c.extension;
        EXPECT_EQ(item->SavedMsgFileName(), expected);
        EXPECT_FALSE(item->SelectedForExport());
        const std::string file = qmtest::ReadFile(fs::u8path(expected));
        EXPECT_EQ(file.substr(0, c.starts.size()), c.starts);
        if (!c.contains.empty()) {
            EXPECT_NE(file.find(c.contains), std::string::npos);
        }
        if (!c.lacks.empty()) {
            EXPECT_EQ(file.find(c.lacks), std::string::npos);
        }
        if (c.header != kHeaderNone && c.format != kMailFormatMsg) {
            EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
        }
    }
}

TEST_F(MessageWriter, APlainMessageExportedAsHtmlKeepsItsText) {
    Put("Store\\Inbox\\a.eml", qmtest::Mail("Plain only", qmtest::AprilDate(1), "", "Line <one> & two"));
    auto item = First(LoadInbox());
    ASSERT_TRUE(SaveTo(*item, Destination(), kMailFormatHtml, kHeaderSimple));
    const std::string file = qmtest::ReadFile(fs::u8path(item->SavedMsgFileName()));
    EXPECT_NE(file.find("Line &lt;one&gt; &amp; two"), std::string::npos);
}

TEST_F(MessageWriter, InlineImagesStayInThePageWithEveryHeader) {
    Put("Store\\Inbox\\a.eml",
        "From: ann@example.com\r\nSubject: Map\r\nDate: Tue, 01 Apr 2008 13:05:09 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n"
        "<html><head><meta charset=\"iso-8859-1\"><title>Map</title></head><body><img src=\"cid:map@x\"></body></html>\r\n"
        "--rel\r\nContent-Type: image/png\r\nContent-ID: <map@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "iVBORw0KGgo=\r\n--rel--\r\n");
    auto item = First(LoadInbox());
    int n = 0;
    for (int32_t header : {kHeaderNone, kHeaderSimple, kHeaderFull}) {
        SCOPED_TRACE(header);
        const std::string folder = Destination() + std::to_string(++n);
        qm::CreateFolderTree(folder);
        ASSERT_TRUE(SaveTo(*item, folder, kMailFormatHtml, header));
        const std::string page = qmtest::ReadFile(fs::u8path(item->SavedMsgFileName()));
        EXPECT_NE(page.find("<img src=\"data:image/png;base64,iVBORw0KGgo=\">"), std::string::npos) << page;
        EXPECT_EQ(page.find("cid:"), std::string::npos) << page;
        EXPECT_EQ(page.find("iso-8859-1"), std::string::npos) << page;
    }
}

// An image the message names too often for copies in the page is written
// once, into the folder beside the page, and every later reference points
// at that file; the page holds it at its first reference.
TEST_F(MessageWriter, AnImageNamedManyTimesIsStoredOnce) {
    const std::string image(300000, '\x42');  // each copy would cost 400 KB
    std::string refs;
    for (int i = 0; i < 5; ++i) refs += "<p><img src=\"cid:big@x\"></p>";
    Put("Store\\Inbox\\a.eml",
        "From: ann@example.com\r\nSubject: Map\r\nDate: Tue, 01 Apr 2008 13:05:09 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>" + refs + "</body></html>\r\n"
        "--rel\r\nContent-Type: image/png; name=\"big.png\"\r\nContent-ID: <big@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        qm::mime::EncodeBase64(image) + "\r\n--rel--\r\n");
    auto item = First(LoadInbox());
    const std::string uri = "data:image/png;base64," + qm::mime::EncodeBase64(image);
    int n = 0;
    for (int32_t header : {kHeaderNone, kHeaderSimple, kHeaderFull}) {
        SCOPED_TRACE(header);
        const std::string folder = Destination() + std::to_string(++n) + "\\";
        qm::CreateFolderTree(folder);
        ASSERT_TRUE(SaveTo(*item, folder, kMailFormatHtml, header));
        EXPECT_EQ(item->SavedAttachmentFiles(), std::vector<std::string>{folder + "Map files\\big.png"});
        EXPECT_EQ(qmtest::ReadFile(fs::u8path(folder + "Map files\\big.png")), image);
        const std::string page = qmtest::ReadFile(fs::u8path(item->SavedMsgFileName()));
        EXPECT_LT(page.size(), 2 * uri.size());
        EXPECT_EQ(page.find("cid:"), std::string::npos);
        size_t links = 0;
        for (size_t at = page.find("<img src=\"Map%20files/big.png\">"); at != std::string::npos;
             at = page.find("<img src=\"Map%20files/big.png\">", at + 1))
            ++links;
        // Every use links the file; the page's policy loads no file, so one
        // style rule holds the bytes and shows each of them.
        EXPECT_EQ(links, 5u);
        EXPECT_NE(page.find("img[src=\"Map%20files/big.png\"]{content:url(\"" + uri + "\")}"), std::string::npos);
    }
}

// Names the file system takes for one although they differ: letter case
// beyond ASCII (Über.pdf, über.pdf) and the short 8.3 alias of a long name
// written just before. The second attachment gets the next free name, and
// the message is saved.
TEST_F(MessageWriter, AttachmentNamesTheFileSystemTakesForOneGetTheNextName) {
    // The alias this file system gives "Report of the year.pdf".
    const std::string probe = Destination() + "probe\\";
    qm::CreateFolderTree(probe);
    qm::WriteWholeFile(probe + "Report of the year.pdf", "probe");
    wchar_t shortPath[MAX_PATH] = {};
    GetShortPathNameW(qm::LongPathW(probe + "Report of the year.pdf").c_str(), shortPath, MAX_PATH);
    const std::string alias = FileName(qm::Narrow(shortPath));
    struct Case {
        std::string first, second, secondSaved;
    };
    std::vector<Case> cases = {{"\xC3\x9C" "ber.pdf", "\xC3\xBC" "ber.pdf", "\xC3\xBC" "ber_0001.pdf"}};
    if (!alias.empty() && alias != "Report of the year.pdf") {
        cases.push_back({"Report of the year.pdf", alias, alias.substr(0, alias.rfind('.')) + "_0001.PDF"});
    } else {
        std::cout << "This file system gives no short names: the alias case is left out.\n";
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Put("Store\\Inbox\\" + std::to_string(i) + ".eml",
            "From: ann@example.com\r\nSubject: Offer " + std::to_string(i) + "\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
            "--mix\r\nContent-Type: text/plain\r\n\r\nTwo files.\r\n"
            "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''" +
                qm::UrlPathSegment(c.first) + "\r\n\r\nfirst\r\n"
            "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''" +
                qm::UrlPathSegment(c.second) + "\r\n\r\nsecond\r\n--mix--\r\n");
    }
    auto inbox = LoadInbox();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.second);
        std::shared_ptr<cMailItem> item;
        for (const auto& candidate : *inbox->MailItems())
            if (candidate->Subject() == "Offer " + std::to_string(i)) item = candidate;
        ASSERT_TRUE(item);
        ASSERT_TRUE(SaveTo(*item, Destination(), kMailFormatHtml, kHeaderNone));
        const std::string beside = Destination() + "Offer " + std::to_string(i) + " files\\";
        EXPECT_EQ(item->SavedAttachmentFiles(), (std::vector<std::string>{beside + c.first, beside + c.secondSaved}));
        EXPECT_EQ(qmtest::ReadFile(fs::u8path(beside + c.first)), "first");
        EXPECT_EQ(qmtest::ReadFile(fs::u8path(beside + c.secondSaved)), "second");
    }
}

TEST_F(MessageWriter, NamesCollideIntoCountersAcrossRuns) {
    Put("Store\\Inbox\\a.eml", qmtest::Mail("Offer", qmtest::AprilDate(1), qmtest::AprilDate(1)));
    Put("Store\\Inbox\\b.eml", qmtest::Mail("", qmtest::AprilDate(2), qmtest::AprilDate(2)));
    auto inbox = LoadInbox();
    std::shared_ptr<cMailItem> offer, empty;
    for (const auto& item : *inbox->MailItems()) (item->Subject().empty() ? empty : offer) = item;
    ASSERT_TRUE(offer && empty);
    const std::string dest = Destination();
    for (const char* name : {"Offer.txt", "Offer_0001.txt", "Offer_0002.txt"}) {
        ASSERT_TRUE(SaveTo(*offer, dest, kMailFormatText, kHeaderSimple));
        EXPECT_EQ(FileName(offer->SavedMsgFileName()), name);
    }
    const std::string first = qmtest::ReadFile(fs::u8path(dest + "Offer.txt"));
    // A message without a subject is "Untitled", never a name of only the extension.
    for (const char* name : {"Untitled.txt", "Untitled_0001.txt"}) {
        ASSERT_TRUE(SaveTo(*empty, dest, kMailFormatText, kHeaderNone));
        EXPECT_EQ(FileName(empty->SavedMsgFileName()), name);
    }
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(dest + "Offer.txt")), first);  // never written over
}

TEST_F(MessageWriter, NamesWindowsCannotCreateAreMended) {
    struct Case {
        const char* what;
        std::string subjectHeader;  // as the mail carries it
        std::string expectedName;
    };
    const std::string longSubject(300, 'x');
    const Case cases[] = {
        {"folded subject with a tab", "Long\r\n\tfolded", "Long folded"},
        {"device name", "CON", "CON_"},
        {"device name with blanks", "  nul  ", "nul_"},
        {"name too long", longSubject, std::string(255 - 6 - 5, 'x')},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        Put("Store\\Inbox\\m" + std::to_string(n) + ".eml", qmtest::Mail(c.subjectHeader, qmtest::AprilDate(n), ""));
    }
    auto inbox = LoadInbox();
    // A destination deep enough that every full path is longer than 260.
    std::string deep = Destination();
    for (int i = 0; i < 6; ++i) deep += std::string(40, 'd') + "\\";
    ASSERT_TRUE(qm::CreateFolderTree(deep));
    for (const auto& item : *inbox->MailItems()) {
        SCOPED_TRACE(item->Subject());
        ASSERT_TRUE(SaveTo(*item, deep, kMailFormatHtml, kHeaderSimple));
        EXPECT_GT(item->SavedMsgFileName().size(), 260u);
        EXPECT_TRUE(qm::FileExists(item->SavedMsgFileName()));
        bool known = false;
        for (const Case& c : cases) known |= FileName(item->SavedMsgFileName()) == c.expectedName + ".html";
        EXPECT_TRUE(known) << FileName(item->SavedMsgFileName());
    }
}

TEST_F(MessageWriter, AFileThatAppearsAtTheChosenPathIsNotWrittenOver) {
    Put("Store\\Inbox\\a.eml", qmtest::Mail("Offer", qmtest::AprilDate(1), ""));
    auto item = First(LoadInbox());
    const std::string dest = Destination();
    // A folder of that name is no file, so the name is chosen; writing then fails.
    for (int32_t format : {kMailFormatHtml, kMailFormatText, kMailFormatMsg}) {
        const std::string taken = dest + "Offer" + std::string(qm::ExtensionFor(format));
        ASSERT_TRUE(qm::CreateFolderTree(taken));
        for (int32_t header : {kHeaderNone, kHeaderSimple}) {
            SCOPED_TRACE(taken + " header " + std::to_string(header));
            item->SetSelectedForExport(true);
            try {
                SaveTo(*item, dest, format, header);
                ADD_FAILURE() << "saved";
            } catch (const cError& e) {
                EXPECT_EQ(e.Number(), kErrMailItem);
                EXPECT_NE(e.Description().find("Save"), std::string::npos);
            }
            EXPECT_EQ(item->SavedMsgFileName(), "");
            EXPECT_TRUE(item->SelectedForExport());
            EXPECT_TRUE(qm::FolderExists(taken));
        }
    }
}

// A message with everything a page can leave out: an image its HTML shows,
// one it does not, two attachments of one name, a name that tries to climb
// out of its folder, and an attached message.
std::string MailWithAttachments() {
    return "From: ann@example.com\r\nSubject: Offer\r\nDate: Tue, 01 Apr 2008 13:05:09 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
           "--mix\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
           "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Offer <img src=\"cid:logo@x\"></p>\r\n"
           "--rel\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-ID: <logo@x>\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--rel--\r\n"
           "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0x\r\n"
           "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nsecond\r\n"
           "--mix\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"..\\\\..\\\\up.txt\"\r\n\r\n"
           "climb\r\n"
           "--mix\r\nContent-Type: message/rfc822\r\n\r\n"
           "Subject: Old news\r\nFrom: bob@example.org\r\n\r\nInner body.\r\n"
           "--mix--\r\n";
}

TEST_F(MessageWriter, AttachmentsAreKeptBesideHtmlAndText) {
    Put("Store\\Inbox\\a.eml", MailWithAttachments());
    auto item = First(LoadInbox());
    struct Case {
        int32_t format, header;
        std::vector<std::string> files;  // in the folder beside, in the message's order
    };
    const Case cases[] = {
        {kMailFormatHtml, kHeaderNone, {"a.pdf", "a_0001.pdf", "..-..-up.txt", "Old news.eml"}},
        {kMailFormatHtml, kHeaderSimple, {"a.pdf", "a_0001.pdf", "..-..-up.txt", "Old news.eml"}},
        // A text shows no image: the image is kept too.
        {kMailFormatText, kHeaderNone, {"logo.png", "a.pdf", "a_0001.pdf", "..-..-up.txt", "Old news.eml"}},
        {kMailFormatText, kHeaderFull, {"logo.png", "a.pdf", "a_0001.pdf", "..-..-up.txt", "Old news.eml"}},
    };
    const std::map<std::string, std::string> bytes = {{"logo.png", std::string("\x89PNG\r\n\x1A\n", 8)},
                                                      {"a.pdf", "%PDF-1"},
                                                      {"a_0001.pdf", "second"},
                                                      {"..-..-up.txt", "climb"},
                                                      {"Old news.eml", "Subject: Old news\r\nFrom: bob@example.org\r\n\r\nInner body."}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.header));
        const std::string folder = Destination() + std::to_string(++n) + "\\";
        qm::CreateFolderTree(folder);
        ASSERT_TRUE(SaveTo(*item, folder, c.format, c.header));
        const std::string beside = folder + "Offer files\\";
        std::vector<std::string> expected;
        for (const std::string& name : c.files) expected.push_back(beside + name);
        EXPECT_EQ(item->SavedAttachmentFiles(), expected);
        int count = 0;
        for (const auto& entry : fs::directory_iterator(fs::u8path(beside))) {
            ++count;
            const std::u8string wide = entry.path().filename().u8string();
            const std::string name(wide.begin(), wide.end());
            ASSERT_TRUE(bytes.count(name)) << name;
            EXPECT_EQ(qmtest::ReadFile(entry.path()), bytes.at(name)) << name;
        }
        EXPECT_EQ(count, static_cast<int>(c.files.size()));
        // Nothing lands outside the destination folder's own tree.
        EXPECT_FALSE(qm::FileExists(Destination() + "up.txt"));

        const std::string page = qmtest::ReadFile(fs::u8path(item->SavedMsgFileName()));
        if (c.format == kMailFormatHtml) {
            EXPECT_NE(page.find("data:image/png;base64,iVBORw0KGgo="), std::string::npos);
            const size_t list = page.find("<a href=\"Offer%20files/a.pdf\">a.pdf</a> (6 bytes)");
            EXPECT_NE(list, std::string::npos) << page;
            EXPECT_NE(page.find("<a href=\"Offer%20files/Old%20news.eml\">Old news.eml</a>"), std::string::npos);
            EXPECT_LT(list, page.rfind("</body>"));
        } else {
            const std::string end = "Attachments, in the folder \"Offer files\":\r\n"
                                    "    logo.png (8 bytes)\r\n    a.pdf (6 bytes)\r\n    a_0001.pdf (6 bytes)\r\n"
                                    "    ..-..-up.txt (5 bytes)\r\n";
            EXPECT_NE(page.find(end), std::string::npos) << page;
        }
    }
    // Whole-message formats keep their attachments inside.
    const std::string folder = Destination() + "whole\\";
    qm::CreateFolderTree(folder);
    for (int32_t format : {kMailFormatMsg, kMailFormatEml}) {
        ASSERT_TRUE(SaveTo(*item, folder, format, kHeaderNone));
        EXPECT_TRUE(item->SavedAttachmentFiles().empty());
    }
    EXPECT_FALSE(qm::FolderExists(folder + "Offer files"));
}

// Each saved attachment carries the mark of the Internet zone, so the system
// opens it in Protected View and warns before running it. Where the file
// system keeps no alternate streams (Wine's, for one) the save goes on
// without a mark and without a stray file beside the attachment.
TEST_F(MessageWriter, AttachmentFilesCarryTheMarkOfTheWeb) {
    Put("Store\\Inbox\\a.eml", MailWithAttachments());
    auto item = First(LoadInbox());
    const std::string folder = Destination();
    ASSERT_TRUE(SaveTo(*item, folder, kMailFormatText, kHeaderNone));
    const std::vector<std::string> files = item->SavedAttachmentFiles();
    ASSERT_EQ(files.size(), 5u);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder + "Offer files"))) {
        ++entries;
        EXPECT_EQ(entry.path().filename().u8string().find(u8":"), std::u8string::npos);
    }
    EXPECT_EQ(entries, 5);

    wchar_t root[MAX_PATH + 1] = {};
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumePathNameW(qm::Widen(folder).c_str(), root, MAX_PATH));
    const bool streams = GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
                         (flags & FILE_NAMED_STREAMS);
    int marked = 0;
    for (const std::string& file : files) {
        HANDLE stream = CreateFileW((qm::LongPathW(file) + L":Zone.Identifier").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (stream == INVALID_HANDLE_VALUE) {
            EXPECT_FALSE(streams) << file << ": no mark, though the file system keeps alternate streams";
            continue;
        }
        char text[512] = {};
        DWORD got = 0;
        ReadFile(stream, text, sizeof text - 1, &got, nullptr);
        CloseHandle(stream);
        EXPECT_NE(std::string(text, got).find("ZoneId=3"), std::string::npos) << file << ": " << std::string(text, got);
        ++marked;
    }
    if (!streams && marked == 0)
        GTEST_SKIP() << "the file system of " << folder << " keeps no alternate streams: the mark itself is not checked";
}

// An export run lists each destination folder once and chooses names from
// the list; the file is still created new only, so what another program
// puts there meanwhile is stepped around, never written over.
TEST_F(MessageWriter, AnExportRunsListOfNamesStepsAroundWhatStandsAndWhatAppears) {
    Put("Store\\Inbox\\a.eml", qmtest::Mail("Offer", qmtest::AprilDate(1), ""));
    Put("Store\\Inbox\\b.eml", MailWithAttachments());
    auto inbox = LoadInbox();
    std::shared_ptr<cMailItem> plain, attached;
    for (const auto& item : *inbox->MailItems()) (item->CC().empty() ? attached : plain) = item;
    ASSERT_TRUE(plain && attached);
    const std::string dest = Destination();
    // Standing before the run: a file whose name differs only in case, and
    // an attachment folder with a file in it.
    qmtest::WriteFile(fs::u8path(dest + "OFFER.txt"), "theirs 1");
    ASSERT_TRUE(qm::CreateFolderTree(dest + "Offer files"));
    qmtest::WriteFile(fs::u8path(dest + "Offer files\\a.pdf"), "theirs 2");
    qm::TakenNames names;
    const auto save = [&](cMailItem& p_oItem, int32_t p_eFormat) {
        p_oItem.SetSelectedForExport(true);
        return p_oItem.Save(dest, "%SUBJECT%", p_eFormat, false, false, kHeaderNone, "", &names);
    };
    ASSERT_TRUE(save(*plain, kMailFormatText));
    EXPECT_EQ(FileName(plain->SavedMsgFileName()), "Offer_0001.txt");
    // Another program takes the next name after the folder was listed.
    qmtest::WriteFile(fs::u8path(dest + "Offer_0002.txt"), "theirs 3");
    ASSERT_TRUE(save(*plain, kMailFormatText));
    EXPECT_EQ(FileName(plain->SavedMsgFileName()), "Offer_0003.txt");
    ASSERT_TRUE(save(*plain, kMailFormatText));
    EXPECT_EQ(FileName(plain->SavedMsgFileName()), "Offer_0004.txt");
    // The page's attachment folder stands already: its files are stepped around.
    ASSERT_TRUE(save(*attached, kMailFormatHtml));
    EXPECT_EQ(FileName(attached->SavedMsgFileName()), "Offer.html");
    ASSERT_EQ(attached->SavedAttachmentFiles().size(), 4u);
    EXPECT_EQ(attached->SavedAttachmentFiles()[0], dest + "Offer files\\a_0001.pdf");
    EXPECT_EQ(attached->SavedAttachmentFiles()[1], dest + "Offer files\\a_0002.pdf");
    // The next page and its folder are new names, known without asking.
    ASSERT_TRUE(save(*attached, kMailFormatHtml));
    EXPECT_EQ(FileName(attached->SavedMsgFileName()), "Offer_0001.html");
    ASSERT_FALSE(attached->SavedAttachmentFiles().empty());
    EXPECT_EQ(attached->SavedAttachmentFiles()[0], dest + "Offer_0001 files\\a.pdf");
    for (const auto& [file, bytes] : std::map<std::string, std::string>{
             {"OFFER.txt", "theirs 1"}, {"Offer files\\a.pdf", "theirs 2"}, {"Offer_0002.txt", "theirs 3"}})
        EXPECT_EQ(qmtest::ReadFile(fs::u8path(dest + file)), bytes) << file;
}

TEST_F(MessageWriter, AMessageWithoutAttachmentsGetsNoFolderAndEmlIsTheFileAsItIs) {
    const std::string mail = HtmlMail("Plain \xC3\xA4 offer") + "trailing bytes \x01\xFF kept\r\n";
    Put("Store\\Inbox\\a.eml", mail);
    auto item = First(LoadInbox());
    const std::string dest = Destination();
    ASSERT_TRUE(SaveTo(*item, dest, kMailFormatHtml, kHeaderNone));
    EXPECT_TRUE(item->SavedAttachmentFiles().empty());
    EXPECT_FALSE(qm::FolderExists(dest + "Plain \xC3\xA4 offer files"));
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(item->SavedMsgFileName())).find("Attachments"), std::string::npos);
    // Any header asked for is ignored: the file is the message.
    ASSERT_TRUE(SaveTo(*item, dest, kMailFormatEml, kHeaderFull));
    EXPECT_EQ(FileName(item->SavedMsgFileName()), "Plain \xC3\xA4 offer.eml");
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(item->SavedMsgFileName())), mail);
}

TEST_F(MessageWriter, AFailingAttachmentFailsTheMessageAndLeavesNothingOfIt) {
    const std::string original = Put("Store\\Inbox\\a.eml", MailWithAttachments());
    qmtest::SessionFixture::MakeFolder("Store\\Deleted Items");
    auto item = First(LoadInbox());
    const std::string dest = Destination();
    // A folder standing where the second attachment goes: the first is
    // written, the second cannot be.
    ASSERT_TRUE(qm::CreateFolderTree(dest + "Offer files\\a_0001.pdf"));
    item->SetSelectedForExport(true);
    try {
        SaveTo(*item, dest, kMailFormatHtml, kHeaderNone, "%SUBJECT%", true);
        ADD_FAILURE() << "saved";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), kErrMailItem);
        EXPECT_NE(e.Description().find("The attachment \"a.pdf\" could not be saved"), std::string::npos)
            << e.Description();
    }
    // Kept in place and ticked; none of its files are left.
    EXPECT_TRUE(qm::FileExists(original));
    EXPECT_TRUE(item->SelectedForExport());
    EXPECT_EQ(item->SavedMsgFileName(), "");
    EXPECT_FALSE(qm::FileExists(dest + "Offer.html"));
    EXPECT_FALSE(qm::FileExists(dest + "Offer files\\a.pdf"));
    EXPECT_TRUE(qm::FolderExists(dest + "Offer files\\a_0001.pdf"));  // what was there stays

    // Without the obstacle the same message saves and is deleted.
    ASSERT_TRUE(RemoveDirectoryW(qm::LongPathW(dest + "Offer files\\a_0001.pdf").c_str()));
    ASSERT_TRUE(SaveTo(*item, dest, kMailFormatHtml, kHeaderNone, "%SUBJECT%", true));
    EXPECT_FALSE(qm::FileExists(original));
    EXPECT_EQ(item->SavedAttachmentFiles().size(), 4u);
}

TEST_F(MessageWriter, PrintThenDeleteAndAFailedPrintKeepsTheMessage) {
    const std::string file = Put("Store\\Inbox\\a.eml", qmtest::Mail("Offer", qmtest::AprilDate(1), ""));
    qmtest::SessionFixture::MakeFolder("Store\\Deleted Items");
    auto item = First(LoadInbox());
    const std::string dest = Destination();
    // No printer here: the print fails, so the message is not deleted, and
    // its file stays written.
    EXPECT_THROW(SaveTo(*item, dest, kMailFormatText, kHeaderNone, "%SUBJECT%", true, true), cError);
    EXPECT_TRUE(qm::FileExists(file));
    EXPECT_TRUE(qm::FileExists(dest + "Offer.txt"));
    // Delete alone moves the message into "Deleted Items".
    ASSERT_TRUE(SaveTo(*item, dest, kMailFormatText, kHeaderNone, "%SUBJECT%", true, false));
    EXPECT_FALSE(qm::FileExists(file));
    EXPECT_TRUE(qm::FileExists(dest + "Offer_0001.txt"));
    int moved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(Profile() + "\\Store\\Deleted Items"))) moved += entry.is_regular_file();
    EXPECT_EQ(moved, 1);
}

// The lines of every export log written since p_before (names of the log
// folder's files then).
std::vector<std::string> NewLogLines(const std::set<std::string>& p_before) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(fs::u8path(qm::ExportLogFolder()))) {
        if (p_before.count(entry.path().string())) continue;
        const std::string text = qmtest::ReadFile(entry.path());
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
    }
    return lines;
}

std::set<std::string> LogNames() {
    std::set<std::string> names;
    qm::CreateFolderTree(qm::ExportLogFolder());
    for (const auto& entry : fs::directory_iterator(fs::u8path(qm::ExportLogFolder())))
        names.insert(entry.path().string());
    return names;
}

// A message whose file is cut while the run reads it is not saved and not
// deleted, its log line says why, and the run goes on with the next one;
// the others are saved, indexed, logged and only then deleted.
TEST_F(MessageWriter, AMessageCutWhileItIsReadFailsAloneAndStaysInItsStore) {
    PutMessages("Store\\Inbox", 3, "Report");
    qmtest::SessionFixture::MakeFolder("Store\\Deleted Items");
    const std::string cut = Profile() + "\\Store\\Inbox\\m02.eml";
    const std::set<std::string> logsBefore = LogNames();
    m_oPackrat = Open();
    auto inbox = qmtest::FindFolder(*m_oPackrat, "Store\\Inbox\\");
    ASSERT_TRUE(inbox);
    inbox->SetSelectedForExport(true);
    qm::SetOpenedForReadingHook([&](const std::string& p_sFile, bool p_bHeaderOnly) {
        if (p_bHeaderOnly || _stricmp(p_sFile.c_str(), cut.c_str()) != 0) return;
        HANDLE file = CreateFileW(qm::LongPathW(p_sFile).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        LARGE_INTEGER at{};
        at.QuadPart = 40;
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    });
    m_oPackrat->Export(m_out.Text(), "%SUBJECT%", kMailFormatEml, true, false, kHeaderNone, "");
    qm::SetOpenedForReadingHook(nullptr);

    const std::string dest = Destination() + "Store\\Inbox\\";
    EXPECT_TRUE(qm::FileExists(dest + "Report 1.eml"));
    EXPECT_FALSE(qm::FileExists(dest + "Report 2.eml"));
    EXPECT_TRUE(qm::FileExists(dest + "Report 3.eml"));
    // Only the cut message is left in the Inbox.
    EXPECT_FALSE(qm::FileExists(Profile() + "\\Store\\Inbox\\m01.eml"));
    EXPECT_TRUE(qm::FileExists(cut));
    EXPECT_FALSE(qm::FileExists(Profile() + "\\Store\\Inbox\\m03.eml"));
    int saved = 0, failed = 0;
    for (const std::string& line : NewLogLines(logsBefore)) {
        if (line.find(";True;Report ") != std::string::npos) ++saved;
        if (line.find(";False;Report 2;") != std::string::npos) {
            ++failed;
            EXPECT_NE(line.find("shorter while it was read"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(failed, 1);
    const std::string index = qmtest::ReadFile(fs::u8path(Destination() + "Quillmark export index.csv"));
    EXPECT_NE(index.find("Report 1.eml"), std::string::npos);
    EXPECT_EQ(index.find("Report 2.eml"), std::string::npos);
    EXPECT_NE(index.find("Report 3.eml"), std::string::npos);
}

// A file an earlier run left unfinished (it died while writing it) is
// removed by the next run into its folder and takes no name there; one a
// running export is writing stays.
TEST_F(MessageWriter, UnfinishedFilesOfARunThatDiedAreRemovedByTheNextRun) {
    Put("Store\\Inbox\\a.eml", qmtest::Mail("Offer", qmtest::AprilDate(1), ""));
    auto item = First(LoadInbox());
    const std::string dest = Destination();
    char own[16];
    std::snprintf(own, sizeof own, "%08lX", GetCurrentProcessId());
    struct Case {
        std::string name;
        bool removed;
    };
    // No process runs with an id this high and odd (ids are multiples of 4).
    const std::vector<Case> cases = {{"~qmFFFFFFF1-00000003.tmp", true},
                                     {"~qm" + std::string(own) + "-7FFFFFFF.tmp", false},
                                     {"~qmFFFFFFF1-0000000.tmp", false}};  // not of the form: not ours
    for (const Case& c : cases) qmtest::WriteFile(fs::u8path(dest + c.name), "part of a file");
    qm::TakenNames names;
    ASSERT_TRUE(item->Save(dest, "%SUBJECT%", kMailFormatText, false, false, kHeaderNone, "", &names));
    EXPECT_EQ(FileName(item->SavedMsgFileName()), "Offer.txt");
    for (const Case& c : cases) EXPECT_EQ(qm::FileExists(dest + c.name), !c.removed) << c.name;
    // What the save wrote is under its own name only.
    for (const auto& entry : fs::directory_iterator(fs::u8path(dest))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Offer.txt" || name.rfind("~qm", 0) == 0) << name;
    }
}

// Two folder exports that start in the same second (two runs at once, or
// one run's quick folders) never write into one log.
TEST_F(MessageWriter, ExportLogsOfTheSameSecondGetTheirOwnFiles) {
    const std::string path = m_out.Join("2008-04-01 13-05-09.txt");
    qm::ExportLogFile first(path), second(path), third(path);
    ASSERT_TRUE(first.Append("one"));
    ASSERT_TRUE(second.Append("two"));
    ASSERT_TRUE(third.Append("three"));
    ASSERT_TRUE(first.Append("one again"));
    const std::vector<std::pair<const qm::ExportLogFile*, std::string>> expected = {
        {&first, "one\r\none again\r\n"}, {&second, "two\r\n"}, {&third, "three\r\n"}};
    EXPECT_TRUE(first.Flush() && second.Flush() && third.Flush());
    std::set<std::string> paths;
    for (const auto& [log, text] : expected) {
        paths.insert(log->Path());
        EXPECT_EQ(qmtest::ReadFile(fs::u8path(log->Path())), text) << log->Path();
    }
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(first.Path(), path);
    EXPECT_EQ(second.Path(), m_out.Join("2008-04-01 13-05-09 (2).txt"));
}

TEST_F(MessageWriter, SaveStringToFileAppendsLines) {
    cMailItem item;
    const std::string path = m_out.Join("log.txt");
    item.SaveStringToFile(path, "first");
    item.SaveStringToFile(path, "zweite Zeile \xC3\xA4");
    EXPECT_EQ(qmtest::ReadFile(fs::u8path(path)), "first\r\nzweite Zeile \xC3\xA4\r\n");
    try {
        item.SaveStringToFile(m_out.Join("no such folder\\x.txt"), "text");
        ADD_FAILURE() << "written";
    } catch (const cError& e) {
        EXPECT_EQ(e.Number(), kErrMailItem);
        EXPECT_NE(e.Description().find("SaveStringToFile"), std::string::npos);
    }
}

TEST_F(MessageWriter, DatesInNames) {
    Put("Store\\Inbox\\a.eml", qmtest::Mail("Offer", "Tue, 01 Apr 2008 13:05:09 +0000", "Tue, 01 Apr 2008 00:00:00 +0000"));
    auto item = First(LoadInbox());
    const auto expected = [](const std::string& p_sText) {
        SYSTEMTIME local{};
        EXPECT_TRUE(qm::ToLocalSystemTime(*qm::ParseLocalDateText(p_sText), local));
        return qm::FileNameDate(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
    };
    EXPECT_EQ(item->ObtainFileName("%SENT_DATE%", ""), expected(item->DeliveryTime()));
    EXPECT_EQ(item->ObtainFileName("%RECEIVED_DATE% x", ""), expected(item->ReceivedTime()) + " x");
    item->SetReceivedTime("");
    EXPECT_EQ(item->ObtainFileName("%RECEIVED_DATE%|", ""), "|");
    item->SetReceivedTime("not a date");
    EXPECT_EQ(item->ObtainFileName("%RECEIVED_DATE%", ""), "not a date");
    // Black-listed words go before the cleaning; blanks are trimmed.
    item->SetSubject("RE: Offer 1.2");
    std::string name = item->ObtainFileName("%SUBJECT%", "\"re:\"|\" 1.2\"");
    EXPECT_EQ(name, "Offer");
}

}  // namespace
