// Whatever text a message's fields hold, the name the export makes from it
// is one name Windows can create: no separators or reserved characters, no
// control characters, no direction controls, no device name, not too long, and a folder name
// never climbs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export/FileNames.h"

namespace {

void Check(bool p_bHolds) {
    if (!p_bHolds) std::abort();
}

// UTF-16 units as Windows converts the text: a well-formed four-byte
// character is two units, every other character or stray byte one.
size_t Units(std::string_view p_sText) {
    size_t units = 0;
    for (size_t at = 0; at < p_sText.size();) {
        const unsigned char c = p_sText[at];
        size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
        for (size_t i = 1; i < length; ++i) {
            if (at + i >= p_sText.size() || (static_cast<unsigned char>(p_sText[at + i]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

// A bidirectional control or invisible character in UTF-8, anywhere in the
// text (stray bytes around it included).
bool HoldsInvisibleCharacter(std::string_view p_sText) {
    static constexpr std::string_view kInvisible[] = {
        "\u061C", "\u200B", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
        "\u202E", "\u2060", "\u2066", "\u2067", "\u2068", "\u2069", "\uFEFF",
    };
    for (const std::string_view c : kInvisible)
        if (p_sText.find(c) != std::string_view::npos) return true;
    return false;
}

bool IsDevice(std::string p_sBase) {
    for (char& c : p_sBase) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (p_sBase == "CON" || p_sBase == "PRN" || p_sBase == "AUX" || p_sBase == "NUL") return true;
    return p_sBase.size() == 4 && (p_sBase.rfind("COM", 0) == 0 || p_sBase.rfind("LPT", 0) == 0) &&
           p_sBase[3] >= '0' && p_sBase[3] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    const std::string input(reinterpret_cast<const char*>(p_data), p_size);

    std::string name = input;
    qm::CleanFileSpec(name);
    name = qm::SafeFileName(name, ".html");
    Check(name.find_first_of("\\/:*?\"<>|.") == std::string::npos);
    for (unsigned char c : name) Check(c >= 0x20 && c != 0x7F);
    Check(Units(name) + 6 + 5 <= 255);
    Check(name.find_first_not_of(' ') != std::string::npos && name.back() != ' ');
    Check(!IsDevice(name));
    Check(!HoldsInvisibleCharacter(name));

    const std::string folder = qm::SafeFolderName(input);
    Check(!folder.empty());
    Check(folder.find_first_of("\\/:*?\"<>|") == std::string::npos);
    for (unsigned char c : folder) Check(c >= 0x20 && c != 0x7F);
    Check(folder.back() != '.' && folder.back() != ' ');
    Check(Units(folder) <= 255);
    Check(!IsDevice(folder.substr(0, folder.find('.'))));
    return 0;
}
