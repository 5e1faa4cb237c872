#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

bool StartsWithNoCase(std::string_view p_sText, size_t p_lAt, std::string_view p_sWhat) {
    if (p_lAt + p_sWhat.size() > p_sText.size()) return false;
    for (size_t i = 0; i < p_sWhat.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(p_sText[p_lAt + i])) !=
            std::tolower(static_cast<unsigned char>(p_sWhat[i]))) {
            return false;
        }
    }
    return true;
}

size_t FindNoCase(std::string_view p_sText, size_t p_lFrom, std::string_view p_sWhat) {
    for (size_t i = p_lFrom; i + p_sWhat.size() <= p_sText.size(); ++i) {
        if (StartsWithNoCase(p_sText, i, p_sWhat)) return i;
    }
    return std::string_view::npos;
}

struct NamedEntity {
    std::string_view name;
    uint32_t code;
};

const NamedEntity kEntities[] = {
    {"lt", '<'},     {"gt", '>'},      {"amp", '&'},     {"quot", '"'},    {"apos", '\''},
    {"nbsp", 0xA0},  {"copy", 0xA9},   {"reg", 0xAE},    {"shy", 0xAD},    {"euro", 0x20AC},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"laquo", 0xAB}, {"raquo", 0xBB},
};

// Decodes the character reference at p_sHtml[p_lAt] ('&'); returns the
// length consumed, or 0 when it is not a reference (the '&' stays as it is).
size_t DecodeReference(std::string_view p_sHtml, size_t p_lAt, std::string& p_sOut) {
    // The longest reference we know is 12 characters with its '&': the ';'
    // is looked for that far only, so that a run of '&' stays linear.
    const size_t semi = p_sHtml.substr(0, std::min(p_sHtml.size(), p_lAt + 13)).find(';', p_lAt + 1);
    if (semi == std::string_view::npos) return 0;
    const std::string_view body = p_sHtml.substr(p_lAt + 1, semi - p_lAt - 1);
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string digits(body.substr(hex ? 2 : 1));
        if (digits.empty()) return 0;
        for (char c : digits) {
            if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c))) {
                return 0;
            }
        }
        const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        AppendUtf8(p_sOut, code == 0 || code > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(code));
        return semi - p_lAt + 1;
    }
    for (const auto& entity : kEntities) {
        if (body == entity.name) {
            AppendUtf8(p_sOut, entity.code);
            return semi - p_lAt + 1;
        }
    }
    return 0;
}

// The lower-case name of the tag that starts at p_sHtml[p_lAt] ('<'),
// without a leading '/'.
std::string TagName(std::string_view p_sHtml, size_t p_lAt) {
    size_t i = p_lAt + 1;
    if (i < p_sHtml.size() && p_sHtml[i] == '/') ++i;
    std::string name;
    while (i < p_sHtml.size() && std::isalnum(static_cast<unsigned char>(p_sHtml[i]))) {
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(p_sHtml[i]))));
        ++i;
    }
    return name;
}

// Elements a browser starts and ends on a line of their own.
bool IsBlockTag(const std::string& p_sName) {
    static const std::set<std::string, std::less<>> kBlocks = {
        "address", "article", "blockquote", "center", "dd",  "div", "dl", "dt",      "footer", "h1", "h2",
        "h3",      "h4",      "h5",         "h6",     "header", "hr", "li", "ol",    "p",      "pre", "section",
        "table",   "tr",      "ul"};
    return kBlocks.count(p_sName) != 0;
}

}  // namespace

// The end of the tag starting at p_lAt: one past its '>', skipping quoted
// attribute values; the end of the text when it never closes.
size_t HtmlTagEnd(std::string_view p_sHtml, size_t p_lAt) {
    char quote = 0;
    for (size_t i = p_lAt + 1; i < p_sHtml.size(); ++i) {
        const char c = p_sHtml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return p_sHtml.size();
}

std::string HtmlToText(std::string_view p_sHtml) {
    std::string out;
    out.reserve(p_sHtml.size());
    // Paragraphs, blocks and a table's rows stand on lines of their own, as a
    // browser shows them. The line end after a block's end is owed until the
    // next text: a line end of the source's own pays it.
    bool owedLineEnd = false;
    const auto atLineStart = [&] { return out.empty() || out.back() == '\n'; };
    const auto text = [&](char p_c) {
        if (owedLineEnd) {
            if (p_c == ' ' || p_c == '\t') return;  // blanks before the next line go, as in a browser
            if (p_c != '\r' && p_c != '\n' && !atLineStart()) out.append("\r\n");
            owedLineEnd = false;
        }
        out.push_back(p_c);
    };
    size_t i = 0;
    while (i < p_sHtml.size()) {
        const char c = p_sHtml[i];
        if (c == '&') {
            std::string decoded;
            const size_t used = DecodeReference(p_sHtml, i, decoded);
            if (used) {
                for (char d : decoded) text(d);
                i += used;
                continue;
            }
            text(c);
            ++i;
            continue;
        }
        if (c != '<') {
            text(c);
            ++i;
            continue;
        }
        if (StartsWithNoCase(p_sHtml, i, "<!--")) {
            const size_t end = p_sHtml.find("-->", i + 4);
            i = end == std::string_view::npos ? p_sHtml.size() : end + 3;
            continue;
        }
        const std::string name = TagName(p_sHtml, i);
        const bool closing = i + 1 < p_sHtml.size() && p_sHtml[i + 1] == '/';
        if (name.empty() && !closing && !(i + 1 < p_sHtml.size() && (p_sHtml[i + 1] == '!' || p_sHtml[i + 1] == '?'))) {
            text(c);  // a lone '<' is text, not a tag
            ++i;
            continue;
        }
        i = HtmlTagEnd(p_sHtml, i);
        if (name == "br") {
            out.append("\r\n");
            owedLineEnd = false;
        } else if (IsBlockTag(name)) {
            if (closing) {
                owedLineEnd = !atLineStart();
            } else {
                if (!atLineStart()) out.append("\r\n");
                owedLineEnd = false;
            }
        } else if (!closing && (name == "td" || name == "th")) {
            // A row's cells stay apart: "0100" and "0:42" are not "01000:42".
            if (!out.empty() && std::string_view(" \t\r\n").find(out.back()) == std::string_view::npos) out.push_back(' ');
        } else if (!closing && (name == "script" || name == "style")) {
            const size_t end = FindNoCase(p_sHtml, i, "</" + name);
            i = end == std::string_view::npos ? p_sHtml.size() : HtmlTagEnd(p_sHtml, end);
        }
    }
    return out;
}

std::string HtmlEscape(std::string_view p_sText) {
    std::string out;
    out.reserve(p_sText.size());
    for (char c : p_sText) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace qm
