// The MIME reader's text side: quoted-printable, base64 and charsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mime/Mime.h"

namespace {

using qm::mime::DecodeBase64;
using qm::mime::DecodeQuotedPrintable;
using qm::mime::SetCharsetFallback;
using qm::mime::ToUtf8;

TEST(MimeQuotedPrintable, Cases) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"a=3Db", "a=b"},
        {"caf=e9 caf=E9", "caf\xE9 caf\xE9"},               // either letter case
        {"soft=\r\nbreak", "softbreak"},
        {"soft=\nbreak", "softbreak"},
        {"soft= \t\r\nbreak", "softbreak"},                  // blanks after the '=' of a soft break
        {"trailing \t\r\nline  \nend", "trailing\r\nline\nend"},  // blanks at line ends were added in transport
        {"keep  inner blanks", "keep  inner blanks"},
        {"=zz junk = here", "=zz junk = here"},              // what is no escape stays as written
        {"=4", "=4"},
        {"=\r\n", ""},
        {"end=", "end"},
        {"under_score", "under_score"},
        {"line\r\n\r\nnext", "line\r\n\r\nnext"},
        {std::string("bin\0\xFF", 5), std::string("bin\0\xFF", 5)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.text), c.bytes) << c.text;
    EXPECT_EQ(DecodeQuotedPrintable("a_b=5F", true), "a b_");  // in headers '_' is a blank
}

TEST(MimeBase64, Cases) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs\r\nbG8=\r\n", "hello"},
        {"aGVsbG8", "hello"},                 // padding missing
        {"aGV*sb!G8=", "hello"},              // junk characters are skipped
        {"aG Vs\tbG8 =", "hello"},
        {"aGVsbG8=aGk=", "hellohi"},          // pieces glued together after their padding
        {"aGVsbA", "hell"},
        {"aGVsb", "hel"},                     // truncated: a lone last sextet holds no byte
        {"====", ""},
        {"", ""},
        {"/+8A", std::string("\xFF\xEF\x00", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
}

TEST(MimeCharsets, BuiltInCharsetsAndTheirAliases) {
    struct Case {
        std::string bytes;
        const char* charset;
        const char* text;
    } cases[] = {
        {"\xB1\xE6\xBF", "iso-8859-2", "ąćż"},
        {"\xB1\xE6", "latin2", "ąć"},
        {"\xB1\xE6", "ISO_8859-2:1987", "ąć"},
        {"\xB1\xE6", "iso8859-2", "ąć"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", "Привет"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "cp1251", "Привет"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "X-CP1251", "Привет"},
        {"\x80 \x93q\x94", "windows-1252", "€ “q”"},
        {"\x80\xE9", "iso-8859-1", "€é"},                   // Latin-1 with 0x80..0x9F is Windows-1252
        {"\xA4", "iso-8859-15", "€"},
        {"\xE1\xE2", "iso-8859-7", "αβ"},
        {"\xE0", "windows-1255", "א"},
        {"\xA5", "iso-8859-3", "¥"},                        // undefined in the charset: read as Windows-1252
        {"\x81", "windows-1252", "\xC2\x81"},               // undefined in Windows-1252: the C1 control
        {"caf\xC3\xA9", "utf-8", "café"},
        {"caf\xC3\xA9", "\"UTF8\"", "café"},
        {"caf\xE9", "utf-8", "café"},                       // not UTF-8 after all: the byte is kept
        {"caf\xE9", "US-ASCII", "café"},
        {"caf\xE9", "", "café"},
        {"caf\xC3\xA9", "x-unknown", "café"},
        {"caf\xE9", "x-unknown", "café"},
        {"\xC0\xAF", "utf-8", "À¯"},                        // an overlong form is no character
        {"\xED\xA0\x80", "utf-8", "í\xC2\xA0€"},            // nor is a surrogate
        {"\xF0\x9F\x98\x80", "utf-8", "😀"},
        {std::string("\xFF\xFEh\0i\0", 6), "utf-16", "hi"},
        {std::string("\0h\0i", 4), "UTF-16BE", "hi"},
        {std::string("h\0i\0=\xD8\0\xDE", 8), "utf-16le", "hi😀"},
        {std::string("a\0b", 3), "utf-16le", "a\xEF\xBF\xBD"},  // an odd last byte
        {"", "windows-1250", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.bytes, c.charset), c.text) << c.charset << " " << c.bytes;
}

TEST(MimeCharsets, OtherCharsetsGoToTheFallbackConverter) {
    std::vector<std::string> asked;
    SetCharsetFallback([&](std::string_view p_sBytes, std::string_view p_sCharset, std::string& p_sUtf8) {
        asked.emplace_back(p_sCharset);
        if (p_sCharset == "koi8-r") {
            std::string text(p_sBytes.size() + 2, ']');
            text[0] = '[';
            p_sBytes.copy(text.data() + 1, p_sBytes.size());
            p_sUtf8 = std::move(text);
            return true;
        }
        if (p_sCharset == "x-broken") {
            p_sUtf8 = "bad \xFF";  // a converter that hands back no UTF-8
            return true;
        }
        return false;
    });
    EXPECT_EQ(ToUtf8("abc", "koi8-r"), "[abc]");
    EXPECT_EQ(ToUtf8("abc", "x-broken"), "bad ÿ");
    EXPECT_EQ(ToUtf8("caf\xE9", "x-refused"), "café");  // the converter cannot: read leniently
    EXPECT_EQ(ToUtf8("\xB1", "iso-8859-2"), "ą");       // built-in charsets never ask
    EXPECT_EQ(ToUtf8("x", ""), "x");                    // nor does text without a charset
    EXPECT_EQ(asked, (std::vector<std::string>{"koi8-r", "x-broken", "x-refused"}));

    // The bodies and headers of a message go the same way.
    const auto message = qm::mime::ReadMessage(
        "Subject: =?koi8-r?q?subj?=\r\nContent-Type: text/plain; charset=KOI8-R\r\n\r\nbody");
    EXPECT_EQ(message.headers.subject, "[subj]");
    EXPECT_EQ(message.PlainBody(), "[body]");

    SetCharsetFallback(nullptr);
    EXPECT_EQ(ToUtf8("abc", "koi8-r"), "abc");
}

TEST(MimeCharsets, Iso2022JpReachesTheConverterAsShiftJis) {
    std::vector<std::pair<std::string, std::string>> asked;  // charset, bytes
    SetCharsetFallback([&](std::string_view p_sBytes, std::string_view p_sCharset, std::string& p_sUtf8) {
        asked.emplace_back(p_sCharset, p_sBytes);
        p_sUtf8 = "ok";
        return true;
    });
    struct Case {
        const char* charset;
        std::string bytes, shiftJis;
    };
    const Case cases[] = {
        // 日本語 (JIS 467C 4B5C 386C), back to ASCII.
        {"ISO-2022-JP", "a\x1B$BF|K\\8l\x1B(Bz", "a\x93\xFA\x96\x7B\x8C\xEAz"},
        // ア (2522, an odd first byte) after the older escape; the line end
        // returns to ASCII.
        {"iso-2022-jp", "\x1B$@%\"\r\nx", "\x83\x41\r\nx"},
        // Half-width katakana ｱ by escape and by shift out.
        {"csISO2022JP", "\x1B(I1\x1B(B \x0E" "1\x0F", "\xB1 \xB1"},
        // An escape we do not know stays.
        {"ISO-2022-JP", "\x1B$(Dx", "\x1B$(Dx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        asked.clear();
        EXPECT_EQ(ToUtf8(c.bytes, c.charset), "ok");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "shift_jis");
        EXPECT_EQ(asked[0].second, c.shiftJis);
    }
    SetCharsetFallback(nullptr);
}

}  // namespace
