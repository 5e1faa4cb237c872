// Charsets: the built-in ones (UTF-8, US-ASCII, UTF-16, the ISO-8859 and
// Windows single-byte tables), the converter for the rest, and the lenient
// reading that keeps every byte of text whose charset is unknown or wrong.
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/mime/Internal.h"

namespace qm::mime {
namespace detail {

// Copies the text and lowers each character through LowerAscii, so the result always has the
// input's length.
std::string ToLowerAscii(std::string_view p_sText) {
    std::string lower(p_sText);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

// Sizes are compared first, then the bytes pairwise after LowerAscii; two empty strings are equal.
bool EqualsNoCase(std::string_view p_sA, std::string_view p_sB) {
    if (p_sA.size() != p_sB.size()) return false;
    for (size_t i = 0; i < p_sA.size(); ++i) {
        if (LowerAscii(p_sA[i]) != LowerAscii(p_sB[i])) return false;
    }
    return true;
}

// The size check makes a prefix longer than the text fail before any comparison; an empty prefix
// always matches.
bool StartsWithNoCase(std::string_view p_sText, std::string_view p_sPrefix) {
    return p_sText.size() >= p_sPrefix.size() && EqualsNoCase(p_sText.substr(0, p_sPrefix.size()), p_sPrefix);
}

// Returns a view into the caller's storage, so the result is valid only while that text lives.
std::string_view TrimBlanks(std::string_view p_sText) {
    while (!p_sText.empty() && IsBlank(p_sText.front())) p_sText.remove_prefix(1);
    while (!p_sText.empty() && IsBlank(p_sText.back())) p_sText.remove_suffix(1);
    return p_sText;
}

// Yields 0 to 15 for a hex digit of either case and -1 for anything else, so callers must test for
// a negative result.
int HexValue(char p_c) {
    if (p_c >= '0' && p_c <= '9') return p_c - '0';
    if (p_c >= 'a' && p_c <= 'f') return p_c - 'a' + 10;
    if (p_c >= 'A' && p_c <= 'F') return p_c - 'A' + 10;
    return -1;
}


namespace {

// Linear search with an exact, case-sensitive match, so callers pass canonical lower-case names
// such as "windows-1252"; an unknown name gives nullptr.
const CharsetTable* TableNamed(std::string_view p_sName) {
    for (size_t i = 0; i < kCharsetTableCount; ++i) {
        if (p_sName == kCharsetTables[i].name) return &kCharsetTables[i];
    }
    return nullptr;
}

const CharsetTable& Windows1252() {
    // Looked up once, on the first call, and dereferenced without a check, so the table list must
    // contain "windows-1252".
    static const CharsetTable* s_table = TableNamed("windows-1252");
    return *s_table;
}

// The length of the valid UTF-8 sequence at p_sBytes[p_lAt], 0 when the
// bytes there are not one (overlong forms and surrogates are not).
size_t Utf8SequenceAt(std::string_view p_sBytes, size_t p_lAt) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(p_sBytes[i]); };
    const unsigned char lead = byte(p_lAt);
    size_t length = 0;
    // The narrowed second-byte ranges reject overlong and out-of-range forms: after E0 it must be
    // A0..BF, after ED at most 9F (so ED A0 80, a surrogate, gives 0), after F0 at least 90, and
    // after F4 at most 8F (keeping U+10FFFF the top). Leads C0, C1, F5..FF and bare continuation
    // bytes fall to the else branch.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid.
    if (p_lAt + length > p_sBytes.size()) return 0;
    if (byte(p_lAt + 1) < low || byte(p_lAt + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(p_lAt + i) < 0x80 || byte(p_lAt + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

// ASCII runs are copied in bulk and valid UTF-8 sequences are kept byte for byte. Every other byte
// is read as Windows-1252: in "caf\xE9" the E9 lead has no continuation bytes, so it becomes the
// table's entry 0x69.
void AppendLenient(std::string& p_sOut, std::string_view p_sBytes) {
    p_sOut.reserve(p_sOut.size() + p_sBytes.size());
    size_t i = 0;
    while (i < p_sBytes.size()) {
        size_t ascii = i;
        while (ascii < p_sBytes.size() && static_cast<unsigned char>(p_sBytes[ascii]) < 0x80) ++ascii;
        p_sOut.append(p_sBytes.substr(i, ascii - i));
        i = ascii;
        if (i >= p_sBytes.size()) break;
        if (const size_t length = Utf8SequenceAt(p_sBytes, i)) {
            p_sOut.append(p_sBytes.substr(i, length));
            i += length;
        } else {
            // Only the one bad byte is consumed, so a broken sequence resynchronises on the very
            // next byte.
            AppendUtf8(p_sOut, Windows1252().high[static_cast<unsigned char>(p_sBytes[i]) - 0x80]);
            ++i;
        }
    }
}

}  // namespace detail

namespace {

using namespace detail;

// Utf8 also covers the ASCII aliases, Table decodes through a single-byte table, and Other means
// the name was not resolved and sends ToUtf8 to the fallback converter.
enum class CharsetKind { Utf8, Table, Utf16, Utf16LE, Utf16BE, Other };

// The table pointer is set only for CharsetKind::Table; a default Charset is Other.
struct Charset {
    CharsetKind kind = CharsetKind::Other;
    const CharsetTable* table = nullptr;
};

// The number after p_sPrefix at the start of p_sName, or -1.
int NumberAfter(std::string_view p_sName, std::string_view p_sPrefix) {
    // The prefix match is case-sensitive because Resolve has already lowered the name. Digits stop
    // accumulating once the value reaches 100000, so long runs cannot overflow, and trailing text
    // is ignored: "iso88591:1987" gives 1.
    if (p_sName.substr(0, p_sPrefix.size()) != p_sPrefix) return -1;
    int number = 0;
    size_t i = p_sPrefix.size();
    if (i >= p_sName.size() || p_sName[i] < '0' || p_sName[i] > '9') return -1;
    for (; i < p_sName.size() && p_sName[i] >= '0' && p_sName[i] <= '9' && number < 100000; ++i) {
        number = number * 10 + (p_sName[i] - '0');
    }
    return number;
}

// A canonical name without a table gives Other, so the text goes on to the fallback converter.
Charset TableCharset(std::string_view p_sCanonical) {
    const CharsetTable* table = TableNamed(p_sCanonical);
    return table ? Charset{CharsetKind::Table, table} : Charset{};
}

Charset Iso8859(int p_nPart) {
    // Latin-1 text with bytes 0x80..0x9F was written as Windows-1252.
    if (p_nPart == 1) return TableCharset("windows-1252");
    return TableCharset("iso-8859-" + std::to_string(p_nPart));
}

// Reads a charset name the many ways mail spells it: letter case, "x-"
// prefixes, "_" or " " for "-", ISO registration years and aliases.
Charset Resolve(std::string_view p_sName) {
    // The "x-" prefix is dropped only when something follows it.
    std::string_view trimmed = TrimBlanks(p_sName);
    if (trimmed.size() > 2 && (trimmed[0] == 'x' || trimmed[0] == 'X') && trimmed[1] == '-') trimmed.remove_prefix(2);
    std::string name;
    for (char c : trimmed) {
        // Quotes and separators are removed, so "ISO_8859-1", "iso 8859 1" and "ISO-8859-1" all
        // become "iso88591".
        if (c == '"' || c == '\'' || c == '-' || c == '_' || c == ' ' || c == '.') continue;
        name.push_back(LowerAscii(c));
    }
    static const std::string_view kAscii[] = {"usascii", "ascii", "ansix341968", "ansix341986", "iso646us", "us",
                                               "csascii", "cp367", "ibm367", "646", "iso646irv:1991"};
    static const std::string_view kUtf8[] = {"utf8", "unicode11utf8", "unicode20utf8", "utf8mb4"};
    for (std::string_view alias : kAscii) {
        if (name == alias) return {CharsetKind::Utf8};  // stray 8-bit bytes are read leniently
    }
    for (std::string_view alias : kUtf8) {
        if (name == alias) return {CharsetKind::Utf8};
    }
    if (name == "utf16") return {CharsetKind::Utf16};
    if (name == "utf16le" || name == "unicode" || name == "ucs2") return {CharsetKind::Utf16LE};
    if (name == "utf16be" || name == "unicodefffe") return {CharsetKind::Utf16BE};

    int number = NumberAfter(name, "iso8859");
    if (number < 0) number = NumberAfter(name, "8859");
    // Only parts 1 through 16 are accepted; a part without a table still resolves to Other through
    // TableCharset.
    if (number >= 1 && number <= 16) return Iso8859(number);
    for (std::string_view prefix : {"windows", "cp", "win"}) {
        number = NumberAfter(name, prefix);
        // Exactly four digits must follow the prefix, so "cp1252" and "win1251" match but
        // "cp12520" does not.
        if (number >= 1250 && number <= 1258 && name.size() == prefix.size() + 4) {
            return TableCharset("windows-" + std::to_string(number));
        }
    }
    if (name == "cp819" || name == "ibm819" || name == "csisolatin1") return Iso8859(1);
    // The index is the Latin number: latin5 is part 9, latin9 is part 15, latin10 is part 16;
    // entry 0 is never used.
    static const int kLatin[] = {0, 1, 2, 3, 4, 9, 10, 13, 14, 15, 16};  // latinN -> ISO-8859 part
    for (std::string_view prefix : {"isolatin", "latin", "l"}) {
        number = NumberAfter(name, prefix);
        // The length check demands nothing after the digits: "l2" gives ISO-8859-2, and "latin15"
        // fails on the range test.
        if (number >= 1 && number <= 10 && name.size() == prefix.size() + (number >= 10 ? 2 : 1)) {
            return Iso8859(kLatin[number]);
        }
    }
    static const struct {
        std::string_view alias;
        int part;
    } kNamed[] = {{"cyrillic", 5}, {"arabic", 6}, {"asmo708", 6}, {"ecma114", 6}, {"greek", 7},
                  {"greek8", 7},   {"ecma118", 7}, {"elot928", 7}, {"hebrew", 8}, {"tis620", 11},
                  {"thai", 11}};
    for (const auto& named : kNamed) {
        if (name == named.alias) return Iso8859(named.part);
    }
    // Unmatched names resolve to Other.
    return {};
}

void AppendUtf16(std::string& p_sOut, std::string_view p_sBytes, CharsetKind p_kind) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(p_sBytes[i]); };
    size_t i = 0;
    // Plain Utf16 is read big-endian unless a BOM says otherwise. A BOM is skipped only when it
    // agrees with the chosen order, so FE FF under Utf16LE stays in the text and is decoded as the
    // unit 0xFFFE.
    bool littleEndian = p_kind == CharsetKind::Utf16LE;
    if (p_sBytes.size() >= 2) {
        const bool bomLittle = byte(0) == 0xFF && byte(1) == 0xFE;
        const bool bomBig = byte(0) == 0xFE && byte(1) == 0xFF;
        if (p_kind == CharsetKind::Utf16 && (bomLittle || bomBig)) littleEndian = bomLittle;
        if ((bomLittle && littleEndian) || (bomBig && !littleEndian)) i = 2;
    }
    const auto unit = [&](size_t at) -> uint32_t {
        return littleEndian ? byte(at) | (byte(at + 1) << 8) : (byte(at) << 8) | byte(at + 1);
    };
    for (; i + 1 < p_sBytes.size(); i += 2) {
        uint32_t code = unit(i);
        // The i + 3 test makes sure the whole low unit is present. For example, D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && i + 3 < p_sBytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(p_sOut, code);  // a lone surrogate becomes U+FFFD
    }
    // A trailing odd byte becomes one U+FFFD.
    if (i < p_sBytes.size()) AppendUtf8(p_sOut, 0xFFFD);
}

// The lock guards only the pointer: ToUtf8 copies it under the lock and calls the converter
// outside it, so a converter that is replaced mid-call stays alive until that copy is released.
std::mutex g_fallbackLock;
std::shared_ptr<const CharsetConverter> g_fallback;

}  // namespace

// An empty converter clears the fallback. The shared pointer is built before the lock is taken, so
// the lock is held only for the swap.
void SetCharsetFallback(CharsetConverter p_fConverter) {
    std::shared_ptr<const CharsetConverter> converter;
    if (p_fConverter) converter = std::make_shared<const CharsetConverter>(std::move(p_fConverter));
    std::lock_guard<std::mutex> lock(g_fallbackLock);
    g_fallback = std::move(converter);
}

namespace {

bool IsIso2022Jp(std::string_view p_sCharset) {
    // Dashes, underscores and quotes are stripped and the rest lowered, without trimming, so the
    // caller passes a trimmed name.
    std::string name;
    for (char c : p_sCharset) {
        if (c != '-' && c != '_' && c != '"') name.push_back(LowerAscii(c));
    }
    return name == "iso2022jp" || name == "csiso2022jp" || name == "iso2022jp1" || name == "iso2022jp2";
}

// Walks the stream with a current set. ESC $ B or ESC $ @ selects two-byte kanji, ESC ( B or ESC (
// J selects ASCII, and ESC ( I, or SO, selects half-width katakana. Kanji pairs are rewritten
// arithmetically into Shift_JIS byte pairs.
std::string Iso2022JpToShiftJis(std::string_view p_sBytes) {
    enum class Set { Ascii, Kanji, Katakana } set = Set::Ascii;
    std::string out;
    out.reserve(p_sBytes.size());
    for (size_t i = 0; i < p_sBytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(p_sBytes[i]);
        // An escape needs two following bytes; a trailing ESC falls through and is copied as is.
        if (c == 0x1B && i + 2 < p_sBytes.size()) {
            const std::string_view escape = p_sBytes.substr(i + 1, 2);
            if (escape == "$B" || escape == "$@") {
                set = Set::Kanji;
            } else if (escape == "(B" || escape == "(J") {
                set = Set::Ascii;
            } else if (escape == "(I") {
                set = Set::Katakana;
            } else {
                out.push_back('\x1B');  // an escape we do not know stays as it is
                // Only the ESC is copied; the two bytes after it are then read as ordinary bytes
                // in the current set.
                continue;
            }
            i += 2;
        } else if (c == 0x0E || c == 0x0F) {
            set = c == 0x0E ? Set::Katakana : Set::Ascii;  // shift out and in
        } else if (c == '\r' || c == '\n') {
            set = Set::Ascii;  // a line never carries its set over
            out.push_back(static_cast<char>(c));
        } else if (set == Set::Kanji && c >= 0x21 && c <= 0x7E && i + 1 < p_sBytes.size() &&
                   static_cast<unsigned char>(p_sBytes[i + 1]) >= 0x21 && static_cast<unsigned char>(p_sBytes[i + 1]) <= 0x7E) {
            const unsigned j1 = c, j2 = static_cast<unsigned char>(p_sBytes[++i]);
            // Two rows share one lead byte. For example, j1 = 0x21 gives (0x22 / 2) + 0x70 = 0x81,
            // and j1 = 0x30 gives 0x88.
            unsigned s1 = (j1 + 1) / 2 + 0x70;
            // Leads past 0x9F skip to the E0 block: j1 = 0x5F gives 0xA0, which becomes 0xE0.
            if (s1 >= 0xA0) s1 += 0x40;
            // An odd row takes trail bytes from 0x40 and an even row from 0x9F: 0x21 0x21 becomes
            // 81 40, and 0x30 0x21 becomes 88 9F.
            unsigned s2 = j1 % 2 ? j2 + 0x1F : j2 + 0x7E;
            // The step over 0x7F keeps that value out of the trail bytes.
            if (j1 % 2 && s2 >= 0x7F) ++s2;
            out.push_back(static_cast<char>(s1));
            out.push_back(static_cast<char>(s2));
        } else if (set == Set::Katakana && c >= 0x21 && c <= 0x5F) {
            // Katakana 0x21..0x5F become the single bytes 0xA1..0xDF.
            out.push_back(static_cast<char>(c + 0x80));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

// Built-in kinds are decoded directly. Other with a non-blank name tries the fallback converter;
// when there is none, when it fails, or when the name is blank, the bytes are read leniently.
std::string ToUtf8(std::string_view p_sBytes, std::string_view p_sCharset) {
    std::string text;
    const Charset charset = Resolve(p_sCharset);
    switch (charset.kind) {
        case CharsetKind::Utf8:
            AppendLenient(text, p_sBytes);
            return text;
        case CharsetKind::Table:
            // The reserve leaves room for high bytes growing into multi-byte UTF-8.
            text.reserve(p_sBytes.size() + p_sBytes.size() / 4);
            for (char c : p_sBytes) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x80) {
                    text.push_back(c);
                } else {
                    // The table's high array holds the 128 code points for bytes 0x80..0xFF.
                    AppendUtf8(text, charset.table->high[byte - 0x80]);
                }
            }
            return text;
        case CharsetKind::Utf16:
        case CharsetKind::Utf16LE:
        case CharsetKind::Utf16BE:
            AppendUtf16(text, p_sBytes, charset.kind);
            return text;
        case CharsetKind::Other:
            break;
    }
    if (!TrimBlanks(p_sCharset).empty()) {
        // ISO-2022-JP is JIS X 0208 in seven bits; the same characters in
        // Shift_JIS are a code page that every system has.
        std::string shiftJis;
        std::string_view charsetName = TrimBlanks(p_sCharset);
        std::string_view bytes = p_sBytes;
        if (IsIso2022Jp(charsetName)) {
            shiftJis = Iso2022JpToShiftJis(p_sBytes);
            // Only the fallback sees the rewritten bytes; if it fails, the lenient read below
            // takes the original ISO-2022-JP bytes.
            charsetName = "shift_jis";
            bytes = shiftJis;
        }
        std::shared_ptr<const CharsetConverter> fallback;
        {
            std::lock_guard<std::mutex> lock(g_fallbackLock);
            fallback = g_fallback;
        }
        std::string converted;
        // The converter reports success through its return value and writes its text into
        // converted.
        if (fallback && (*fallback)(bytes, charsetName, converted)) {
            AppendLenient(text, converted);  // whatever the converter gives, we hand out UTF-8
            return text;
        }
    }
    AppendLenient(text, p_sBytes);
    return text;
}

}  // namespace qm::mime
