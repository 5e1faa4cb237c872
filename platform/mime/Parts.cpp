// The body tree: multipart splitting, nested messages, transfer decoding,
// and which parts a reader shows as the text and which as attachments.
#include <algorithm>
#include <functional>
#include <set>

#include "platform/mime/Internal.h"

namespace qm::mime {
namespace {

using namespace detail;

// Nesting deeper than this is read as a leaf: real mail stays far below,
// and the limit keeps hostile mail from exhausting the stack.
constexpr int kMaxDepth = 32;
// Each nested message keeps its own copy of its bytes; beyond this many
// levels a message/rfc822 part is kept as an attachment without being opened.
constexpr int kMaxMessageDepth = 6;
// A part costs far more memory than the few bytes of delimiter that make
// one; past this many in one multipart the rest is left in its epilogue.
constexpr size_t kMaxParts = 10000;

// Whether p_sLine (without its line end) is a delimiter of p_sBoundary:
// 0 no, 1 a delimiter, 2 the close delimiter. Blanks may follow it.
int DelimiterKind(std::string_view p_sLine, std::string_view p_sBoundary) {
    if (p_sLine.size() < p_sBoundary.size() + 2 || p_sLine[0] != '-' || p_sLine[1] != '-' ||
        p_sLine.compare(2, p_sBoundary.size(), p_sBoundary) != 0) {
        return 0;
    }
    std::string_view rest = p_sLine.substr(p_sBoundary.size() + 2);
    const bool close = rest.substr(0, 2) == "--";
    if (close) rest.remove_prefix(2);
    for (char c : rest) {
        if (!IsBlank(c)) return 0;
    }
    return close ? 2 : 1;
}

// The line end just before a delimiter belongs to the delimiter.
size_t WithoutLastLineEnd(std::string_view p_sText, size_t p_lFrom, size_t p_lTo) {
    if (p_lTo > p_lFrom && p_sText[p_lTo - 1] == '\n') --p_lTo;
    if (p_lTo > p_lFrom && p_sText[p_lTo - 1] == '\r') --p_lTo;
    return p_lTo;
}

// Whether a body said to be base64 is base64: text sent with a wrong
// transfer encoding has blanks and punctuation all over its lines, which
// real base64 has at most a stray few of.
bool LooksLikeBase64(std::string_view p_sBody) {
    // Text words have blanks between them, base64 lines none: blanks inside
    // lines say "text". A stray character among base64 digits (a line
    // damaged on its way) does not; the decoder skips it.
    size_t blanks = 0, junk = 0;
    for (size_t i = 0; i < p_sBody.size(); ++i) {
        const char c = p_sBody[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/' || c == '=' || c == '\r' || c == '\n';
        if (alphabet) continue;
        if (IsWsp(c)) {
            size_t end = i;
            while (end < p_sBody.size() && IsWsp(p_sBody[end])) ++end;
            // Blanks at a line end are transport padding; others are foreign.
            if (end < p_sBody.size() && p_sBody[end] != '\r' && p_sBody[end] != '\n') blanks += end - i;
            i = end - 1;
            continue;
        }
        ++junk;
    }
    return blanks * 20 <= p_sBody.size() && (blanks + junk) * 4 <= p_sBody.size();
}

std::string DecodeBody(std::string_view p_sBody, const std::vector<HeaderField>& p_vFields) {
    const HeaderField* field = FindField(p_vFields, "Content-Transfer-Encoding");
    const std::string encoding = field ? MainValue(field->value) : std::string();
    if (encoding == "base64") return LooksLikeBase64(p_sBody) ? DecodeBase64(p_sBody) : std::string(p_sBody);
    if (encoding == "quoted-printable") return DecodeQuotedPrintable(p_sBody);
    return std::string(p_sBody);  // 7bit, 8bit, binary, and names we do not know
}

// The media type of a Content-Type value, "type/subtype" in lower case
// (blanks and comments around the slash allowed); "" for an empty value and
// "?" for one that is no media type. The subtype ends at the first
// character a token cannot hold, so a value that lacks the ";" before its
// parameters ("application/pdf name=x.pdf") keeps its type.
std::string MediaTypeOf(std::string_view p_sValue) {
    std::string main;  // the value before its parameters, without comments
    int depth = 0;
    for (const char c : p_sValue.substr(0, p_sValue.find(';'))) {
        if (c == '(') ++depth;
        if (depth == 0) main.push_back(LowerAscii(c));
        if (c == ')' && depth > 0) --depth;
    }
    const auto isToken = [](char p_c) {
        const auto c = static_cast<unsigned char>(p_c);
        return c > 0x20 && c < 0x7F && std::string_view("()<>@,;:\\\"/[]?=").find(p_c) == std::string_view::npos;
    };
    const std::string trimmed(TrimBlanks(main));
    if (trimmed.empty()) return {};
    const size_t slash = trimmed.find('/');
    if (slash == std::string::npos) return "?";
    const std::string type(TrimBlanks(std::string_view(trimmed).substr(0, slash)));
    size_t at = slash + 1;
    while (at < trimmed.size() && IsBlank(trimmed[at])) ++at;
    size_t end = at;
    while (end < trimmed.size() && isToken(trimmed[end])) ++end;
    if (type.empty() || !std::all_of(type.begin(), type.end(), isToken) || end == at) return "?";
    if (end < trimmed.size() && trimmed[end] == '/') return "?";  // "a/b/c"
    return type + "/" + trimmed.substr(at, end - at);
}

void ReadPartInfo(Part& p_part, const char* p_sDefaultType) {
    const HeaderField* type = FindField(p_part.fields, "Content-Type");
    const HeaderField* disposition = FindField(p_part.fields, "Content-Disposition");
    const std::string mediaType = type ? MediaTypeOf(type->value) : std::string();
    if (mediaType.empty()) {
        p_part.mediaType = p_sDefaultType;
    } else if (mediaType == "?") {
        p_part.mediaType = "text/plain";  // a type we cannot read is read as text
    } else {
        p_part.mediaType = mediaType;
    }
    if (type) p_part.charset = ToLowerAscii(TrimBlanks(FindParam(type->value, "charset").value));
    if (disposition) {
        const std::string kind = MainValue(disposition->value);
        // A disposition we do not know is an attachment.
        p_part.disposition = kind.empty() || kind == "inline" ? kind : std::string("attachment");
    }
    ParamValue name;
    if (disposition) name = FindParam(disposition->value, "filename");
    if (!name.found && type) name = FindParam(type->value, "name");
    if (name.found) {
        // Senders put encoded words into plain parameters; read them too.
        p_part.fileName = std::string(TrimBlanks(name.utf8 ? name.value : DecodeHeaderText(name.value)));
    }
    if (const HeaderField* id = FindField(p_part.fields, "Content-ID")) {
        std::string_view value = TrimBlanks(id->value);
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = value.substr(1, value.size() - 2);
        p_part.contentId = std::string(TrimBlanks(value));
    }
}

Part ReadPart(std::string_view p_sEntity, HeaderBlock&& p_block, const char* p_sDefaultType, int p_nDepth,
              int p_nMessageDepth);

// Whether a line of the body from p_lFrom on is a delimiter of p_sBoundary.
bool HasDelimiter(std::string_view p_sBody, size_t p_lFrom, std::string_view p_sBoundary) {
    size_t pos = p_lFrom;
    while (pos < p_sBody.size()) {
        const size_t lf = p_sBody.find('\n', pos);
        const size_t lineEnd = lf == std::string_view::npos ? p_sBody.size() : lf;
        if (p_sBody[pos] == '-' && DelimiterKind(p_sBody.substr(pos, lineEnd - pos), p_sBoundary) != 0) return true;
        pos = lineEnd + 1;
    }
    return false;
}

// Senders get the boundary parameter wrong (cut short, misspelt, missing).
// When the declared one delimits nothing, the first line that looks like a
// delimiter and comes again later names the boundary. Rulers of dashes are
// no delimiters.
std::string GuessBoundary(std::string_view p_sBody) {
    size_t pos = 0;
    while (pos < p_sBody.size()) {
        const size_t lf = p_sBody.find('\n', pos);
        const size_t lineEnd = lf == std::string_view::npos ? p_sBody.size() : lf;
        const std::string_view line = TrimBlanks(p_sBody.substr(pos, lineEnd - pos));
        pos = lineEnd + 1;
        if (line.size() < 3 || line[0] != '-' || line[1] != '-') continue;
        const std::string_view candidate = line.substr(2);
        bool word = false;
        for (char c : candidate) word = word || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (!word) continue;
        return HasDelimiter(p_sBody, pos, candidate) ? std::string(candidate) : std::string();
    }
    return std::string();
}

// Splits a multipart body at its delimiters; false when the body has none.
bool ReadMultipart(Part& p_part, std::string_view p_sBody, int p_nDepth, int p_nMessageDepth) {
    const HeaderField* type = FindField(p_part.fields, "Content-Type");
    std::string boundary = type ? std::string(TrimBlanks(FindParam(type->value, "boundary").value)) : std::string();
    if (boundary.empty() || !HasDelimiter(p_sBody, 0, boundary)) boundary = GuessBoundary(p_sBody);
    if (boundary.empty()) return false;

    std::vector<std::pair<size_t, size_t>> extents;
    bool opened = false;
    size_t partStart = 0;
    size_t pos = 0;
    bool closed = false;
    while (pos < p_sBody.size()) {
        const size_t lf = p_sBody.find('\n', pos);
        const size_t lineEnd = lf == std::string_view::npos ? p_sBody.size() : lf;
        const size_t next = lf == std::string_view::npos ? p_sBody.size() : lf + 1;
        const int kind = p_sBody[pos] == '-' ? DelimiterKind(p_sBody.substr(pos, lineEnd - pos), boundary) : 0;
        if (kind != 0) {
            const size_t contentEnd = WithoutLastLineEnd(p_sBody, opened ? partStart : 0, pos);
            if (!opened) {
                p_part.preamble = std::string(p_sBody.substr(0, contentEnd));
                opened = true;
            } else if (pos > partStart) {  // two delimiters in a row hold no part
                extents.emplace_back(partStart, contentEnd);
            }
            partStart = next;
            if (kind == 2 || extents.size() == kMaxParts) {
                p_part.partsLeftOut = kind != 2;
                p_part.epilogue = std::string(p_sBody.substr(next));
                closed = true;
                break;
            }
        }
        pos = next;
    }
    if (!opened) return false;
    if (!closed && partStart < p_sBody.size()) {
        // No close delimiter: the last part runs to the end.
        extents.emplace_back(partStart, WithoutLastLineEnd(p_sBody, partStart, p_sBody.size()));
    }
    const char* childType = p_part.mediaType == "multipart/digest" ? "message/rfc822" : "text/plain";
    p_part.children.reserve(extents.size());
    for (const auto& [from, to] : extents) {
        const std::string_view entity = p_sBody.substr(from, to - from);
        p_part.children.push_back(ReadPart(entity, SplitHeaders(entity, false), childType, p_nDepth + 1, p_nMessageDepth));
    }
    return true;
}

Part ReadPart(std::string_view p_sEntity, HeaderBlock&& p_block, const char* p_sDefaultType, int p_nDepth,
              int p_nMessageDepth) {
    Part part;
    part.fields = std::move(p_block.fields);
    ReadPartInfo(part, p_sDefaultType);
    const std::string_view body = p_sEntity.substr(std::min(p_block.bodyOffset, p_sEntity.size()));
    if (part.mediaType.rfind("multipart/", 0) == 0) {
        if (p_nDepth < kMaxDepth && ReadMultipart(part, body, p_nDepth, p_nMessageDepth)) return part;
        // Without a boundary, or with none of its delimiters in the body,
        // the body is all there is to show: read it as text. An empty one
        // stays a multipart without parts.
        if (TrimBlanks(body).empty()) return part;
        part.mediaType = "text/plain";
    }
    part.body = DecodeBody(body, part.fields);
    if ((part.mediaType == "message/rfc822" || part.mediaType == "message/global") && p_nDepth < kMaxDepth &&
        p_nMessageDepth < kMaxMessageDepth) {
        const std::string_view inner = part.body;
        part.children.push_back(ReadPart(inner, SplitHeaders(inner, false), "text/plain", p_nDepth + 1, p_nMessageDepth + 1));
    }
    return part;
}

bool StartsWith(std::string_view p_sText, std::string_view p_sPrefix) {
    return p_sText.substr(0, p_sPrefix.size()) == p_sPrefix;
}

// The text body of that type, searched as readers do: attachments are
// skipped, alternatives and mixed parts searched in order, and of a
// multipart/related only its root (the "start" part, else the first).
const Part* FindBody(const Part& p_part, std::string_view p_sType) {
    if (p_part.disposition == "attachment") return nullptr;
    if (StartsWith(p_part.mediaType, "text/")) return p_part.mediaType == p_sType ? &p_part : nullptr;
    if (!StartsWith(p_part.mediaType, "multipart/") || p_part.children.empty()) return nullptr;
    if (p_part.mediaType == "multipart/related") {
        std::string start = p_part.Param("start");
        std::string_view id = TrimBlanks(start);
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
        const Part* root = &p_part.children.front();
        for (const Part& child : p_part.children) {
            if (!id.empty() && child.contentId == id) {
                root = &child;
                break;
            }
        }
        return FindBody(*root, p_sType);
    }
    for (const Part& child : p_part.children) {
        if (const Part* body = FindBody(child, p_sType)) return body;
    }
    return nullptr;
}

std::string BodyText(const Part* p_pPart) {
    return p_pPart ? ToUtf8(p_pPart->body, p_pPart->charset) : std::string();
}

// The content ids the HTML refers to ("cid:logo@x" in a src or href).
std::set<std::string_view> ReferencedIds(std::string_view p_sHtml) {
    std::set<std::string_view> ids;
    size_t at = 0;
    while ((at = p_sHtml.find("cid:", at)) != std::string_view::npos) {
        at += 4;
        const size_t end = std::min(p_sHtml.find_first_of("\"'<> \t\r\n)", at), p_sHtml.size());
        if (end > at) ids.insert(p_sHtml.substr(at, end - at));
        at = end;
    }
    return ids;
}

// The types that render a message's text, one of which a reader shows.
bool IsRendering(std::string_view p_sMediaType) {
    return p_sMediaType == "text/plain" || p_sMediaType == "text/html" || p_sMediaType == "text/enriched" ||
           p_sMediaType == "text/richtext";
}

bool Holds(const Part& p_part, const Part* p_pWanted) {
    if (&p_part == p_pWanted) return true;
    return std::any_of(p_part.children.begin(), p_part.children.end(),
                       [&](const Part& p_child) { return Holds(p_child, p_pWanted); });
}

void CollectAttachments(const Part& p_part, bool p_bBesideBody, const Part* p_pPlain, const Part* p_pHtml,
                        const std::set<std::string_view>& p_vReferenced, std::vector<Attachment>& p_vOut) {
    if (StartsWith(p_part.mediaType, "multipart/")) {
        // Only the alternative that holds a body shown is its other renderings;
        // another alternative (a footer added beside the message) would be
        // lost if it were skipped too.
        const bool besideBody =
            p_part.mediaType == "multipart/alternative" && (Holds(p_part, p_pPlain) || Holds(p_part, p_pHtml));
        for (const Part& child : p_part.children) {
            CollectAttachments(child, besideBody, p_pPlain, p_pHtml, p_vReferenced, p_vOut);
        }
        return;
    }
    if (&p_part == p_pPlain || &p_part == p_pHtml) return;
    // The other renderings of the text in an alternative are not attachments;
    // any other part there is (an invitation's text/calendar beside its
    // text), and is kept rather than lost.
    if (p_bBesideBody && IsRendering(p_part.mediaType) && p_part.disposition != "attachment") return;
    Attachment attachment;
    attachment.fileName = p_part.fileName;
    attachment.mediaType = p_part.mediaType;
    attachment.contentId = p_part.contentId;
    attachment.isInline = !p_part.contentId.empty() &&
                          (p_part.disposition == "inline" || p_vReferenced.count(p_part.contentId) != 0);
    attachment.data = p_part.body;
    attachment.part = &p_part;
    p_vOut.push_back(std::move(attachment));
}

}  // namespace

std::string Part::Param(std::string_view p_sName, bool p_bDisposition) const {
    const HeaderField* field = FindField(fields, p_bDisposition ? "Content-Disposition" : "Content-Type");
    if (!field) return std::string();
    const ParamValue param = FindParam(field->value, p_sName);
    if (param.utf8) return param.value;
    std::string text;
    AppendLenient(text, param.value);
    return text;
}

std::string Message::PlainBody() const { return BodyText(FindBody(root, "text/plain")); }

std::string Message::HtmlBody() const { return BodyText(FindBody(root, "text/html")); }

std::vector<Attachment> Message::Attachments() const {
    std::vector<Attachment> attachments;
    const Part* html = FindBody(root, "text/html");
    const std::string htmlText = BodyText(html);
    CollectAttachments(root, false, FindBody(root, "text/plain"), html, ReferencedIds(htmlText), attachments);
    return attachments;
}

std::vector<std::string> Message::LeftOut() const {
    std::vector<std::string> leftOut;
    const std::function<void(const Part&)> look = [&](const Part& p_part) {
        if (p_part.partsLeftOut)
            leftOut.push_back("the parts of a " + p_part.mediaType + " part after its " + std::to_string(kMaxParts) +
                              "th");
        for (const Part& child : p_part.children) look(child);
    };
    look(root);
    return leftOut;
}

Message ReadMessage(std::string_view p_sBytes) {
    Message message;
    HeaderBlock block = SplitHeaders(p_sBytes, true);
    HeaderBlock copy{block.fields, block.raw, block.bodyOffset};
    message.headers = MakeHeaders(std::move(copy));
    message.root = ReadPart(p_sBytes, std::move(block), "text/plain", 0, 0);
    return message;
}

}  // namespace qm::mime
