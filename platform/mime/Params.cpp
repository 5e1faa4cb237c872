// Parameters of Content-Type and Content-Disposition: quoted strings,
// comments, and RFC 2231 (continuations, charset'language'value, percent
// escapes). Sloppy senders leave specials unquoted; a value then runs to
// the next semicolon.
#include <algorithm>
#include <map>

#include "platform/mime/Internal.h"

namespace qm::mime::detail {
namespace {

// Names are lower-cased but keep their RFC 2231 suffixes, so FindParam can match "filename",
// "filename*" and "filename*0*" against one base name.
struct RawParam {
    std::string name;   // lower case, as written ("filename*0*")
    std::string value;  // unquoted
};

// Skips a comment starting at p_sText[p_lAt] == '('; returns where it ends.
size_t SkipComment(std::string_view p_sText, size_t p_lAt) {
    // Depth counts nested parentheses, and a backslash skips the next character so an escaped
    // paren does not count. "(a (b) c)x" returns the index of 'x'; an unclosed comment runs to the
    // end.
    int depth = 0;
    size_t i = p_lAt;
    for (; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\\') {
            ++i;
        } else if (p_sText[i] == '(') {
            ++depth;
        } else if (p_sText[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return p_sText.size();
}

// Where the main value ends: the first ';' outside quotes.
size_t MainValueEnd(std::string_view p_sValue) {
    // Quotes toggle on and off, and a backslash escapes only inside quotes. So in "a\"b;c" the ';'
    // is outside quotes and ends the main value.
    bool quoted = false;
    for (size_t i = 0; i < p_sValue.size(); ++i) {
        const char c = p_sValue[i];
        if (c == '\\' && quoted) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            return i;
        }
    }
    return p_sValue.size();
}

std::vector<RawParam> SplitParams(std::string_view p_sValue) {
    std::vector<RawParam> params;
    size_t i = MainValueEnd(p_sValue);
    const size_t size = p_sValue.size();
    // Each round skips blanks and semicolons, then reads a name up to '=' or ';'. Parsing starts
    // after the main value.
    while (i < size) {
        while (i < size && (IsBlank(p_sValue[i]) || p_sValue[i] == ';')) ++i;
        const size_t nameStart = i;
        while (i < size && p_sValue[i] != '=' && p_sValue[i] != ';') ++i;
        const std::string_view name = TrimBlanks(p_sValue.substr(nameStart, i - nameStart));
        // Here i sits at a ';' or at the end. The next round skips that ';', so the loop still
        // moves forward.
        if (i >= size || p_sValue[i] != '=') continue;  // a word without a value is no parameter
        ++i;
        while (i < size && IsBlank(p_sValue[i])) ++i;
        std::string value;
        if (i < size && p_sValue[i] == '"') {
            // A backslash takes the next character literally. An unterminated quote runs to the
            // end of the field.
            for (++i; i < size && p_sValue[i] != '"'; ++i) {
                if (p_sValue[i] == '\\' && i + 1 < size) ++i;
                value.push_back(p_sValue[i]);
            }
            while (i < size && p_sValue[i] != ';') ++i;  // the closing quote and anything after it
        } else {
            const size_t valueStart = i;
            while (i < size && p_sValue[i] != ';') ++i;
            std::string_view raw = TrimBlanks(p_sValue.substr(valueStart, i - valueStart));
            // "charset=us-ascii (Plain text)": a comment after the value.
            for (size_t at = 1; at < raw.size(); ++at) {
                if (raw[at] == '(' && IsBlank(raw[at - 1])) {
                    raw = TrimBlanks(raw.substr(0, at));
                    break;
                }
            }
            value = std::string(raw);
        }
        // Pairs with an empty name, such as "=x", are dropped.
        if (!name.empty()) params.push_back({ToLowerAscii(name), std::move(value)});
    }
    return params;
}

std::string PercentDecode(std::string_view p_sText) {
    std::string bytes;
    bytes.reserve(p_sText.size());
    for (size_t i = 0; i < p_sText.size(); ++i) {
        // A '%' without two hex digits after it is kept as written, so "%4G" stays "%4G".
        if (p_sText[i] == '%' && i + 2 < p_sText.size() && HexValue(p_sText[i + 1]) >= 0 &&
            HexValue(p_sText[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexValue(p_sText[i + 1]) * 16 + HexValue(p_sText[i + 2])));
            i += 2;
        } else {
            bytes.push_back(p_sText[i]);
        }
    }
    return bytes;
}

}  // namespace

// Comments, blanks and quote marks are dropped and the rest is lower-cased: "Text/ Plain (x)"
// gives "text/plain".
std::string MainValue(std::string_view p_sFieldValue) {
    const std::string_view main = p_sFieldValue.substr(0, MainValueEnd(p_sFieldValue));
    std::string value;
    for (size_t i = 0; i < main.size();) {
        if (main[i] == '(') {
            i = SkipComment(main, i);
        } else {
            if (!IsBlank(main[i]) && main[i] != '"') value.push_back(LowerAscii(main[i]));
            ++i;
        }
    }
    return value;
}

ParamValue FindParam(std::string_view p_sFieldValue, std::string_view p_sName) {
    ParamValue result;
    const std::string name = ToLowerAscii(p_sName);
    const std::vector<RawParam> params = SplitParams(p_sFieldValue);
    // RFC 2231 pieces: "name*" alone, or "name*0", "name*1*", ... in any order.
    std::map<int, const RawParam*> pieces;
    for (const RawParam& param : params) {
        // Any parameter that is not the base name followed by '*' can only be a plain match.
        if (param.name.size() <= name.size() || param.name.compare(0, name.size(), name) != 0 ||
            param.name[name.size()] != '*') {
            if (param.name == name && !result.found) {
                result.found = true;
                result.value = param.value;  // the first of duplicates wins
            }
            continue;
        }
        std::string_view rest = std::string_view(param.name).substr(name.size() + 1);
        if (rest.empty()) {
            // "name*" alone counts as piece 0, and its final '*' marks it as extended.
            pieces.emplace(0, &param);
            continue;
        }
        if (rest.back() == '*') rest.remove_suffix(1);
        // At most four digits are accepted. A name like "name*x" is read but skipped because
        // digits is false. Emplace keeps the first of duplicate indexes.
        if (rest.empty() || rest.size() > 4) continue;
        int index = 0;
        bool digits = true;
        for (char c : rest) {
            digits = digits && c >= '0' && c <= '9';
            index = index * 10 + (c - '0');
        }
        if (digits) pieces.emplace(index, &param);
    }
    // Once any RFC 2231 piece is found, the joined pieces replace a plain value found above.
    if (pieces.empty()) return result;

    std::string bytes;
    std::string charset;
    bool first = true;
    for (const auto& [index, param] : pieces) {
        const bool extended = param->name.back() == '*';
        std::string_view value = param->value;
        // Only the lowest-indexed piece can carry charset'language'. Without two quotes the
        // charset stays empty and the value is used whole.
        if (extended && first) {
            // charset'language'value
            const size_t quote1 = value.find('\'');
            const size_t quote2 = quote1 == std::string_view::npos ? quote1 : value.find('\'', quote1 + 1);
            if (quote2 != std::string_view::npos) {
                charset = std::string(value.substr(0, quote1));
                value = value.substr(quote2 + 1);
            }
        }
        // Pieces without a trailing '*' are appended as written, with no percent decoding.
        bytes += extended ? PercentDecode(value) : std::string(value);
        first = false;
    }
    result.found = true;
    result.utf8 = true;
    // With no charset, the bytes go through AppendLenient instead. Either way utf8 is true.
    result.value = charset.empty() ? std::string() : ToUtf8(bytes, charset);
    if (charset.empty()) AppendLenient(result.value, bytes);
    return result;
}

}  // namespace qm::mime::detail
