// A data file's message written as an RFC 5322 / MIME message: read back
// with our own MIME reader, it must give the message's subject, bodies and
// attachments, in the structure mail readers expect, and every message we
// write must be 7-bit with CR LF line ends and no line over 998 octets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/mailstore/content/EmlMessage.h"
#include "platform/mime/Mime.h"
#include "platform/routines/Routines.h"

namespace {

using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;
using qm::msgfile::MsgRecipient;

// "" when the message keeps to the rules every message we write keeps to;
// else what breaks them, and where.
std::string Broken(const std::string& p_sEml, size_t p_lMaxLine = 998) {
    // lineStart is where the current line begins, and a line's length counts only its octets
    // before the CR, so "abc\r\n" is a line of 3. The default 998 is the limit the file's rules
    // name; callers pass 76 or 78 to hold a tighter width.
    size_t lineStart = 0;
    for (size_t i = 0; i < p_sEml.size(); ++i) {
        const auto c = static_cast<unsigned char>(p_sEml[i]);
        // This is checked before any line ends, so the first NUL or 8-bit byte is reported by its
        // offset: "a\xE9" gives "byte 233 at 1".
        if (c == 0 || c >= 0x80) return "byte " + std::to_string(c) + " at " + std::to_string(i);
        // This is reached only for an LF with no CR before it, because a CR LF pair is stepped
        // over as a whole at its CR.
        if (c == '\n') return "LF without CR at " + std::to_string(i);
        if (c == '\r') {
            // A CR as the last byte, or a CR before anything but LF, fails here: "a\rb" gives "CR
            // without LF at 1".
            if (i + 1 == p_sEml.size() || p_sEml[i + 1] != '\n') return "CR without LF at " + std::to_string(i);
            // For "abc\r\n", i is 3 and lineStart is 0, so the line is 3 long. A line fails only
            // when it is longer than the limit, so a line of exactly 998 passes.
            if (i - lineStart > p_lMaxLine) return "line of " + std::to_string(i - lineStart) + " at " + std::to_string(lineStart);
            // The next line starts after the LF. The ++i, together with the loop's own step, skips
            // that LF so it is not taken for a bare one.
            lineStart = i + 2;
            ++i;
        }
    }
    // A message need not end in CR LF, so the text after the last CR LF is checked as a line too.
    if (p_sEml.size() - lineStart > p_lMaxLine) return "last line of " + std::to_string(p_sEml.size() - lineStart);
    return std::string();
}

// This keeps the CR LF that ends the last field and drops the blank line, so expected header
// blocks end in a single CR LF.
std::string HeaderBlock(const std::string& p_sEml) { return p_sEml.substr(0, p_sEml.find("\r\n\r\n") + 2); }

// This returns the value of the first field whose name matches exactly, case included, or an empty
// string when the part has no such field.
std::string FieldValue(const qm::mime::Part& p_part, const char* p_sName) {
    for (const auto& field : p_part.fields) {
        if (field.name == p_sName) return field.value;
    }
    return std::string();
}

// The body tree in short: "mixed(related(alternative(text/plain 7bit,
// text/html qp),image/png base64),message/rfc822 7bit)".
std::string Shape(const qm::mime::Part& p_part) {
    // rfind from position 0 only tests whether mediaType starts with "multipart/", and only
    // multiparts recurse into their children.
    if (p_part.mediaType.rfind("multipart/", 0) == 0) {
        // substr(10) drops the ten characters of "multipart/", so "multipart/mixed" becomes
        // "mixed(".
        std::string shape = p_part.mediaType.substr(10) + "(";
        // Children are joined with commas and no blanks, in the order the reader found them, so
        // expected shapes list parts in body order.
        for (size_t i = 0; i < p_part.children.size(); ++i) shape += (i ? "," : "") + Shape(p_part.children[i]);
        return shape + ")";
    }
    // A leaf with no Content-Transfer-Encoding field gets an empty encoding, so its shape ends in
    // a lone blank, as in "text/plain ".
    std::string encoding = FieldValue(p_part, "Content-Transfer-Encoding");
    // Only quoted-printable is shortened; base64, 7bit and any other value stand as written.
    if (encoding == "quoted-printable") encoding = "qp";
    return p_part.mediaType + " " + encoding;
}

// What a message written of a content must read back as.
struct Expected {
    // The shape as Shape builds it for the root part.
    std::string shape;
    std::string subject;
    // The bodies as PlainBody and HtmlBody return them, with an empty string where the message has
    // no such body.
    std::string plain, html;
    struct Attachment {
        std::string name;
        std::string mediaType;
        // When message is set, data is ignored and the attached bytes are read as a message of
        // their own instead.
        std::string data;         // not checked for a message written by us
        bool isInline = false;
        // This has no default initialiser, so each case names it explicitly, nullptr included.
        const Expected* message;  // an attached message of ours: what it reads as
    };
    // Entries are matched by index against what Attachments returns, so their order matters.
    std::vector<Attachment> attachments;  // in the order of the body tree
};

// This checks the wire rules first, then reads the message back and compares its shape, subject,
// both bodies and every attachment. Only a wrong attachment count stops the remaining checks.
void ExpectReadsAs(const std::string& p_sEml, const Expected& p_expected) {
    // This uses the default 998 limit, so nested messages are held to 998 even when the outer case
    // checks a tighter width.
    EXPECT_EQ(Broken(p_sEml), "");
    const qm::mime::Message message = qm::mime::ReadMessage(p_sEml);
    EXPECT_EQ(Shape(message.root), p_expected.shape);
    EXPECT_EQ(message.headers.subject, p_expected.subject);
    EXPECT_EQ(message.PlainBody(), p_expected.plain);
    EXPECT_EQ(message.HtmlBody(), p_expected.html);
    const std::vector<qm::mime::Attachment> attachments = message.Attachments();
    // ASSERT returns from this helper only: a count mismatch skips the per-attachment checks, but
    // the caller's later checks still run.
    ASSERT_EQ(attachments.size(), p_expected.attachments.size());
    for (size_t i = 0; i < attachments.size(); ++i) {
        const auto& expected = p_expected.attachments[i];
        // Each failure is tagged with the expected name, so a fault in a nested message shows the
        // chain of attachment names that leads to it.
        SCOPED_TRACE("attachment " + expected.name);
        EXPECT_EQ(attachments[i].fileName, expected.name);
        EXPECT_EQ(attachments[i].mediaType, expected.mediaType);
        EXPECT_EQ(attachments[i].isInline, expected.isInline);
        // An attached message of ours is checked by recursing on its raw bytes, which reruns every
        // check, Broken included, at each depth.
        if (expected.message) {
            ExpectReadsAs(attachments[i].data, *expected.message);
        } else {
            // This compares decoded bytes, so any loss in base64 or quoted-printable shows up
            // here.
            EXPECT_EQ(attachments[i].data, expected.data);
        }
    }
}

// Every byte value from 0 to 255 appears once, followed by three NULs and four more bytes: 263
// bytes in all, which no text encoding carries and which must come back byte for byte.
std::string Binary() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // std::string(3, '\0') is needed here because a NUL inside a literal would end the const char*
    // at that point.
    return bytes + std::string(3, '\0') + "PK\x03\x04";
}

// The cases that want an inline part pass the content id that their HTML refers to.
MsgAttachment File(std::string p_sName, std::string p_sType, std::string p_sData, std::string p_sId = {}) {
    MsgAttachment attachment;
    attachment.fileName = std::move(p_sName);
    attachment.mediaType = std::move(p_sType);
    attachment.data = std::move(p_sData);
    attachment.contentId = std::move(p_sId);
    // isInline follows only the id. Whether the part is written inline also depends on the HTML,
    // as the cases below show.
    attachment.isInline = !attachment.contentId.empty();
    return attachment;
}

// The content sits behind a shared pointer to const, so the same content can be attached several
// times, as the boundary test does with one inner message.
MsgAttachment Attached(MsgContent p_content, std::string p_sName = {}) {
    MsgAttachment attachment;
    // This is left empty by default; the cases expect such a message to read back named after its
    // subject plus ".eml", as with "Middle.eml".
    attachment.fileName = std::move(p_sName);
    attachment.embedded = std::make_shared<const MsgContent>(std::move(p_content));
    return attachment;
}

// All other properties keep their defaults, so no sender, recipients or times are set.
MsgContent Content(std::string p_sSubject, std::string p_sPlain, std::string p_sHtml = {},
                   std::vector<MsgAttachment> p_vAttachments = {}) {
    MsgContent content;
    content.subject = std::move(p_sSubject);
    content.plainBody = std::move(p_sPlain);
    content.htmlBody = std::move(p_sHtml);
    content.attachments = std::move(p_vAttachments);
    return content;
}

// This is the alternative part that both cases with ASCII bodies produce: each body fits in 7bit,
// so neither body is encoded.
const char kAlternative[] = "alternative(text/plain 7bit,text/html 7bit)";

TEST(EmlFromContent, ReadsBackAsTheMessageInTheStructureReadersExpect) {
    // The cid:map@x reference matches the content id that the image cases give map.png, which
    // places the image in a related part instead of as a plain attachment.
    const std::string html = "<p>See <img src=\"cid:map@x\"> and <b>more</b>.</p>";
    // A line of 5000 characters cannot go out as 7bit, so the body must be quoted-printable with
    // soft line breaks; its case checks lines of at most 76.
    const std::string longLine = std::string(5000, 'x') + "\r\nend\r\n";
    // This multi-byte UTF-8 must come back as the same bytes; its case expects quoted-printable
    // bodies.
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F" "e\r\n";

    // An attached message inside an attached message.
    const MsgContent innermost = Content("Innermost", "deepest text\r\n", {}, {File("deep.bin", "application/x-deep", Binary())});
    // middle attaches innermost without a name, so the two levels check that nested messages stay
    // messages and that the innermost's binary file survives two levels down.
    const MsgContent middle = Content("Middle", "middle text\r\n", {}, {Attached(innermost)});
    // Binary() is compared here because the file is a plain attachment inside the attached
    // message, not a message of its own.
    const Expected innermostRead{"mixed(text/plain 7bit,application/x-deep base64)", "Innermost", "deepest text\r\n", "",
                                 {{"deep.bin", "application/x-deep", Binary(), false, nullptr}}};
    // Content("", "") reads back as a single text/plain part with an empty subject, an empty body
    // and no attachments.
    const Expected emptyRead{"text/plain 7bit", "", "", "", {}};
    // The outer case points at middleRead, which points at innermostRead, so ExpectReadsAs
    // recurses two levels deep.
    const Expected middleRead{"mixed(text/plain 7bit,message/rfc822 7bit)", "Middle", "middle text\r\n", "",
                              {{"Innermost.eml", "message/rfc822", "", false, &innermostRead}}};

    // The property subject "not this one" must lose to the Subject held in the transport headers,
    // which reads back unfolded as "Folded subject".
    MsgContent transport = Content("not this one", "body\r\n");
    // Content-Type with its folded boundary line, MIME-Version and the lower-case
    // content-transfer-encoding must all go. Received, Subject and From stay with their folding,
    // and the expected text shows MIME-Version written afresh after From.
    transport.transportHeaders =
        "Received: from a.example\r\n\tby b.example; Sat, 30 Dec 2017 09:16:02 +0000\r\n"
        "Content-Type: multipart/alternative;\r\n\tboundary=\"old-boundary\"\r\n"
        "Subject: Folded\r\n subject\r\n"
        "MIME-Version: 1.0\r\n"
        "From: Ann <ann@example.com>\r\n"
        "content-transfer-encoding: quoted-printable\r\n"
        "\r\n";

    // The boundaries a message of its shape would get but for them.
    const std::string bodyWithOurBoundaries =
        "--=_qm_alternative_0\r\n--=_qm_mixed_1--\r\n--=_qm_mixed_2\r\nContent-Type: text/html\r\n\r\n<p>no</p>\r\n";

    // For each case, maxLine tightens Broken's limit where a case checks line width.
    struct Case {
        const char* what;
        MsgContent content;
        Expected expected;
        std::vector<std::string> written;  // what the message holds as it stands
        size_t maxLine = 998;
    };
    // Cases to note: HTML alone gets a plain alternative made by HtmlToText. An image the HTML
    // never refers to becomes an attachment, its IMAGE/PNG type read back in lower case. With both
    // kinds of attachment the related part comes first, so map.png is listed before a.txt although
    // it is given after it. A file with no type reads back as application/octet-stream. Bare LF
    // and CR, a blank before CR LF, and a trailing tab are all escaped.
    const Case cases[] = {
        {"plain only", Content("Plain", "Hello,\r\nworld.\r\n"),
         {"text/plain 7bit", "Plain", "Hello,\r\nworld.\r\n", "", {}},
         {"Content-Type: text/plain; charset=utf-8\r\n"}},
        {"HTML only: the plain alternative is its text", Content("Html", "", "<p>Hi<br>there &amp; you</p>"),
         {kAlternative, "Html", qm::HtmlToText("<p>Hi<br>there &amp; you</p>"), "<p>Hi<br>there &amp; you</p>", {}}},
        {"both, not ASCII", Content("Both", umlauts, "<p>" + umlauts + "</p>"),
         {"alternative(text/plain qp,text/html qp)", "Both", umlauts, "<p>" + umlauts + "</p>", {}},
         {"Gr=C3=BC=C3=9Fe"}},
        {"inline image the HTML shows", Content("Map", "see map", html, {File("map.png", "image/png", Binary(), "map@x")}),
         {std::string("related(") + kAlternative + ",image/png base64)", "Map", "see map", html,
          {{"map.png", "image/png", Binary(), true, nullptr}}},
         {"Content-ID: <map@x>\r\n", "Content-Disposition: inline; filename=\"map.png\"\r\n",
          "type=\"multipart/alternative\""}},
        {"inline image the HTML does not show is an attachment",
         Content("Map", "see map", "<p>no picture</p>", {File("map.png", "IMAGE/PNG", "png", "map@x")}),
         {std::string("mixed(") + kAlternative + ",image/png base64)", "Map", "see map", "<p>no picture</p>",
          {{"map.png", "image/png", "png", false, nullptr}}},
         {"Content-Disposition: attachment; filename=\"map.png\"\r\n"}},
        {"both kinds of attachment",
         Content("Two", "x", html, {File("a.txt", "text/plain", "text\r\n"), File("map.png", "image/png", "png", "map@x")}),
         {std::string("mixed(related(") + kAlternative + ",image/png base64),text/plain 7bit)", "Two", "x", html,
          {{"map.png", "image/png", "png", true, nullptr}, {"a.txt", "text/plain", "text\r\n", false, nullptr}}}},
        {"attachment names that are not ASCII or that are long",
         Content("Names", "x", {},
                 {File("\xC3\x9C" "berweisung f\xC3\xBCr M\xC3\xA4rz.pdf", "application/pdf", "%PDF"),
                  File(std::string(120, 'n') + " \"quoted\" \\.txt", "", "n"),
                  File("\xE6\x97\xA5\xE6\x9C\xAC" + std::string(100, 'j') + ".doc", "application/msword", "d"),
                  // Readers decode encoded words in plain values: this name must not be one.
                  File("=?utf-8?B?QQ==?=.txt", "text/plain", "q")}),
         {"mixed(text/plain 7bit,application/pdf base64,application/octet-stream base64,application/msword base64,"
          "text/plain 7bit)",
          "Names",
          "x",
          "",
          {{"\xC3\x9C" "berweisung f\xC3\xBCr M\xC3\xA4rz.pdf", "application/pdf", "%PDF", false, nullptr},
           {std::string(120, 'n') + " \"quoted\" \\.txt", "application/octet-stream", "n", false, nullptr},
           {"\xE6\x97\xA5\xE6\x9C\xAC" + std::string(100, 'j') + ".doc", "application/msword", "d", false, nullptr},
           {"=?utf-8?B?QQ==?=.txt", "text/plain", "q", false, nullptr}}},
         {"filename*=utf-8''%C3%9Cberweisung%20f%C3%BCr%20M%C3%A4rz.pdf", "name*=utf-8''%C3%9Cberweisung",
          "filename*0*=utf-8''%E6%97%A5%E6%9C%AC", "filename*0=\"nnn"},
         78},
        {"attached message nested two deep", Content("Outer", "outer text\r\n", {}, {Attached(middle)}),
         {"mixed(text/plain 7bit,message/rfc822 7bit)", "Outer", "outer text\r\n", "",
          {{"Middle.eml", "message/rfc822", "", false, &middleRead}}}},
        {"attached message with a file name of its own", Content("Outer", "o", {}, {Attached(Content("", ""), "Fwd.eml")}),
         {"mixed(text/plain 7bit,message/rfc822 7bit)", "Outer", "o", "",
          {{"Fwd.eml", "message/rfc822", "", false, &emptyRead}}}},
        {"transport headers without their MIME fields", transport,
         {"text/plain 7bit", "Folded subject", "body\r\n", "", {}},
         {"Received: from a.example\r\n\tby b.example; Sat, 30 Dec 2017 09:16:02 +0000\r\n"
          "Subject: Folded\r\n subject\r\nFrom: Ann <ann@example.com>\r\nMIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody\r\n"}},
        {"a line of 5000 characters", Content("Long", longLine, {}),
         {"text/plain qp", "Long", longLine, "", {}}, {}, 76},
        {"bare line ends and blanks at line ends", Content("Ends", "one\ntwo \r\nthree\rfour\t"),
         {"text/plain qp", "Ends", "one\ntwo \r\nthree\rfour\t", "", {}},
         {"one=0A=\r\ntwo=20\r\nthree=0Dfour=09"}},
        {"binary attachment with NULs", Content("Bin", "b", {}, {File("data.bin", "application/octet-stream", Binary())}),
         {"mixed(text/plain 7bit,application/octet-stream base64)", "Bin", "b", "",
          {{"data.bin", "application/octet-stream", Binary(), false, nullptr}}}},
        {"a body that holds our boundary lines", Content("Tricky", bodyWithOurBoundaries, "<p>" + bodyWithOurBoundaries + "</p>",
                                                        {File("a.bin", "application/octet-stream", "a")}),
         {std::string("mixed(") + kAlternative + ",application/octet-stream base64)", "Tricky", bodyWithOurBoundaries,
          "<p>" + bodyWithOurBoundaries + "</p>", {{"a.bin", "application/octet-stream", "a", false, nullptr}}}},
        {"empty content", MsgContent{}, {"text/plain 7bit", "", "", "", {}},
         {"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"}},
    };
    // Each case is written once and checked three ways: the wire rules at the case's width, the
    // read-back, and the raw substrings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string eml = qm::EmlFromContent(c.content);
        // The raw message is printed on failure, so the offending byte or line can be found by the
        // offset Broken reports.
        EXPECT_EQ(Broken(eml, c.maxLine), "") << eml;
        ExpectReadsAs(eml, c.expected);
        // Searching the raw text pins down encodings the reader would hide, such as RFC 2231
        // parameter names or quoted-printable escapes.
        for (const std::string& text : c.written) EXPECT_NE(eml.find(text), std::string::npos) << text << "\n" << eml;
    }
}

TEST(EmlFromContent, TransportHeadersLoseOnlyTheirMimeFields) {
    MsgContent content = Content("s", "b");
    // The mbox line, everything after the blank line, and each MIME field in any letter case all
    // go, each dropped field together with its folded lines. "Subject :" comes back as "Subject:".
    content.transportHeaders =
        "From sender@example.com Sat Dec 30 09:16:02 2017\r\n"  // an mbox line: no field
        "Content-Type: multipart/mixed;\r\n boundary=\"old\"\r\n"
        "X-Kept: yes\r\n"
        "Content-Disposition: inline\r\n"
        "Mime-Version: 1.0 (by hand)\r\n"
        "Subject : blanks before the colon\r\n"
        "\r\n"
        "Not-A-Header: the body began above\r\n";
    // HeaderBlock cuts at the first blank line, so only the written header is compared.
    const std::string header = HeaderBlock(qm::EmlFromContent(content));
    // The Subject comes from the transport headers, so the property "s" is not added; the three
    // MIME fields at the end are the writer's own.
    EXPECT_EQ(header,
              "X-Kept: yes\r\nSubject: blanks before the colon\r\nMIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n");

    // Transport headers with no field but MIME fields say nothing: the
    // properties make the header.
    content.transportHeaders = "Content-Type: text/plain\r\nMIME-Version: 1.0\r\n";
    // When the block holds only MIME fields, the properties' Subject is written in their place.
    EXPECT_EQ(HeaderBlock(qm::EmlFromContent(content)),
              "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 7bit\r\n");
}

// A data file or saved message keeps a copy of the header block that may be
// partial (a draft's, a tool's, a cut one): the properties give the fields
// it lacks. Mail on disk's own header block stays as it is.
TEST(EmlFromContent, PropertiesFillWhatAPartialHeaderCopyLacks) {
    MsgContent content = Content("From the properties", "b");
    content.senderAddress = "ann@example.com";
    // Unix seconds, written as the Date that the check below looks for.
    content.sentTime = 1205312467;
    content.transportHeaders = "Return-Path: <ann@example.com>\r\nsubject : kept\r\nX-Tool: yes\r\n";
    // With the flag set, From and Date come from the properties because the block lacks them,
    // while the block's own Subject wins over the property.
    content.propertiesFillHeaders = true;
    const std::string filled = HeaderBlock(qm::EmlFromContent(content));
    EXPECT_NE(filled.find("From: ann@example.com\r\n"), std::string::npos) << filled;
    EXPECT_NE(filled.find("Date: Wed, 12 Mar 2008 09:01:07 +0000\r\n"), std::string::npos) << filled;
    // Only ": kept" is searched for, so the check holds however the field's name is spelled when
    // written.
    EXPECT_NE(filled.find(": kept\r\n"), std::string::npos) << filled;
    EXPECT_EQ(filled.find("From the properties"), std::string::npos) << filled;  // the block's own Subject stays

    // Without the flag, the block is taken as the whole header, so no field is added even though
    // the properties hold a sender and a time.
    content.propertiesFillHeaders = false;
    const std::string own = HeaderBlock(qm::EmlFromContent(content));
    EXPECT_EQ(own.find("From:"), std::string::npos) << own;
    EXPECT_EQ(own.find("Date:"), std::string::npos) << own;
}

TEST(EmlFromContent, TransportHeadersWith8BitBytesOrLongLinesStayReadable) {
    // The 300 numbered words plus "end" come to 2293 characters, so the field must be folded at
    // blanks, and each fold must read back as the blank it replaced.
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "word" + std::to_string(i) + " ";
        return text + "end";
    }();
    // This run has no blank to fold at, so the writer must cut it somewhere inside.
    const std::string run(1500, 'r');
    struct Case {
        const char* what;
        std::string field;  // as the transport headers hold it
        std::string name;   // what is read back
        std::string value;  // decoded
        bool cut = false;   // cut where it had no blank: each cut reads back as one blank
    };
    // Each field is written after a From line and the From is checked too, so a broken field
    // cannot swallow its neighbour.
    const Case cases[] = {
        // Latin-1 bytes are read as our reader reads unlabelled bytes.
        {"8-bit subject", "Subject: Caf\xE9 \xE0 la carte", "Subject", "Caf\xC3\xA9 \xC3\xA0 la carte"},
        {"UTF-8 subject", "Subject: Gr\xC3\xBC\xC3\x9F" "e", "Subject", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"8-bit folded subject", "Subject: M\xC3\xA4rz\r\n Plan", "Subject", "M\xC3\xA4rz Plan"},
        {"control character", std::string("X-Odd: a\x01") + "b", "X-Odd", "a\x01" "b"},
        {"a field of 300 words", "X-Words: " + words, "X-Words", words},
        {"a word of 1500 characters", "X-Run: " + run, "X-Run", run, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MsgContent content = Content("s", "b");
        content.transportHeaders = "From: Ann <ann@example.com>\r\n" + c.field + "\r\n";
        const std::string eml = qm::EmlFromContent(content);
        EXPECT_EQ(Broken(eml), "") << eml;
        const qm::mime::Headers headers = qm::mime::ReadHeaders(eml);
        EXPECT_EQ(headers.from.address, "ann@example.com");
        std::string value = headers.Get(c.name);
        // "X-Run: " takes 7 octets, so the first line holds 998 - 7 = 991 characters of the run,
        // and the inserted blank lands at index 991 of the value. Removing it gives back the 1500
        // characters.
        if (c.cut) {
            EXPECT_EQ(value.substr(0, 991) + value.substr(992), c.value);
            EXPECT_EQ(value[991], ' ');
        } else {
            EXPECT_EQ(value, c.value) << eml;
        }
    }

    // Addresses with 8-bit names are read and written again: readers still
    // find every address.
    MsgContent content = Content("s", "b");
    // The quoted name holds a comma and a Latin-1 byte. When it is written again, the comma must
    // stay inside the name and not split it into two addresses.
    content.transportHeaders = "To: J\xC3\xB6rg <j@example.de>, \"M\xFCller, Ann\" <ann@example.de>\r\nCc: plain@example.de\r\n";
    const std::string eml = qm::EmlFromContent(content);
    EXPECT_EQ(Broken(eml), "");
    const qm::mime::Headers headers = qm::mime::ReadHeaders(eml);
    // Exactly two To addresses means the comma in the second name did not split it.
    ASSERT_EQ(headers.to.size(), 2u) << eml;
    EXPECT_EQ(headers.to[0].name, "J\xC3\xB6rg");
    EXPECT_EQ(headers.to[0].address, "j@example.de");
    EXPECT_EQ(headers.to[1].name, "M\xC3\xBCller, Ann");
    EXPECT_EQ(headers.to[1].address, "ann@example.de");
    // A field with no 8-bit bytes is kept exactly as written.
    EXPECT_NE(eml.find("Cc: plain@example.de\r\n"), std::string::npos);
}

// A field whose name alone is longer than a line may be (junk a sender
// wrote) cannot be cut: the first piece would hold no colon, readers would
// end the header block there and read our own header as body. It is left
// out; the fields around it and the body read back.
TEST(EmlFromContent, AFieldNameLongerThanALineIsLeftOut) {
    struct Case {
        size_t nameLength;
        bool kept;
    };
    // A name of 997 octets plus its colon fills exactly 998, so it fits, and " v" moves to a
    // continuation line, which is why the value is trimmed. From 998 on, the name and colon no
    // longer fit on one line.
    const Case cases[] = {{990, true}, {997, true}, {998, false}, {1500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength);
        // "X-" plus nameLength - 2 letters makes the name exactly nameLength long.
        const std::string name = "X-" + std::string(c.nameLength - 2, 'n');
        MsgContent content = Content("s", "the body");
        content.htmlBody = "<p>the html</p>";
        // The Subject after the long field shows that the header goes on being read past it.
        content.transportHeaders = "From: Ann <ann@example.com>\r\n" + name + ": v\r\nSubject: s\r\n";
        const std::string eml = qm::EmlFromContent(content);
        EXPECT_EQ(Broken(eml), "");
        const qm::mime::Message back = qm::mime::ReadMessage(eml);
        // Both bodies and the later Subject read back at every length, whether the field is kept
        // or not.
        EXPECT_EQ(back.PlainBody(), "the body");
        EXPECT_EQ(back.HtmlBody(), "<p>the html</p>");
        EXPECT_EQ(back.headers.subject, "s");
        // A field cut after its colon reads back with a blank more (see
        // TransportHeadersWith8BitBytesOrLongLinesStayReadable).
        EXPECT_EQ(qm::Trim(back.headers.Get(name)), c.kept ? "v" : "");
    }
}

TEST(EmlFromContent, HeaderFromThePropertiesWithEncodedWordsAndFolding) {
    // Long enough, with its 8-bit characters, to need encoded words spread over more than one line
    // at width 76.
    MsgContent content = Content("Re: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, " + std::string(20, 'x') + " und noch viel mehr Text",
                                 "b");
    content.senderName = "M\xC3\xBCller, J\xC3\xB6rg";
    content.senderAddress = "joerg@example.de";
    content.sentTime = 1514625300;     // Sat, 30 Dec 2017 09:15:00 UTC
    content.receivedTime = 1514625362;
    content.internetMessageId = "id-1@example.de";
    // The recipients cover a name with a comma, no name, a name equal to its address, a Bcc, and
    // an address with no @, each of which is written in its own way.
    content.recipients = {{"Lee, Bo", "bo@example.com", qm::msgfile::kTo},
                          {"", "plain@example.com", qm::msgfile::kTo},
                          {"same@example.com", "same@example.com", qm::msgfile::kTo},
                          {"Z\xC3\xB6\xC3\xAB", "z@example.com", qm::msgfile::kCc},
                          {"Hidden", "bcc@example.com", qm::msgfile::kBcc},
                          {"Exchange Only", "/O=ORG/OU=ADMIN GROUP (FY)/CN=RECIPIENTS/CN=X", qm::msgfile::kCc}};
    // Twelve more To recipients make 15 in all, so the To field must fold across several lines.
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        content.recipients.push_back({std::string("Person ") += n, (std::string("p") += n) += "@example.com", qm::msgfile::kTo});
    }
    const std::string eml = qm::EmlFromContent(content);
    const std::string header = HeaderBlock(eml);
    // The whole header is held to 76 here, tighter than the general 998, so folding is required
    // and not just allowed.
    EXPECT_EQ(Broken(header, 76), "") << header;
    EXPECT_NE(header.find("\r\nDate: Sat, 30 Dec 2017 09:15:00 +0000\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nMessage-ID: <id-1@example.de>\r\n"), std::string::npos) << header;
    // At least one encoded word appears, for the non-ASCII subject, sender or Cc name.
    EXPECT_NE(header.find("=?utf-8?B?"), std::string::npos);
    // The Bcc recipient appears nowhere in the header, not even by name.
    EXPECT_EQ(header.find("Hidden"), std::string::npos);

    const qm::mime::Headers headers = qm::mime::ReadHeaders(eml);
    // Reading decodes the encoded words back to exactly the property strings.
    EXPECT_EQ(headers.subject, content.subject);
    EXPECT_EQ(headers.from.name, content.senderName);
    EXPECT_EQ(headers.from.address, "joerg@example.de");
    // The 3 named To recipients plus the 12 numbered ones: none is lost to folding.
    ASSERT_EQ(headers.to.size(), 15u);
    EXPECT_EQ(headers.to[0].name, "Lee, Bo");
    EXPECT_EQ(headers.to[0].address, "bo@example.com");
    EXPECT_EQ(headers.to[1].address, "plain@example.com");
    EXPECT_EQ(headers.to[2].address, "same@example.com");
    EXPECT_EQ(headers.to[14].name, "Person 11");
    EXPECT_EQ(headers.to[14].address, "p11@example.com");
    // An address that is no Internet address cannot be written: the name
    // stays as an empty group, which lists no member.
    ASSERT_EQ(headers.cc.size(), 1u);
    EXPECT_EQ(headers.cc[0].name, "Z\xC3\xB6\xC3\xAB");
    // The group name follows the real Cc address after a comma, so both the address and the name
    // survive.
    EXPECT_NE(headers.Get("Cc").find(", Exchange Only:;"), std::string::npos) << headers.Get("Cc");
    ASSERT_TRUE(headers.date.has_value());
    // This matches sentTime, not receivedTime, which is 62 seconds later.
    EXPECT_EQ(headers.date->UnixTime(), 1514625300);
    EXPECT_EQ(headers.messageId, "<id-1@example.de>");
}

// Readers decode each encoded word on its own: none may end inside a character.
TEST(EmlFromContent, EncodedWordsHoldWholeCharacters) {
    std::string subject;
    // The 40 characters cycle through 4-, 3- and 2-byte sequences, giving 14 × 4 + 13 × 3 + 13 × 2
    // = 121 bytes. That is more than one encoded word holds, so the writer must split between
    // characters.
    for (int i = 0; i < 40; ++i) subject += i % 3 == 0 ? "\xF0\x9F\x93\xA7" : i % 3 == 1 ? "\xE2\x82\xAC" : "\xC3\xA9";
    const std::string eml = qm::EmlFromContent(Content(subject, "b"));
    std::string decoded;
    int words = 0;
    // Each search restarts one past the previous word's start; at + 10 skips the ten characters of
    // "=?utf-8?B?".
    for (size_t at = eml.find("=?utf-8?B?"); at != std::string::npos; at = eml.find("=?utf-8?B?", at + 1)) {
        const size_t end = eml.find("?=", at + 10);
        ASSERT_NE(end, std::string::npos);
        const std::string bytes = qm::mime::DecodeBase64(eml.substr(at + 10, end - at - 10));
        // The check relies on ToUtf8 giving back valid UTF-8 unchanged, so a word whose bytes
        // change starts or ends inside a character.
        EXPECT_EQ(qm::mime::ToUtf8(bytes, "utf-8"), bytes) << "not whole characters: word " << words;
        decoded += bytes;
        ++words;
    }
    // More than two words shows the split really happened, and the joined bytes show nothing was
    // lost or reordered.
    EXPECT_GT(words, 2);
    EXPECT_EQ(decoded, subject);
}

TEST(EmlFromContent, HeaderFieldsOfOddProperties) {
    struct Case {
        const char* what;
        MsgContent content;
        std::string header;  // the header block before MIME-Version
    };
    // Each case's content starts from the defaults plus the one change its lambda makes, so only
    // the properties named there matter.
    const auto with = [](auto p_fSet) {
        MsgContent content;
        p_fSet(content);
        return content;
    };
    // The last case puts a CR LF, blanks at both ends and an invalid byte in the subject; all of
    // it goes into a single base64 encoded word, with nothing trimmed or replaced.
    const Case cases[] = {
        {"received time when not sent, id in brackets",
         with([](MsgContent& c) {
             // Only the received time is set, and it becomes the Date. Zero is taken as a real
             // time, the first second of Unix time.
             c.receivedTime = 0;
             c.internetMessageId = "<a@b>";
         }),
         "Date: Thu, 1 Jan 1970 00:00:00 +0000\r\nMessage-ID: <a@b>\r\n"},
        {"no time a reader takes, an id that is none",
         with([](MsgContent& c) {
             // For this value no Date is written, and the id is dropped, so nothing precedes
             // MIME-Version.
             c.sentTime = -11644473600;  // 1601-01-01, a data file's "no time"
             c.internetMessageId = "not an id";
         }),
         ""},
        {"a name without an address, a sender without a name",
         with([](MsgContent& c) {
             // A recipient with a name but no address is written as the empty group "Bob:;", and a
             // sender without a name as the bare address.
             c.senderAddress = "ann@example.com";
             c.recipients = {{"Bob", "", qm::msgfile::kTo}};
         }),
         "From: ann@example.com\r\nTo: Bob:;\r\n"},
        // An Exchange user has no Internet address: an empty group shows
        // the name, where "<>" would be no mailbox at all.
        {"names with directory or local addresses only",
         with([](MsgContent& c) {
             // The sender's address has no @, so From becomes an empty group named after the
             // sender, and a bare local part with no name is quoted to serve as the group name.
             c.senderName = "Saqib Razzaq";
             c.senderAddress = "/O=HOME ORGANIZATION/OU=EXCHANGE/CN=RECIPIENTS/CN=SAQIB";
             c.recipients = {{"Saqib Razzaq", "", qm::msgfile::kTo}, {"", "saqib.razzaq", qm::msgfile::kTo},
                             {"Ann", "ann@example.com", qm::msgfile::kTo}};
         }),
         "From: Saqib Razzaq:;\r\nTo: Saqib Razzaq:;, \"saqib.razzaq\":;, Ann <ann@example.com>\r\n"},
        {"names that need quotes or encoded words",
         with([](MsgContent& c) {
             // Quotes in a display name are escaped inside a quoted string. A name that looks like
             // an encoded word is itself base64-encoded, so a reader cannot decode it into
             // something else.
             c.senderName = "A. \"Q\" Smith";
             c.senderAddress = "a@x";
             c.recipients = {{"=?utf-8?q?fake?=", "f@x", qm::msgfile::kTo}, {"Ann Lee", "l@x", qm::msgfile::kCc}};
         }),
         "From: \"A. \\\"Q\\\" Smith\" <a@x>\r\nTo: =?utf-8?B?PT91dGYtOD9xP2Zha2U/PQ==?= <f@x>\r\nCc: Ann Lee <l@x>\r\n"},
        {"a subject with a line break, blanks at its ends and invalid UTF-8",
         with([](MsgContent& c) { c.subject = " a\r\nb\xFF "; }), "Subject: =?utf-8?B?IGENCmL/IA==?=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string eml = qm::EmlFromContent(c.content);
        EXPECT_EQ(Broken(eml), "");
        // Everything before the first "MIME-Version: " is compared, so each case pins down its
        // exact fields, their order and their spelling.
        EXPECT_EQ(eml.substr(0, eml.find("MIME-Version: ")), c.header);
    }
}

// Every boundary of a message, nested messages included.
void CollectBoundaries(const qm::mime::Part& p_part, std::vector<std::string>& p_vOut) {
    // Param gives an empty string when the part has no boundary, so only multiparts add one.
    const std::string boundary = p_part.Param("boundary");
    if (!boundary.empty()) p_vOut.push_back(boundary);
    // The walk is pre-order: a part's own boundary comes before its children's, and a
    // message/rfc822 part's child is the message read inside it.
    for (const auto& child : p_part.children) CollectBoundaries(child, p_vOut);
}

TEST(EmlFromContent, BoundariesDifferAtEveryLevelAndCannotOccurInEncodedText) {
    // inner has an inline image the HTML refers to, plus a file with no type, which gives mixed,
    // related and alternative parts: three boundaries.
    const MsgContent inner = Content("In", "x", "<img src=\"cid:i@x\">", {File("i.png", "image/png", "i", "i@x"), File("f", "", "f")});
    // inner is attached twice, so identical contents written twice in one message must still get
    // different boundaries.
    const MsgContent outer = Content("Out", "y", "<img src=\"cid:o@x\">",
                                     {File("o.png", "image/png", "o", "o@x"), Attached(inner), Attached(inner)});
    const qm::mime::Message message = qm::mime::ReadMessage(qm::EmlFromContent(outer));
    std::vector<std::string> boundaries;
    CollectBoundaries(message.root, boundaries);
    ASSERT_EQ(boundaries.size(), 9u);  // 3 of the outer message, 3 in each inner one
    // A set removes duplicates; still having 9 means no two parts share a boundary.
    EXPECT_EQ(std::set<std::string>(boundaries.begin(), boundaries.end()).size(), 9u);
    // "=_" never occurs in base64 text, whose alphabet has no underscore, nor in quoted-printable,
    // where "=" is followed by two hex digits or a line break. So no encoded body line can match a
    // boundary.
    for (const std::string& boundary : boundaries) EXPECT_NE(boundary.find("=_"), std::string::npos) << boundary;
    EXPECT_EQ(Shape(message.root), std::string("mixed(related(") + kAlternative +
                                       ",image/png base64),message/rfc822 7bit,message/rfc822 7bit)");
    // The root's children are the related part and the two attached messages.
    ASSERT_EQ(message.root.children.size(), 3u);
    ASSERT_EQ(message.root.children[1].children.size(), 1u);  // the message read inside
    EXPECT_EQ(Shape(message.root.children[1].children[0]),
              std::string("mixed(related(") + kAlternative + ",image/png base64),application/octet-stream base64)");
}

TEST(EmlFromContent, RawAttachedMessagesStayMessagesWhenTheyAre7Bit) {
    // This is all ASCII with short lines, but its line ends are bare LF.
    const std::string lfMessage = "Subject: inner\nFrom: a@x\n\nline one\nline two\n";
    struct Case {
        const char* what;
        std::string data;
        std::string mediaType;  // read back
        std::string readBack;
    };
    // The 7-bit case stays message/rfc822, with its LF turned into CR LF. An 8-bit byte, a line
    // over 998 or a lone CR makes the attachment application/octet-stream, with its bytes
    // unchanged.
    const Case cases[] = {
        {"7-bit with bare LF line ends", lfMessage, "message/rfc822",
         "Subject: inner\r\nFrom: a@x\r\n\r\nline one\r\nline two\r\n"},
        {"8-bit", "Subject: caf\xE9\r\n\r\nbody", "application/octet-stream", "Subject: caf\xE9\r\n\r\nbody"},
        {"a line over 998", "Subject: x\r\n\r\n" + std::string(1200, 'y'), "application/octet-stream",
         "Subject: x\r\n\r\n" + std::string(1200, 'y')},
        {"a lone CR", "Subject: x\r\n\r\na\rb", "application/octet-stream", "Subject: x\r\n\r\na\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is given as a file of type message/rfc822, not as embedded content, so the
        // writer must judge its raw bytes.
        const std::string eml = qm::EmlFromContent(Content("Outer", "o", {}, {File("fwd.eml", "message/rfc822", c.data)}));
        EXPECT_EQ(Broken(eml), "");
        const auto attachments = qm::mime::ReadMessage(eml).Attachments();
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_EQ(attachments[0].fileName, "fwd.eml");
        EXPECT_EQ(attachments[0].mediaType, c.mediaType);
        // For the octet-stream cases the bytes come back exactly, including the 8-bit byte and the
        // lone CR.
        EXPECT_EQ(attachments[0].data, c.readBack);
    }
}

TEST(EmlFromContent, OddContentNeverBreaksTheRules) {
    MsgContent odd;
    // The explicit length 3 keeps the NUL in the string; the literal alone would end before it.
    odd.subject = std::string("\0\xFF\xC3", 3) + std::string(3000, 's');
    odd.senderName = std::string(2000, 'n') + "\xE9";
    odd.senderAddress = std::string(1200, 'a') + "@x";
    // Nine octets, again counted so that the leading NUL is kept.
    odd.plainBody = std::string("\0\r\r\n\n\xC3(\xF0\x9F", 9) + std::string(3000, ' ') + "=";
    odd.htmlBody = "<img src=\"cid:\">\xE9<img src=cid:" + std::string(1500, 'c') + ">";
    odd.internetMessageId = std::string(1000, 'i');
    // The first 29 octets are the continuation line and "Subject: ", followed by the 0xFF byte and
    // the NUL, making 31; the explicit length keeps the NUL.
    odd.transportHeaders = std::string(" lone continuation\r\nSubject: \xFF\0", 31) + std::string(2000, 'x');
    // The types are a lone "/", a type with a parameter, and a multipart with no data; the second
    // and third names are empty or a bare line break.
    odd.attachments = {File(std::string(600, '\xE9'), "/", std::string(1, '\0'), std::string(1500, 'c')),
                       File("", "text/plain; charset=x", std::string(1100, 't'), "\xE9"),
                       File("\r\n", "multipart/mixed", "")};
    MsgContent deep = Content("d", "d");
    // Each turn wraps the previous content in a new one with an empty body, so deep ends up 40
    // attached messages over the first content.
    for (int i = 0; i < 40; ++i) deep = Content(std::string("d") += std::to_string(i), "", "", {Attached(deep)});
    // odd also carries deep, so the chain is written once as a message of its own and once as an
    // attachment.
    odd.attachments.push_back(Attached(deep));
    for (const MsgContent& content : {odd, deep}) {
        const std::string eml = qm::EmlFromContent(content);
        EXPECT_EQ(Broken(eml), "");
        const auto attachments = qm::mime::ReadMessage(eml).Attachments();
        // The top-level attachment count is kept even for odd types; only deep nesting loses
        // attachments, further down.
        EXPECT_EQ(attachments.size(), content.attachments.size());
    }
    // Attached messages nested deeper than a message file may hold keep
    // their text; the innermost of them are written without attachments.
    int depth = 0;
    // This follows the first attachment down, with depth counting the attached messages walked
    // through before reaching one that has none.
    for (std::string eml = qm::EmlFromContent(deep);; ++depth) {
        const auto inner = qm::mime::ReadMessage(eml).Attachments();
        if (inner.empty()) break;
        ASSERT_EQ(inner[0].mediaType, "message/rfc822");
        eml = inner[0].data;
    }
    // The walk stops at the limit, not at 40, so the levels beyond it lose their attachments while
    // keeping their text.
    EXPECT_EQ(depth, qm::msgfile::kMaxEmbeddingDepth);

    const auto attachments = qm::mime::ReadMessage(qm::EmlFromContent(odd)).Attachments();
    // Four attachments: the three files plus deep.
    ASSERT_EQ(attachments.size(), 4u);
    // A type of "/" reads back as application/octet-stream, and the single NUL survives.
    EXPECT_EQ(attachments[0].mediaType, "application/octet-stream");
    EXPECT_EQ(attachments[0].data, std::string(1, '\0'));
    // With the type that carries a parameter, 1100 bytes with no line break come back intact.
    EXPECT_EQ(attachments[1].data, std::string(1100, 't'));
    // The multipart type is written as application/octet-stream, not as a multipart.
    EXPECT_EQ(attachments[2].mediaType, "application/octet-stream");
}

}  // namespace
