#include "export/AttachmentFiles.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#ifdef _WIN32
#include <windows.h>
#endif

#include "export/FileNames.h"
#include "platform/mailstore/content/MessagePages.h"
#include "platform/mime/Mime.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

std::string LowerAscii(std::string p_sText) {
    for (char& c : p_sText)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return p_sText;
}

bool EndsWithNoCase(const std::string& p_sText, std::string_view p_sEnd) {
    return p_sText.size() >= p_sEnd.size() && LowerAscii(p_sText.substr(p_sText.size() - p_sEnd.size())) == p_sEnd;
}

bool IsAttachedMime(const msgfile::MsgAttachment& p_attachment) {
    const std::string type = LowerAscii(p_attachment.mediaType);
    return type == "message/rfc822" || type == "message/global";
}

// An extension for an attachment that comes without a name.
std::string_view ExtensionForType(const std::string& p_sMediaType) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"image/png", ".png"},        {"image/jpeg", ".jpg"},      {"image/jpg", ".jpg"},
        {"image/gif", ".gif"},        {"image/bmp", ".bmp"},       {"image/tiff", ".tif"},
        {"image/svg+xml", ".svg"},    {"application/pdf", ".pdf"}, {"application/zip", ".zip"},
        {"text/plain", ".txt"},       {"text/html", ".html"},      {"text/calendar", ".ics"},
        {"text/csv", ".csv"},         {"text/x-vcard", ".vcf"},    {"text/vcard", ".vcf"},
        {"application/ms-tnef", ".dat"},
    };
    const std::string type = LowerAscii(p_sMediaType);
    for (const auto& [name, extension] : kTypes)
        if (type == name) return extension;
    return ".bin";
}

// Characters a Windows file name cannot hold as "-", control characters as
// blanks (as in message file names: a tab of a folded name), and invisible
// ones as "-" before the name is split: a direction mark inside the
// extension must not survive there either.
std::string ReplaceRefusedCharacters(std::string p_sName) {
    p_sName = ReplaceInvisibleCharacters(p_sName);
    for (char& c : p_sName) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '-';
    }
    return p_sName;
}

std::string SizeText(uint64_t p_lBytes) {
    const std::string digits = std::to_string(p_lBytes);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text + (p_lBytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::vector<const msgfile::MsgAttachment*> AttachmentsNotShown(const msgfile::MsgContent& p_content, bool p_bHtmlPage) {
    const std::vector<bool> shown =
        p_bHtmlPage ? InlineImagesShown(p_content) : std::vector<bool>(p_content.attachments.size(), false);
    std::vector<const msgfile::MsgAttachment*> kept;
    for (size_t i = 0; i < p_content.attachments.size(); ++i)
        if (!shown[i]) kept.push_back(&p_content.attachments[i]);
    return kept;
}

void SplitFileName(const std::string& p_sName, std::string& p_sStem, std::string& p_sExtension) {
    // An extension is a short tail without blanks: "report.v2.pdf" keeps
    // "report.v2" as its stem, "Re. the plan" has no extension.
    const size_t dot = p_sName.rfind('.');
    const bool extension = dot != std::string::npos && p_sName.size() - dot >= 2 && p_sName.size() - dot <= 17 &&
                           p_sName.find(' ', dot) == std::string::npos;
    p_sStem = extension ? p_sName.substr(0, dot) : p_sName;
    p_sExtension = extension ? p_sName.substr(dot) : std::string();
}

std::string AttachmentFileName(const msgfile::MsgAttachment& p_attachment) {
    std::string name = p_attachment.fileName;
    std::string_view mustEnd;
    if (p_attachment.embedded) {
        // Named after its subject, as the message file names it; the
        // attachment's own name (often the subject with its size) else.
        if (!Trim(p_attachment.embedded->subject).empty()) name = p_attachment.embedded->subject;
        mustEnd = ".msg";
    } else if (IsAttachedMime(p_attachment)) {
        if (Trim(name).empty()) name = mime::ReadHeaders(p_attachment.data).subject;
        mustEnd = ".eml";
    }
    name = ReplaceRefusedCharacters(Trim(name));
    if (!mustEnd.empty()) {
        if (!EndsWithNoCase(name, mustEnd)) name += mustEnd;
    } else if (name.empty()) {
        name = "Attachment" + std::string(ExtensionForType(p_attachment.mediaType));
    }
    std::string stem, extension;
    SplitFileName(name, stem, extension);
    return SafeFileName(stem, extension) + extension;
}

std::string FoldFileName(std::string_view p_sName) {
    std::wstring wide = Widen(p_sName);
#ifdef _WIN32
    // The system's own upper case, as its file systems compare names.
    std::wstring upper(wide.size(), L'\0');
    if (!wide.empty() && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                       upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0) != 0) {
        wide = std::move(upper);
    }
#else
    // Elsewhere (the portable code's own tests) the letters of the Latin,
    // Greek and Cyrillic alphabets, as the system's table maps them.
    for (wchar_t& c : wide) {
        const uint32_t u = static_cast<uint32_t>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) ||
            (u >= 0x430 && u <= 0x44F)) {
            c = static_cast<wchar_t>(u - 0x20);
        } else if (u == 0xFF) {
            c = static_cast<wchar_t>(0x178);
        } else if (u >= 0x450 && u <= 0x45F) {
            c = static_cast<wchar_t>(u - 0x50);
        } else if (u >= 0x100 && u <= 0x17F && u != 0x131 && u != 0x138 && u != 0x149 && u != 0x17F &&
                   ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E) ? (u % 2) == 0 : (u % 2) == 1)) {
            c = static_cast<wchar_t>(u - 1);
        }
    }
#endif
    return Narrow(wide);
}

namespace {

constexpr int kMaxCounter = 10000;  // as FreeFileName counts

// The name with counter p_lCounter (0: the name as it is).
std::string CountedName(const std::string& p_sStem, const std::string& p_sExtension, int p_lCounter) {
    return p_lCounter == 0 ? p_sStem + p_sExtension : p_sStem + "_" + CounterText(p_lCounter, "0000") + p_sExtension;
}

}  // namespace

std::vector<KeptAttachment> NameKeptAttachments(const std::vector<const msgfile::MsgAttachment*>& p_attachments,
                                                const std::function<bool(const std::string&)>& p_fTaken) {
    std::vector<KeptAttachment> files;
    files.reserve(p_attachments.size());
    std::unordered_set<std::string> planned;  // folded: Windows' names ignore letter case
    // For each name, the first counter that may still be free: what was
    // taken stays taken, so thousands of parts of one name (nameless parts
    // all called "Attachment.bin") do not count up from 1 each time.
    std::unordered_map<std::string, int> firstFree;
    for (const msgfile::MsgAttachment* attachment : p_attachments) {
        KeptAttachment file;
        file.attachment = attachment;
        file.kind = attachment->embedded ? eAttachmentKind::kMessageFile : eAttachmentKind::kBytes;
        std::string stem, extension;
        SplitFileName(AttachmentFileName(*attachment), stem, extension);
        int& counter = firstFree[FoldFileName(stem) + '/' + FoldFileName(extension)];  // no name holds a '/'
        for (; counter <= kMaxCounter; ++counter) {
            const std::string candidate = CountedName(stem, extension, counter);
            if (planned.count(FoldFileName(candidate)) == 0 && !p_fTaken(candidate)) {
                file.fileName = candidate;
                planned.insert(FoldFileName(candidate));
                ++counter;
                break;
            }
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::string NextFreeAttachmentName(const std::vector<KeptAttachment>& p_files, size_t p_lIndex,
                                   const std::function<bool(const std::string&)>& p_fTaken) {
    std::unordered_set<std::string> others;
    for (size_t i = 0; i < p_files.size(); ++i)
        if (i != p_lIndex && !p_files[i].fileName.empty()) others.insert(FoldFileName(p_files[i].fileName));
    std::string stem, extension;
    SplitFileName(AttachmentFileName(*p_files[p_lIndex].attachment), stem, extension);
    const std::string failed = FoldFileName(p_files[p_lIndex].fileName);
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
        const std::string candidate = CountedName(stem, extension, counter);
        const std::string folded = FoldFileName(candidate);
        if (folded != failed && others.count(folded) == 0 && !p_fTaken(candidate)) return candidate;
    }
    return {};
}

std::string AttachmentFolderName(std::string_view p_sMessageFileName) {
    std::string stem, extension;
    SplitFileName(std::string(p_sMessageFileName), stem, extension);
    return SafeFileName(stem + " files", "");
}

std::string UrlPathSegment(std::string_view p_sName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : p_sName) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            std::string_view("-._~").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::string AttachmentListHtml(std::string_view p_sFolderName, const std::vector<KeptAttachment>& p_files) {
    std::string html =
        "\r\n<div class=\"attachments\" style=\"font-family: sans-serif; font-size: 10pt;\">\r\n<hr>\r\n"
        "<p><b>Attachments</b></p>\r\n<ul>\r\n";
    for (const KeptAttachment& file : p_files) {
        const std::string link = UrlPathSegment(p_sFolderName) + "/" + UrlPathSegment(file.fileName);
        html += "<li><a href=\"" + HtmlEscape(link) + "\">" + HtmlEscape(file.fileName) + "</a> (" + SizeText(file.size) +
                ")</li>\r\n";
    }
    return html + "</ul>\r\n</div>\r\n";
}

namespace {

// A media type that a style sheet can hold as it is: "image/png", not one
// that could end the rule it stands in.
bool IsPlainMediaType(std::string_view p_sType) {
    if (p_sType.empty()) return false;
    for (const char c : p_sType)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("/+.-").find(c) == std::string_view::npos)
            return false;
    return true;
}

}  // namespace

std::string LinkImageFiles(std::string_view p_sPage, std::string_view p_sFolderName,
                           const std::vector<KeptAttachment>& p_files) {
    std::vector<std::string_view> ids;
    std::vector<std::string> links;
    for (const KeptAttachment& file : p_files) {
        const bool image = !file.attachment->embedded && !file.fileName.empty();
        ids.push_back(image ? std::string_view(file.attachment->contentId) : std::string_view());
        links.push_back(image ? HtmlEscape(UrlPathSegment(p_sFolderName) + "/" + UrlPathSegment(file.fileName)) : std::string());
    }
    std::vector<bool> linked(p_files.size(), false);
    std::string page = ReplaceCidReferences(p_sPage, ids, [&](size_t p_lId, size_t) -> std::optional<std::string_view> {
        linked[p_lId] = true;
        return std::string_view(links[p_lId]);
    });
    // The page's policy loads images from data: addresses only (a file: one
    // could reach a network share), so a linked image is shown by one style
    // rule that holds its bytes; its first use, which held them too, becomes
    // a link like the others, and the page holds the image once.
    std::string rules;
    for (size_t i = 0; i < p_files.size(); ++i) {
        if (!linked[i]) continue;
        msgfile::MsgAttachment image = *p_files[i].attachment;
        const std::string uri = DataUri(image);
        if (const size_t first = page.find(uri); first != std::string::npos) page.replace(first, uri.size(), links[i]);
        if (!IsPlainMediaType(image.mediaType)) image.mediaType = "application/octet-stream";
        rules += "img[src=\"" + links[i] + "\"]{content:url(\"" + DataUri(image) + "\")}\r\n";
    }
    if (rules.empty()) return page;
    return InsertBeforeBodyEnd(page, "\r\n<style>\r\n" + rules + "</style>\r\n");
}

std::string AttachmentListText(std::string_view p_sFolderName, const std::vector<KeptAttachment>& p_files) {
    std::string text = "\r\nAttachments, in the folder \"" + std::string(p_sFolderName) + "\":\r\n";
    for (const KeptAttachment& file : p_files) text += "    " + file.fileName + " (" + SizeText(file.size) + ")\r\n";
    return text;
}

std::string InsertBeforeBodyEnd(const std::string& p_sPage, std::string_view p_sHtml) {
    const std::string lower = LowerAscii(p_sPage);
    const size_t end = lower.rfind("</body");
    std::string page = p_sPage;
    if (end == std::string::npos) return page.append(p_sHtml);
    return page.insert(end, p_sHtml);
}

}  // namespace qm
