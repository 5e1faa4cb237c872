/*
 * Tests the mbox scanner. Scan takes a ReadAt callback and a size and returns one Span (offset,
 * length, head hash) per message, covering the bytes after that message's From line; the helper
 * Messages turns the spans back into strings. Most cases run with several read sizes, down to one
 * byte, so that a separator split across reads must still count. Further tests check
 * IsEnvelopeLine and IsHeaderField, the head hash, Unescape, LooksLikeMbox, and that a file
 * shorter than the size given to Scan throws ReadError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mailstore/mbox/Mbox.h"

namespace {

using qm::mbox::Span;

// The messages of an mbox file held in memory, read through a reader that
// gives at most p_piece bytes a call (so that lines and "From " fall across
// the reads), scanning the first p_limit bytes.
std::vector<std::string> Messages(const std::string& p_file, std::size_t p_piece = 1 << 20,
                                  std::uint64_t p_limit = UINT64_MAX) {
    // The reader copies from the string and caps each answer at p_piece bytes. From the end onward
    // it returns 0, and near the end it returns what is left, so a short read only ever means the
    // end of the file. With a p_piece of 3 or 1, a "\nFrom " separator is split across several
    // calls.
    const qm::mbox::ReadAt read = [&](std::uint64_t p_offset, char* p_buffer, std::size_t p_size) -> std::size_t {
        if (p_offset >= p_file.size()) return 0;
        const std::size_t n = std::min({p_size, p_piece, p_file.size() - static_cast<std::size_t>(p_offset)});
        std::memcpy(p_buffer, p_file.data() + p_offset, n);
        return n;
    };
    std::vector<std::string> messages;
    // Scan is told the smaller of p_limit and the string's length, while the reader can still
    // serve bytes past p_limit; the growth test uses this to show Scan stops at the size it was
    // given. Each span is cut straight from the file, so the strings are the raw, still escaped
    // bytes.
    for (const Span& span : qm::mbox::Scan(read, std::min<std::uint64_t>(p_limit, p_file.size())))
        messages.push_back(p_file.substr(span.offset, span.length));
    return messages;
}

// A message starts after a From line at the file's start or after a blank line, and the From line
// is not part of it. The blank line before the next From line belongs to neither message: "body
// 1\n\nFrom b@x" gives "body 1\n", and the CR LF form drops "\r\n" the same way. A file with no
// From line in that place gives no messages.
TEST(Mbox, MessagesLieBetweenFromLinesThatFollowABlankLine) {
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> messages;
    } cases[] = {
        {"two messages, LF", "From a@x Mon Jan  1 00:00:00 2024\nSubject: 1\n\nbody 1\n\nFrom b@x Tue Jan  2 00:00:00 2024\nSubject: 2\n\nbody 2\n\n",
         {"Subject: 1\n\nbody 1\n", "Subject: 2\n\nbody 2\n"}},
        {"two messages, CR LF", "From a@x\r\nSubject: 1\r\n\r\nbody 1\r\n\r\nFrom b@x\r\nSubject: 2\r\n\r\nbody 2\r\n",
         {"Subject: 1\r\n\r\nbody 1\r\n", "Subject: 2\r\n\r\nbody 2\r\n"}},
        {"a From line inside a paragraph stays in its message",
         "From a@x\nSubject: 1\n\nWe met.\nFrom there on, all went well.\n",
         {"Subject: 1\n\nWe met.\nFrom there on, all went well.\n"}},
        {"an escaped From line stays as it is until unescaped", "From a@x\nSubject: 1\n\n>From the start\n\n>>From here\n",
         {"Subject: 1\n\n>From the start\n\n>>From here\n"}},
        {"bytes before the first From line belong to no message", "junk\n\nFrom a@x\nSubject: 1\n\nbody\n",
         {"Subject: 1\n\nbody\n"}},
        {"a message cut off ends with the file", "From a@x\nSubject: 1\n\nbody 1\n\nFrom b@x\nSubject: 2\n\nbody 2 cut o",
         {"Subject: 1\n\nbody 1\n", "Subject: 2\n\nbody 2 cut o"}},
        {"an empty message", "From a@x\n\nFrom b@x\nSubject: 2\n", {"", "Subject: 2\n"}},
        {"an empty file", "", {}},
        {"not an mbox file", "Subject: 1\n\nbody\n", {}},
    };
    for (const auto& c : cases) {
        // Every case runs with reads of 1 MiB, 3 bytes and 1 byte, and expects the same messages
        // from each, so no result may depend on where a read ends.
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{3}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(piece) + " bytes at a time");
            EXPECT_EQ(Messages(c.file, piece), c.messages);
        }
    }
}

// Files as the programs that wrote them read them: each case says which
// program's own tests expect the count, and why the line is (or is not) a
// separator.
TEST(Mbox, FromLinesAreSeparatorsWhereTheProgramsThatWroteThemSaySo) {
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> messages;
    } cases[] = {
        // Mail::Mbox::MessageParser's test mailboxes begin with a blank
        // line; its tests read the message after it.
        {"blank lines before the first From line", "\n\nFrom a@x Mon Jan  1 00:00:00 2024\nSubject: 1\n\nbody\n",
         {"Subject: 1\n\nbody\n"}},
        {"blank CR LF lines before the first From line", "\r\n\r\nFrom a@x\r\nSubject: 1\r\n\r\nbody\r\n",
         {"Subject: 1\r\n\r\nbody\r\n"}},
        // GNU mailutils' spool files: the next message follows the closing
        // boundary with no blank line; mailutils counts it as a message.
        {"a separator right after a MIME closing boundary",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: 1\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b--\n"
         "From foobar@nonexistent.net  Fri Dec 11 14:23:24 2001\nSubject: 2\nTo: c@x\n\nbody 2\n",
         {"Subject: 1\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b--\n", "Subject: 2\nTo: c@x\n\nbody 2\n"}},
        // Thunderbird's own mbox test cases: an envelope line straight
        // after a line of text, with header fields after it, is a new
        // message.
        {"an envelope line with header fields after a line of text",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: 1\n\nlast line\nFrom b@x Tue Jan  2 00:00:00 2024\nSubject: 2\n"
         "Received: by x;\n\tTue, 2 Jan 2024\n\nbody 2\n",
         {"Subject: 1\n\nlast line\n", "Subject: 2\nReceived: by x;\n\tTue, 2 Jan 2024\n\nbody 2\n"}},
        {"the same with CR LF and a time zone before the year",
         "From a@x\r\nSubject: 1\r\n\r\nlast line\r\nFrom b@x Tue Jan 2 00:00 +0000 2024\r\nSubject: 2\r\n\r\nbody 2\r\n",
         {"Subject: 1\r\n\r\nlast line\r\n", "Subject: 2\r\n\r\nbody 2\r\n"}},
        {"a header cut off by the end of the file",
         "From a@x\nSubject: 1\n\nlast\nFrom b@x Tue Jan  2 00:00:00 2024\nSubject: 2\n",
         {"Subject: 1\n\nlast\n", "Subject: 2\n"}},
        // Text, not separators: every reader that keeps "From " in bodies
        // keeps these (Python's mailbox alone would cut here).
        {"a From line in a paragraph without the envelope's form",
         "From a@x\nSubject: 1\n\nWe met.\nFrom there on: all went well.\n",
         {"Subject: 1\n\nWe met.\nFrom there on: all went well.\n"}},
        {"an envelope line in a paragraph followed by text",
         "From a@x\nSubject: 1\n\nQuoted:\nFrom b@x Tue Jan  2 00:00:00 2024\nit said hello\n",
         {"Subject: 1\n\nQuoted:\nFrom b@x Tue Jan  2 00:00:00 2024\nit said hello\n"}},
        {"an envelope line followed by a field and then text",
         "From a@x\nSubject: 1\n\nQuoted:\nFrom b@x Tue Jan  2 00:00:00 2024\nNote: this\nis text\n\nend\n",
         {"Subject: 1\n\nQuoted:\nFrom b@x Tue Jan  2 00:00:00 2024\nNote: this\nis text\n\nend\n"}},
        {"an envelope line followed by a blank line", "From a@x\nSubject: 1\n\nx\nFrom b@x Tue Jan  2 00:00:00 2024\n\ny\n",
         {"Subject: 1\n\nx\nFrom b@x Tue Jan  2 00:00:00 2024\n\ny\n"}},
        {"blank lines, then text: not an mbox file", "\n\nSubject: 1\n\nbody\n", {}},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{3}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(piece) + " bytes at a time");
            EXPECT_EQ(Messages(c.file, piece), c.messages);
        }
    }
}

// Cases from Thunderbird's own mbox tests, each with the messages its
// reader gives (unescaped). Where Thunderbird splits at a bare "From " line
// after a line of text because header fields follow, that line here has
// the envelope's form: a bare "From " line after text stays body text.
TEST(Mbox, ThunderbirdsOwnCasesGiveItsMessages) {
    // kA is a complete header block ending in its blank line, so kA plus a body is a whole
    // message. The expected strings drop the blank line before each "From " separator, and only
    // one trailing blank line at the file's end.
    const std::string kA = "To: bob@invalid\r\nFrom: alice@invalid\r\nSubject: Hi\r\n\r\n";
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> messages;
    } cases[] = {
        {"a couple of simple messages",
         "From \r\nMessage-ID: simple-1\r\n\r\nThis is message one.\r\n\r\nFrom \r\nMessage-ID: simple-2\r\n\r\nThis is message two.\r\n\r\n",
         {"Message-ID: simple-1\r\n\r\nThis is message one.\r\n", "Message-ID: simple-2\r\n\r\nThis is message two.\r\n"}},
        {"trailing blank lines stay in the message but the last",
         "From \r\n" + kA + "body here.\r\n\r\n\r\n\r\n\r\n\r\n", {kA + "body here.\r\n\r\n\r\n\r\n\r\n"}},
        {"a folded header field after a separator",
         "From \r\n" + kA + "Simple.\r\n\r\nFrom \r\nReceived: by blah;\r\n   Wed, 11 Oct 2023 01:33:59 -0700\r\n" + kA + "body\r\n\r\n",
         {kA + "Simple.\r\n", "Received: by blah;\r\n   Wed, 11 Oct 2023 01:33:59 -0700\r\n" + kA + "body\r\n"}},
        {"a body that looks like a new message, escaped",
         "From \r\n" + kA + "There's more...\r\n\r\n>From \r\nTo: nobody@invalid.local\r\n\r\nNot really!\r\n\r\n",
         {kA + "There's more...\r\n\r\nFrom \r\nTo: nobody@invalid.local\r\n\r\nNot really!\r\n"}},
        {"false alarms",
         "From \r\n" + kA + "F\r\nFrom,From\r\nFrom\r\n From\r\n>From\r\n> From\r\n\r\n",
         {kA + "F\r\nFrom,From\r\nFrom\r\n From\r\n>From\r\n> From\r\n"}},
        {"a From line quoted with a space",
         "From \r\n" + kA + "quoted:\r\n From - Fri Aug 24 11:55:47 2018\r\nhere.\r\n\r\nFrom \r\n" + kA + "second\r\n\r\n",
         {kA + "quoted:\r\n From - Fri Aug 24 11:55:47 2018\r\nhere.\r\n", kA + "second\r\n"}},
        {"a single message with an unquoted From line and text after it",
         "From \r\n" + kA + "Body\r\nFrom \r\nHere\r\nTo\r\nHere.\r\n\r\n", {kA + "Body\r\nFrom \r\nHere\r\nTo\r\nHere.\r\n"}},
        {"a From line, one line like a field, then text",
         "From \r\n" + kA + "Looks new\r\nFrom here\r\nBut: it's not really.\r\nThe last line.\r\n\r\n",
         {kA + "Looks new\r\nFrom here\r\nBut: it's not really.\r\nThe last line.\r\n"}},
        {"a separator with no blank line before it (envelope form)",
         "From \r\n" + kA + "New message starting...\r\nFrom - Thu Aug 23 11:17:43 2005\r\n" + kA + "This was new.\r\n\r\n",
         {kA + "New message starting...\r\n", kA + "This was new.\r\n"}},
        {"a single empty message", "From ", {""}},
        {"a header block cut off", "From \r\nTo: bob@invalid\r\nFrom: alice@inv...", {"To: bob@invalid\r\nFrom: alice@inv..."}},
        {"a second message cut off after a folded field",
         "From \r\n" + kA + "Hi bob!\r\n\r\nFrom \r\nX-Blah: multi-line\r\n        headers\r\n\tcan use tabs\r\n",
         {kA + "Hi bob!\r\n", "X-Blah: multi-line\r\n        headers\r\n\tcan use tabs\r\n"}},
    };
    // These cases read five bytes at a time and compare unescaped messages. So the escaped ">From
    // " line comes back as "From ", while " From" and "> From" stay as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> messages;
        for (const std::string& message : Messages(c.file, 5)) messages.push_back(qm::mbox::Unescape(message));
        EXPECT_EQ(messages, c.messages);
    }
}

// The rows refused by IsEnvelopeLine have no date, an unknown month, a time that is not digits, no
// year, or a colon after From. The rows accepted include a trailing CR, a two-digit year, a time
// without seconds followed by a zone before the year, and a zone plus text after the year.
TEST(Mbox, EnvelopeLinesAndHeaderFieldsAreToldFromText) {
    const struct {
        const char* line;
        bool envelope;
    } envelopes[] = {
        {"From a@x Mon Jan  1 00:00:00 2024", true},
        {"From foobar@nonexistent.net  Fri Dec 11 14:23:24 2001", true},
        {"From MAILER-DAEMON Tue Jan 2 00:00 +0000 2024", true},
        {"From a@x Mon Jan  1 00:00:00 EST 2024 remote from y", true},
        {"From a@x Sat Jan  1 00:00:00 99\r", true},
        {"From a@x", false},
        {"From there on, all went well", false},
        {"From a@x Mon Foo  1 00:00:00 2024", false},
        {"From a@x Mon Jan  1 noon 2024", false},
        {"From a@x Mon Jan  1 00:00:00", false},
        {"From: a@x Mon Jan  1 00:00:00 2024", false},
    };
    for (const auto& c : envelopes) EXPECT_EQ(qm::mbox::IsEnvelopeLine(c.line), c.envelope) << c.line;
    // The rows accepted by IsHeaderField have one word before the colon, with or without a space
    // before or after it. A leading space (a folded line), a missing colon, two words or an empty
    // name make the line text.
    const struct {
        const char* line;
        bool field;
    } fields[] = {
        {"Subject: hi", true}, {"X-Spam-Status:No", true}, {"Subject : hi", true},
        {" folded: no", false}, {"no colon here", false}, {"two words: no", false}, {": empty name", false},
    };
    for (const auto& c : fields) EXPECT_EQ(qm::mbox::IsHeaderField(c.line), c.field) << c.line;
}

// secondFrom is where "From b@x" starts. Scanning only that many bytes leaves one message, even
// though the reader itself could serve the whole string. Ten bytes more reach past the second From
// line and its line break, giving two messages.
TEST(Mbox, AFileThatGrowsIsReadUpToTheSizeItHadWhenScanned) {
    const std::string file = "From a@x\nSubject: 1\n\nbody 1\n\nFrom b@x\nSubject: 2\n\nbody 2\n";
    const std::size_t secondFrom = file.find("From b@x");
    EXPECT_EQ(Messages(file, 7, secondFrom), std::vector<std::string>{"Subject: 1\n\nbody 1\n"});
    EXPECT_EQ(Messages(file, 7, secondFrom + 10).size(), 2u);
}

// A file that ends before the size it was scanned for (cut while it is
// read: another program compacted it, a share went away) gives no listing:
// its last message would be taken for whole when it is cut off.
TEST(Mbox, AFileCutWhileItIsScannedIsAnErrorNotAShortMessage) {
    const std::string file = "From a@x\nSubject: 1\n\nbody 1\n\nFrom b@x\nSubject: 2\n\nbody 2 is longer\n";
    struct CutCase {
        const char* name;
        std::size_t cutAt;  // the bytes the file still has
    };
    // The three cut points are five bytes short of the end, inside the first message's header, and
    // exactly at the second From line. In each case Scan is still told the full size, so running
    // out early must throw rather than return a shorter last message.
    const CutCase cases[] = {
        {"cut inside the last message", file.size() - 5},
        {"cut inside the first message", 12},
        {"cut at the second From line", file.find("From b@x")},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This reader returns 0 from cutAt onward and at most 7 bytes a call, so the cut shows
        // only as an empty read before the size Scan was promised.
        const qm::mbox::ReadAt read = [&](std::uint64_t p_offset, char* p_buffer, std::size_t p_size) {
            if (p_offset >= c.cutAt) return std::size_t{0};
            const std::size_t n = std::min<std::size_t>({p_size, c.cutAt - p_offset, 7});
            std::memcpy(p_buffer, file.data() + p_offset, n);
            return n;
        };
        EXPECT_THROW(qm::mbox::Scan(read, file.size()), qm::mbox::ReadError);
    }
}

// A message is known by its offset and the hash of its first bytes: the
// hash is the message's own, whatever the file adds after it.
TEST(Mbox, AMessagesHeadHashIsItsOwn) {
    // Spans scans a whole string and returns its Span list, so headHash can be compared between
    // two files.
    auto Spans = [](const std::string& p_file) {
        const qm::mbox::ReadAt read = [&](std::uint64_t p_offset, char* p_buffer, std::size_t p_size) {
            const std::size_t n = std::min<std::size_t>(p_size, p_file.size() - p_offset);
            std::memcpy(p_buffer, p_file.data() + p_offset, n);
            return n;
        };
        return qm::mbox::Scan(read, p_file.size());
    };
    const std::string shortOne = "From a@x\nSubject: hi\n\nok\n";
    const std::string longOne = "From a@x\nSubject: a longer message, longer than the bytes that are hashed\n\nok\n";
    // The two first messages differ in length, and the long one's Subject says it is longer than
    // the bytes hashed. For both, the first span's hash must not change when another message
    // follows, so the hash takes in nothing past the message's own end.
    for (const std::string& first : {shortOne, longOne}) {
        SCOPED_TRACE(first.size());
        const auto alone = Spans(first);
        const auto followed = Spans(first + "\nFrom b@x\nSubject: next\n\nbody\n");
        ASSERT_EQ(alone.size(), 1u);
        ASSERT_EQ(followed.size(), 2u);
        EXPECT_EQ(alone[0].headHash, followed[0].headHash);
        EXPECT_NE(followed[0].headHash, followed[1].headHash);
    }
    // Different content must give different hashes, which is what lets an offset and a hash tell
    // one message from another.
    EXPECT_NE(Spans(shortOne)[0].headHash, Spans(longOne)[0].headHash);
}

// Unescape removes one > only where a line begins with > and then "From ". So ">>From" keeps one
// >, while "> From", ">Fromage" and a ">From" in mid-line stay as they are. A last line without a
// line break is still unescaped.
TEST(Mbox, UnescapingTakesOneQuoteFromEachEscapedFromLine) {
    const struct {
        std::string escaped, plain;
    } cases[] = {
        {">From the start\n", "From the start\n"},
        {">>From here\r\n", ">From here\r\n"},
        {"> From is quoted text\n", "> From is quoted text\n"},
        {">Fromage\n", ">Fromage\n"},
        {"text\n>From a\nmore >From b\n", "text\nFrom a\nmore >From b\n"},
        {">From without line break", "From without line break"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::mbox::Unescape(c.escaped), c.plain) << c.escaped;
    // LooksLikeMbox skips blank lines, LF or CR LF, before the From line. A line holding only a
    // space stops it, and blank lines alone or an empty string are not an mbox file.
    EXPECT_TRUE(qm::mbox::LooksLikeMbox("From a@x Mon Jan  1 00:00:00 2024\n"));
    EXPECT_FALSE(qm::mbox::LooksLikeMbox("Received: by x\n"));
    EXPECT_FALSE(qm::mbox::LooksLikeMbox(""));
    EXPECT_TRUE(qm::mbox::LooksLikeMbox("\n\r\nFrom a@x\n"));
    EXPECT_FALSE(qm::mbox::LooksLikeMbox("\n \nFrom a@x\n"));
    EXPECT_FALSE(qm::mbox::LooksLikeMbox("\n\n"));
}

}  // namespace
