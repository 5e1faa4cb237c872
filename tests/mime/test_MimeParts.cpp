// The MIME reader's body tree: multipart nesting, nested messages, bodies,
// attachments, and mail that is broken, empty, junk or huge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mime/Mime.h"

namespace {

using qm::mime::Attachment;
using qm::mime::Message;
using qm::mime::Part;
using qm::mime::ReadMessage;

// Puts a CR before every LF, so a text written with LF line ends can be read again with CRLF. A CR
// already before an LF would become CR CR LF, so inputs must use bare LF.
std::string WithCrlf(std::string_view p_sText) {
    std::string text;
    for (char c : p_sText) {
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

// Builds base64 test input. Every 3 input bytes give 4 characters, and a short last group is
// padded with "=". A CRLF follows every 19th group, so a line holds 19 × 4 = 76 characters, which
// is 57 input bytes.
std::string EncodeBase64(std::string_view p_sBytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // The reserve is 4 characters per 3 bytes, plus 2 for each 57-byte line break, plus slack for
    // the padded last group.
    text.reserve(p_sBytes.size() / 3 * 4 + p_sBytes.size() / 57 * 2 + 8);
    for (size_t i = 0; i < p_sBytes.size(); i += 3) {
        // Bytes past the end read as 0, so a short last group still forms a 24-bit value, and the
        // padding below covers the characters those zeros make. For example, one byte 0x41 gives
        // bits 0x410000, which is "QQ==".
        const auto byte = [&](size_t k) { return i + k < p_sBytes.size() ? static_cast<unsigned char>(p_sBytes[i + k]) : 0u; };
        const uint32_t bits = (byte(0) << 16) | (byte(1) << 8) | byte(2);
        text += kAlphabet[(bits >> 18) & 63];
        text += kAlphabet[(bits >> 12) & 63];
        text += i + 1 < p_sBytes.size() ? kAlphabet[(bits >> 6) & 63] : '=';
        text += i + 2 < p_sBytes.size() ? kAlphabet[bits & 63] : '=';
        // i / 3 + 1 counts groups from 1, so the break comes after groups 19, 38 and so on. The 50
        // MiB test depends on this to keep lines readable as base64.
        if ((i / 3 + 1) % 19 == 0) text += "\r\n";  // 76 characters a line
    }
    return text;
}

// Checks well-formed UTF-8 by lead byte: below 0x80 is one byte, 0xC2–0xDF two, 0xE0–0xEF three
// and 0xF0–0xF4 four. Any other lead fails, and so does a following byte outside 0x80–0xBF. An
// empty string passes.
bool IsUtf8(const std::string& p_sText) {
    size_t i = 0;
    while (i < p_sText.size()) {
        const auto lead = static_cast<unsigned char>(p_sText[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                            : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // i + length > size catches a sequence cut short by the end of the string, before its
        // continuation bytes are read.
        if (length == 0 || i + length > p_sText.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(p_sText[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// Keeps the attachments' file names in order, so a whole list compares in one EXPECT_EQ. An
// attachment without a name shows as "".
std::vector<std::string> Names(const std::vector<Attachment>& p_vAttachments) {
    std::vector<std::string> names;
    for (const Attachment& attachment : p_vAttachments) names.push_back(attachment.fileName);
    return names;
}

// Uses LF line ends throughout. Three multiparts are nested: alternative holds the two bodies,
// mixed adds a PDF attachment, and related adds the image that the HTML refers to by cid.
const char kNested[] = R"(From: Ann <ann@example.com>
Subject: nested
Content-Type: multipart/related; boundary="rel"

--rel
Content-Type: multipart/mixed; boundary="mix"

--mix
Content-Type: multipart/alternative; boundary="alt"

--alt
Content-Type: text/plain; charset=utf-8

Plain text
--alt
Content-Type: text/html; charset=utf-8

<p>HTML <img src="cid:logo@x"></p>
--alt--
--mix
Content-Type: application/pdf; name="report.pdf"
Content-Disposition: attachment; filename="report.pdf"
Content-Transfer-Encoding: base64

JVBERi0x
--mix--
--rel
Content-Type: image/png
Content-ID: <logo@x>
Content-Transfer-Encoding: base64

iVBORw==
--rel--
)";

// Attachments come in tree order, the PDF inside mixed before the image in related. Each
// attachment's part points into message.root's tree, so it is only usable while message lives.
TEST(MimeMultipart, AlternativeInsideMixedInsideRelated) {
    const Message message = ReadMessage(kNested);
    const Part& root = message.root;
    EXPECT_EQ(root.mediaType, "multipart/related");
    ASSERT_EQ(root.children.size(), 2u);
    ASSERT_EQ(root.children[0].mediaType, "multipart/mixed");
    ASSERT_EQ(root.children[0].children.size(), 2u);
    const Part& alternative = root.children[0].children[0];
    EXPECT_EQ(alternative.mediaType, "multipart/alternative");
    ASSERT_EQ(alternative.children.size(), 2u);
    EXPECT_EQ(alternative.children[0].body, "Plain text");  // the line end before a delimiter is the delimiter's
    EXPECT_EQ(message.PlainBody(), "Plain text");
    EXPECT_EQ(message.HtmlBody(), "<p>HTML <img src=\"cid:logo@x\"></p>");

    const auto attachments = message.Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].fileName, "report.pdf");
    EXPECT_EQ(attachments[0].mediaType, "application/pdf");
    // data holds the bytes after the transfer encoding is undone, not the base64 text of the part.
    EXPECT_EQ(attachments[0].data, "%PDF-1");
    EXPECT_FALSE(attachments[0].isInline);
    EXPECT_EQ(attachments[0].part, &root.children[0].children[1]);
    EXPECT_EQ(attachments[1].mediaType, "image/png");
    EXPECT_EQ(attachments[1].contentId, "logo@x");
    EXPECT_TRUE(attachments[1].isInline);  // the HTML body shows it
    EXPECT_EQ(attachments[1].data, "\x89PNG");
}

// The same message read with CRLF line ends must give the same subject, sender, bodies and
// attachments as the LF reading.
TEST(MimeMultipart, LineEndsOfEitherKindReadTheSame) {
    const Message lf = ReadMessage(kNested);
    const Message crlf = ReadMessage(WithCrlf(kNested));
    EXPECT_EQ(crlf.headers.subject, "nested");
    EXPECT_EQ(crlf.headers.from.address, "ann@example.com");
    EXPECT_EQ(crlf.PlainBody(), lf.PlainBody());
    EXPECT_EQ(crlf.HtmlBody(), lf.HtmlBody());
    const auto a = lf.Attachments();
    const auto b = crlf.Attachments();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].data, b[i].data);
        EXPECT_EQ(a[i].fileName, b[i].fileName);
    }
    // rawText is compared with the LF block converted to CRLF, so a CRLF reading keeps its CRs in
    // the raw block.
    EXPECT_EQ(crlf.headers.rawText, WithCrlf(lf.headers.rawText));
}

// Each body follows a header of multipart/mixed with boundary b. The preamble loses the line end
// before the first delimiter, while the epilogue keeps everything after the close delimiter's
// line, line ends included. With no close delimiter, the last part runs to the end, minus its
// final line end. A delimiter followed by another delimiter makes no part. A line that only looks
// like a delimiter ("--bb", "-- b", " --b") stays text inside its part.
TEST(MimeMultipart, PreambleEpilogueAndAMissingCloseDelimiter) {
    struct Case {
        const char* what;
        const char* body;
        std::vector<std::string> parts;
        const char* preamble;
        const char* epilogue;
    } cases[] = {
        {"closed", "This is the preamble.\n--b\n\nfirst\n--b\n\nsecond\n--b--\nThe epilogue.\n", {"first", "second"},
         "This is the preamble.", "The epilogue.\n"},
        {"no close delimiter", "--b\n\nfirst\n--b\n\nsecond\nline\n", {"first", "second\nline"}, "", ""},
        {"delimiters with trailing blanks", "--b  \n\nfirst\n--b-- \t\n", {"first"}, "", ""},
        {"two delimiters in a row", "--b\n--b\n\nonly\n--b--\n", {"only"}, "", ""},
        {"look-alikes are text", "--b\n\n--bb\n-- b\n --b\n--b--\n", {"--bb\n-- b\n --b"}, "", ""},
    };
    for (const auto& c : cases) {
        const Message message = ReadMessage(std::string("Content-Type: multipart/mixed; boundary=b\n\n") + c.body);
        std::vector<std::string> parts;
        for (const Part& part : message.root.children) parts.push_back(part.body);
        EXPECT_EQ(parts, c.parts) << c.what;
        EXPECT_EQ(message.root.preamble, c.preamble) << c.what;
        EXPECT_EQ(message.root.epilogue, c.epilogue) << c.what;
        // Every part here is untyped text, so PlainBody is the first part's body.
        EXPECT_EQ(message.PlainBody(), c.parts.front()) << c.what;
    }
}

// The quoted boundary holds ";", "=", escaped quotes and a space. Param returns it unquoted, and
// the delimiters in the body use the unquoted text, with nothing cut at the ";" or the space.
TEST(MimeMultipart, BoundaryInAQuotedParameter) {
    const Message message = ReadMessage(
        "Content-Type: multipart/mixed; boundary=\"x;y=\\\"z\\\" w\"; charset=us-ascii\r\n\r\n"
        "--x;y=\"z\" w\r\n\r\none\r\n--x;y=\"z\" w\r\n\r\ntwo\r\n--x;y=\"z\" w--\r\n");
    EXPECT_EQ(message.root.Param("boundary"), "x;y=\"z\" w");
    ASSERT_EQ(message.root.children.size(), 2u);
    EXPECT_EQ(message.root.children[1].body, "two");
}

// A message/rfc822 part has one child, the inner message's root. That root's fields are the inner
// headers in order, so index 1 is Subject. Attachments lists the nested message once, with its raw
// bytes, and does not go down into it.
TEST(MimeMultipart, NestedMessageIsAnAttachmentHoldingTheInnerParts) {
    const char inner[] =
        "From: Inner <inner@example.com>\n"
        "Subject: the forwarded one\n"
        "Content-Type: multipart/mixed; boundary=in\n\n"
        "--in\nContent-Type: text/plain\n\ninner text\n"
        "--in\nContent-Type: text/plain\nContent-Disposition: attachment; filename=inner.txt\n\nfile\n--in--\n";
    const Message message = ReadMessage(std::string(
        "Subject: outer\nContent-Type: multipart/mixed; boundary=out\n\n"
        "--out\nContent-Type: text/plain\n\nouter text\n"
        "--out\nContent-Type: message/rfc822\n\n") + inner + "\n--out--\n");
    EXPECT_EQ(message.PlainBody(), "outer text");
    ASSERT_EQ(message.root.children.size(), 2u);
    const Part& nested = message.root.children[1];
    EXPECT_EQ(nested.mediaType, "message/rfc822");
    ASSERT_EQ(nested.children.size(), 1u);
    const Part& innerRoot = nested.children[0];
    EXPECT_EQ(innerRoot.mediaType, "multipart/mixed");
    ASSERT_EQ(innerRoot.children.size(), 2u);
    EXPECT_EQ(innerRoot.children[1].fileName, "inner.txt");
    ASSERT_FALSE(innerRoot.fields.empty());
    EXPECT_EQ(innerRoot.fields[1].value, "the forwarded one");

    // The inner message is one attachment of the outer; its parts are not.
    const auto attachments = message.Attachments();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].mediaType, "message/rfc822");
    // The data is exactly the inner text, because the line end before "--out--" belongs to the
    // delimiter.
    EXPECT_EQ(attachments[0].data, inner);
    // The attachment's bytes read again as a message of their own give the inner subject, body and
    // attachment.
    const Message reopened = ReadMessage(attachments[0].data);
    EXPECT_EQ(reopened.headers.subject, "the forwarded one");
    EXPECT_EQ(reopened.PlainBody(), "inner text");
    EXPECT_EQ(Names(reopened.Attachments()), std::vector<std::string>{"inner.txt"});
}

// The transfer encoding is undone before the nested message is read. body holds the decoded inner
// text, and the single child is read from those bytes.
TEST(MimeMultipart, NestedMessageInBase64IsDecodedBeforeItIsRead) {
    const std::string inner = "Subject: packed\r\n\r\npacked body";
    const Message message = ReadMessage(
        "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" + EncodeBase64(inner));
    EXPECT_EQ(message.root.body, inner);
    ASSERT_EQ(message.root.children.size(), 1u);
    EXPECT_EQ(message.root.children[0].body, "packed body");
}

// In multipart/digest, a part with no Content-Type counts as message/rfc822, not text/plain. The
// first part starts with an empty line, so it has no headers, and its content is read as a
// message. A part that names its type keeps it.
TEST(MimeMultipart, DigestPartsAreMessagesUnlessTheySayOtherwise) {
    const Message message = ReadMessage(
        "Content-Type: multipart/digest; boundary=d\n\n"
        "--d\n\nSubject: one\n\nfirst\n--d\nContent-Type: text/plain\n\nnote\n--d--\n");
    ASSERT_EQ(message.root.children.size(), 2u);
    EXPECT_EQ(message.root.children[0].mediaType, "message/rfc822");
    ASSERT_EQ(message.root.children[0].children.size(), 1u);
    EXPECT_EQ(message.root.children[0].children[0].body, "first");
    EXPECT_EQ(message.root.children[1].mediaType, "text/plain");
}

// mediaType is the lower-case type, "/", and the subtype, with blanks and comments dropped. It
// stops before a blank, a tab or ";". A value without exactly one slash with text on both sides
// reads as text/plain, and so does an empty one.
TEST(MimeParts, MediaTypeIsTypeSlashSubtypeWhateverFollows) {
    struct Case {
        const char* contentType;
        const char* mediaType;
    };
    const Case cases[] = {
        {"Application/PDF; name=x.pdf", "application/pdf"},
        {"text / html (a comment) ; charset=utf-8", "text/html"},
        // No ";" before the parameter: the type stays, the rest is no part of it.
        {"application/pdf name=\"Invoice.pdf\"", "application/pdf"},
        {"application/pdf name=\"\"", "application/pdf"},
        {"image/png\tname=a.png", "image/png"},
        // Types that cannot be read are read as text.
        {"pdf", "text/plain"},
        {"a/b/c", "text/plain"},
        {"/html", "text/plain"},
        {"text/", "text/plain"},
        {"", "text/plain"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the Content-Type under test to any failure inside this loop body.
        SCOPED_TRACE(c.contentType);
        const Message message = ReadMessage(std::string("Content-Type: ") + c.contentType + "\r\n\r\nbody");
        EXPECT_EQ(message.root.mediaType, c.mediaType);
    }
}

// Each case gives the plain body found and the number of children the root gets. Zero children
// means the root is read as a single text part. When the declared boundary matches no line, the
// delimiters in the body are used instead, as in the BOUNDARY_ case. A base64 body that does not
// decode stays as text, while one with a single stray character still decodes.
TEST(MimeMultipart, BrokenBoundariesAreReadAsWellAsTheyCanBe) {
    struct Case {
        const char* what;
        const char* message;
        const char* plain;
        size_t children;
    } cases[] = {
        {"no boundary parameter: the body is the text",
         "Content-Type: multipart/mixed\n\nJust text.\n", "Just text.\n", 0},
        {"no delimiter in the body: the body is the text",
         "Content-Type: multipart/mixed; boundary=zz\n\nJust text.\n", "Just text.\n", 0},
        {"a misspelt boundary: the body's own delimiters name it",
         "Content-Type: multipart/mixed; boundary=BOUNDARY_\n\n--BOUNDARY\n\none\n--BOUNDARY\n\ntwo\n--BOUNDARY--\n",
         "one", 2},
        {"a ruler of dashes is no delimiter",
         "Content-Type: multipart/mixed; boundary=zz\n\n-----\ntext\n-----\n", "-----\ntext\n-----\n", 0},
        {"an empty multipart has no parts and no text",
         "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; boundary=i\n\n\n"
         "--o\nContent-Type: text/plain\n\nsibling\n--o--\n",
         "sibling", 2},
        {"text sent as base64 that is none stays text",
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nThis is plain text, not base64.\n",
         "This is plain text, not base64.\n", 0},
        {"base64 with a stray character is base64",
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nPGh0*bWw+Cg==\n", "<html>\n", 0},
        {"an unknown transfer encoding is taken as it is",
         "Content-Type: text/plain\nContent-Transfer-Encoding: x-rot13\n\nabc", "abc", 0},
        {"a type without a subtype is text",
         "Content-Type: application-x-gzip; name=\"doc.gz\"\n\nblah", "blah", 0},
    };
    for (const auto& c : cases) {
        const Message message = ReadMessage(c.message);
        EXPECT_EQ(message.PlainBody(), c.plain) << c.what;
        EXPECT_EQ(message.root.children.size(), c.children) << c.what;
    }
}

// The cases fix which text parts become bodies. In alternative, text/plain and text/html are the
// bodies and text/enriched is dropped. A calendar or any other text type there is kept as an
// unnamed attachment. A second text part in mixed, and a non-start part of related, are
// attachments. A lone part with disposition attachment gives no body at all.
TEST(MimeBodies, PlainAndHtmlArePickedAsReadersPickThem) {
    struct Case {
        const char* what;
        const char* message;
        const char* plain;
        const char* html;
        std::vector<std::string> attachments;
    } cases[] = {
        {"plain only", "Content-Type: text/plain\n\nhello", "hello", "", {}},
        {"no content type", "Subject: x\n\nhello", "hello", "", {}},
        {"html only", "Content-Type: text/html\n\n<b>hi</b>", "", "<b>hi</b>", {}},
        {"alternative", "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\np\n"
                        "--a\nContent-Type: text/enriched\n\ne\n--a\nContent-Type: text/html\n\nh\n--a--\n",
         "p", "h", {}},
        {"an attached text file is no body",
         "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n"
         "Content-Disposition: attachment; filename=a.txt\n\nfile\n--m\nContent-Type: text/plain\n\nbody\n--m--\n",
         "body", "", {"a.txt"}},
        {"a second text part is an attachment",
         "Content-Type: multipart/mixed; boundary=m\n\n--m\n\nbody\n--m\nContent-Type: text/plain\n\nfooter\n--m--\n",
         "body", "", {""}},
        {"related starts at its start part",
         "Content-Type: multipart/related; boundary=r; start=\"<main@x>\"\n\n"
         "--r\nContent-Type: text/html\nContent-ID: <other@x>\n\nother\n"
         "--r\nContent-Type: text/html\nContent-ID: <main@x>\n\nmain\n--r--\n",
         "", "main", {""}},
        {"an invitation: the calendar beside its text is no rendering of it, but an attachment",
         "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\np\n"
         "--a\nContent-Type: text/html\n\nh\n--a\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n"
         "--a--\n",
         "p", "h", {""}},
        {"another text type beside the text is kept too",
         "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\np\n"
         "--a\nContent-Type: text/x-amp-html\n\n<amp>\n--a--\n",
         "p", "", {""}},
        {"a message that is one attachment",
         "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"only.txt\"\n\nx", "", "", {"only.txt"}},
    };
    for (const auto& c : cases) {
        const Message message = ReadMessage(c.message);
        EXPECT_EQ(message.PlainBody(), c.plain) << c.what;
        EXPECT_EQ(message.HtmlBody(), c.html) << c.what;
        EXPECT_EQ(Names(message.Attachments()), c.attachments) << c.what;
    }
}

// Each body has its transfer encoding undone, then is converted from its charset to UTF-8. An
// unheard-of charset still gives UTF-8, and here the byte 0xE9 becomes é. In quoted-printable,
// "=\n" is a soft line break and joins the lines.
TEST(MimeBodies, ConvertedFromTheirCharsets) {
    struct Case {
        std::string headers;
        std::string body;
        const char* text;
    } cases[] = {
        {"Content-Type: text/plain; charset=iso-8859-2\nContent-Transfer-Encoding: quoted-printable", "Zaj=B1c =E6ma", "Zając ćma"},
        {"Content-Type: text/plain; charset=\"Windows-1251\"\nContent-Transfer-Encoding: base64", "z/Do4uXy", "Привет"},
        {"Content-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: 8bit", "\x93Hi\x94 \x80", "“Hi” €"},
        {"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable", "caf=C3=A9=\n!", "café!"},
        {"Content-Type: text/plain; charset=x-unheard-of", "caf\xE9", "café"},
        {"Content-Type: text/html; charset=iso-8859-2", "<p>\xB1</p>", "<p>ą</p>"},
    };
    for (const auto& c : cases) {
        const Message message = ReadMessage(c.headers + "\n\n" + c.body);
        // A text/html body is only in HtmlBody and a plain one only in PlainBody, so the accessor
        // is chosen by the root's type.
        const bool html = message.root.mediaType == "text/html";
        EXPECT_EQ(html ? message.HtmlBody() : message.PlainBody(), c.text) << c.headers;
        // The part keeps its charset parameter in every case, whatever charset it names.
        EXPECT_EQ(message.root.charset.empty(), false) << c.headers;
    }
}

// A multipart with more parts than are read keeps the rest in its epilogue,
// and the message says so: nothing is left out silently.
TEST(MimeParts, PartsPastTheMostReadAreNamedAsLeftOut) {
    // Builds a multipart/mixed with p_lParts text parts, closed or not. The cases show at most
    // 10000 parts become children. Anything past that stays unread and is named once in LeftOut,
    // in the words checked below.
    const auto multipart = [](size_t p_lParts, bool p_bClosed) {
        std::string text = "Content-Type: multipart/mixed; boundary=m\n\n";
        for (size_t i = 0; i < p_lParts; ++i) text += "--m\nContent-Type: text/plain\n\npart\n";
        return text + (p_bClosed ? "--m--\n" : "");
    };
    struct Case {
        const char* what;
        std::string message;
        size_t children;
        size_t leftOut;
    } cases[] = {
        {"a few parts", multipart(3, true), 3, 0},
        {"as many as are read, closed", multipart(10000, true), 10000, 0},
        {"as many as are read, not closed", multipart(10000, false), 10000, 0},
        {"one more than are read", multipart(10001, true), 10000, 1},
        {"one more, in a nested multipart",
         "Content-Type: multipart/mixed; boundary=o\n\n--o\n" + multipart(10001, true) + "--o--\n", 1, 1},
    };
    for (const Case& c : cases) {
        const Message message = ReadMessage(c.message);
        // In the nested case the root has its one part, and the overflow inside it is still
        // reported on the message as a whole.
        EXPECT_EQ(message.root.children.size(), c.children) << c.what;
        const std::vector<std::string> leftOut = message.LeftOut();
        ASSERT_EQ(leftOut.size(), c.leftOut) << c.what;
        if (!leftOut.empty()) EXPECT_EQ(leftOut[0], "the parts of a multipart/mixed part after its 10000th") << c.what;
    }
}

TEST(MimeAttachments, OnlyTheBodysOwnAlternativesAreLeftOut) {
    // A footer added beside the message as an alternative of its own is no
    // rendering of the body: it is kept as attachments, not lost.
    const Message message = ReadMessage(
        "Content-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: multipart/alternative; boundary=a\n\n"
        "--a\nContent-Type: text/plain\n\nbody\n--a\nContent-Type: text/html\n\n<p>body</p>\n--a--\n"
        "--m\nContent-Type: multipart/alternative; boundary=f\n\n"
        "--f\nContent-Type: text/plain\n\nfooter\n--f\nContent-Type: text/html\n\n<p>footer</p>\n--f--\n"
        "--m--\n");
    // The first alternative inside mixed gives the bodies. The second one's plain and HTML parts
    // are both attachments, in their order.
    EXPECT_EQ(message.PlainBody(), "body");
    EXPECT_EQ(message.HtmlBody(), "<p>body</p>");
    const auto attachments = message.Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].data, "footer");
    EXPECT_EQ(attachments[1].data, "<p>footer</p>");
}

// An image is inline when the HTML body refers to its Content-ID, even under disposition
// attachment. It is also inline when its disposition says inline and it has a Content-ID. With
// inline but no ID, it is not.
TEST(MimeAttachments, InlineImagesAreThoseTheHtmlShowsOrThatSayInlineWithAnId) {
    const Message message = ReadMessage(
        "Content-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: text/html\n\n<img src=\"cid:shown@x\">\n"
        "--m\nContent-Type: image/png\nContent-ID: <shown@x>\nContent-Disposition: attachment; filename=a.png\n\na\n"
        "--m\nContent-Type: image/png\nContent-ID: <unused@x>\nContent-Disposition: attachment; filename=b.png\n\nb\n"
        "--m\nContent-Type: image/png\nContent-ID: <said@x>\nContent-Disposition: inline; filename=c.png\n\nc\n"
        "--m\nContent-Type: image/png\nContent-Disposition: inline; filename=d.png\n\nd\n--m--\n");
    const auto attachments = message.Attachments();
    ASSERT_EQ(Names(attachments), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
    EXPECT_TRUE(attachments[0].isInline);
    EXPECT_FALSE(attachments[1].isInline);
    EXPECT_TRUE(attachments[2].isInline);
    EXPECT_FALSE(attachments[3].isInline);  // inline, but nothing can refer to it
    EXPECT_EQ(attachments[2].contentId, "said@x");
    EXPECT_EQ(attachments[3].contentId, "");
}

// Empty input gives, with no error, a message with no fields, subject or date, a text/plain root,
// empty bodies and no attachments.
TEST(MimeRobustness, EmptyInput) {
    const Message message = ReadMessage("");
    EXPECT_TRUE(message.headers.fields.empty());
    EXPECT_EQ(message.headers.subject, "");
    EXPECT_FALSE(message.headers.date.has_value());
    EXPECT_EQ(message.root.mediaType, "text/plain");
    EXPECT_EQ(message.PlainBody(), "");
    EXPECT_TRUE(message.Attachments().empty());
    EXPECT_TRUE(qm::mime::ReadHeaders("").fields.empty());
}

// The junk comes from a fixed-seed linear congruential generator, so every run feeds the same
// bytes. Each front gets 1 to 65536 junk bytes after it. The subject, both bodies and every
// attachment name must come back as UTF-8.
TEST(MimeRobustness, BinaryJunkIsReadWithoutHarmAndGivesUtf8) {
    uint32_t seed = 12345;
    const auto next = [&] {
        // Bits 16–23 of the state become the junk byte. The seed carries over between inputs, so
        // no two inputs share their bytes.
        seed = seed * 1103515245u + 12345u;
        return static_cast<char>(seed >> 16);
    };
    // Junk alone, and junk behind headers that promise structure.
    const std::string fronts[] = {
        "",
        "Subject: =?utf-8?b?",
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n",
        "Content-Type: text/plain; charset=utf-16\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
    };
    for (const std::string& front : fronts) {
        for (size_t size : {1u, 7u, 100u, 4096u, 65536u}) {
            std::string bytes = front;
            for (size_t i = 0; i < size; ++i) bytes += next();
            const Message message = ReadMessage(bytes);
            EXPECT_TRUE(IsUtf8(message.headers.subject));
            EXPECT_TRUE(IsUtf8(message.PlainBody()));
            EXPECT_TRUE(IsUtf8(message.HtmlBody()));
            for (const Attachment& attachment : message.Attachments()) EXPECT_TRUE(IsUtf8(attachment.fileName));
        }
    }
}

// Builds 2000 multiparts, each one opening the next, with no close delimiters. Walking the first
// children counts the depth, which must pass 8 yet stay under 2000. So the reader stops nesting
// before the end, and the walk ends at a leaf.
TEST(MimeRobustness, DeepNestingEndsInALeaf) {
    std::string bytes;
    const int levels = 2000;
    for (int i = 0; i < levels; ++i) bytes += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
    bytes += "\ninnermost\n";
    const Message message = ReadMessage(bytes);
    int depth = 0;
    for (const Part* part = &message.root; !part->children.empty(); part = &part->children.front()) ++depth;
    EXPECT_GT(depth, 8);
    EXPECT_LT(depth, levels);

    std::string messages;
    for (int i = 0; i < levels; ++i) messages += "Content-Type: message/rfc822\n\n";
    messages += "Subject: deep\n\nbody";
    // The same happens with 2000 nested message/rfc822 parts: reading must return, and the root
    // keeps its type.
    EXPECT_EQ(ReadMessage(messages).root.mediaType, "message/rfc822");
}

// 50 MiB of pseudo-random bytes grow to about 68 MiB as base64 with line breaks. ReadHeaders must
// still find the subject, and the decoded attachment must equal the source bytes exactly.
TEST(MimeRobustness, A50MegabyteAttachmentDecodes) {
    std::string data(50u * 1024 * 1024, '\0');
    uint32_t seed = 7;
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        // The top eight bits of the state become each byte.
        c = static_cast<char>(seed >> 24);
    }
    std::string bytes =
        "Subject: big\r\nContent-Type: multipart/mixed; boundary=\"big\"\r\n\r\n"
        "--big\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
        "--big\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=big.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    bytes += EncodeBase64(data);
    // The CRLF ends the last base64 line and belongs to the delimiter, so it is not decoded into
    // the data.
    bytes += "\r\n--big--\r\n";

    EXPECT_EQ(qm::mime::ReadHeaders(bytes).subject, "big");
    const Message message = ReadMessage(bytes);
    EXPECT_EQ(message.PlainBody(), "See the file.");
    const auto attachments = message.Attachments();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].fileName, "big.bin");
    ASSERT_EQ(attachments[0].data.size(), data.size());
    // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a failure does not print 50 MiB of bytes.
    EXPECT_TRUE(attachments[0].data == data);
}

}  // namespace
