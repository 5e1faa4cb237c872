// Fuzz target for the page layout and the font reader under it. The first
// byte chooses: even, the rest is a message (header value, body and an
// attachment's name, split at NUL bytes) laid out over DejaVu Sans; odd,
// the rest is a font file that the font-file shaper reads and shapes a
// line of mixed text with. Nothing may crash or read out of bounds; every
// line must stay on its page, and every glyph's text must be UTF-8 that
// comes from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/TextShaper.h"
#include "platform/text/Wide.h"

namespace {

qm::pdf::FontFileShaper& DejaVu() {
    static qm::pdf::FontFileShaper shaper(
        {qm::pdf::LoadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")},
        {qm::pdf::LoadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")});
    return shaper;
}

bool ValidUtf8(const std::string& p_s) {
    return qm::Narrow(qm::Widen(p_s)) == p_s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    if (p_size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(p_data) + 1, p_size - 1);
    if ((p_data[0] & 1) == 1) {
        qm::pdf::FontFileShaper shaper({qm::pdf::FontFace{"", input, uint32_t(p_data[0] >> 5)}});
        qm::pdf::Document document;
        const auto shaped = shaper.Shape("Ab \xD7\xA9\xD7\x9C 12 \xE4\xBD\xA0\xE0\xA4\xA8\xE0\xA4\xBF", 10, false, document);
        for (const auto& cluster : shaped.clusters) {
            if (cluster.run < 0 || size_t(cluster.run) >= shaped.runs.size()) std::abort();
            if (size_t(shaped.runs[size_t(cluster.run)].font) >= document.fonts.size()) std::abort();
        }
        return 0;
    }
    qm::pdf::MessageLayoutInput message;
    const size_t first = input.find('\0');
    const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    message.header = {{"Subject", input.substr(0, first)}};
    message.body = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    if (second != std::string::npos) message.attachments = {{input.substr(second + 1), p_size, 0, ""}};
    qm::pdf::Document document;
    document.pageWidth = 200 + (p_data[0] >> 1) * 4;  // narrow pages too
    document.files.resize(1);
    qm::pdf::LayOutMessage(message, DejaVu(), document);
    if (document.pages.empty()) std::abort();
    for (const auto& page : document.pages) {
        for (const auto& run : page.runs) {
            if (run.y < 0 || run.y > document.pageHeight || run.x < 0) std::abort();
            if (size_t(run.font) >= document.fonts.size()) std::abort();
            for (const auto& glyph : run.glyphs)
                if (!ValidUtf8(glyph.text)) std::abort();
        }
        for (const auto& mark : page.attachmentMarks)
            if (mark.file != 0) std::abort();
        for (const auto& link : page.links)
            if (link.uri.rfind("http://", 0) != 0 && link.uri.rfind("https://", 0) != 0 &&
                link.uri.rfind("mailto:", 0) != 0)
                std::abort();
    }
    return 0;
}
