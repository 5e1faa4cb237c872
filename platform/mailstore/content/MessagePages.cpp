#include "platform/mailstore/content/MessagePages.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <unordered_map>

#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgLayout.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

std::string AddressText(const std::string& p_sName, const std::string& p_sAddress) {
    if (p_sName.empty() || p_sName == p_sAddress) return p_sAddress;
    if (p_sAddress.empty()) return p_sName;
    return p_sName + " <" + p_sAddress + ">";
}

std::string AddressList(const std::vector<msgfile::MsgRecipient>& p_list, msgfile::eRecipientType p_eType) {
    std::string text;
    for (const auto& recipient : p_list) {
        if (recipient.type != p_eType) continue;
        if (!text.empty()) text += "; ";
        text += AddressText(recipient.name, recipient.address);
    }
    return text;
}

struct HeaderLine {
    const char* label;
    std::string value;
};

std::vector<HeaderLine> HeaderLines(const msgfile::MsgContent& p_content, const TimeText& p_fTime) {
    std::vector<HeaderLine> lines = {{"From", AddressText(p_content.senderName, p_content.senderAddress)},
                                     {"Sent", p_fTime(p_content.sentTime)},
                                     {"To", AddressList(p_content.recipients, msgfile::kTo)}};
    const std::string cc = AddressList(p_content.recipients, msgfile::kCc);
    if (!cc.empty()) lines.push_back({"Cc", cc});
    lines.push_back({"Subject", p_content.subject});
    return lines;
}

std::string Lower(std::string_view p_sText) {
    std::string lower(p_sText);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Where the start tag <p_sName ...> begins in lower-case HTML, comments
// skipped; npos when there is none.
size_t FindStartTag(const std::string& p_sLower, std::string_view p_sName, size_t p_lFrom = 0) {
    for (size_t at = p_sLower.find('<', p_lFrom); at != std::string::npos; at = p_sLower.find('<', at + 1)) {
        if (p_sLower.compare(at, 4, "<!--") == 0) {
            const size_t end = p_sLower.find("-->", at + 4);
            if (end == std::string::npos) return std::string::npos;
            at = end + 2;
            continue;
        }
        if (p_sLower.compare(at + 1, p_sName.size(), p_sName) != 0) continue;
        const size_t after = at + 1 + p_sName.size();
        if (after >= p_sLower.size() || std::string_view(" \t\r\n\f/>").find(p_sLower[after]) != std::string_view::npos) {
            return at;
        }
    }
    return std::string::npos;
}

// The part of an HTML document that goes inside our page: the contents of
// its body element, with its style sheets. Without a body element, the
// whole text without its html tags and head, as a browser shows it (text
// before or after the html element included).
std::string HtmlInner(const std::string& p_sHtml) {
    const std::string lower = Lower(p_sHtml);
    const size_t body = FindStartTag(lower, "body");
    const size_t open = body == std::string::npos ? std::string::npos : HtmlTagEnd(p_sHtml, body);
    std::string styles;
    // A style sheet's text is no markup: a "<style>" inside it starts no
    // second sheet, so the search goes on after its end tag.
    for (size_t at = FindStartTag(lower, "style"); at != std::string::npos && (open == std::string::npos || at < open);
         at = FindStartTag(lower, "style", at)) {
        const size_t end = lower.find("</style>", at);
        if (end == std::string::npos) break;
        styles += p_sHtml.substr(at, end + 8 - at) + "\r\n";
        at = end + 8;
    }
    if (open != std::string::npos) {
        const size_t close = lower.rfind("</body");
        const size_t end = close == std::string::npos || close < open ? p_sHtml.size() : close;
        return styles + p_sHtml.substr(open, end - open);
    }
    std::string inner = p_sHtml;
    std::string innerLower = lower;
    const auto cut = [&](size_t p_lFrom, size_t p_lTo) {
        inner.erase(p_lFrom, p_lTo - p_lFrom);
        innerLower.erase(p_lFrom, p_lTo - p_lFrom);
    };
    if (const size_t head = FindStartTag(innerLower, "head"); head != std::string::npos) {
        const size_t close = innerLower.find("</head", head);
        cut(head, close == std::string::npos ? HtmlTagEnd(inner, head) : HtmlTagEnd(inner, close));
    }
    if (const size_t root = FindStartTag(innerLower, "html"); root != std::string::npos) cut(root, HtmlTagEnd(inner, root));
    if (const size_t close = innerLower.rfind("</html"); close != std::string::npos) cut(close, HtmlTagEnd(inner, close));
    return styles + inner;
}

std::string WithCrLf(const std::string& p_sText) {
    std::string out;
    out.reserve(p_sText.size() + p_sText.size() / 32);
    for (size_t i = 0; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\n' && (i == 0 || p_sText[i - 1] != '\r')) out += '\r';
        out += p_sText[i];
    }
    return out;
}

// How our own documents begin: the policy is the first element of the head.
constexpr char kDocumentHead[] = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n";

std::string DocumentStart(const msgfile::MsgContent& p_content) {
    return kDocumentHead + PagePolicyElement() + "\r\n<meta charset=\"utf-8\">\r\n<title>" +
           HtmlEscape(p_content.subject) +
           "</title>\r\n</head>\r\n<body>\r\n";
}

constexpr char kDocumentEnd[] = "\r\n</body>\r\n</html>\r\n";

std::string PlainBodyHtml(const msgfile::MsgContent& p_content) {
    return "<div style=\"white-space: pre-wrap; font-family: monospace;\">" + HtmlEscape(p_content.plainBody) + "</div>";
}

}  // namespace

std::string DataUri(const msgfile::MsgAttachment& p_attachment) {
    return "data:" + (p_attachment.mediaType.empty() ? std::string("application/octet-stream") : p_attachment.mediaType) +
           ";base64," + mime::EncodeBase64(p_attachment.data);
}

std::string ReplaceCidReferences(std::string_view p_sHtml, const std::vector<std::string_view>& p_vIds,
                                 const CidUrl& p_fUrl) {
    // The ids by their length, longest first: "cid:logo" must not take the
    // front of "cid:logo2". Of two images with one id the first stands for it.
    std::unordered_map<std::string_view, size_t> ids;
    std::set<size_t, std::greater<>> lengths;
    for (size_t i = 0; i < p_vIds.size(); ++i) {
        if (p_vIds[i].empty()) continue;
        ids.emplace(p_vIds[i], i);
        lengths.insert(p_vIds[i].size());
    }
    std::vector<size_t> seen(p_vIds.size(), 0);
    std::string out;
    out.reserve(p_sHtml.size());
    size_t copied = 0;
    for (size_t at = p_sHtml.find("cid:"); !ids.empty() && at != std::string_view::npos; at = p_sHtml.find("cid:", at)) {
        const std::string_view rest = p_sHtml.substr(at + 4);
        size_t id = p_vIds.size();
        for (const size_t length : lengths) {
            if (length > rest.size()) continue;
            const auto found = ids.find(rest.substr(0, length));
            if (found != ids.end()) {
                id = found->second;
                break;
            }
        }
        if (id == p_vIds.size()) {
            at += 4;
            continue;
        }
        const size_t end = at + 4 + p_vIds[id].size();
        if (const std::optional<std::string_view> url = p_fUrl(id, seen[id]++)) {
            out.append(p_sHtml, copied, at - copied).append(*url);
            copied = end;
        }
        at = end;
    }
    return out.append(p_sHtml, copied, std::string_view::npos);
}

namespace {

// The content ids of the attachments that can stand for a "cid:" reference
// ("" for the others).
std::vector<std::string_view> ImageIds(const std::vector<msgfile::MsgAttachment>& p_attachments) {
    std::vector<std::string_view> ids;
    ids.reserve(p_attachments.size());
    for (const auto& attachment : p_attachments)
        ids.push_back(attachment.embedded ? std::string_view() : std::string_view(attachment.contentId));
    return ids;
}

// The bytes a page may spend on second and later copies of its images (a
// logo at the top and the bottom of a message). An image whose copies do
// not fit is written into the page once: a page of a 1 MB image named
// 10,000 times would otherwise take 13 GB.
constexpr size_t kRepeatedImageBytes = 1 << 20;

// For each attachment, how often the HTML refers to it, and whether the page
// holds it at every reference (else at its first only).
struct ImageUse {
    std::vector<size_t> references;
    std::vector<bool> everywhere;
};

ImageUse ImageUses(std::string_view p_sHtml, const std::vector<msgfile::MsgAttachment>& p_attachments) {
    ImageUse use{std::vector<size_t>(p_attachments.size(), 0), std::vector<bool>(p_attachments.size(), false)};
    ReplaceCidReferences(p_sHtml, ImageIds(p_attachments), [&](size_t p_lId, size_t) -> std::optional<std::string_view> {
        ++use.references[p_lId];
        return std::nullopt;
    });
    size_t spent = 0;
    for (size_t i = 0; i < p_attachments.size(); ++i) {
        if (use.references[i] == 0) continue;
        const size_t uriSize = (p_attachments[i].data.size() + 2) / 3 * 4 + p_attachments[i].mediaType.size() + 13;
        const size_t copies = (use.references[i] - 1) * uriSize;
        if (copies <= kRepeatedImageBytes - spent) {
            spent += copies;
            use.everywhere[i] = true;
        }
    }
    return use;
}

// The HTML with its images as data: addresses, at every reference or at the
// first only, as p_use says.
std::string EmbedImages(std::string_view p_sHtml, const std::vector<msgfile::MsgAttachment>& p_attachments,
                        const ImageUse& p_use) {
    std::vector<std::string> uris(p_attachments.size());
    return ReplaceCidReferences(p_sHtml, ImageIds(p_attachments),
                                [&](size_t p_lId, size_t p_lNth) -> std::optional<std::string_view> {
                                    if (p_lNth > 0 && !p_use.everywhere[p_lId]) return std::nullopt;
                                    if (uris[p_lId].empty()) uris[p_lId] = DataUri(p_attachments[p_lId]);
                                    return uris[p_lId];
                                });
}

// The message's page embeds its images as its HTML body names them, which
// is what the export's choice of files (InlineImagesShown) reads too.
std::string EmbedMessageImages(std::string_view p_sHtml, const msgfile::MsgContent& p_content) {
    return EmbedImages(p_sHtml, p_content.attachments, ImageUses(p_content.htmlBody, p_content.attachments));
}

}  // namespace

std::string PagePolicyElement() {
    return std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kPagePolicy + "\">";
}

std::string WithPagePolicy(std::string p_sHtml) {
    // Only blanks and a document type declaration may stand before the
    // element: a comment or a tag is read by the browser's own rules, and
    // where ours differ (a comment ended by "--!>", a quote inside a tag's
    // name) a script could come first. A declaration ends at its first ">".
    size_t at = p_sHtml.find_first_not_of(" \t\r\n\f");
    if (at == std::string::npos) at = p_sHtml.size();
    if (Lower(p_sHtml.substr(at, 9)) == "<!doctype") {
        const size_t end = p_sHtml.find('>', at);
        at = end == std::string::npos ? 0 : end + 1;
    } else {
        at = 0;
    }
    return p_sHtml.insert(at, (at == 0 ? "" : "\r\n") + PagePolicyElement() + "\r\n");
}

std::string WithoutRefresh(std::string p_sHtml) {
    // Every "<meta", comments not skipped: a browser may end a comment
    // sooner than we would. Each tag is read once, from where the last
    // ended, so the time stays linear however many there are.
    const std::string lower = Lower(p_sHtml);
    std::vector<size_t> names;  // where an http-equiv attribute of a refresh begins
    for (size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at)) {
        const size_t end = HtmlTagEnd(lower, at);
        const std::string_view tag = std::string_view(lower).substr(at, end - at);
        if (tag.find("refresh") != std::string_view::npos) {
            for (size_t name = tag.find("http-equiv"); name != std::string_view::npos; name = tag.find("http-equiv", name + 1))
                names.push_back(at + name);
        }
        at = std::max(end, at + 1);
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name) p_sHtml.insert(*name, "x-");
    return p_sHtml;
}

std::string EmbedInlineImages(std::string p_sHtml, const std::vector<msgfile::MsgAttachment>& p_attachments) {
    return EmbedImages(p_sHtml, p_attachments, ImageUses(p_sHtml, p_attachments));
}

std::vector<bool> InlineImagesShown(const msgfile::MsgContent& p_content) {
    if (p_content.htmlBody.empty()) return std::vector<bool>(p_content.attachments.size(), false);
    return ImageUses(p_content.htmlBody, p_content.attachments).everywhere;
}

std::string MessageHtmlPage(const msgfile::MsgContent& p_content, const TimeText& p_fTime) {
    std::string page = DocumentStart(p_content) +
                       "<table class=\"message-header\" style=\"font-family: sans-serif; font-size: 10pt;\">\r\n";
    for (const auto& line : HeaderLines(p_content, p_fTime)) {
        page += "<tr><th style=\"text-align: left; vertical-align: top; padding-right: 1em;\">" + std::string(line.label) +
                ":</th><td>" + HtmlEscape(line.value) + "</td></tr>\r\n";
    }
    page += "</table>\r\n<hr>\r\n";
    if (!p_content.htmlBody.empty()) {
        page += EmbedMessageImages(HtmlInner(p_content.htmlBody), p_content);
    } else {
        page += PlainBodyHtml(p_content);
    }
    return WithoutRefresh(page + kDocumentEnd);
}

std::string MessageTextBody(const msgfile::MsgContent& p_content) {
    return p_content.plainBody.empty() ? HtmlToText(p_content.htmlBody) : p_content.plainBody;
}

std::string MessageTextDocument(const msgfile::MsgContent& p_content, const TimeText& p_fTime) {
    std::string text;
    for (const auto& line : HeaderLines(p_content, p_fTime)) {
        text += std::string(line.label) + ": " + line.value + "\r\n";
    }
    return text + "\r\n" + WithCrLf(MessageTextBody(p_content));
}

namespace {

// HtmlDocumentWithHeader without the policy of a document of the message's
// own (the plain body's document of ours has it already).
std::string DocumentWithHeader(const msgfile::MsgContent& p_content, std::string_view p_sHeaderHtml) {
    const std::string header = "\r\n" + std::string(p_sHeaderHtml) + "\r\n";
    if (p_content.htmlBody.empty()) return DocumentStart(p_content) + header + PlainBodyHtml(p_content) + kDocumentEnd;

    std::string html = msgfile::HtmlDeclaredAsUtf8(p_content.htmlBody).value_or(p_content.htmlBody);
    html = EmbedMessageImages(html, p_content);
    const std::string lower = Lower(html);
    if (const size_t body = FindStartTag(lower, "body"); body != std::string::npos) {
        return html.insert(HtmlTagEnd(html, body), header);
    }
    // No body element: the header opens one where the head ends (a parser
    // would start the body there anyway, and closes it at the end) ...
    if (const size_t head = lower.find("</head"); head != std::string::npos && FindStartTag(lower, "head") < head) {
        const size_t end = HtmlTagEnd(html, head);
        return html.insert(end, "\r\n<body>" + header);
    }
    // ... or, in a fragment, the whole text becomes the body of our document.
    if (const size_t root = FindStartTag(lower, "html"); root != std::string::npos) {
        const size_t end = HtmlTagEnd(html, root);
        return html.insert(end, "\r\n<head>\r\n<meta charset=\"utf-8\">\r\n</head>\r\n<body>" + header);
    }
    return DocumentStart(p_content) + header + html + kDocumentEnd;
}

}  // namespace

std::string HtmlDocumentWithHeader(const msgfile::MsgContent& p_content, std::string_view p_sHeaderHtml) {
    std::string page = DocumentWithHeader(p_content, p_sHeaderHtml);
    // Our own documents (a plain body, a fragment) have the policy in their head.
    // (A message's document that begins just as ours does has it first too.)
    const std::string ours = kDocumentHead + PagePolicyElement();
    if (page.compare(0, ours.size(), ours) == 0) return WithoutRefresh(std::move(page));
    return WithPagePolicy(WithoutRefresh(std::move(page)));
}

namespace {

// Plain text as RTF paragraphs: escapes, tabs, and characters outside ASCII
// as Unicode escapes (one UTF-16 unit each, "?" for readers without them).
void AppendRtfUnit(std::string& p_sRtf, uint32_t p_lUnit) {
    p_sRtf += "\\u" + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(p_lUnit))) + "?";
}

std::string RtfParagraphs(std::string_view p_sText) {
    std::string rtf;
    for (const wchar_t c : Widen(p_sText)) {
        const uint32_t unit = static_cast<uint32_t>(c);
        if (unit > 0xFFFF) {  // a whole code point where wide characters have 32 bits
            AppendRtfUnit(rtf, 0xD800 + ((unit - 0x10000) >> 10));
            AppendRtfUnit(rtf, 0xDC00 + ((unit - 0x10000) & 0x3FF));
            continue;
        }
        if (unit == '\r') continue;
        if (unit == '\n') {
            rtf += "\\par\r\n";
        } else if (unit == '\\' || unit == '{' || unit == '}') {
            rtf += '\\';
            rtf += static_cast<char>(unit);
        } else if (unit == '\t') {
            rtf += "\\tab ";
        } else if (unit >= 0x20 && unit < 0x80) {
            rtf += static_cast<char>(unit);
        } else if (unit >= 0x80) {
            AppendRtfUnit(rtf, unit);
        }
    }
    return rtf;
}

// Where the document's text begins: past "{\rtf1", the control words of the
// document's settings and the groups of its header.
size_t RtfTextStart(std::string_view p_sRtf) {
    static constexpr std::string_view kHeaderGroups[] = {
        "\\fonttbl", "\\colortbl", "\\stylesheet", "\\*", "\\info", "\\listtable", "\\listoverridetable",
        "\\rsidtbl", "\\filetbl", "\\revtbl", "\\latentstyles", "\\pgptbl", "\\xmlnstbl", "\\mmathPr", "\\generator",
    };
    size_t at = p_sRtf.find("{\\rtf") + 1;  // "\rtf1" is the first control word
    while (at < p_sRtf.size()) {
        const char c = p_sRtf[at];
        if (c == '\r' || c == '\n') {
            ++at;
        } else if (c == '\\' && at + 1 < p_sRtf.size() && std::isalpha(static_cast<unsigned char>(p_sRtf[at + 1]))) {
            // A control word of the settings, with its number and one blank.
            size_t end = at + 1;
            while (end < p_sRtf.size() && std::isalpha(static_cast<unsigned char>(p_sRtf[end]))) ++end;
            const std::string_view word = p_sRtf.substr(at, end - at);
            if (word == "\\par" || word == "\\pard" || word == "\\plain" || word == "\\sect" || word == "\\sectd")
                return at;
            if (end < p_sRtf.size() && p_sRtf[end] == '-') ++end;
            while (end < p_sRtf.size() && std::isdigit(static_cast<unsigned char>(p_sRtf[end]))) ++end;
            if (end < p_sRtf.size() && p_sRtf[end] == ' ') ++end;
            at = end;
        } else if (c == '{') {
            const std::string_view inside = p_sRtf.substr(at + 1);
            bool header = false;
            for (const std::string_view group : kHeaderGroups) header |= inside.substr(0, group.size()) == group;
            if (!header) return at;
            int depth = 0;
            for (; at < p_sRtf.size(); ++at) {
                if (p_sRtf[at] == '\\') {
                    ++at;  // an escaped brace is no brace
                } else if (p_sRtf[at] == '{') {
                    ++depth;
                } else if (p_sRtf[at] == '}' && --depth == 0) {
                    break;
                }
            }
            ++at;
        } else {
            return at;
        }
    }
    return std::min(at, p_sRtf.size());
}

}  // namespace

std::string RtfDocumentWithHeader(std::string_view p_sRtf, std::string_view p_sHeaderText) {
    const std::string header = "{\\pard\\plain " + RtfParagraphs(p_sHeaderText) + "\\par}\r\n";
    const size_t open = p_sRtf.find("{\\rtf");
    if (open == std::string_view::npos || !Trim(p_sRtf.substr(0, open)).empty()) {
        return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs20 " + header +
               RtfParagraphs(p_sRtf) + "}";
    }
    const size_t start = RtfTextStart(p_sRtf);
    return std::string(p_sRtf.substr(0, start)) + header + std::string(p_sRtf.substr(start));
}

}  // namespace qm
