#include "platform/pdf/PdfWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/pdf/IccProfile.h"
#include "platform/pdf/PdfObjects.h"
#include "platform/pdf/TrueTypeSubset.h"
#include "platform/routines/Sha256.h"

namespace qm::pdf {

namespace {

// The objects of the file by number; bodies are set in any order and
// written in order of number.
class Objects {
public:
    int Reserve() {
        m_bodies.emplace_back();
        return static_cast<int>(m_bodies.size());
    }
    void Set(int p_lNumber, std::string p_sBody) { m_bodies[p_lNumber - 1] = std::move(p_sBody); }
    int Add(std::string p_sBody) {
        const int number = Reserve();
        Set(number, std::move(p_sBody));
        return number;
    }
    // A stream object: p_sDictionary holds the entries other than /Length.
    int AddStream(const std::string& p_sDictionary, std::string_view p_sData) {
        return Add(StreamBody(p_sDictionary, p_sData));
    }
    static std::string StreamBody(const std::string& p_sDictionary, std::string_view p_sData) {
        std::string body = "<<";
        if (!p_sDictionary.empty()) body += p_sDictionary + " ";
        body += "/Length " + std::to_string(p_sData.size()) + ">>\nstream\n";
        body.append(p_sData);
        body += "\nendstream";
        return body;
    }
    size_t Count() const { return m_bodies.size(); }
    const std::string& Body(size_t p_lIndex) const { return m_bodies[p_lIndex]; }

private:
    std::vector<std::string> m_bodies;
};

std::string Ref(int p_lNumber) { return std::to_string(p_lNumber) + " 0 R"; }

std::string Rect(const Box& p_box) {
    const double x1 = std::min(p_box.x, p_box.x + p_box.width), x2 = std::max(p_box.x, p_box.x + p_box.width);
    const double y1 = std::min(p_box.y, p_box.y + p_box.height), y2 = std::max(p_box.y, p_box.y + p_box.height);
    return "[" + Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2) + "]";
}

double Unit(double p_d) { return std::isfinite(p_d) ? std::clamp(p_d, 0.0, 1.0) : 0.0; }

std::string Color(const Rgb& p_color, const char* p_sOperator) {
    return Num(Unit(p_color.r)) + " " + Num(Unit(p_color.g)) + " " + Num(Unit(p_color.b)) + " " + p_sOperator + "\n";
}

std::string XmlEscape(std::string_view p_s) {
    std::string out;
    for (char c : p_s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A link target the file may carry: web and mail addresses only, never a
// script, a local file or a program. Bytes outside printable ASCII are
// percent-encoded, as URI strings in PDF are ASCII.
std::string SafeUri(std::string_view p_sUri) {
    std::string lower;
    for (char c : p_sUri.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.rfind("http:", 0) != 0 && lower.rfind("https:", 0) != 0 && lower.rfind("mailto:", 0) != 0) return "";
    std::string out;
    for (char c : p_sUri) {
        const auto b = static_cast<uint8_t>(c);
        if (b > 0x20 && b < 0x7F) {
            out.push_back(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        }
    }
    return out;
}

// A file name as a reader may save it: no folder parts, no control
// characters, never "." or "..".
std::string SafeFileName(std::string_view p_sName) {
    std::string name = CleanText(p_sName);
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    if (name.find_first_not_of(" .") == std::string::npos) name = "attachment" + name;
    return name;
}

// The name in printable ASCII for the file specification's /F: every other
// character becomes '_'.
std::string AsciiFileName(std::string_view p_sName) {
    std::string out;
    size_t i = 0;
    while (i < p_sName.size()) {
        const auto c = static_cast<uint8_t>(p_sName[i]);
        size_t length = 1;
        if (c >= 0xF0) length = 4;
        else if (c >= 0xE0) length = 3;
        else if (c >= 0xC0) length = 2;
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
        i += std::min(length, p_sName.size() - i);
    }
    return out;
}

std::string Relationship(const std::string& p_sRelationship) {
    static const char* const known[] = {"Source", "Data", "Alternative", "Supplement", "Unspecified"};
    for (const char* name : known) {
        if (p_sRelationship == name) return name;
    }
    return "Unspecified";
}

// A font that the pages use, and what the file says of it.
struct UsedFont {
    std::unique_ptr<TrueTypeFont> font;
    std::string resource;                  // "F1"
    std::set<uint16_t> glyphs;
    std::map<uint16_t, std::string> text;  // ToUnicode: the first text each glyph stood for on its own
    std::map<uint16_t, double> width;      // /W, in thousandths of the size
};

// The clusters of a run as ranges of its glyphs: a cluster starts at a
// glyph that carries text (the layout gives the cluster's characters to
// its first glyph and "" to the others); glyphs before the first such
// glyph form a cluster of their own, with no text.
struct ClusterRange {
    size_t begin = 0, end = 0;
};

std::vector<ClusterRange> Clusters(const GlyphRun& p_run) {
    std::vector<ClusterRange> clusters;
    for (size_t i = 0; i < p_run.glyphs.size(); ++i) {
        if (clusters.empty() || !p_run.glyphs[i].text.empty()) clusters.push_back({i, i});
        clusters.back().end = i + 1;
    }
    return clusters;
}

// The glyph a cluster draws when it draws exactly one (glyph 0 is never
// drawn), else 0.
uint16_t SoleGlyph(const GlyphRun& p_run, const ClusterRange& p_cluster) {
    uint16_t sole = 0;
    for (size_t i = p_cluster.begin; i < p_cluster.end; ++i) {
        if (p_run.glyphs[i].id == 0) continue;
        if (sole != 0) return 0;
        sole = p_run.glyphs[i].id;
    }
    return sole;
}

// Draws one run: the glyphs shown with TJ, each placed where the layout put
// it even where its advance differs from the font's width. Copying text
// out of the page goes through the font's ToUnicode map, one text per
// glyph; a cluster that map cannot give back (drawn with several glyphs,
// or with a glyph the map gives other text) is drawn inside a span whose
// /ActualText holds the cluster's characters, which readers take instead
// of the glyphs' own.
void WriteRun(std::string& p_out, const GlyphRun& p_run, const UsedFont& p_font) {
    if (!(p_run.size > 0) || !std::isfinite(p_run.size)) return;
    // A run with nothing to draw names no font: its font may not be in the
    // file at all.
    if (std::all_of(p_run.glyphs.begin(), p_run.glyphs.end(), [](const Glyph& g) { return g.id == 0; })) return;
    p_out += "BT\n/" + p_font.resource + " " + Num(p_run.size) + " Tf\n" + Color(p_run.color, "rg");
    p_out += "1 0 0 1 " + Num(p_run.x) + " " + Num(p_run.y) + " Tm\n";
    std::string array;  // the TJ array being built
    double pen = 0, shown = 0, rise = 0;
    auto flush = [&] {
        if (!array.empty()) p_out += "[" + array + "] TJ\n";
        array.clear();
    };
    static const char hex[] = "0123456789ABCDEF";
    for (const ClusterRange& cluster : Clusters(p_run)) {
        const std::string& text = p_run.glyphs[cluster.begin].text;
        bool drawn = false;
        for (size_t i = cluster.begin; i < cluster.end && !drawn; ++i) drawn = p_run.glyphs[i].id != 0;
        bool span = false;
        if (drawn) {
            const uint16_t sole = SoleGlyph(p_run, cluster);
            const auto mapped = p_font.text.find(sole);
            span = sole == 0 || mapped == p_font.text.end() || mapped->second != text;
        }
        if (span) {
            flush();
            p_out += "/Span <</ActualText " + TextString(text) + ">> BDC\n";
        }
        for (size_t i = cluster.begin; i < cluster.end; ++i) {
            const Glyph& glyph = p_run.glyphs[i];
            const double advance = std::isfinite(glyph.advance) ? glyph.advance : 0;
            // Glyph 0 is the font's "missing" box, which an archival file
            // may not show: its place stays, the box is not drawn.
            if (glyph.id == 0) {
                pen += advance;
                continue;
            }
            const double dy = std::isfinite(glyph.dy) ? glyph.dy : 0;
            if (Num(dy) != Num(rise)) {
                flush();
                p_out += Num(dy) + " Ts\n";
                rise = dy;
            }
            const double dx = std::isfinite(glyph.dx) ? glyph.dx : 0;
            const double move = (pen + dx - shown) * 1000.0 / p_run.size;
            // Differences within a thousandth of the size (a hundredth of a
            // point in body text) come from the widths' rounding: not worth a
            // number in the array, and they do not add up, as 'shown' keeps
            // where the text really is.
            const double adjustment = std::fabs(move) <= 1.0 ? 0 : Rounded(-move);
            if (adjustment != 0) {
                array += Num(adjustment);
                shown -= adjustment * p_run.size / 1000.0;
            }
            const char code[4] = {hex[glyph.id >> 12], hex[(glyph.id >> 8) & 0xF], hex[(glyph.id >> 4) & 0xF],
                                  hex[glyph.id & 0xF]};
            if (!array.empty() && array.back() == '>') {
                array.pop_back();
            } else {
                array.push_back('<');
            }
            array.append(code, 4);
            array.push_back('>');
            shown += p_font.width.at(glyph.id) * p_run.size / 1000.0;
            pen += advance;
        }
        if (span) {
            flush();
            p_out += "EMC\n";
        }
    }
    flush();
    if (rise != 0) p_out += "0 Ts\n";
    p_out += "ET\n";
}

std::string ToUnicodeCMap(const std::map<uint16_t, std::string>& p_text) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint16_t, std::string>> entries(p_text.begin(), p_text.end());
    for (size_t start = 0; start < entries.size(); start += 100) {
        const size_t end = std::min(entries.size(), start + 100);
        out += std::to_string(end - start) + " beginbfchar\n";
        static const char hex[] = "0123456789ABCDEF";
        for (size_t i = start; i < end; ++i) {
            const uint16_t id = entries[i].first;
            out += "<";
            out += hex[id >> 12];
            out += hex[(id >> 8) & 0xF];
            out += hex[(id >> 4) & 0xF];
            out += hex[id & 0xF];
            out += "> <" + Utf16Hex(entries[i].second) + ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// The six capital letters before a subset's name, from what the subset
// holds: another glyph set gives another name.
std::string SubsetTag(const FontFace& p_face, int p_lIndex, const std::set<uint16_t>& p_glyphs) {
    Sha256 hash;
    hash.Add(p_face.postScriptName);
    hash.Add(std::to_string(p_face.collectionIndex) + "/" + std::to_string(p_lIndex) + "/");
    for (uint16_t glyph : p_glyphs) {
        const char bytes[2] = {static_cast<char>(glyph >> 8), static_cast<char>(glyph & 0xFF)};
        hash.Add(std::string_view(bytes, 2));
    }
    const auto digest = hash.Digest();
    std::string tag;
    for (int i = 0; i < 6; ++i) tag.push_back(static_cast<char>('A' + digest[i] % 26));
    return tag;
}

// The font's name as a PDF name: printable ASCII without delimiters, at
// most 63 characters (PostScript's own limit; PDF/A allows 127 bytes a name).
std::string PostScriptName(const FontFace& p_face, int p_lIndex) {
    std::string name;
    for (char c : p_face.postScriptName) {
        if (c > 0x20 && c < 0x7F && std::string_view("#()<>[]{}/%").find(c) == std::string_view::npos &&
            name.size() < 63) {
            name.push_back(c);
        }
    }
    return name.empty() ? "Font" + std::to_string(p_lIndex) : name;
}

// A MIME type as the embedded file's /Subtype: "type/subtype" of the
// characters such names have, lower case, short; anything else from a
// message becomes application/octet-stream.
std::string MimeType(std::string_view p_sType) {
    const std::string fallback = "application/octet-stream";
    p_sType = p_sType.substr(0, p_sType.find(';'));  // parameters (charset, name) are not part of the type
    while (!p_sType.empty() && p_sType.back() == ' ') p_sType.remove_suffix(1);
    while (!p_sType.empty() && p_sType.front() == ' ') p_sType.remove_prefix(1);
    std::string type;
    size_t slashes = 0;
    for (char c : p_sType) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == '/') ++slashes;
        if (!std::isalnum(static_cast<unsigned char>(lower)) &&
            std::string_view("/!#$&^_.+-").find(lower) == std::string_view::npos) {
            return fallback;
        }
        type.push_back(lower);
    }
    if (slashes != 1 || type.size() > 100 || type.front() == '/' || type.back() == '/') return fallback;
    return type;
}

// The font's objects: Type0 over a CIDFontType2 with Identity encoding, its
// descriptor, the subset as FontFile2 and the ToUnicode map.
int WriteFont(Objects& p_objects, const FontFace& p_face, int p_lIndex, const UsedFont& p_used) {
    const TrueTypeFont& font = *p_used.font;
    const std::string baseName = SubsetTag(p_face, p_lIndex, p_used.glyphs) + "+" + PostScriptName(p_face, p_lIndex);
    const std::string subset = font.Subset(p_used.glyphs, PostScriptName(p_face, p_lIndex));
    const int fontFile = p_objects.AddStream(
        "/Length1 " + std::to_string(subset.size()) + " /Filter /FlateDecode", Deflate(subset, 9));

    const double scale = 1000.0 / font.UnitsPerEm();
    int flags = 4;  // symbolic: the glyphs are reached by id, not by a standard encoding
    if (font.fixedPitch) flags |= 1;
    if (font.serif) flags |= 2;
    if (font.italicAngle != 0) flags |= 64;
    const double capHeight = font.capHeight > 0 ? font.capHeight : font.ascent * 0.7;
    const double stemV = 50 + std::pow(std::max(0, font.weightClass - 100) / 65.0, 2);
    const int descriptor = p_objects.Add(
        "<</Type /FontDescriptor /FontName " + NameToken(baseName) + " /Flags " + std::to_string(flags) +
        " /FontBBox [" + Num(font.xMin * scale) + " " + Num(font.yMin * scale) + " " + Num(font.xMax * scale) + " " +
        Num(font.yMax * scale) + "] /ItalicAngle " + Num(font.italicAngle) + " /Ascent " + Num(font.ascent * scale) +
        " /Descent " + Num(font.descent * scale) + " /CapHeight " + Num(capHeight * scale) + " /StemV " +
        Num(std::round(stemV)) + " /FontFile2 " + Ref(fontFile) + ">>");

    // /W: runs of consecutive glyph ids share one array.
    std::string widths = "[";
    for (auto it = p_used.width.begin(); it != p_used.width.end();) {
        widths += std::to_string(it->first) + " [";
        uint16_t next = it->first;
        bool first = true;
        while (it != p_used.width.end() && it->first == next) {
            if (!first) widths += " ";
            widths += Num(it->second);
            first = false;
            ++next;
            ++it;
        }
        widths += "] ";
    }
    if (widths.back() == ' ') widths.pop_back();
    widths += "]";

    const int descendant = p_objects.Add(
        "<</Type /Font /Subtype /CIDFontType2 /BaseFont " + NameToken(baseName) +
        " /CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>> /FontDescriptor " +
        Ref(descriptor) + " /W " + widths + " /CIDToGIDMap /Identity>>");
    const int toUnicode = p_objects.AddStream("/Filter /FlateDecode", Deflate(ToUnicodeCMap(p_used.text), 9));
    return p_objects.Add("<</Type /Font /Subtype /Type0 /BaseFont " + NameToken(baseName) +
                         " /Encoding /Identity-H /DescendantFonts [" + Ref(descendant) + "] /ToUnicode " +
                         Ref(toUnicode) + ">>");
}

std::string Xmp(const DocumentInfo& p_info, const std::string& p_sTitle, const std::string& p_sAuthor,
                const std::string& p_sProducer, const DateForms& p_created) {
    std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
    x += "<pdfaid:part>3</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    x += "<dc:format>application/pdf</dc:format>\n";
    if (!p_sTitle.empty()) {
        x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlEscape(p_sTitle) +
             "</rdf:li></rdf:Alt></dc:title>\n";
    }
    if (!p_sAuthor.empty()) {
        x += "<dc:creator><rdf:Seq><rdf:li>" + XmlEscape(p_sAuthor) + "</rdf:li></rdf:Seq></dc:creator>\n";
    }
    if (!p_info.language.empty()) {
        x += "<dc:language><rdf:Bag><rdf:li>" + XmlEscape(CleanText(p_info.language)) +
             "</rdf:li></rdf:Bag></dc:language>\n";
    }
    x += "</rdf:Description>\n";
    if (!p_created.xmp.empty()) {
        x += "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
        x += "<xmp:CreateDate>" + p_created.xmp + "</xmp:CreateDate>\n";
        x += "<xmp:ModifyDate>" + p_created.xmp + "</xmp:ModifyDate>\n</rdf:Description>\n";
    }
    x += "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    x += "<pdf:Producer>" + XmlEscape(p_sProducer) + "</pdf:Producer>\n</rdf:Description>\n";
    x += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

}  // namespace

std::string WritePdf(const Document& p_document) {
    Objects objects;
    const int catalog = objects.Reserve();
    const int pageTree = objects.Reserve();

    // The fonts the pages use, each glyph's width and first text.
    std::map<int, UsedFont> fonts;
    for (const Page& page : p_document.pages) {
        for (const GlyphRun& run : page.runs) {
            if (run.font < 0 || static_cast<size_t>(run.font) >= p_document.fonts.size()) {
                throw std::runtime_error("A run of glyphs names font " + std::to_string(run.font) +
                                         ", and the document has " + std::to_string(p_document.fonts.size()) +
                                         " fonts.");
            }
            UsedFont& used = fonts[run.font];
            if (!used.font) {
                const FontFace& face = p_document.fonts[run.font];
                try {
                    used.font = std::make_unique<TrueTypeFont>(
                        face.fileBytes ? std::string_view(*face.fileBytes) : std::string_view(), face.collectionIndex);
                } catch (const std::exception& e) {
                    throw std::runtime_error("The font \"" + face.postScriptName + "\" cannot be embedded. " +
                                             e.what());
                }
                used.resource = "F" + std::to_string(fonts.size());
            }
            for (const Glyph& glyph : run.glyphs) {
                if (glyph.id == 0) continue;
                if (glyph.id >= used.font->GlyphCount()) {
                    throw std::runtime_error("Glyph " + std::to_string(glyph.id) + " is not in the font \"" +
                                             p_document.fonts[run.font].postScriptName + "\".");
                }
                // Whole numbers: some readers keep widths as integers, and with
                // whole widths every reader puts the glyphs in the same place.
                // They stay within the half unit of the font's own advances
                // that an archival file allows.
                if (used.glyphs.insert(glyph.id).second) {
                    used.width[glyph.id] =
                        std::round(used.font->Advance(glyph.id) * 1000.0 / used.font->UnitsPerEm());
                }
            }
            // Only a glyph drawn as a whole cluster on its own says what it
            // stands for; a glyph that is only ever part of a cluster gets
            // no entry, so a reader that passes over the cluster's span
            // finds nothing of it rather than a stray character.
            for (const ClusterRange& cluster : Clusters(run)) {
                const std::string& text = run.glyphs[cluster.begin].text;
                const uint16_t sole = SoleGlyph(run, cluster);
                // A character map entry holds at most 512 bytes of UTF-16; a
                // longer cluster (a pile of marks) is given by /ActualText.
                if (sole != 0 && !text.empty() && text.size() <= 256) used.text.emplace(sole, text);
            }
        }
    }
    std::string fontResources;
    for (auto& [index, used] : fonts) {
        if (used.glyphs.empty()) continue;
        const int font = WriteFont(objects, p_document.fonts[index], index, used);
        fontResources += "/" + used.resource + " " + Ref(font) + " ";
    }

    // The embedded files, their file specifications and the name tree.
    std::vector<int> fileSpecs;
    std::vector<std::pair<std::string, int>> names;  // key bytes, file specification
    std::set<std::string> keys;
    for (const EmbeddedFile& file : p_document.files) {
        const std::string name = SafeFileName(file.name);
        // An archival file's embedded files carry a modification date; where
        // the attachment has none, the message's own time is the truest one.
        DateForms modified = ParseIsoTime(file.modified);
        if (modified.pdf.empty()) modified = ParseIsoTime(p_document.info.created);
        std::string params = "/Size " + std::to_string(file.bytes.size());
        if (!modified.pdf.empty()) params += " /ModDate " + StringToken(modified.pdf);
        const std::string mimeType = MimeType(file.mimeType);
        const int stream = objects.AddStream("/Type /EmbeddedFile /Subtype " + NameToken(mimeType) + " /Params <<" +
                                                 params + ">> /Filter /FlateDecode",
                                             Deflate(file.bytes, 6));
        const std::string description = CleanText(file.description.empty() ? name : file.description);
        const int spec = objects.Add("<</Type /Filespec /F " + StringToken(AsciiFileName(name)) + " /UF " +
                                     TextString(name) + " /Desc " + TextString(description) + " /AFRelationship /" +
                                     Relationship(file.relationship) + " /EF <</F " + Ref(stream) + " /UF " +
                                     Ref(stream) + ">>>>");
        fileSpecs.push_back(spec);
        // The tree's keys in printable ASCII: readers sort text keys either
        // by their bytes or by their characters, and for ASCII both agree.
        const std::string ascii = AsciiFileName(name);
        std::string key = ascii;
        for (int n = 2; !keys.insert(key).second; ++n) key = ascii + " (" + std::to_string(n) + ")";
        names.emplace_back(key, spec);
    }
    std::sort(names.begin(), names.end());

    // The pages.
    std::vector<Page> blank(1);
    const std::vector<Page>& pages = p_document.pages.empty() ? blank : p_document.pages;
    // A page is 3 to 14,400 units wide and high in any reader; a size out
    // of that range (or none) is a fault of the caller's, and A4 is sound.
    auto side = [](double p_d, double p_dDefault) {
        return std::isfinite(p_d) && p_d >= 3 && p_d <= 14400 ? p_d : p_dDefault;
    };
    const double width = side(p_document.pageWidth, 595.276), height = side(p_document.pageHeight, 841.89);
    std::string kids;
    for (const Page& page : pages) {
        std::string content;
        for (const Fill& fill : page.fills) {
            content += Color(fill.color, "rg") + Num(fill.box.x) + " " + Num(fill.box.y) + " " +
                       Num(fill.box.width) + " " + Num(fill.box.height) + " re f\n";
        }
        for (const Rule& rule : page.rules) {
            content += Num(rule.width) + " w " + Color(rule.color, "RG") + Num(rule.x1) + " " + Num(rule.y1) +
                       " m " + Num(rule.x2) + " " + Num(rule.y2) + " l S\n";
        }
        for (const GlyphRun& run : page.runs) WriteRun(content, run, fonts.at(run.font));
        const int contents = objects.AddStream("/Filter /FlateDecode", Deflate(content, 9));

        std::string annotations;
        for (const LinkArea& link : page.links) {
            const std::string uri = SafeUri(link.uri);
            if (uri.empty()) continue;
            annotations += Ref(objects.Add("<</Type /Annot /Subtype /Link /Rect " + Rect(link.area) +
                                           " /F 4 /Border [0 0 0] /A <</S /URI /URI " + StringToken(uri) + ">>>>")) +
                           " ";
        }
        for (const AttachmentMark& mark : page.attachmentMarks) {
            if (mark.file < 0 || static_cast<size_t>(mark.file) >= fileSpecs.size()) continue;
            const double width = std::fabs(mark.area.width), height = std::fabs(mark.area.height);
            // Every annotation of an archival file but a link has its own
            // appearance; the mark's is empty, as the page itself shows the
            // entry it lies over.
            const int appearance = objects.AddStream(
                "/Type /XObject /Subtype /Form /BBox [0 0 " + Num(width) + " " + Num(height) + "] /Resources <<>>", "");
            annotations += Ref(objects.Add("<</Type /Annot /Subtype /FileAttachment /Rect " + Rect(mark.area) +
                                           " /F 4 /FS " + Ref(fileSpecs[mark.file]) + " /Contents " +
                                           TextString(SafeFileName(p_document.files[mark.file].name)) +
                                           " /Name /Paperclip /AP <</N " + Ref(appearance) + ">>>>")) +
                           " ";
        }
        std::string body = "<</Type /Page /Parent " + Ref(pageTree) + " /MediaBox [0 0 " + Num(width) + " " +
                           Num(height) + "] /Resources <<";
        if (!fontResources.empty()) body += "/Font <<" + fontResources + ">>";
        body += ">> /Contents " + Ref(contents);
        if (!annotations.empty()) {
            annotations.pop_back();
            body += " /Annots [" + annotations + "]";
        }
        body += ">>";
        kids += Ref(objects.Add(body)) + " ";
    }
    kids.pop_back();
    objects.Set(pageTree, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + ">>");

    // The document's description, the same in the information dictionary
    // and in the XMP metadata.
    const DocumentInfo& info = p_document.info;
    const std::string title = CleanText(info.title), author = CleanText(info.author);
    const std::string producer = CleanText(info.producer);
    const DateForms created = ParseIsoTime(info.created);
    std::string information;
    if (!title.empty()) information += "/Title " + TextString(title) + " ";
    if (!author.empty()) information += "/Author " + TextString(author) + " ";
    if (!created.pdf.empty()) {
        information += "/CreationDate " + StringToken(created.pdf) + " /ModDate " + StringToken(created.pdf) + " ";
    }
    information += "/Producer " + TextString(producer);
    const int infoObject = objects.Add("<<" + information + ">>");
    const int metadata =
        objects.AddStream("/Type /Metadata /Subtype /XML", Xmp(info, title, author, producer, created));
    const int profile = objects.AddStream("/N 3 /Filter /FlateDecode", Deflate(SrgbIccProfile(), 9));
    const int intent = objects.Add("<</Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) "
                                   "/Info (sRGB IEC61966-2.1) /DestOutputProfile " +
                                   Ref(profile) + ">>");

    std::string root = "<</Type /Catalog /Pages " + Ref(pageTree) + " /Metadata " + Ref(metadata) +
                       " /OutputIntents [" + Ref(intent) + "]";
    if (!info.language.empty()) root += " /Lang " + TextString(CleanText(info.language));
    if (!names.empty()) {
        std::string tree, files;
        for (const auto& [key, spec] : names) tree += StringToken(key) + " " + Ref(spec) + " ";
        for (int spec : fileSpecs) files += Ref(spec) + " ";
        tree.pop_back();
        files.pop_back();
        root += " /Names <</EmbeddedFiles <</Names [" + tree + "]>>>> /AF [" + files + "]";
    }
    root += ">>";
    objects.Set(catalog, root);

    // The file: objects, cross-reference table, trailer. The document id is
    // the digest of everything before it.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.Count(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n";
        out += objects.Body(i);
        out += "\nendobj\n";
    }
    const size_t xref = out.size();
    Sha256 hash;
    hash.Add(out);
    const auto digest = hash.Digest();
    std::string id = "<";
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        id += hex[digest[i] >> 4];
        id += hex[digest[i] & 0xF];
    }
    id += ">";
    out += "xref\n0 " + std::to_string(objects.Count() + 1) + "\n0000000000 65535 f\r\n";
    for (size_t offset : offsets) {
        std::string number = std::to_string(offset);
        out += std::string(10 - number.size(), '0') + number + " 00000 n\r\n";
    }
    out += "trailer\n<</Size " + std::to_string(objects.Count() + 1) + " /Root " + Ref(catalog) + " /Info " +
           Ref(infoObject) + " /ID [" + id + id + "]>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace qm::pdf
