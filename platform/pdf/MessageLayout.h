#pragma once
// The layout of one message on PDF pages: the header block as a table at
// the top of the first page, the body's text in paragraphs, the list of
// attachments at the end (each entry a mark that opens its embedded file),
// the page number in every page's footer. Text is shaped by a TextShaper:
// the system's text services in the program, a font file's own character
// map in the portable tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/PdfPages.h"

namespace qm::pdf {

class TextShaper;  // TextShaper.h

struct HeaderRow {
    std::string label;  // "From", "Subject", a transport header's name
    std::string value;
};

struct AttachmentEntry {
    std::string name;
    uint64_t size = 0;
    int file = -1;      // index into Document::files; -1: not embedded (could not be read)
    std::string note;   // why it is not embedded, shown beside its name
};

struct MessageLayoutInput {
    std::vector<HeaderRow> header;  // empty: no header block
    std::string body;               // the text, lines ending in CR LF or LF
    std::vector<AttachmentEntry> attachments;
};

// Lays the message out on pages of the document's size: fills
// p_document.pages and adds the fonts it uses to p_document.fonts.
void LayOutMessage(const MessageLayoutInput& p_input, TextShaper& p_shaper, Document& p_document);

// The system's text services (Uniscribe and GDI, with font fallback):
// built in the Windows tree only.
std::unique_ptr<TextShaper> SystemTextShaper();

}  // namespace qm::pdf
