// Whatever markup a message holds, the previewed copy holds no element that
// runs or fetches, no event attribute, no address but data: ones to load
// and web links to follow, and the copy of the copy is the same copy (so
// the copy is read as it was written). The copy is read here by a reader
// of its own, not the sanitizer's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/mailstore/content/PreviewPage.h"

namespace {

void Check(bool p_bHolds) {
    if (!p_bHolds) std::abort();
}

std::string Lower(std::string_view p_sText) {
    std::string lower(p_sText);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower;
}

bool StartsWith(std::string_view p_sText, std::string_view p_sStart) { return p_sText.substr(0, p_sStart.size()) == p_sStart; }

// Every tag of the copy: "<name", then attributes each as ' name="value"'
// (the copy writes no other form), then ">".
void CheckTags(const std::string& p_sCopy) {
    static constexpr std::string_view kForbidden[] = {"script", "iframe", "frame", "frameset", "object", "embed",
                                                      "applet", "link",   "base",  "svg",      "math",   "form",
                                                      "xml",    "template", "xmp", "plaintext", "noembed", "noframes"};
    for (size_t at = p_sCopy.find('<'); at != std::string::npos; at = p_sCopy.find('<', at + 1)) {
        const bool closing = at + 1 < p_sCopy.size() && p_sCopy[at + 1] == '/';
        size_t i = at + (closing ? 2 : 1);
        if (i >= p_sCopy.size()) break;
        const char first = p_sCopy[i];
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
            Check(p_sCopy.compare(at, 15, "<!DOCTYPE html>") == 0);  // no comment, no declaration but this
            continue;
        }
        std::string name;
        while (i < p_sCopy.size() && p_sCopy[i] != ' ' && p_sCopy[i] != '>') name += p_sCopy[i++];
        for (const std::string_view forbidden : kForbidden) Check(Lower(name) != forbidden);
        while (i < p_sCopy.size() && p_sCopy[i] == ' ') {
            const size_t equals = p_sCopy.find("=\"", i);
            Check(equals != std::string::npos);
            const std::string attribute = Lower(p_sCopy.substr(i + 1, equals - i - 1));
            const size_t close = p_sCopy.find('"', equals + 2);
            Check(close != std::string::npos);
            const std::string value = Lower(p_sCopy.substr(equals + 2, close - equals - 2));
            Check(!StartsWith(attribute, "on") && attribute != "target");
            const bool address = attribute == "src" || attribute == "background" || attribute == "poster" ||
                                 attribute == "data" || (attribute.size() > 3 && attribute.substr(attribute.size() - 3) == "src");
            if (address) Check(StartsWith(value, "data:"));
            if (attribute == "href" || (attribute.size() > 4 && attribute.substr(attribute.size() - 4) == "href")) {
                Check(StartsWith(value, "http:") || StartsWith(value, "https:") || StartsWith(value, "mailto:") ||
                      StartsWith(value, "#"));
            }
            if (attribute == "style") {
                Check(value.find("expression") == std::string::npos && value.find("@import") == std::string::npos &&
                      value.find("behavior") == std::string::npos && value.find('\\') == std::string::npos);
            }
            i = close + 1;
        }
        Check(i < p_sCopy.size() && p_sCopy[i] == '>');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    const std::string_view input(reinterpret_cast<const char*>(p_data), p_size);
    const std::string copy = qm::PreviewPage(input);
    CheckTags(copy);
    Check(qm::PreviewPage(copy) == copy);
    return 0;
}
