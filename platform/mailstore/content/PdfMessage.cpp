/*
 * Builds the pieces of a PDF export of one message. PdfMessageContent fills the document's
 * description, the layout's header and body, and the embedded files: the original first, then each
 * attachment through EmbeddedAttachment. It then lists the attachments that UnreadableAttachments
 * finds only among the left-out texts. TransportHeaderRows, IsoTime and PaperSize turn raw header
 * text, a UTF time and a locale code into the header rows, the sent time string and the page size
 * that PdfMessageOptions carries. Each attachment entry refers to its file by index into
 * document.files, so files and entries are appended together, in step.
 */
#include "platform/mailstore/content/PdfMessage.h"

#include <cstdio>

#include "platform/mailstore/content/EmlMessage.h"
#include "platform/mailstore/content/MessagePages.h"
#include "platform/mime/Mime.h"

namespace qm {
namespace {

// Media type of an attachment that names none of its own.
constexpr char kOctets[] = "application/octet-stream";

// Text as the layout takes it: UTF-8, any stray byte read leniently
// (Windows-1252) rather than shown as a broken character.
std::string AsUtf8(std::string_view p_sText) { return mime::ToUtf8(p_sText, "utf-8"); }

// Only the text's characters are lowered, so p_sEnd must already be lower case; "Note.MSG" ends
// with ".msg", but nothing ends with ".MSG".
bool EndsWithNoCase(std::string_view p_sText, std::string_view p_sEnd) {
    if (p_sText.size() < p_sEnd.size()) return false;
    for (size_t i = 0; i < p_sEnd.size(); ++i) {
        char c = p_sText[p_sText.size() - p_sEnd.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != p_sEnd[i]) return false;
    }
    return true;
}

// One attachment as the file carries it: an attached message that the
// store keeps as a message of its own (a data file's) travels as MIME, the
// form every mail program opens; every other attachment as its bytes.
pdf::EmbeddedFile EmbeddedAttachment(const msgfile::MsgAttachment& p_attachment, std::string p_sName,
                                     const std::string& p_sDate) {
    pdf::EmbeddedFile file;
    // An attached message is named after its subject, else "message", and always ends in ".eml":
    // "Report.msg" becomes "Report.eml", "a.EML" stays, "Notes" becomes "Notes.eml".
    if (p_attachment.embedded) {
        if (p_sName.empty()) p_sName = p_attachment.embedded->subject.empty() ? "message" : p_attachment.embedded->subject;
        if (EndsWithNoCase(p_sName, ".msg")) p_sName.resize(p_sName.size() - 4);
        if (!EndsWithNoCase(p_sName, ".eml")) p_sName += ".eml";
        file.mimeType = "message/rfc822";
        // The bytes are MIME rebuilt from the attached message's content, not any bytes it came
        // with.
        file.bytes = EmlFromContent(*p_attachment.embedded);
    } else {
        if (p_sName.empty()) p_sName = p_attachment.fileName.empty() ? "Attachment" : p_attachment.fileName;
        file.mimeType = p_attachment.mediaType.empty() ? kOctets : p_attachment.mediaType;
        file.bytes = p_attachment.data;
    }
    file.name = std::move(p_sName);
    file.modified = p_sDate;
    // "Data" sets attachments apart from the original, which is the "Source".
    file.relationship = "Data";
    return file;
}

}  // namespace

// Reads up to the first blank line (CR before LF dropped). "Subject: a\r\n\tb" gives the row
// {"Subject", "a b"}. A line with no colon, or one starting with a colon, becomes a row with no
// name.
std::vector<pdf::HeaderRow> TransportHeaderRows(std::string_view p_sHeaders) {
    std::vector<pdf::HeaderRow> rows;
    size_t at = 0;
    while (at < p_sHeaders.size()) {
        size_t end = p_sHeaders.find('\n', at);
        if (end == std::string_view::npos) end = p_sHeaders.size();
        std::string_view line = p_sHeaders.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the blank line that ends a header block
        // A folded line before any row has nothing to join, so it goes on to the colon test as a
        // line of its own.
        if ((line[0] == ' ' || line[0] == '\t') && !rows.empty()) {
            // A continuation line: unfolded, its leading blanks one space.
            const size_t text = line.find_first_not_of(" \t");
            if (text != std::string_view::npos) rows.back().value += " " + AsUtf8(line.substr(text));
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            rows.push_back({"", AsUtf8(line)});  // kept as it stands: nothing of the header is hidden
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        const size_t text = value.find_first_not_of(" \t");
        // A value of blanks only becomes empty rather than keeping them.
        value = text == std::string_view::npos ? std::string_view() : value.substr(text);
        rows.push_back({AsUtf8(line.substr(0, colon)), AsUtf8(value)});
    }
    return rows;
}

// The local time is split into whole days and seconds of the day. Division truncates toward zero,
// so a negative remainder is moved into the day before: -1 at offset 0 gives day -1, second 86399,
// "1969-12-31T23:59:59+00:00".
std::string IsoTime(int64_t p_lUtc, int p_lOffsetMinutes) {
    // Days to a civil date (proleptic Gregorian), valid for any day count.
    const int64_t local = p_lUtc + int64_t(p_lOffsetMinutes) * 60;
    int64_t days = local / 86400;
    int64_t seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Counts days from a year starting in March, so a leap day falls last in its year. Eras are
    // 400-year cycles of 146097 days, and the subtraction makes the era division round down for
    // days before the first era.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0. Months mp 10 and 11 are January and February, which belong
    // to the next calendar year, hence the +1 for them below.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The sign is printed on its own from the magnitude: -330 minutes gives "-05:30".
    const int offset = p_lOffsetMinutes < 0 ? -p_lOffsetMinutes : p_lOffsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld%c%02d:%02d", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  p_lOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

// Sizes are in points at 72 to the inch: Letter is 8.5 by 11 inches, and A4 is 210 by 297 mm.
void PaperSize(int p_lLocalePaperSize, double& p_dWidth, double& p_dHeight) {
    if (p_lLocalePaperSize == 1) {
        p_dWidth = 612;
        p_dHeight = 792;
    } else {
        p_dWidth = 595.276;
        p_dHeight = 841.890;
    }
}

// Checks "attached message" first, since that text does not start with "attachment". sizeof counts
// the closing NUL, hence the -1, so start is just past the word.
std::vector<std::string> UnreadableAttachments(const msgfile::MsgContent& p_content) {
    std::vector<std::string> names;
    for (const std::string& text : p_content.leftOut) {
        // "attachment \"a.pdf\": why" or "attachment: why"; an attached
        // message that was read, with a part of it left out, is among the
        // attachments already and names its subject here.
        const bool message = text.rfind("attached message", 0) == 0;
        if (!message && text.rfind("attachment", 0) != 0) continue;
        const size_t start = text.find(message ? "attached message" : "attachment") +
                             (message ? sizeof("attached message") : sizeof("attachment")) - 1;
        std::string name;
        if (text.compare(start, 2, " \"") == 0) {
            const size_t end = text.find("\": ", start + 2);
            // A quote with no closing "\": " names nothing, so the text is skipped.
            if (end == std::string::npos) continue;
            name = text.substr(start + 2, end - start - 2);
        } else if (text.compare(start, 2, ": ") != 0) {
            continue;
        }
        bool kept = false;
        for (const msgfile::MsgAttachment& attachment : p_content.attachments) {
            // A nameless "attached message" text counts as kept if any attached message exists. A
            // nameless plain attachment never matches, so it is always listed.
            if (attachment.embedded ? message && (name.empty() || attachment.fileName == name ||
                                                  attachment.embedded->subject == name)
                                    : !message && !name.empty() && attachment.fileName == name)
                kept = true;
        }
        if (kept) continue;
        // "attachment \"a.pdf\": too large", with no attachment named a.pdf, gives "a.pdf"; with
        // no name at all, the label stands in.
        names.push_back(name.empty() ? (message ? "Attached message" : "Attachment") : AsUtf8(name));
    }
    return names;
}

PdfMessageParts PdfMessageContent(const msgfile::MsgContent& p_content, const PdfMessageOptions& p_options) {
    PdfMessageParts parts;
    pdf::Document& document = parts.document;
    document.pageWidth = p_options.pageWidth;
    document.pageHeight = p_options.pageHeight;
    document.info.title = AsUtf8(p_content.subject);
    // The author is the sender's name, else the sender's address.
    document.info.author = AsUtf8(p_content.senderName.empty() ? p_content.senderAddress : p_content.senderName);
    document.info.created = p_options.sentTime;

    pdf::MessageLayoutInput& layout = parts.layout;
    layout.header = p_options.header;
    layout.body = AsUtf8(MessageTextBody(p_content));

    // The original first: a reader lists the files in their order, and the
    // message itself is what a records keeper looks for.
    pdf::EmbeddedFile original;
    original.name = p_options.originalName;
    original.mimeType = "message/rfc822";
    original.bytes = p_options.original;
    original.modified = p_options.sentTime;
    original.relationship = "Source";
    original.description = "The original message";
    document.files.push_back(std::move(original));

    for (size_t i = 0; i < p_content.attachments.size(); ++i) {
        const msgfile::MsgAttachment& attachment = p_content.attachments[i];
        // A names list shorter than the attachments leaves the rest "", so they take their own
        // names.
        std::string name = i < p_options.attachmentNames.size() ? p_options.attachmentNames[i] : std::string();
        pdf::EmbeddedFile file = EmbeddedAttachment(attachment, AsUtf8(name), p_options.sentTime);
        pdf::AttachmentEntry entry;
        entry.name = file.name;
        entry.size = file.bytes.size();
        // This is the index the file gets when pushed just after. The original holds index 0, so
        // the first attachment is 1.
        entry.file = static_cast<int>(document.files.size());
        document.files.push_back(std::move(file));
        layout.attachments.push_back(std::move(entry));
    }
    // Unreadable attachments come after the readable ones, with a note and no file of their own.
    for (const std::string& name : UnreadableAttachments(p_content)) {
        pdf::AttachmentEntry entry;
        entry.name = name;
        entry.note = "could not be read";
        layout.attachments.push_back(std::move(entry));
    }
    return parts;
}

}  // namespace qm
