#pragma once
// What a PDF file holds, as the layout hands it to the file writer: pages of
// glyphs already shaped and placed, rules, links and attachment marks; the
// fonts those glyphs come from; the files embedded beside the pages; the
// document's own description. The layout (MessageLayout.h) fills it in, the
// writer (PdfWriter.h) turns it into bytes. Units are points (1/72 inch),
// with the origin at a page's bottom-left corner, as PDF counts them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::pdf {

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..1
};

// A font as the system gives its file: TrueType outlines ('glyf'), either a
// single font file or a collection ('ttcf') with the face's index in it.
// The file's bytes are read once by the shaper and shared by every document
// that uses the face: a CJK collection runs to tens of megabytes, too much
// to copy for each message.
struct FontFace {
    std::string postScriptName;  // the name the file's name table gives, or one made from the family
    std::shared_ptr<const std::string> fileBytes;  // null when the file could not be read
    uint32_t collectionIndex = 0;
};

// One glyph of a run. The text is what the glyph stands for, so that text
// copied out of the page gives the original characters: the first glyph of
// a cluster carries the whole cluster's characters (UTF-8, logical order),
// the cluster's other glyphs carry "".
struct Glyph {
    uint16_t id = 0;       // glyph index in the font
    double advance = 0;    // points, at the run's size
    double dx = 0, dy = 0; // offset from the pen position, points
    std::string text;
};

// Glyphs of one font and size drawn left to right from a baseline origin
// (visual order: a right-to-left run is already reversed).
struct GlyphRun {
    int font = 0;          // index into Document::fonts
    double size = 10;      // points
    double x = 0, y = 0;   // baseline origin
    Rgb color;
    std::vector<Glyph> glyphs;
};

struct Rule {              // a line: table borders, separators
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width = 0.5;
    Rgb color;
};

struct Box {
    double x = 0, y = 0, width = 0, height = 0;  // bottom-left corner and size
};

struct Fill {              // a filled rectangle: a header table's shading
    Box box;
    Rgb color;
};

struct LinkArea {          // a web or mail link: only http, https and mailto
    Box area;
    std::string uri;
};

struct AttachmentMark {    // opens the embedded file of that index
    Box area;
    int file = 0;          // index into Document::files
};

struct Page {
    std::vector<Fill> fills;       // drawn first
    std::vector<Rule> rules;
    std::vector<GlyphRun> runs;
    std::vector<LinkArea> links;
    std::vector<AttachmentMark> attachmentMarks;
};

// A file carried inside the PDF as an associated file of the document.
struct EmbeddedFile {
    std::string name;          // as the user should see it when saving it out
    std::string mimeType;      // "message/rfc822", "application/pdf", ...
    std::string bytes;
    std::string modified;      // ISO 8601 ("2024-03-05T14:07:00+01:00"), "" when unknown
    std::string relationship;  // "Source" for the original message, "Data" for an attachment
    std::string description;
};

struct DocumentInfo {
    std::string title;     // the subject
    std::string author;    // the sender
    std::string created;   // ISO 8601 with its offset: the message's sent time; "" when unknown
    std::string producer = "Quillmark";
    std::string language;  // BCP 47 tag of the body's text when known ("" otherwise)
};

struct Document {
    double pageWidth = 595.276;   // A4
    double pageHeight = 841.890;
    std::vector<FontFace> fonts;
    std::vector<Page> pages;
    std::vector<EmbeddedFile> files;
    DocumentInfo info;
};

}  // namespace qm::pdf
