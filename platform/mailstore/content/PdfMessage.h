#pragma once
// A message as a PDF file: what its pages show (the header block, the
// body's text, the list of attachments) and what the file carries inside
// (the original message and every attachment, as associated files), with
// the document's description. Portable: the layout and the file's bytes
// are the PDF library's (platform/pdf), the times and the paper come from
// the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgfile/MsgContent.h"
#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/PdfPages.h"

namespace qm {

struct PdfMessageOptions {
    // The header block's rows, as the header option gives them; empty for none.
    std::vector<pdf::HeaderRow> header;
    // One name per attachment of the content, in its order: the name the
    // other formats give its file ("" takes the attachment's own).
    std::vector<std::string> attachmentNames;
    // The message as MIME: embedded as the file's source.
    std::string original;
    std::string originalName = "message.eml";
    // The sent time as ISO 8601 with its offset; "" when unknown. Also the
    // date of the embedded files, which carry none of their own.
    std::string sentTime;
    double pageWidth = 595.276;  // A4
    double pageHeight = 841.890;
};

// What goes to the layout and the file writer: the document with its
// description and embedded files (no pages yet), and the layout's input,
// whose attachment entries point at those files.
struct PdfMessageParts {
    pdf::Document document;
    pdf::MessageLayoutInput layout;
};

PdfMessageParts PdfMessageContent(const msgfile::MsgContent& p_content, const PdfMessageOptions& p_options);

// The header fields as rows: one row per field, its continuation lines
// unfolded into one value, the value as it stands (as a text export shows
// the header). Text that is no UTF-8 is read as Latin-1.
std::vector<pdf::HeaderRow> TransportHeaderRows(std::string_view p_sHeaders);

// A time (seconds since 1970-01-01 UTC) shown in a zone p_lOffsetMinutes
// east of UTC, as ISO 8601: "2008-03-05T14:07:00+01:00".
std::string IsoTime(int64_t p_lUtc, int p_lOffsetMinutes);

// The page size in points for the system's paper size code (the locale's
// LOCALE_IPAPERSIZE): 1 is US Letter, every other code A4.
void PaperSize(int p_lLocalePaperSize, double& p_dWidth, double& p_dHeight);

// Which of the content's left-out texts name an attachment that could not
// be read at all (and so is not among its attachments): the names.
std::vector<std::string> UnreadableAttachments(const msgfile::MsgContent& p_content);

}  // namespace qm
