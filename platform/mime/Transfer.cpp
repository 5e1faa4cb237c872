// Content transfer decodings: base64 and quoted-printable. Both read
// whatever mail gives them in one pass and never fail: characters that do
// not belong are skipped or kept as they are.
#include <array>

#include "platform/mime/Internal.h"

namespace qm::mime {
namespace {

using detail::HexValue;
using detail::IsWsp;

constexpr std::array<signed char, 256> MakeBase64Table() {
    std::array<signed char, 256> table{};
    for (auto& value : table) value = -1;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr std::array<signed char, 256> kBase64 = MakeBase64Table();

}  // namespace

std::string DecodeBase64(std::string_view p_sText) {
    std::string bytes;
    bytes.reserve(p_sText.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;  // sextets in bits
    // A group cut short (by padding or the end of the text) still gives the
    // whole bytes it holds; a lone sextet holds none.
    const auto flushPartial = [&] {
        if (count == 2) {
            bytes.push_back(static_cast<char>(bits >> 4));
        } else if (count == 3) {
            bytes.push_back(static_cast<char>(bits >> 10));
            bytes.push_back(static_cast<char>(bits >> 2));
        }
        bits = 0;
        count = 0;
    };
    for (char c : p_sText) {
        const int value = kBase64[static_cast<unsigned char>(c)];
        if (value >= 0) {
            bits = (bits << 6) | static_cast<uint32_t>(value);
            if (++count == 4) {
                bytes.push_back(static_cast<char>(bits >> 16));
                bytes.push_back(static_cast<char>(bits >> 8));
                bytes.push_back(static_cast<char>(bits));
                bits = 0;
                count = 0;
            }
        } else if (c == '=') {
            // Padding ends a group; decoding goes on after it, so that base64
            // pieces glued together by a sender all come through.
            flushPartial();
        }
    }
    flushPartial();
    return bytes;
}

std::string EncodeBase64(std::string_view p_sBytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto octet = [&](size_t p_lAt) { return static_cast<uint32_t>(static_cast<unsigned char>(p_sBytes[p_lAt])); };
    std::string out;
    out.reserve((p_sBytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < p_sBytes.size(); i += 3) {
        const uint32_t v = (octet(i) << 16) | (octet(i + 1) << 8) | octet(i + 2);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < p_sBytes.size()) {
        uint32_t v = octet(i) << 16;
        if (i + 1 < p_sBytes.size()) v |= octet(i + 1) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < p_sBytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view p_sText, bool p_bHeader) {
    std::string bytes;
    bytes.reserve(p_sText.size());
    const size_t size = p_sText.size();
    // Where the line end at p_lAt ends, or p_lAt when there is no line end there.
    const auto lineEndAfter = [&](size_t p_lAt) -> size_t {
        if (p_lAt < size && p_sText[p_lAt] == '\n') return p_lAt + 1;
        if (p_lAt + 1 < size && p_sText[p_lAt] == '\r' && p_sText[p_lAt + 1] == '\n') return p_lAt + 2;
        return p_lAt;
    };
    size_t i = 0;
    while (i < size) {
        const char c = p_sText[i];
        if (c == '=') {
            if (i + 2 < size && HexValue(p_sText[i + 1]) >= 0 && HexValue(p_sText[i + 2]) >= 0) {
                bytes.push_back(static_cast<char>(HexValue(p_sText[i + 1]) * 16 + HexValue(p_sText[i + 2])));
                i += 3;
                continue;
            }
            // A soft line break: "=" at the end of a line, perhaps with blanks
            // a transport added after it.
            size_t after = i + 1;
            while (after < size && IsWsp(p_sText[after])) ++after;
            const size_t next = lineEndAfter(after);
            if (next != after || after == size) {
                i = next;
                continue;
            }
            bytes.push_back('=');  // not an escape: kept as written
            ++i;
        } else if (IsWsp(c) && !p_bHeader) {
            // Blanks at the end of a line were added in transport and are
            // not part of the text.
            size_t after = i;
            while (after < size && IsWsp(p_sText[after])) ++after;
            if (after < size && lineEndAfter(after) == after) bytes.append(p_sText.substr(i, after - i));
            i = after;
        } else if (c == '_' && p_bHeader) {
            bytes.push_back(' ');
            ++i;
        } else {
            bytes.push_back(c);
            ++i;
        }
    }
    return bytes;
}

}  // namespace qm::mime
