// Writes the sample documents of SampleDocuments.h as PDF files, with a
// manifest of what each must hold, for check_pdf.py and the independent
// readers it runs. Usage: pdfsample <folder>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/pdf/PdfWriter.h"
#include "tests/platform/pdf/SampleDocuments.h"

namespace {

std::string Json(const std::string& p_s) {
    std::string out = "\"";
    for (char c : p_s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes two lowercase hex digits per byte, high nibble first, so an attached file's bytes reach
// the manifest exactly; byte 0xA7 gives "a7", and an empty string gives an empty string.
std::string Hex(const std::string& p_s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : p_s) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Always four decimals in fixed notation, so 12.5 is written as "12.5000".
std::string Number(double p_d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", p_d);
    return text;
}

// Builds a JSON array of quoted strings separated by ", "; an empty vector gives "[]".
std::string List(const std::vector<std::string>& p_items) {
    std::string out = "[";
    for (size_t i = 0; i < p_items.size(); ++i) out += (i ? ", " : "") + Json(p_items[i]);
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pdfsample <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    try {
        const qmtest::pdf::Fonts fonts;
        std::string manifest = "{\n";
        // Tells whether a comma must come before the next sample's manifest entry.
        bool first = true;
        for (const auto& sample : qmtest::pdf::Samples(fonts)) {
            const std::string bytes = qm::pdf::WritePdf(sample.document);
            // Each sample becomes <folder>/<name>.pdf, written beside the manifest that describes
            // it.
            std::ofstream(folder + "/" + sample.name + ".pdf", std::ios::binary) << bytes;
            const auto& info = sample.document.info;
            manifest += std::string(first ? "" : ",\n") + Json(sample.name) + ": {\"texts\": " + List(sample.texts) +
                        ", \"uris\": " + List(sample.uris) + ", \"title\": " + Json(info.title) +
                        ", \"author\": " + Json(info.author) + ", \"created\": " + Json(info.created) +
                        ", \"language\": " + Json(info.language) +
                        ", \"line_per_text\": " + (sample.linePerText ? "true" : "false") + ", \"files\": [";
            for (size_t i = 0; i < sample.document.files.size(); ++i) {
                const auto& file = sample.document.files[i];
                manifest += std::string(i ? ", " : "") + "{\"name\": " + Json(file.name) +
                            ", \"mime\": " + Json(file.mimeType) + ", \"relationship\": " +
                            Json(file.relationship) + ", \"modified\": " + Json(file.modified) + ", \"bytes\": \"" + Hex(file.bytes) + "\"}";
            }
            // Where each drawn glyph's origin must be: the run's origin, the
            // advances before it and its own offset.
            manifest += "], \"pageHeight\": " + Number(sample.document.pageHeight) + ", \"glyphs\": [";
            bool firstGlyph = true;
            for (size_t page = 0; page < sample.document.pages.size(); ++page) {
                for (const auto& run : sample.document.pages[page].runs) {
                    // The sum of the advances of the glyphs already passed in this run, starting
                    // again at zero for each run; with advances 5 and 6, the third glyph is at
                    // run.x + 11 plus its own dx.
                    double pen = 0;
                    for (const auto& glyph : run.glyphs) {
                        // The places of the glyphs that begin a cluster: mupdf
                        // folds a cluster's later glyphs (marks drawn over the
                        // glyph before) into the character it reads there.
                        if (glyph.id != 0 && !glyph.text.empty()) {
                            // Each entry is [page index, x, y, font size]. The missing glyph (id
                            // 0) and glyphs without text are left out, but their advance still
                            // moves the pen.
                            manifest += std::string(firstGlyph ? "" : ", ") + "[" + std::to_string(page) + ", " +
                                        Number(run.x + pen + glyph.dx) + ", " + Number(run.y + glyph.dy) + ", " +
                                        Number(run.size) + "]";
                            firstGlyph = false;
                        }
                        // Added for every glyph, listed or not, so the glyphs after a skipped one
                        // keep their true places.
                        pen += glyph.advance;
                    }
                }
            }
            manifest += "]}";
            first = false;
        }
        manifest += "\n}\n";
        std::ofstream(folder + "/manifest.json", std::ios::binary) << manifest;
    } catch (const std::exception& e) {
        // Any exception from building, writing or laying out the samples ends the run with status
        // 1; the manifest is then not written.
        std::cerr << "pdfsample: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
