// The MIME reader's header side: the header block and its unfolding,
// encoded words, addresses, dates and parameters.
#include <gtest/gtest.h>

#include "platform/mime/Mime.h"

namespace {

using qm::mime::Address;
using qm::mime::DecodeHeaderText;
using qm::mime::ParseDate;
using qm::mime::ReadHeaders;
using qm::mime::ReadMessage;

// ReadHeaders gets the whole head plus a body line that looks like a field, "Body: not a header".
// The count of three shows that the block ends at the first empty line, and that nothing after
// that line is read as a field.
TEST(MimeHeaderBlock, UnfoldsFieldsAndKeepsTheRawBlock) {
    const std::string head =
        "Subject: a long\r\n subject\r\n\tfolded\r\n"
        "X-Empty:\r\n"
        "To: ann@example.com\r\n";
    const auto headers = ReadHeaders(head + "\r\nBody: not a header\r\n");
    ASSERT_EQ(headers.fields.size(), 3u);
    EXPECT_EQ(headers.fields[0].name, "Subject");
    // Subject's value and subject come out alike, so the subject member holds the unfolded field
    // text.
    EXPECT_EQ(headers.fields[0].value, "a long subject\tfolded");  // the line ends go, the blanks stay
    EXPECT_EQ(headers.fields[1].name, "X-Empty");
    // A field with nothing after its colon is still kept, with an empty value, and counts towards
    // the three.
    EXPECT_EQ(headers.fields[1].value, "");
    EXPECT_EQ(headers.subject, "a long subject\tfolded");
    // rawText is the block exactly as written, with folds and CRLFs. It ends before the empty line
    // that closes the block, which is why it equals head and not head plus "\r\n".
    EXPECT_EQ(headers.rawText, head);
}

// Each case goes through ReadMessage. Its fields are compared as (name, value) pairs in order, and
// so is the plain body that follows. ReadHeaders must find the same number of fields, so both
// readers agree on where the header block ends, including for an empty input and for a block with
// no blank line.
TEST(MimeHeaderBlock, Cases) {
    struct Case {
        const char* what;
        std::string bytes;
        // Order matters here, since the pairs are compared as a whole vector. A dropped line, such
        // as a continuation with no field before it or a field with an empty name, must leave no
        // pair at all.
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;  // the plain body ReadMessage finds
    } cases[] = {
        {"bare LF line ends", "A: 1\n  more\nB: 2\n\nbody\n", {{"A", "1  more"}, {"B", "2"}}, "body\n"},
        {"a continuation before any field is dropped", " lost\r\nA: 1\r\n\r\nx", {{"A", "1"}}, "x"},
        {"a line that is no field starts the body", "A: 1\r\nno colon here\r\nB: 2\r\n", {{"A", "1"}},
         "no colon here\r\nB: 2\r\n"},
        {"blanks before the colon", "Subject  : hi\r\n\r\n", {{"Subject", "hi"}}, ""},
        {"a field without a name goes with its continuation", ": x\r\n y\r\nA: 1\r\n\r\n", {{"A", "1"}}, ""},
        {"byte order mark and mbox envelope line", "\xEF\xBB\xBF" "From someone Tue Jan 1 00:00:00 2002\nA: 1\n\nb",
         {{"A", "1"}}, "b"},
        {"headers without a body or a blank line", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
        {"an empty message", "", {}, ""},
        {"only a blank line", "\r\n", {}, ""},
    };
    for (const auto& c : cases) {
        const auto message = ReadMessage(c.bytes);
        std::vector<std::pair<std::string, std::string>> fields;
        // Name and value are copied out so the whole list compares in one EXPECT_EQ. When it
        // fails, gtest prints both lists.
        for (const auto& field : message.headers.fields) fields.emplace_back(field.name, field.value);
        EXPECT_EQ(fields, c.fields) << c.what;
        EXPECT_EQ(message.PlainBody(), c.body) << c.what;
        // Only the count is compared, because ReadHeaders gives no body to check against c.body.
        EXPECT_EQ(ReadHeaders(c.bytes).fields.size(), c.fields.size()) << c.what;
    }
}

// Get matches names without regard to case, so "X-NOTE" finds "X-Note". Of the two fields with
// that name, the first wins. Get returns the value with encoded words decoded, and an empty string
// for a name that is not there.
TEST(MimeHeaderBlock, GetFindsTheFirstFieldOfANameInAnyCaseDecoded) {
    const auto headers = ReadHeaders(
        "X-Note: =?utf-8?q?caf=C3=A9?=\r\nx-note: second\r\nReceived: from a by b; Thu, 18 Oct 2012 22:48:39 -0700\r\n"
        "Received: from c by d; Wed, 17 Oct 2012 10:00:00 +0000\r\nSender: Sam <sam@example.com>\r\n"
        "Message-ID:  <id-1@example.com> \r\n\r\n");
    EXPECT_EQ(headers.Get("X-NOTE"), "café");
    EXPECT_EQ(headers.Get("Missing"), "");
    // The first Received field is the last hop: the time the mail arrived.
    ASSERT_TRUE(headers.received.has_value());
    // 22:48:39 at -0700 is 05:48:39 UTC on 19 October. That is 1350600519 + 7 × 3600 = 1350625719.
    // The time comes from after the ";" of the first Received field; the second one, dated a day
    // earlier, is not used.
    EXPECT_EQ(headers.received->UnixTime(), 1350625719);
    // There is no Date field, so date stays empty even though received is set. The two are kept
    // apart, not filled in from each other.
    EXPECT_FALSE(headers.date.has_value());
    // Without From the Sender is the sender.
    EXPECT_EQ(headers.from.name, "Sam");
    EXPECT_EQ(headers.from.address, "sam@example.com");
    // messageId keeps its angle brackets but loses the blanks around them in the field.
    EXPECT_EQ(headers.messageId, "<id-1@example.com>");
}

// Each value goes through DecodeHeaderText on its own. Whitespace between two adjacent encoded
// words is dropped, so a character split over two words joins up again. Whitespace next to plain
// text stays. A malformed word must come back byte for byte as written.
TEST(MimeEncodedWords, Cases) {
    struct Case {
        const char* value;
        const char* text;
    } cases[] = {
        {"=?utf-8?B?w6k=?=", "é"},
        {"=?UTF-8?Q?caf=C3=A9_au_lait?=", "café au lait"},
        {"=?ISO-8859-1?q?caf=e9?=", "café"},                                   // lower-case hex
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},                                // blanks between words vanish
        {"=?utf-8?q?a?=\t  =?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?= b =?utf-8?q?c?=", "a b c"},                           // blanks around plain words stay
        {"Re: =?utf-8?q?x?= and more", "Re: x and more"},
        {"=?iso-8859-2?q?=B1?= =?windows-1251?b?z/Do4uXy?=", "ąПривет"},      // two charsets side by side
        {"=?utf-8?b?4oI=?= =?utf-8?b?rA==?=", "€"},                           // one character split over two words
        {"=?utf-8*en?q?hi?=", "hi"},                                          // a language after the charset
        {"foo=?utf-8?q?bar?=", "foobar"},                                     // glued to a word, read all the same
        {"=?x-bogus?q?caf=C3=A9?=", "café"},                                  // unknown charset, UTF-8 bytes
        {"=?x-bogus?q?caf=E9?=", "café"},                                     // unknown charset, other bytes
        {"=?utf-8?q?hello world?=", "hello world"},                           // a blank inside, as some mailers write
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},                               // malformed words stay as written
        {"=?utf-8?q?abc", "=?utf-8?q?abc"},
        {"=??q?abc?=", "=??q?abc?="},
        {"=?utf-8?q?a?b?=", "=?utf-8?q?a?b?="},
        {"what =? is this ?=", "what =? is this ?="},
        {"Caf\xE9 cr\xC3\xA8me", "Café crème"},                               // raw bytes: UTF-8 stays, others are 1252
        {"", ""},
    };
    // The value is streamed into the failure message, so a failing case names its input.
    for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.value), c.text) << c.value;
}

// Each value is wrapped as a To field and read through ReadHeaders. The expected list holds
// (display name, address) pairs in order, with an empty name where none is written. Empty entries
// between commas are skipped, a group keeps only its members, and an empty field gives an empty
// list.
TEST(MimeAddresses, Cases) {
    struct Case {
        const char* value;
        std::vector<std::pair<std::string, std::string>> list;
    } cases[] = {
        {"\"Doe, John\" <jd@example.com>", {{"Doe, John", "jd@example.com"}}},
        {"Doe, John <jd@example.com>", {{"Doe, John", "jd@example.com"}}},  // an unquoted comma in the name
        {"Ann <a@x.com>, \"Bob B.\" <b@y.org>", {{"Ann", "a@x.com"}, {"Bob B.", "b@y.org"}}},
        {"Group: a@x.com, B <b@x.com>;, c@y.com", {{"", "a@x.com"}, {"B", "b@x.com"}, {"", "c@y.com"}}},
        {"undisclosed-recipients:;", {}},
        {"ann@x.com (Ann Example)", {{"Ann Example", "ann@x.com"}}},
        {"John (the man) Doe <j@x.com>", {{"John Doe", "j@x.com"}}},
        {"=?utf-8?q?Andr=C3=A9?= =?utf-8?q?_Pirard?= <a@x.be>", {{"André Pirard", "a@x.be"}}},
        {"\"=?utf-8?q?Andr=C3=A9?=\" <a@x.be>", {{"André", "a@x.be"}}},
        {"=?utf-8?Q?a=2C_b=3A_c?= <abc@x.com>", {{"a, b: c", "abc@x.com"}}},  // specials inside an encoded word
        {"<a@b.com>", {{"", "a@b.com"}}},
        {"a@b.com", {{"", "a@b.com"}}},
        {"\"joe\"@x.com, \"joe smith\"@x.com", {{"", "joe@x.com"}, {"", "\"joe smith\"@x.com"}}},
        {"Ann <a@x.com> Bob <b@x.com>", {{"Ann", "a@x.com"}, {"Bob", "b@x.com"}}},  // the comma forgotten
        {"<@route.net,@other.net:a@b.com>", {{"", "a@b.com"}}},
        {"a@b, , c@d", {{"", "a@b"}, {"", "c@d"}}},
        {R"("Esc \"q\" \\ name" <e@x.com>)", {{"Esc \"q\" \\ name", "e@x.com"}}},
        {"postmaster", {{"", "postmaster"}}},
        {"MAILER DAEMON <>", {{"MAILER DAEMON", ""}}},
        {"Ann@x <ann@x.it>", {{"Ann@x", "ann@x.it"}}},
        {"\"J\xC3\xBCrgen\" <j@x.de>, M\xFCller <m@x.de>", {{"Jürgen", "j@x.de"}, {"Müller", "m@x.de"}}},
        {"Unterminated <a@x.com", {{"Unterminated", "a@x.com"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The trailing blank line closes the header block, so the To value ends exactly where the
        // case string ends.
        const auto headers = ReadHeaders(std::string("To: ") + c.value + "\r\n\r\n");
        std::vector<std::pair<std::string, std::string>> list;
        for (const Address& address : headers.to) list.emplace_back(address.name, address.address);
        EXPECT_EQ(list, c.list) << c.value;
    }
}

// From keeps one address: of the two in the field, only the first fills from. Cc and Bcc keep
// every address in order. With no To field, to is an empty list.
TEST(MimeAddresses, FromCcAndBccAreReadAlike) {
    const auto headers = ReadHeaders(
        "From: \"Ann\" <ann@x.com>, second@x.com\r\nCc: c1@x.com, C Two <c2@x.com>\r\nBcc: b@x.com\r\n\r\n");
    EXPECT_EQ(headers.from.name, "Ann");
    EXPECT_EQ(headers.from.address, "ann@x.com");
    ASSERT_EQ(headers.cc.size(), 2u);
    EXPECT_EQ(headers.cc[1].name, "C Two");
    ASSERT_EQ(headers.bcc.size(), 1u);
    EXPECT_EQ(headers.bcc[0].address, "b@x.com");
    EXPECT_TRUE(headers.to.empty());
}

// Each text must give a UnixTime in UTC seconds and keep its written zone as offsetMinutes. A
// missing zone, -0000 and an impossible offset all read as offset 0, with the clock taken as UTC,
// so bare "22:48:39" gives 1350600519. EDT adds 4 hours (1350614919) and PST adds 8 (1350629319).
// With +0200, 7200 seconds are taken off: 1350593319.
TEST(MimeDates, Cases) {
    struct Case {
        const char* text;
        int64_t unixTime;
        int offsetMinutes;
    } cases[] = {
        {"Thu, 18 Oct 2012 22:48:39 -0700", 1350625719, -420},
        {"18 Oct 2012 22:48:39 -0700", 1350625719, -420},              // no weekday
        {"Thu, 18 Oct 12 22:48:39 -0700", 1350625719, -420},           // two-digit year
        {"Fri, 1 Jan 99 00:00:00 GMT", 915148800, 0},
        {"1 Jan 49 00:00:00 GMT", 2493072000, 0},           // 00..49 are 2000..2049
        {"1 Jan 50 00:00:00 GMT", -631152000, 0},                       // 50..99 are 1950..1999
        {"Thu, 18 Oct 2012 22:48 -0700", 1350625680, -420},            // no seconds
        {"Thu, 18 Oct 2012 22:48:39 EDT", 1350614919, -240},           // zone names
        {"Thu, 18 Oct 2012 22:48:39 PST", 1350629319, -480},
        {"Thu, 18 Oct 2012 22:48:39 +0000 (UTC)", 1350600519, 0},
        {"Thu, 18 Oct 2012 22:48:39 -0000", 1350600519, 0},
        {"Thu, 18 Oct 2012 22:48:39", 1350600519, 0},                  // no zone at all
        {"Thu Oct 18 22:48:39 2012", 1350600519, 0},                   // ctime order
        {"Wed, 20 Sep 1995 00:19:00 (EDT) -0400", 811570740, -240},    // a comment is no zone
        {"2012-10-18T22:48:39Z", 1350600519, 0},
        {"2012-10-18 22:48:39 +0200", 1350593319, 120},
        {"18-Oct-2012 22:48:39 +0530", 1350580719, 330},
        {"Thu, 18 Oct 2012 10:48:39 PM -0700", 1350625719, -420},
        {"  Thu,18 Oct 2012 22:48:39 -0700  ", 1350625719, -420},
        {"Thu, 18 Oct 2012 22:48:39 +9999", 1350600519, 0},            // an impossible offset is unknown
        {"Tue, 29 Feb 2000 00:00:00 +0000", 951782400, 0},
    };
    // ASSERT stops at a case that does not parse, because the lines below dereference date.
    for (const auto& c : cases) {
        const auto date = ParseDate(c.text);
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_EQ(date->UnixTime(), c.unixTime) << c.text;
        EXPECT_EQ(date->offsetMinutes, c.offsetMinutes) << c.text;
    }
    // Each broken text must give no value, not a clamped or rolled-over date. The list holds 31
    // February, 29 February in 2001 (not a leap year, unlike 2000 above), hour 25, months 13 and
    // 0, an unknown month name, and a date with no time.
    for (const char* broken : {"", "garbage", "Thu, 31 Feb 2012 10:00:00 +0000", "Thu, 18 Foo 2012 22:48:39",
                               "18 Oct 2012 25:00:00 +0000", "Thu, 18 Oct", "Tue, 29 Feb 2001 00:00:00 +0000",
                               "2012-13-01 10:00:00 +0000", "2012-00-10"}) {
        EXPECT_FALSE(ParseDate(broken).has_value()) << broken;
    }
}

// The broken-down fields keep the clock as written (22:48 at -0700), not the UTC time that
// UnixTime returns.
TEST(MimeDates, FieldsAreTheWrittenTimeAndUnixTimeRoundTrips) {
    const auto date = ParseDate("Thu, 18 Oct 2012 22:48:39 -0700");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->year, 2012);
    EXPECT_EQ(date->month, 10);
    EXPECT_EQ(date->day, 18);
    EXPECT_EQ(date->hour, 22);
    EXPECT_EQ(date->minute, 48);
    EXPECT_EQ(date->second, 39);
    // FromUnixTime gives UTC, with offset 0, and UnixTime must return the same seconds. The values
    // cover 0, a negative time, the leap day 951782400 (29 February 2000) and 4102444799, the last
    // second of 2099.
    for (int64_t seconds : {int64_t{0}, int64_t{-1}, int64_t{951782400}, int64_t{1350625719}, int64_t{4102444799}}) {
        const auto time = qm::mime::DateTime::FromUnixTime(seconds);
        EXPECT_EQ(time.offsetMinutes, 0);
        EXPECT_EQ(time.UnixTime(), seconds) << seconds;
    }
    // -1 is one second before the epoch, so it must round down to 23:59:59 on 31 December 1969. A
    // division that truncates toward zero would give 1 January 1970 instead.
    const auto eve = qm::mime::DateTime::FromUnixTime(-1);
    EXPECT_EQ(eve.year, 1969);
    EXPECT_EQ(eve.month, 12);
    EXPECT_EQ(eve.day, 31);
    EXPECT_EQ(eve.second, 59);
}

// The parameter values follow RFC 2231. A starred value wins over a plain one given earlier.
// Numbered continuations are joined by their numbers, not by the order written, and only a starred
// piece is percent-decoded in its charset. A broken escape stays as written, and of two plain
// filename parameters the first is kept.
TEST(MimeParameters, Rfc2231AndTheBrokenForms) {
    struct Case {
        const char* field;  // a Content-Disposition value
        const char* name;   // the parameter read
        const char* value;
    } cases[] = {
        {"attachment; filename*=UTF-8''%E2%82%AC%20rates.txt", "filename", "€ rates.txt"},
        {"attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "filename", "long name.txt"},
        {"attachment; filename*0*=iso-8859-1'de'Gr%FC; filename*1=\".txt\"", "filename", "Grü.txt"},
        {"attachment; filename*1=\"b.txt\"; filename*0=\"a\"", "filename", "ab.txt"},  // out of order
        {"attachment; filename=\"fallback.txt\"; filename*=utf-8''real.txt", "filename", "real.txt"},
        {"attachment; filename*=utf-8''100%zz.txt", "filename", "100%zz.txt"},          // a broken escape stays
        {"inline; title*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A", "title", "This is ***fun***"},
        {"attachment; filename=Invoice_(30).pdf", "filename", "Invoice_(30).pdf"},     // unquoted specials
        {"attachment; filename=\"a;b.txt\"; size=3", "filename", "a;b.txt"},
        {"attachment; FILENAME=\"upper.txt\"", "filename", "upper.txt"},
        {"attachment; filename=\"first.txt\"; filename=\"second.txt\"", "filename", "first.txt"},
        {"attachment; filename=\"Gr\xFC.txt\"", "filename", "Grü.txt"},                  // raw 8-bit bytes
        {"attachment; filename=", "filename", ""},
        {"attachment; size=3", "filename", ""},
    };
    for (const auto& c : cases) {
        // The body "x" gives the message something after the header block. Without multipart the
        // root is the only part, so the parameters are read from root.
        const auto message = ReadMessage(std::string("Content-Disposition: ") + c.field + "\r\n\r\nx");
        EXPECT_EQ(message.root.Param(c.name, true), c.value) << c.field;
    }
}

// fileName takes the disposition's filename first and falls back to the Content-Type name. The
// name is decoded whether it is an encoded word or an RFC 2231 value. With neither, fileName is
// empty.
TEST(MimeParameters, FileNameComesFromTheDispositionElseTheTypeAndDecodesEncodedWords) {
    struct Case {
        const char* fields;
        const char* fileName;
    } cases[] = {
        {"Content-Type: image/png; name=\"type.png\"\r\nContent-Disposition: attachment; filename=\"disp.png\"\r\n",
         "disp.png"},
        {"Content-Type: image/png; name=\"type.png\"\r\nContent-Disposition: attachment\r\n", "type.png"},
        {"Content-Type: text/plain; name=\"=?utf-8?b?w6kudHh0?=\"\r\n", "é.txt"},
        {"Content-Type: text/plain; name*=windows-1251''%CF%F0%E8.txt\r\n", "При.txt"},
        {"Content-Type: text/plain\r\n", ""},
    };
    for (const auto& c : cases) {
        // c.fields already ends each field with CRLF, so the added CRLF is the empty line that
        // ends the block.
        const auto message = ReadMessage(std::string(c.fields) + "\r\nx");
        EXPECT_EQ(message.root.fileName, c.fileName) << c.fields;
    }
}

// The type, the parameter names and the disposition are matched without regard to case and stored
// in lower case. A parenthesised comment after the type is skipped. The blanks and angle brackets
// around the Content-ID are removed.
TEST(MimeParameters, TypeCharsetAndCommentsAreReadFromContentType) {
    const auto message = ReadMessage(
        "Content-Type: Text/HTML (a comment); Charset=\"ISO-8859-2\"\r\n"
        "Content-Disposition: INLINE\r\nContent-ID: < logo@x >\r\n\r\n\xB1");
    EXPECT_EQ(message.root.mediaType, "text/html");
    EXPECT_EQ(message.root.charset, "iso-8859-2");
    EXPECT_EQ(message.root.disposition, "inline");
    EXPECT_EQ(message.root.contentId, "logo@x");
    // The body byte 0xB1 is converted with the declared charset, iso-8859-2, and that is how
    // HtmlBody comes out as "ą".
    EXPECT_EQ(message.HtmlBody(), "ą");
    // A comment after the charset value is dropped, not made part of the value.
    EXPECT_EQ(ReadMessage("Content-Type: text/plain; charset=us-ascii (Plain text)\r\n\r\n").root.charset, "us-ascii");
}

}  // namespace
