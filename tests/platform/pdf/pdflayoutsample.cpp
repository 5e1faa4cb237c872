// Lays out a sample message in every script the program's users write in
// and writes it as a PDF, with the text a reader should find in it, for
// check_layout.py and the independent readers it runs. In the Windows tree
// the text is shaped by the system (Uniscribe and GDI's fonts, under Wine
// those of fontconfig); natively by the font-file shaper over DejaVu Sans
// and WenQuanYi Zen Hei, without the complex scripts it cannot shape.
// Usage: pdflayoutsample <pdf file> <expected text file>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/PdfWriter.h"
#include "platform/pdf/TextShaper.h"

namespace {

using qm::pdf::AttachmentEntry;
using qm::pdf::MessageLayoutInput;

MessageLayoutInput Sample() {
    MessageLayoutInput input;
    input.header = {
        {"From", "Ann Example <ann@example.org>"},
        {"To", "Bob Example <bob@example.net>, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2 <ivan@example.ru>"},
        {"Date", "Tue, 5 Mar 2024 14:07:00 +0100"},
        {"Subject", "Greetings in many scripts: a subject long enough to wrap inside its cell of the header "
                    "table, so that the row grows and the rules follow it"},
    };
    std::string body =
        "Hello everyone,\n"
        "\n"
        "This message says hello in the scripts our readers use. Visit https://example.org/hello or write "
        "to help@example.org.\n"
        "\n"
        "Greek: \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"
        "Cyrillic: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\n"
        "Chinese: \xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\n"
        "Japanese: \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C\n";
#ifdef _WIN32
    body +=
        "Devanagari: \xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
        "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE\n"
        "Thai: \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x8A\xE0\xB8\xB2"
        "\xE0\xB8\xA7\xE0\xB9\x82\xE0\xB8\xA5\xE0\xB8\x81\n"
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85\n"
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\n"
        // Marks placed by the font: Arabic vowels, and a Latin letter with two.
        "\xD9\x85\xD9\x8E\xD8\xB1\xD9\x92\xD8\xAD\xD9\x8E\xD8\xA8\xD9\x8B\xD8\xA7 Vie\xCC\x82\xCC\xA3t\n";
#endif
    body += "\n";
    std::string paragraph;
    for (int i = 0; i < 12; ++i)
        paragraph += "A long paragraph that wraps at word boundaries within the margins of the page, sentence " +
                     std::to_string(i + 1) + ". ";
    body += paragraph + "\n\n";
    body += "An unbroken word: " + std::string(150, 'x') + "\n\n";
    for (int i = 1; i <= 60; ++i) body += "Numbered line " + std::to_string(i) + "\n";
    body += "\nKind regards,\nAnn\n";
    input.body = body;
    input.attachments = {AttachmentEntry{"report.txt", 30, 0, ""},
                         AttachmentEntry{"missing.bin", 2048, -1, "could not be read"}};
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pdflayoutsample <pdf file> <expected text file>\n";
        return 2;
    }
    const MessageLayoutInput input = Sample();
    qm::pdf::Document document;
    document.info.title = input.header[3].value;
    document.info.author = "Ann Example";
    document.info.created = "2024-03-05T14:07:00+01:00";
    document.files.push_back({"report.txt", "text/plain", "The report's thirty bytes.\r\n..", "", "Data", ""});
#ifdef _WIN32
    std::unique_ptr<qm::pdf::TextShaper> shaper = qm::pdf::SystemTextShaper();
#else
    auto shaper = std::make_unique<qm::pdf::FontFileShaper>(
        std::vector<qm::pdf::FontFace>{qm::pdf::LoadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                       qm::pdf::LoadFontFile("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc")},
        std::vector<qm::pdf::FontFace>{qm::pdf::LoadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")});
#endif
    // The first layout finds and reads the fonts; the later ones show what
    // a message costs once they are known, as in an export run.
    const auto start = std::chrono::steady_clock::now();
    qm::pdf::LayOutMessage(input, *shaper, document);
    const auto first = std::chrono::steady_clock::now();
    const int repeats = 10;
    for (int i = 0; i < repeats; ++i) {
        qm::pdf::Document again = document;
        again.pages.clear();
        again.fonts.clear();
        qm::pdf::LayOutMessage(input, *shaper, again);
    }
    const auto later = std::chrono::steady_clock::now();
    const std::string bytes = qm::pdf::WritePdf(document);
    const auto written = std::chrono::steady_clock::now();
    std::ofstream(argv[1], std::ios::binary) << bytes;
    auto ms = [](auto p_duration) { return std::chrono::duration<double, std::milli>(p_duration).count(); };
    std::cout << "layout: first " << ms(first - start) << " ms, then " << ms(later - first) / repeats
              << " ms each; writing " << ms(written - later) << " ms, " << bytes.size() << " bytes\n";
    std::cout.flush();
    std::string expected;
    for (const auto& row : input.header) expected += row.label + "\n" + row.value + "\n";
    expected += input.body + "Attachments\nreport.txt (30 bytes)\nmissing.bin (2.0 KB) \xE2\x80\x94 could not be read\n";
    std::ofstream(argv[2], std::ios::binary) << expected;
    std::cout << document.pages.size() << " pages, fonts:";
    for (const auto& font : document.fonts) std::cout << " " << font.postScriptName << "#" << font.collectionIndex;
    std::cout << "\n";
    return 0;
}
