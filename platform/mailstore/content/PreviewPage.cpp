#include "platform/mailstore/content/PreviewPage.h"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

namespace qm {
namespace {

char LowerAscii(char p_c) { return p_c >= 'A' && p_c <= 'Z' ? static_cast<char>(p_c - 'A' + 'a') : p_c; }
bool IsAlpha(char p_c) { return (p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z'); }
bool IsDigit(char p_c) { return p_c >= '0' && p_c <= '9'; }
bool IsSpace(char p_c) { return p_c == ' ' || p_c == '\t' || p_c == '\n' || p_c == '\r' || p_c == '\f'; }

std::string Lower(std::string_view p_sText) {
    std::string lower(p_sText);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

bool StartsWithNoCase(std::string_view p_sText, size_t p_lAt, std::string_view p_sWord) {
    if (p_lAt + p_sWord.size() > p_sText.size()) return false;
    for (size_t i = 0; i < p_sWord.size(); ++i)
        if (LowerAscii(p_sText[p_lAt + i]) != p_sWord[i]) return false;
    return true;
}

// Where "</name" begins at or after p_lFrom (p_sName in lower case); npos for none.
size_t FindEndTag(std::string_view p_sHtml, size_t p_lFrom, std::string_view p_sName) {
    for (size_t at = p_sHtml.find("</", p_lFrom); at != std::string_view::npos; at = p_sHtml.find("</", at + 1)) {
        const size_t after = at + 2 + p_sName.size();
        if (StartsWithNoCase(p_sHtml, at + 2, p_sName) &&
            (after >= p_sHtml.size() || IsSpace(p_sHtml[after]) || p_sHtml[after] == '/' || p_sHtml[after] == '>'))
            return at;
    }
    return std::string_view::npos;
}

bool OneOf(std::string_view p_sName, std::initializer_list<std::string_view> p_names) {
    for (const std::string_view name : p_names)
        if (p_sName == name) return true;
    return false;
}

// Elements that go with everything up to their end tag: they run, fetch or
// frame another document.
bool GoesWithContent(std::string_view p_sName) {
    return OneOf(p_sName, {"script", "iframe", "frameset", "object", "applet", "svg", "math", "xml", "template"});
}

// Elements whose tags go and whose contents stay (as checked markup).
bool TagGoes(std::string_view p_sName) {
    return OneOf(p_sName, {"embed", "frame", "link", "base", "form", "isindex", "bgsound", "keygen", "param", "xmp",
                           "plaintext", "noembed", "noframes", "image"});
}

struct Attribute {
    std::string name;   // lower case
    std::string value;  // as written, character references not yet read
};

struct Tag {
    std::string name;  // lower case
    std::vector<Attribute> attributes;
    size_t end = 0;     // just past its ">"
    bool ended = false; // false: the text ended inside the tag
};

// Reads a start or end tag as a browser does; p_lAt is just past "<" or "</".
Tag ReadTag(std::string_view p_sHtml, size_t p_lAt) {
    Tag tag;
    size_t i = p_lAt;
    while (i < p_sHtml.size() && !IsSpace(p_sHtml[i]) && p_sHtml[i] != '/' && p_sHtml[i] != '>')
        tag.name += LowerAscii(p_sHtml[i++]);
    while (i < p_sHtml.size()) {
        const char c = p_sHtml[i];
        if (IsSpace(c) || c == '/') {
            ++i;
            continue;
        }
        if (c == '>') {
            tag.end = i + 1;
            tag.ended = true;
            return tag;
        }
        Attribute attribute;
        attribute.name += LowerAscii(p_sHtml[i++]);  // a first "=" belongs to the name
        while (i < p_sHtml.size() && !IsSpace(p_sHtml[i]) && p_sHtml[i] != '/' && p_sHtml[i] != '>' && p_sHtml[i] != '=')
            attribute.name += LowerAscii(p_sHtml[i++]);
        size_t after = i;
        while (after < p_sHtml.size() && IsSpace(p_sHtml[after])) ++after;
        if (after < p_sHtml.size() && p_sHtml[after] == '=') {
            i = after + 1;
            while (i < p_sHtml.size() && IsSpace(p_sHtml[i])) ++i;
            if (i < p_sHtml.size() && (p_sHtml[i] == '"' || p_sHtml[i] == '\'')) {
                const size_t close = p_sHtml.find(p_sHtml[i], i + 1);
                if (close == std::string_view::npos) return tag;  // the text ends inside the value
                attribute.value = std::string(p_sHtml.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                while (i < p_sHtml.size() && !IsSpace(p_sHtml[i]) && p_sHtml[i] != '>') attribute.value += p_sHtml[i++];
            }
        }
        tag.attributes.push_back(std::move(attribute));
    }
    return tag;
}

void AppendUtf8(std::string& p_sOut, uint32_t p_lCode) {
    if (p_lCode == 0 || p_lCode > 0x10FFFF || (p_lCode >= 0xD800 && p_lCode <= 0xDFFF)) p_lCode = 0xFFFD;
    if (p_lCode < 0x80) {
        p_sOut += static_cast<char>(p_lCode);
    } else if (p_lCode < 0x800) {
        p_sOut += static_cast<char>(0xC0 | (p_lCode >> 6));
        p_sOut += static_cast<char>(0x80 | (p_lCode & 0x3F));
    } else if (p_lCode < 0x10000) {
        p_sOut += static_cast<char>(0xE0 | (p_lCode >> 12));
        p_sOut += static_cast<char>(0x80 | ((p_lCode >> 6) & 0x3F));
        p_sOut += static_cast<char>(0x80 | (p_lCode & 0x3F));
    } else {
        p_sOut += static_cast<char>(0xF0 | (p_lCode >> 18));
        p_sOut += static_cast<char>(0x80 | ((p_lCode >> 12) & 0x3F));
        p_sOut += static_cast<char>(0x80 | ((p_lCode >> 6) & 0x3F));
        p_sOut += static_cast<char>(0x80 | (p_lCode & 0x3F));
    }
}

// The value with its character references read, as the browser reads them
// (numeric ones with or without ";"); false when it holds a named one not
// known here, whose character cannot be checked.
bool ReadReferences(std::string_view p_sValue, std::string& p_sOut) {
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"},  {"lt", "<"},    {"gt", ">"},     {"quot", "\""}, {"apos", "'"},  {"nbsp", "\xC2\xA0"},
        {"colon", ":"}, {"tab", "\t"}, {"newline", "\n"}, {"lpar", "("}, {"rpar", ")"},  {"sol", "/"},
        {"bsol", "\\"}, {"period", "."}, {"comma", ","}, {"semi", ";"},  {"num", "#"},   {"excl", "!"},
    };
    p_sOut.clear();
    for (size_t i = 0; i < p_sValue.size();) {
        if (p_sValue[i] != '&') {
            p_sOut += p_sValue[i++];
            continue;
        }
        size_t at = i + 1;
        if (at < p_sValue.size() && p_sValue[at] == '#') {
            const bool hex = at + 1 < p_sValue.size() && LowerAscii(p_sValue[at + 1]) == 'x';
            at += hex ? 2 : 1;
            uint32_t code = 0;
            size_t digits = 0;
            while (at < p_sValue.size()) {
                const char c = LowerAscii(p_sValue[at]);
                const int digit = IsDigit(c) ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (digit < 0) break;
                code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
                ++digits;
                ++at;
            }
            if (digits == 0) return false;
            if (at < p_sValue.size() && p_sValue[at] == ';') ++at;
            AppendUtf8(p_sOut, code);
            i = at;
            continue;
        }
        std::string name;
        while (at < p_sValue.size() && (IsAlpha(p_sValue[at]) || IsDigit(p_sValue[at]))) name += p_sValue[at++];
        if (name.empty()) {
            p_sOut += p_sValue[i++];  // a lone "&"
            continue;
        }
        bool known = false;
        for (const auto& [entity, text] : kNamed) {
            if (name == entity) {
                p_sOut += text;
                known = true;
            }
        }
        if (!known) return false;
        if (at < p_sValue.size() && p_sValue[at] == ';') ++at;
        i = at;
    }
    return true;
}

// The text as an attribute value between double quotes.
std::string Escaped(std::string_view p_sText, bool p_bReferencesToo) {
    std::string out;
    for (const char c : p_sText) {
        switch (c) {
            case '&': out += p_bReferencesToo ? "&amp;" : "&"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '`': out += "&#96;"; break;
            default: out += c;
        }
    }
    return out;
}

// An address as browsers read it: no controls or blanks around it, no
// controls, tabs or line ends inside.
std::string CleanAddress(std::string_view p_sUrl) {
    std::string url;
    for (const char c : p_sUrl)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) url += c;
    const size_t first = url.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return url.substr(first, url.find_last_not_of(' ') - first + 1);
}

bool IsDataAddress(const std::string& p_sUrl) { return Lower(p_sUrl.substr(0, 5)) == "data:"; }

// Style sheet text with nothing left that fetches or runs: comments,
// backslash escapes and "<" out first (they could hide a word from the
// search), then url() that is no data: address, @import, expression(),
// behavior, binding and script addresses made into names nothing knows.
std::string SafeCss(std::string_view p_sCss) {
    std::string text;
    for (size_t i = 0; i < p_sCss.size(); ++i) {
        if (p_sCss[i] == '/' && i + 1 < p_sCss.size() && p_sCss[i + 1] == '*') {
            const size_t end = p_sCss.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            text += ' ';
            i = end + 1;
        } else {
            // A blank in their place: nothing taken out joins its neighbours
            // into a word.
            text += p_sCss[i] == '\\' || p_sCss[i] == '<' || p_sCss[i] == '\0' ? ' ' : p_sCss[i];
        }
    }
    static const std::pair<std::string_view, std::string_view> kWords[] = {
        {"@import", "@x-imp"},     {"expression", "x-expr"},       {"behavior", "x-behav"},
        {"-moz-binding", "x-bind"}, {"javascript:", "x-script-"}, {"vbscript:", "x-script-"},
    };
    const std::string lower = Lower(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (lower.compare(i, 3, "url") == 0) {
            size_t open = i + 3;
            while (open < text.size() && IsSpace(text[open])) ++open;
            if (open < text.size() && text[open] == '(') {
                const size_t close = text.find(')', open);
                const size_t end = close == std::string::npos ? text.size() : close + 1;
                std::string target = CleanAddress(text.substr(open + 1, (close == std::string::npos ? text.size() : close) - open - 1));
                if (!target.empty() && (target[0] == '"' || target[0] == '\'')) target = CleanAddress(target.substr(1));
                out += IsDataAddress(target) ? text.substr(i, end - i) : std::string("none");
                i = end;
                continue;
            }
        }
        bool replaced = false;
        for (const auto& [word, replacement] : kWords) {
            if (lower.compare(i, word.size(), word) == 0) {
                out += replacement;
                i += word.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// Attributes that name something the browser fetches or opens.
bool IsAddressAttribute(const std::string& p_sName) {
    if (OneOf(p_sName, {"src", "lowsrc", "dynsrc", "vrml", "background", "poster", "data", "srcset", "longdesc",
                        "cite", "codebase", "classid", "archive", "code", "manifest", "ping", "action", "formaction",
                        "profile", "icon", "usemap", "href"}))
        return true;
    const auto endsWith = [&](std::string_view p_sEnd) {
        return p_sName.size() > p_sEnd.size() && p_sName.compare(p_sName.size() - p_sEnd.size(), p_sEnd.size(), p_sEnd) == 0;
    };
    return endsWith("src") || endsWith("href") || endsWith(":action");
}

// The attribute as the previewed copy writes it; "" when it goes.
std::string SafeAttribute(const std::string& p_sElement, const Attribute& p_attribute) {
    const std::string& name = p_attribute.name;
    for (const char c : name)
        if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '_' && c != ':' && c != '.') return {};
    if (name.compare(0, 2, "on") == 0 || OneOf(name, {"target", "datasrc", "datafld", "dataformatas", "xmlns"}))
        return {};
    std::string value;
    if (name == "style") {
        if (!ReadReferences(p_attribute.value, value)) return {};
        return " style=\"" + Escaped(SafeCss(value), true) + "\"";
    }
    if (IsAddressAttribute(name)) {
        if (!ReadReferences(p_attribute.value, value)) return {};
        const std::string url = CleanAddress(value);
        // A link's address is followed, not fetched: a web link or a place
        // on the page. Any other href (of elements that load it) goes.
        const bool href = name.size() >= 4 && name.compare(name.size() - 4, 4, "href") == 0;
        const bool link = name == "href" && (p_sElement == "a" || p_sElement == "area");
        const bool kept = link ? IsWebLink(url) || (!url.empty() && url[0] == '#')
                          : href ? false
                          : name == "usemap" ? !url.empty() && url[0] == '#'
                                             : name != "srcset" && IsDataAddress(url);
        return kept ? " " + name + "=\"" + Escaped(url, true) + "\"" : std::string();
    }
    return " " + name + "=\"" + Escaped(p_attribute.value, false) + "\"";
}

// A meta element is kept only to name the page's charset (or its policy).
bool IsKeptMeta(const Tag& p_tag) {
    for (const Attribute& attribute : p_tag.attributes) {
        if (attribute.name == "charset") return true;
        if (attribute.name == "http-equiv") {
            const std::string what = Lower(CleanAddress(attribute.value));
            return what == "content-type" || what == "content-security-policy";
        }
    }
    return false;
}

std::string StartTag(const Tag& p_tag) {
    std::string out = "<" + p_tag.name;
    std::set<std::string> seen;
    for (const Attribute& attribute : p_tag.attributes) {
        // The first of two attributes of one name counts, as in browsers.
        if (!seen.insert(attribute.name).second) continue;
        if (p_tag.name == "meta" && !OneOf(attribute.name, {"charset", "http-equiv", "content"})) continue;
        out += SafeAttribute(p_tag.name, attribute);
    }
    return out + ">";
}

bool IsPlainName(const std::string& p_sName) {
    for (const char c : p_sName)
        if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != ':' && c != '_') return false;
    return !p_sName.empty();
}

}  // namespace

bool IsWebLink(std::string_view p_sUrl) {
    const std::string url = Lower(CleanAddress(p_sUrl));
    return url.compare(0, 5, "http:") == 0 || url.compare(0, 6, "https:") == 0 || url.compare(0, 7, "mailto:") == 0;
}

std::string PreviewPage(std::string_view p_sHtml) {
    std::string out;
    out.reserve(p_sHtml.size());
    size_t i = 0;
    while (i < p_sHtml.size()) {
        if (p_sHtml[i] != '<') {
            if (p_sHtml[i] != '\0') out += p_sHtml[i];  // an old engine reads past a NUL as if it were not there
            ++i;
            continue;
        }
        const char next = i + 1 < p_sHtml.size() ? p_sHtml[i + 1] : '\0';
        if (next == '!' || next == '?') {
            // Comments (conditional ones too), declarations, instructions:
            // all go, the document type but for its canonical form.
            if (StartsWithNoCase(p_sHtml, i, "<!doctype")) out += "<!DOCTYPE html>";
            size_t end = std::string_view::npos;
            if (p_sHtml.compare(i, 4, "<!--") == 0) {
                end = p_sHtml.find("-->", i + 4);
                end = end == std::string_view::npos ? end : end + 3;
            } else {
                end = p_sHtml.find('>', i);
                end = end == std::string_view::npos ? end : end + 1;
            }
            i = end == std::string_view::npos ? p_sHtml.size() : end;
            continue;
        }
        if (next == '/') {
            if (i + 2 < p_sHtml.size() && IsAlpha(p_sHtml[i + 2])) {
                const Tag tag = ReadTag(p_sHtml, i + 2);
                if (!tag.ended) break;
                i = tag.end;
                if (IsPlainName(tag.name) && !TagGoes(tag.name) && !GoesWithContent(tag.name) && tag.name != "meta")
                    out += "</" + tag.name + ">";
            } else {
                const size_t end = p_sHtml.find('>', i);
                i = end == std::string_view::npos ? p_sHtml.size() : end + 1;
            }
            continue;
        }
        if (!IsAlpha(next)) {
            out += "&lt;";
            ++i;
            continue;
        }
        const Tag tag = ReadTag(p_sHtml, i + 1);
        if (!tag.ended) break;  // a tag the text ends in shows nothing in a browser either
        i = tag.end;
        if (GoesWithContent(tag.name)) {
            const size_t close = FindEndTag(p_sHtml, i, tag.name);
            if (close == std::string_view::npos) break;
            const Tag end = ReadTag(p_sHtml, close + 2);
            if (!end.ended) break;
            i = end.end;
            continue;
        }
        if (!IsPlainName(tag.name) || TagGoes(tag.name) || (tag.name == "meta" && !IsKeptMeta(tag))) continue;
        out += StartTag(tag);
        if (tag.name == "style" || tag.name == "title" || tag.name == "textarea") {
            // Text up to the end tag, which the loop writes next.
            size_t close = FindEndTag(p_sHtml, i, tag.name);
            if (close != std::string_view::npos && !ReadTag(p_sHtml, close + 2).ended) close = std::string_view::npos;
            const std::string_view text = p_sHtml.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i);
            if (tag.name == "style") {
                out += SafeCss(text);
            } else {
                for (const char c : text) out += c == '<' ? std::string("&lt;") : std::string(1, c);
            }
            i = close == std::string_view::npos ? p_sHtml.size() : close;
            if (close == std::string_view::npos) out += "</" + tag.name + ">";
        }
    }
    return out;
}

}  // namespace qm
