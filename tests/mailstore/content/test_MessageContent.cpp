// A message of mail on disk as the export writes it: the times its header
// block gives, and the page with a header block of the export's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

#include "platform/mailstore/content/MessagePages.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mime/Mime.h"

namespace {

constexpr int64_t kFileTime = 1700000000;      // when the file was copied
// Both constants are seconds since 1970 in UTC, and kReceived - kDate = 62. A case that swaps the
// sent time for the received time therefore fails rather than passing by coincidence.
constexpr int64_t kDate = 1514625300;          // Sat, 30 Dec 2017 10:15:00 +0100
constexpr int64_t kReceived = 1514625362;      // 09:16:02 UTC, the last hop

TEST(MessageTimes, ComeFromTheHeaderBlockAndTheFileTimeOnlyWithoutDates) {
    const std::string date = "Date: Sat, 30 Dec 2017 10:15:00 +0100\r\n";
    const std::string received = "Received: from b by c; Sat, 30 Dec 2017 09:16:02 +0000\r\n";
    // This older hop is one second after kDate and is always placed after the newer Received
    // field. The expected received time stays kReceived, so only the first Received field is
    // taken, not the earliest or any later one.
    const std::string earlier = "Received: from a by b; Sat, 30 Dec 2017 09:15:01 +0000\r\n";
    struct Case {
        const char* what;
        std::string headers;
        std::optional<int64_t> fileTime;
        // std::nullopt here means the times must carry no value at all, not zero.
        std::optional<int64_t> sent, received;
    };
    const Case cases[] = {
        {"Date and Received", received + earlier + date, kFileTime, kDate, kReceived},
        {"the first Received field is the last hop", received + earlier, kFileTime, kReceived, kReceived},
        {"Date only", date, kFileTime, kDate, kDate},
        {"an unreadable Received date", "Received: from a by b; not a date\r\n" + date, kFileTime, kDate, kDate},
        // Only a message that carries no date at all takes the file's time.
        {"no dates", "Subject: x\r\n", kFileTime, kFileTime, kFileTime},
        {"no dates and no file time", "Subject: x\r\n", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each header string ends in CR LF, so the added CR LF forms the blank line that ends the
        // header block before "body".
        const qm::MessageTimes times = qm::MimeMessageTimes(qm::mime::ReadHeaders(c.headers + "\r\nbody"), c.fileTime);
        // Without a Date field the sent time is the first Received field's time. A Received date
        // that cannot be read is passed over, and Date then fills the received time as well.
        EXPECT_EQ(times.sent, c.sent);
        EXPECT_EQ(times.received, c.received);
        // The created time equals the received time in every case, including both fallbacks.
        EXPECT_EQ(times.created, c.received);
    }
}

TEST(MessageTimes, ReachTheContentOfTheMessage) {
    const qm::mime::Message message =
        qm::mime::ReadMessage("Date: Sat, 30 Dec 2017 10:15:00 +0100\r\nSubject: s\r\n\r\nbody");
    const qm::msgfile::MsgContent content =
        qm::MimeMessageContent(message, qm::MimeMessageTimes(message.headers, kFileTime));
    EXPECT_EQ(content.sentTime, kDate);
    EXPECT_EQ(content.receivedTime, kDate);
    EXPECT_EQ(content.creationTime, kDate);
}

// What the export keeps of a message: an invitation's calendar as
// "invite.ics", and the parts past the most read named as left out.
TEST(MessageContent, KeepsTheInvitationAndNamesWhatIsLeftOut) {
    std::string many = "Content-Type: multipart/mixed; boundary=m\r\n\r\n";
    // This builds 10,001 one-line text parts under one boundary, so the message holds more parts
    // than are read. The case expects a single left-out entry for everything past that point, not
    // one per part.
    for (int i = 0; i < 10001; ++i) many += "--m\r\nContent-Type: text/plain\r\n\r\npart\r\n";
    many += "--m--\r\n";
    struct Case {
        const char* what;
        std::string message;
        // The pairs compare in order, so expected attachments must be listed in the order
        // MimeMessageContent gives them.
        std::vector<std::pair<std::string, std::string>> attachments;  // name, media type
        size_t leftOut;
    } cases[] = {
        {"an invitation",
         "Subject: s\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
         "--a\r\nContent-Type: text/plain\r\n\r\nCome.\r\n"
         "--a\r\nContent-Type: text/html\r\n\r\n<p>Come.</p>\r\n"
         "--a\r\nContent-Type: text/calendar; method=REQUEST; charset=utf-8\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
         "--a--\r\n",
         {{"invite.ics", "text/calendar"}}, 0},
        {"a named calendar keeps its name",
         "Subject: s\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nb\r\n"
         "--m\r\nContent-Type: text/calendar; name=\"meeting.ics\"\r\n\r\nBEGIN:VCALENDAR\r\n--m--\r\n",
         {{"meeting.ics", "text/calendar"}}, 0},
        {"a message read whole", "Subject: s\r\n\r\nbody", {}, 0},
        {"more parts than are read", many, {}, 1},
    };
    for (const Case& c : cases) {
        const qm::mime::Message message = qm::mime::ReadMessage(c.message);
        const qm::msgfile::MsgContent content =
            qm::MimeMessageContent(message, qm::MimeMessageTimes(message.headers, kFileTime));
        // Attachments are compared only when nothing is left out, so the many-part case checks
        // just the count of left-out entries.
        if (c.leftOut == 0) {
            std::vector<std::pair<std::string, std::string>> attachments;
            for (const auto& attachment : content.attachments)
                attachments.emplace_back(attachment.fileName, attachment.mediaType);
            EXPECT_EQ(attachments, c.attachments) << c.what;
        }
        EXPECT_EQ(content.leftOut.size(), c.leftOut) << c.what;
    }
    // The first case is read again to check that the calendar part's bytes travel with the
    // attachment, not only its name and type.
    const qm::mime::Message invitation = qm::mime::ReadMessage(cases[0].message);
    const qm::msgfile::MsgContent content =
        qm::MimeMessageContent(invitation, qm::MimeMessageTimes(invitation.headers, kFileTime));
    ASSERT_EQ(content.attachments.size(), 1u);
    EXPECT_NE(content.attachments[0].data.find("BEGIN:VCALENDAR"), std::string::npos);
}

// --- The page with the export's header block ---

std::string Lower(std::string p_sText) {
    // Passing each byte through unsigned char keeps bytes above 127 from reaching std::tolower as
    // negative values, which it does not accept.
    std::transform(p_sText.begin(), p_sText.end(), p_sText.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return p_sText;
}

// How many start tags of that name the page holds outside comments.
int StartTags(const std::string& p_sPage, const std::string& p_sName) {
    // The count works on a lower-cased copy so that "<HTML" and "<Head" count like "<html".
    // Comments are cut out first, so a "<body>" inside one, as in the comment case below, is not
    // counted.
    std::string lower = Lower(p_sPage);
    // The search restarts at the same position after each erase, because the text that followed
    // the comment has moved there. A comment with no "-->" is erased to the end of the page.
    for (size_t at = lower.find("<!--"); at != std::string::npos; at = lower.find("<!--", at)) {
        lower.erase(at, lower.find("-->", at) == std::string::npos ? std::string::npos : lower.find("-->", at) + 3 - at);
    }
    int count = 0;
    // Each search starts one past the last match. End tags never match because their "<" is
    // followed by "/".
    for (size_t at = lower.find("<" + p_sName); at != std::string::npos; at = lower.find("<" + p_sName, at + 1)) {
        // The name must be followed by ">" or a blank, so "<header" is not counted as "<head". A
        // name standing at the very end of the page counts as if ">" closed it.
        const char next = at + 1 + p_sName.size() < lower.size() ? lower[at + 1 + p_sName.size()] : '>';
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') ++count;
    }
    return count;
}

// The page tests find this block by its exact text, so it must reach each page unchanged.
const char kHeader[] = "<TABLE BORDER='0'><TR><TD>Subject: </TD><TD>Plans</TD></TR></TABLE>";

// The subject and plain body hold "&" and "<" so the tests can check escaping. The second image's
// id "map@x2" begins with the first image's id "map@x", so a reference must be matched by its
// whole id.
qm::msgfile::MsgContent WithImage(std::string p_sHtml) {
    qm::msgfile::MsgContent content;
    content.subject = "Plans & <more>";
    content.htmlBody = std::move(p_sHtml);
    content.plainBody = "a < b";
    // The fields are, in order: file name, media type, the id the HTML names after "cid:", a flag,
    // and the bytes.
    content.attachments.push_back({"map.png", "image/png", "map@x", true, std::string("\x89PNG", 4)});
    // This attachment has a GIF media type under a ".png" name. The test expects "data:image/gif",
    // so the data URI follows the media type, not the file name.
    content.attachments.push_back({"map2.png", "image/gif", "map@x2", true, "GIF8"});
    return content;
}

TEST(PageWithHeader, IsOneDocumentWithTheHeaderAtTheStartOfTheBodyAndTheImagesInside) {
    struct Case {
        const char* what;
        std::string html;
        std::string beforeHeader;  // what must stand in front of the header block
    };
    const Case cases[] = {
        {"whole document",
         "<!DOCTYPE html><HTML><Head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
         "<style>p{color:red}</style><title>T</title></head><BODY bgcolor=\"#fff\"><p><img src=\"cid:map@x\">"
         "<img src='cid:map@x2'></p></body></html>",
         "<BODY bgcolor=\"#fff\">"},
        {"a comment that names the body first",
         "<html><head><!-- <body> --></head><body><img src=\"cid:map@x\"><img src=\"cid:map@x2\"></body></html>",
         "</head><body>"},
        {"head without body", "<html><head><title>T</title></head><p><img src=\"cid:map@x\"><img src=\"cid:map@x2\">",
         "</head>\r\n<body>"},
        {"html element only", "<html><p><img src=\"cid:map@x\"><img src=\"cid:map@x2\"></html>", "<body>"},
        {"fragment", "<p><img src=\"cid:map@x\"><img src=\"cid:map@x2\">", "<body>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the message supplied, each case must come out as one document with exactly one
        // html, head and body start tag.
        const std::string page = qm::HtmlDocumentWithHeader(WithImage(c.html), kHeader);
        EXPECT_EQ(StartTags(page, "html"), 1) << page;
        EXPECT_EQ(StartTags(page, "head"), 1) << page;
        EXPECT_EQ(StartTags(page, "body"), 1) << page;
        const size_t header = page.find(kHeader);
        ASSERT_NE(header, std::string::npos) << page;
        // The header block must start exactly two characters after beforeHeader. In the
        // head-without-body case, that means a body start tag added right after "</head>" and a
        // line break; for the fragment, one added at the very start.
        EXPECT_EQ(page.rfind(c.beforeHeader, header) + c.beforeHeader.size() + 2, header) << page;
        EXPECT_LT(Lower(page).find("</head>"), header);
        // No "cid:" may remain, so both references became data URIs. The PNG one is searched for
        // with double quotes because every case writes that reference in double quotes.
        EXPECT_EQ(page.find("cid:"), std::string::npos) << page;
        EXPECT_NE(page.find("\"data:image/png;base64,iVBORw==\""), std::string::npos) << page;
        EXPECT_NE(page.find("data:image/gif;base64,R0lGOA=="), std::string::npos) << page;
        // The message's own charset declaration is gone in every case; the lower-cased search
        // catches any spelling of it.
        EXPECT_EQ(Lower(page).find("iso-8859-1"), std::string::npos) << page;
    }
}

TEST(SavedPage, IsOneDocumentWhateverShapeTheMessagesHtmlHas) {
    struct Case {
        const char* what;
        std::string html;
        std::string inside;  // what the page's body must hold
    };
    const Case cases[] = {
        {"whole document", "<html><head><style>p{}</style></head><body><p>words</p></body></html>",
         "<style>p{}</style>\r\n<p>words</p>"},
        {"html element only", "<html>This is an <b>html</b> body.</html>", "This is an <b>html</b> body."},
        {"empty html element", "<html></html>", ""},
        {"head without body", "<HTML><HEAD><title>t</title></HEAD><p>words</p></HTML>", "<p>words</p>"},
        {"head with a style", "<html><head><style>p{}</style></head><p>words</p></html>", "<style>p{}</style>\r\n<p>words</p>"},
        {"fragment", "<p>words</p>", "<p>words</p>"},
        // Text around the html element (parts of a message whose boundaries
        // went wrong) shows in a browser: it stays.
        {"text around the html element", "--b\nContent-Type: text/html\n\n<html></html>\n--b--",
         "--b\nContent-Type: text/html\n\n\n--b--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qm::msgfile::MsgContent content;
        content.htmlBody = c.html;
        // The lambda formats an optional time. Returning empty strings keeps dates out of the
        // page, so only the message's body varies.
        const std::string page = qm::MessageHtmlPage(content, [](std::optional<int64_t>) { return std::string(); });
        EXPECT_EQ(StartTags(page, "html"), 1) << page;
        EXPECT_EQ(StartTags(page, "head"), 1) << page;
        EXPECT_EQ(StartTags(page, "body"), 1) << page;
        // The message's body starts right after the first "<hr>" line, and 6 is the length of
        // "<hr>\r\n". For the empty html element, the page must hold "<hr>\r\n\r\n".
        const size_t body = page.find("<hr>\r\n");
        ASSERT_NE(body, std::string::npos);
        // A style from the message's head lands at the start of the page's body, followed by CR LF
        // before the body text.
        EXPECT_EQ(page.compare(body + 6, c.inside.size() + 2, c.inside + "\r\n"), 0) << page;
    }
}

std::string Repeated(std::string_view p_sText, size_t p_lTimes) {
    std::string out;
    // Reserving once keeps the 150,000- and 400,000-fold repeats below from reallocating as they
    // grow.
    out.reserve(p_sText.size() * p_lTimes);
    for (size_t i = 0; i < p_lTimes; ++i) out += p_sText;
    return out;
}

// Bodies a hostile sender can write in a few hundred kilobytes that made a
// page take hours or gigabytes: every page, the text and the HTML declared
// as UTF-8 stay a small multiple of the message (and finish well within the
// guard; the sound code takes well under a second for each).
TEST(HostileBodies, PagesStayAFewTimesTheMessagesSize) {
    // Each image reference is 21 bytes, so the 10,000-reference case measures 210,000 plus
    // 1,048,576, or 1,258,576 bytes, and its pages may reach 5,038,400 bytes. One base64 copy of
    // the image is 1,398,104 bytes, so no more than three copies can fit.
    const std::string image(1 << 20, '\x5A');  // 1 MiB
    struct Case {
        const char* what;
        std::string html;
        bool withImage;
    };
    const Case cases[] = {
        {"150,000 style start tags and one end tag, no body", Repeated("<style>", 150000) + "p{}</style><p>x</p>", false},
        {"an image of 1 MiB named 10,000 times", Repeated("<img src=\"cid:big@x\">", 10000), true},
        {"4 MB of '&'", std::string(4000000, '&'), false},
        {"400,000 meta elements", "<html><head>" + Repeated("<meta name=\"a\" content=\"b\">", 400000) + "</head></html>", false},
        {"400,000 meta elements declaring a charset", "<html><head>" + Repeated("<meta charset=\"latin1\">", 400000) + "</head></html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qm::msgfile::MsgContent content;
        content.subject = "hostile";
        content.htmlBody = c.html;
        if (c.withImage) content.attachments.push_back({"big.png", "image/png", "big@x", true, image});
        // The message size counts the HTML and any image bytes; the subject and the header block
        // must fit in the 4,096-byte slack.
        const size_t message = c.html.size() + (c.withImage ? image.size() : 0);
        const auto start = std::chrono::steady_clock::now();
        const std::string page = qm::MessageHtmlPage(content, [](std::optional<int64_t>) { return std::string(); });
        const std::string withHeader = qm::HtmlDocumentWithHeader(content, kHeader);
        const std::string text = qm::MessageTextDocument(content, [](std::optional<int64_t>) { return std::string(); });
        // The clock spans all three documents together, so the 120-second limit applies to their
        // sum.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));  // a guard against a hang
        // The same bound holds for the HTML page, the page with the header block and the text
        // document.
        for (const std::string* made : {&page, &withHeader, &text}) EXPECT_LT(made->size(), 4 * message + 4096);
        // The header block must be present even when the HTML has 150,000 unclosed style tags and
        // no body.
        EXPECT_NE(withHeader.find(kHeader), std::string::npos);
    }
}

// An image named a few times is in the page at every place; one named so
// often that its copies pass the page's allowance is there once, its later
// references left for the export to point at its file, and it is not
// counted as shown (the export keeps it as a file).
TEST(InlineImages, AreCopiedWhileTheCopiesStaySmallElseHeldOnce) {
    struct Case {
        const char* what;
        size_t imageBytes;
        size_t references;
        size_t dataCopies;
        bool shown;
    };
    // A 300-byte image is 400 base64 characters, so 100 copies add 40,000. A 1 KiB image is 1,368
    // characters, so 10,000 copies would add 13,680,000, and it is held to one copy.
    const Case cases[] = {
        {"a logo twice", 3000, 2, 2, true},
        {"a small image 100 times", 300, 100, 100, true},
        {"1 MiB twice", 1 << 20, 2, 1, false},
        {"1 KiB 10,000 times", 1024, 10000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qm::msgfile::MsgContent content;
        // The references are followed by one to "pic2", an id that starts with "pic", so matching
        // "cid:pic" must not swallow it.
        content.htmlBody = Repeated("<p><img src=\"cid:pic\"></p>", c.references) + "<img src=\"cid:pic2\">";
        content.attachments.push_back({"pic2.png", "image/png", "pic2", true, "other"});
        // The "pic2" attachment is pushed first, so content.attachments[1] is the image under test
        // and the second shown flag belongs to it.
        content.attachments.push_back({"pic.png", "image/png", "pic", true, std::string(c.imageBytes, 'p')});
        const std::string html = qm::EmbedInlineImages(content.htmlBody, content.attachments);
        const std::string uri = "data:image/png;base64," + qm::mime::EncodeBase64(content.attachments[1].data);
        size_t copies = 0;
        // Each search restarts one past the last match, so every copy of the image's data URI is
        // counted.
        for (size_t at = html.find(uri); at != std::string::npos; at = html.find(uri, at + 1)) ++copies;
        EXPECT_EQ(copies, c.dataCopies);
        size_t left = 0;
        // The closing quote keeps "cid:pic2" from counting as a reference to "pic".
        for (size_t at = html.find("cid:pic\""); at != std::string::npos; at = html.find("cid:pic\"", at + 1)) ++left;
        // Every reference that got no copy keeps its cid: form. For 1 KiB named 10,000 times, that
        // leaves 9,999.
        EXPECT_EQ(left, c.references - c.dataCopies);
        // The longer id is not taken for the shorter one.
        EXPECT_NE(html.find("data:image/png;base64," + qm::mime::EncodeBase64("other")), std::string::npos);
        EXPECT_EQ(html.find("cid:pic2"), std::string::npos);
        // There is one flag per attachment, in order; "pic2", named once, counts as shown in every
        // case.
        EXPECT_EQ(qm::InlineImagesShown(content), (std::vector<bool>{true, c.shown}));
    }
}

// Every page a browser may open later begins its head with the policy that
// lets nothing run and nothing load: before anything of the message, so no
// script or reference of it can come first, whatever shape its HTML has.
TEST(PagePolicy, IsTheFirstElementOfEveryPagesHead) {
    // The element is matched by its exact text, so the page must write the policy in exactly this
    // form.
    const std::string element = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(qm::kPagePolicy) + "\">";
    struct Case {
        const char* what;
        std::string html;
        std::string before;  // what stands in front of the element
    };
    // "<!DOCTYPE html<html>" is taken whole as the document type, up to its first ">". So "<html>"
    // stands in front of the element as part of it.
    const Case cases[] = {
        {"whole document", "<!DOCTYPE html><html><head><script>x()</script></head><body>b</body></html>",
         "<!DOCTYPE html>\r\n"},
        {"document type in lower case after blanks", "\r\n <!doctype html>\n<html><body>b</body></html>",
         "\r\n <!doctype html>\r\n"},
        {"no document type", "<html><head><title>t</title></head><body>b</body></html>", ""},
        {"a script before the head", "<html><script>x()</script><head></head><body>b</body></html>", ""},
        {"a comment a browser ends early", "<!-- a --!><script>x()</script> --><html><body>b</body></html>", ""},
        {"a comment before the document type", "<!-- c --><!DOCTYPE html><html><body>b</body></html>", ""},
        {"a quote inside the html tag's name", "<html x'><script>x()</script><body>'>b</body></html>", ""},
        {"head without body", "<html><head><title>T</title></head><p>b", ""},
        {"html element only", "<html><p>b</p></html>", ""},
        {"a document type ended by its first \">\"", "<!DOCTYPE html<html><body>b</body></html>", "<!DOCTYPE html<html>\r\n"},
        {"a byte order mark of its own", "\xEF\xBB\xBF<html><body>b</body></html>", ""},
        {"a policy of its own that allows more",
         "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src *\"></head><body>b</body></html>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = qm::HtmlDocumentWithHeader(WithImage(c.html), kHeader);
        // Nothing may come between the expected prefix and the element. A kept document type is
        // followed by CR LF even when the message used LF, and a comment before the document type
        // or a byte order mark leaves nothing in front.
        EXPECT_EQ(page.substr(0, c.before.size() + element.size()), c.before + element) << page;
        // Searching from one past the element's start finds any second copy.
        EXPECT_EQ(page.find(element, c.before.size() + 1), std::string::npos) << page;  // once only
        EXPECT_NE(page.find(kHeader), std::string::npos) << page;
    }
    // Pages of our own documents: the saved page, a plain body, a fragment.
    qm::msgfile::MsgContent plain = WithImage("");
    qm::msgfile::MsgContent fragment = WithImage("<script>x()</script><p>b</p>");
    // Pages the export builds itself all start with this fixed head, the policy before the UTF-8
    // charset. That includes a plain-text body, a fragment, and every page from MessageHtmlPage,
    // even of a whole document with its own document type.
    const std::string ourHead = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n" + element + "\r\n<meta charset=\"utf-8\">";
    const auto noTime = [](std::optional<int64_t>) { return std::string(); };
    for (const std::string& page : {qm::HtmlDocumentWithHeader(plain, kHeader), qm::HtmlDocumentWithHeader(fragment, kHeader),
                                    qm::MessageHtmlPage(plain, noTime), qm::MessageHtmlPage(fragment, noTime),
                                    qm::MessageHtmlPage(WithImage(cases[0].html), noTime)}) {
        EXPECT_EQ(page.substr(0, ourHead.size()), ourHead) << page;
        // Here too the element must appear only once, so nothing of the message adds a second one
        // after the head.
        EXPECT_EQ(page.find(element, ourHead.size()), std::string::npos) << page;
    }
}

// A policy does not stop a refresh: a saved page keeps none that works,
// however it is written, and the rest of the message stays as it was.
TEST(PagePolicy, RefreshesAreMadeInert) {
    struct Case {
        const char* what;
        std::string html;
        std::string expected;
    };
    // Only the attribute name changes: "x-" goes in front of it and its own case is kept. The rest
    // of each tag, and the word "refresh" in text, stay byte for byte.
    const Case cases[] = {
        {"in the head", "<head><meta http-equiv=\"refresh\" content=\"0;url=http://x/\"></head>",
         "<head><meta x-http-equiv=\"refresh\" content=\"0;url=http://x/\"></head>"},
        {"capitals, no quotes, in the body", "<BODY><META HTTP-EQUIV=Refresh CONTENT=0;URL=http://x/>b",
         "<BODY><META x-HTTP-EQUIV=Refresh CONTENT=0;URL=http://x/>b"},
        {"inside a comment a browser ends early", "<!-- --!><meta http-equiv='refresh' content='0'> -->",
         "<!-- --!><meta x-http-equiv='refresh' content='0'> -->"},
        {"a quote the tag never closes", "<meta content=a'b http-equiv=refresh>",
         "<meta content=a'b x-http-equiv=refresh>"},
        {"other meta elements stay", "<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>refresh</p>",
         "<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>refresh</p>"},
    };
    // WithoutRefresh is checked on bare HTML here; below, it is checked through both page
    // builders.
    for (const Case& c : cases) EXPECT_EQ(qm::WithoutRefresh(c.html), c.expected) << c.what;
    // Both kinds of saved page.
    const auto noTime = [](std::optional<int64_t>) { return std::string(); };
    const std::string refresh = "<html><head><meta http-equiv=\"refresh\" content=\"0;url=http://x/\"></head><body>"
                                "<meta http-equiv=\"refresh\" content=\"1\">b</body></html>";
    for (const std::string& page : {qm::HtmlDocumentWithHeader(WithImage(refresh), kHeader),
                                    qm::MessageHtmlPage(WithImage(refresh), noTime)}) {
        // The search is lower-cased and starts with a blank. The renamed "x-http-equiv" has "-"
        // before "http", so only an untouched attribute would match.
        EXPECT_EQ(Lower(page).find(" http-equiv=\"refresh\""), std::string::npos) << page;
    }
    // Many meta elements take a moment, not hours.
    std::string many;
    // Each of the 200,000 tags opens a quote that never closes, and the result must be the input
    // unchanged.
    for (int i = 0; i < 200000; ++i) many += "<meta '";
    EXPECT_EQ(qm::WithoutRefresh(many), many);
}

TEST(PageWithHeader, KeepsTheMessagesOwnHeadWithItsCharsetAsUtf8) {
    const std::string page = qm::HtmlDocumentWithHeader(
        WithImage("<html><head><meta charset=\"windows-1252\"><style>p{color:red}</style></head><body>x</body></html>"),
        kHeader);
    // The message's head stays in place with its style untouched and its charset declaration
    // rewritten to UTF-8, and the body start tag is followed by CR LF.
    EXPECT_NE(page.find("<head><meta charset=\"utf-8\"><style>p{color:red}</style></head><body>\r\n"), std::string::npos)
        << page;
}

TEST(PageWithHeader, PlainTextMessageIsOneEscapedDocument) {
    qm::msgfile::MsgContent content = WithImage("");
    const std::string page = qm::HtmlDocumentWithHeader(content, kHeader);
    EXPECT_EQ(StartTags(page, "html"), 1);
    EXPECT_EQ(StartTags(page, "head"), 1);
    EXPECT_EQ(StartTags(page, "body"), 1);
    // The subject is escaped in the title: "&" becomes "&amp;", and "<" and ">" become "&lt;" and
    // "&gt;".
    EXPECT_NE(page.find("<title>Plans &amp; &lt;more&gt;</title>"), std::string::npos) << page;
    // A plain-text page puts a blank line between the body start tag and the header block.
    EXPECT_NE(page.find("<body>\r\n\r\n" + std::string(kHeader)), std::string::npos) << page;
    // WithImage("") leaves the HTML body empty, so the page is built from the plain body, which is
    // escaped as well.
    EXPECT_NE(page.find("a &lt; b"), std::string::npos) << page;
}

// The header block of a rich-text export: its first paragraphs, after the
// document's own header, so that the file stays one RTF document.
TEST(RtfWithHeader, IsTheDocumentsFirstParagraphs) {
    // The header holds leading blanks, braces, a backslash and non-ASCII UTF-8 text, including one
    // character beyond 16 bits, so each kind is checked as RTF.
    const std::string header = "   From: J\xC3\xB6rg <j@x>\r\nSubject: {a} \\ b \xF0\x9F\x98\x80\r\n";
    const std::string paragraphs =
        "{\\pard\\plain    From: J\\u246?rg <j@x>\\par\r\nSubject: \\{a\\} \\\\ b \\u-10179?\\u-8704?\\par\r\n\\par}\r\n";
    struct Case {
        const char* what;
        std::string rtf;
        std::string expected;
    };
    // The group goes after the document's own header: its control words and its font, color,
    // generator and info groups. A generator group with a nested group and an escaped brace is
    // skipped whole. Input with no RTF is wrapped in a default prologue with its braces escaped,
    // and a document cut short gets the group at its end with no closing brace added.
    const Case cases[] = {
        {"settings, font table, then text",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs20 Hello\\par\r\n}",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs20 " + paragraphs +
             "Hello\\par\r\n}"},
        {"tables, generator and info groups, then a paragraph",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Calibri;}}\r\n{\\colortbl;\\red0\\green0\\blue0;}\r\n{\\*\\generator W {x}\\};}"
         "{\\info{\\author A}}\\viewkind4\\pard\\f0 Text}",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Calibri;}}\r\n{\\colortbl;\\red0\\green0\\blue0;}\r\n{\\*\\generator W {x}\\};}"
         "{\\info{\\author A}}\\viewkind4" + paragraphs + "\\pard\\f0 Text}"},
        {"a group of text right away", "{\\rtf1{\\b bold}}", "{\\rtf1" + paragraphs + "{\\b bold}}"},
        {"no RTF at all", "plain {text}",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs20 " + paragraphs + "plain \\{text\\}}"},
        {"an empty document", "{\\rtf1}", "{\\rtf1" + paragraphs + "}"},
        {"cut short", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}" + paragraphs},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::RtfDocumentWithHeader(c.rtf, header), c.expected) << c.what;
}

}  // namespace
