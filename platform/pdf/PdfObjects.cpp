/*
 * Converts values into PDF syntax: numbers with at most three decimals, names with # escapes,
 * strings as literal or hex tokens, and text as plain ASCII or big-endian UTF-16 after a two-byte
 * marker. It also turns an ISO time into its PDF and XMP forms, and deflates stream bytes with
 * zlib. CodePoints is the shared step that reads UTF-8 into code points, through Widen, for
 * CleanText, TextBytes and Utf16Hex. Milli rounds every number, so Num and Rounded always agree on
 * a value.
 */
#include "platform/pdf/PdfObjects.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/text/Wide.h"

namespace qm::pdf {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Two uppercase hex digits per byte, high nibble first.
void AppendHex(std::string& p_s, uint8_t p_l) {
    p_s.push_back(kHex[p_l >> 4]);
    p_s.push_back(kHex[p_l & 0xF]);
}

// The code points of UTF-8 text, invalid bytes as U+FFFD, whatever the
// width of wchar_t.
std::u32string CodePoints(std::string_view p_sUtf8) {
    const std::wstring wide = Widen(p_sUtf8);
    std::u32string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(wide[i]);
        // Only with a 2-byte wchar_t; a high surrogate that has no low surrogate after it is kept
        // as it is.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            const uint32_t low = static_cast<uint32_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        out.push_back(c);
    }
    return out;
}

void AppendUtf16(std::string& p_s, uint32_t p_l) {
    auto unit = [&](uint32_t u) {
        p_s.push_back(static_cast<char>(u >> 8));
        p_s.push_back(static_cast<char>(u & 0xFF));
    };
    // Writes big-endian 16-bit units; 0x1F600 becomes 0xF600, split into the pair D83D DE00.
    if (p_l >= 0x10000) {
        p_l -= 0x10000;
        unit(0xD800 + (p_l >> 10));
        unit(0xDC00 + (p_l & 0x3FF));
    } else {
        unit(p_l);
    }
}

bool PrintableAscii(std::string_view p_s) {
    for (char c : p_s) {
        // char may be signed, so bytes of 0x80 and above are negative and fail the first test as
        // well.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

namespace {

// A non-finite value becomes 0; others are clamped to ±1e9 and rounded to a whole count of
// thousandths, so Num never writes an exponent.
long long Milli(double p_d) {
    if (!std::isfinite(p_d)) return 0;
    return std::llround(std::clamp(p_d, -1e9, 1e9) * 1000.0);
}

}  // namespace

double Rounded(double p_d) { return static_cast<double>(Milli(p_d)) / 1000.0; }

std::string Num(double p_d) {
    long long milli = Milli(p_d);
    std::string out;
    if (milli < 0) {
        out.push_back('-');
        milli = -milli;
    }
    // -1.5 gives milli -1500, so "-1" and fraction 500, which trims to "5": "-1.5"; 0.05 gives 50,
    // padded to "050" and trimmed to "05": "0.05"; -0.0004 rounds to 0 and prints "0".
    out += std::to_string(milli / 1000);
    long long fraction = milli % 1000;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

std::string NameToken(std::string_view p_sName) {
    std::string out = "/";
    for (char c : p_sName) {
        const auto b = static_cast<uint8_t>(c);
        // Bytes outside printable ASCII, and the delimiters listed, become #XX, so a space becomes
        // #20.
        if (b > 0x20 && b < 0x7F && std::string_view("#()<>[]{}/%").find(c) == std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('#');
            AppendHex(out, b);
        }
    }
    return out;
}

std::string CleanText(std::string_view p_sUtf8) {
    std::string out;
    for (char32_t c : CodePoints(p_sUtf8)) {
        // Controls become spaces rather than being dropped, so the words on either side stay
        // apart.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = ' ';
        if (c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;  // not characters in XML
        AppendUtf8(out, c);
    }
    return out;
}

std::string TextBytes(std::string_view p_sUtf8) {
    // Printable ASCII passes unchanged; anything else becomes big-endian UTF-16 after a two-byte
    // marker.
    if (PrintableAscii(p_sUtf8)) return std::string(p_sUtf8);
    std::string out = "\xFE\xFF";
    for (char32_t c : CodePoints(p_sUtf8)) AppendUtf16(out, c);
    return out;
}

std::string StringToken(std::string_view p_sBytes) {
    std::string out;
    // A literal string needs a backslash only before parentheses and backslash; any other byte
    // sends the whole string to hex, so raw bytes never need escaping.
    if (PrintableAscii(p_sBytes)) {
        out.push_back('(');
        for (char c : p_sBytes) {
            if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        out.push_back(')');
    } else {
        out.push_back('<');
        for (char c : p_sBytes) AppendHex(out, static_cast<uint8_t>(c));
        out.push_back('>');
    }
    return out;
}

std::string TextString(std::string_view p_sUtf8) { return StringToken(TextBytes(p_sUtf8)); }

std::string Utf16Hex(std::string_view p_sUtf8) {
    std::string bytes;
    for (char32_t c : CodePoints(p_sUtf8)) AppendUtf16(bytes, c);
    std::string out;
    for (char c : bytes) AppendHex(out, static_cast<uint8_t>(c));
    return out;
}

DateForms ParseIsoTime(std::string_view p_sIso) {
    size_t at = 0;
    // Reads exactly count digits; on failure at does not move.
    auto digits = [&](size_t count, int& value) {
        if (at + count > p_sIso.size()) return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = p_sIso[at + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        at += count;
        return true;
    };
    auto literal = [&](char c) {
        if (at < p_sIso.size() && p_sIso[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    auto two = [](int v) {
        std::string s = std::to_string(v);
        return s.size() < 2 ? "0" + s : s;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year) || !literal('-') || !digits(2, month) || !literal('-') || !digits(2, day)) return {};
    if (month < 1 || month > 12 || day < 1 || day > 31) return {};
    // Adding 10000 and dropping the first digit pads the year to four digits: year 7 gives "10007"
    // and then "0007".
    const std::string yearText = std::to_string(year + 10000).substr(1);
    // A date with nothing after it gives both forms without a time or a zone.
    if (at == p_sIso.size()) {
        return {"D:" + yearText + two(month) + two(day), yearText + "-" + two(month) + "-" + two(day)};
    }
    if (!literal('T') && !literal(' ')) return {};
    if (!digits(2, hour) || !literal(':') || !digits(2, minute)) return {};
    // Seconds are optional, and a fraction after them is read but dropped.
    if (literal(':')) {
        if (!digits(2, second)) return {};
        if (literal('.') || literal(',')) {
            while (at < p_sIso.size() && p_sIso[at] >= '0' && p_sIso[at] <= '9') ++at;
        }
    }
    if (hour > 23 || minute > 59 || second > 59) return {};
    std::string pdfZone, xmpZone;
    // With neither Z nor an offset the forms carry no zone; an offset is ±hh followed by mm, with
    // or without a colour between them.
    if (literal('Z')) {
        pdfZone = "Z";
        xmpZone = "Z";
    } else if (at < p_sIso.size() && (p_sIso[at] == '+' || p_sIso[at] == '-')) {
        const char sign = p_sIso[at++];
        int zoneHour = 0, zoneMinute = 0;
        if (!digits(2, zoneHour)) return {};
        literal(':');
        if (!digits(2, zoneMinute) || zoneHour > 23 || zoneMinute > 59) return {};
        pdfZone = std::string(1, sign) + two(zoneHour) + "'" + two(zoneMinute) + "'";
        xmpZone = std::string(1, sign) + two(zoneHour) + ":" + two(zoneMinute);
    }
    // Anything left over makes the whole input invalid, and both forms come back empty.
    if (at != p_sIso.size()) return {};
    return {"D:" + yearText + two(month) + two(day) + two(hour) + two(minute) + two(second) + pdfZone,
            yearText + "-" + two(month) + "-" + two(day) + "T" + two(hour) + ":" + two(minute) + ":" + two(second) +
                xmpZone};
}

std::string Deflate(std::string_view p_sBytes, int p_lLevel) {
    // compressBound gives the worst-case size; compress2 sets size to the bytes it wrote, and the
    // buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(p_sBytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(p_sBytes.data()),
                  static_cast<uLong>(p_sBytes.size()), p_lLevel) != Z_OK) {
        throw std::runtime_error("Compressing a part of the PDF file failed.");
    }
    out.resize(size);
    return out;
}

}  // namespace qm::pdf
