#include "export/FileNames.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/routines/Routines.h"
#include "platform/routines/UnfinishedFiles.h"

namespace qm {
namespace {

constexpr size_t kMaxComponent = 255;  // UTF-16 units of one name on NTFS

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCaseAt(std::string_view p_sText, size_t p_lAt, std::string_view p_sWord) {
    if (p_lAt + p_sWord.size() > p_sText.size()) return false;
    for (size_t i = 0; i < p_sWord.size(); ++i)
        if (LowerAscii(p_sText[p_lAt + i]) != LowerAscii(p_sWord[i])) return false;
    return true;
}

std::string RemoveAllNoCase(std::string_view p_sText, std::string_view p_sWord) {
    std::string out;
    out.reserve(p_sText.size());
    for (size_t i = 0; i < p_sText.size();) {
        if (EqualsNoCaseAt(p_sText, i, p_sWord)) {
            i += p_sWord.size();
        } else {
            out.push_back(p_sText[i++]);
        }
    }
    return out;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Names that open a device instead of a file, whatever extension follows.
bool IsDeviceName(std::string_view p_sName) {
    const size_t dot = p_sName.find('.');
    std::string base(p_sName.substr(0, dot));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = LowerAscii(c);
    static const std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (auto name : plain)
        if (base == name) return true;
    if (base.size() >= 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)) {
        const std::string_view digit = std::string_view(base).substr(3);
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
        // Windows counts the superscript digits one, two and three as well.
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

// The bytes of the character at p_lAt: a well-formed UTF-8 sequence, or one
// byte for anything else (Windows makes each such byte one replacement
// character).
size_t CharLength(std::string_view p_sText, size_t p_lAt) {
    const unsigned char c = p_sText[p_lAt];
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 1) : c >= 0xC2 ? 2 : 1;
    if (length == 1 || p_lAt + length > p_sText.size()) return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(p_sText[p_lAt + i]) & 0xC0) != 0x80) return 1;
    return length;
}

// One UTF-8 character (as CharLength cuts it) that is a bidirectional
// control or an invisible character with no use in a name.
bool IsInvisibleCharacter(std::string_view p_sChar) {
    if (p_sChar == "\xD8\x9C" || p_sChar == "\xEF\xBB\xBF") return true;  // U+061C, U+FEFF
    if (p_sChar.size() != 3 || static_cast<unsigned char>(p_sChar[0]) != 0xE2) return false;
    const unsigned char second = p_sChar[1], third = p_sChar[2];
    if (second == 0x80) {
        return third == 0x8B || third == 0x8E || third == 0x8F ||  // U+200B, U+200E, U+200F
               (third >= 0xAA && third <= 0xAE);                    // U+202A to U+202E
    }
    return second == 0x81 && (third == 0xA0 || (third >= 0xA6 && third <= 0xA9));  // U+2060, U+2066 to U+2069
}

// UTF-16 length: four-byte characters take two units.
size_t Utf16Length(std::string_view p_sText) {
    size_t units = 0;
    for (size_t at = 0; at < p_sText.size();) {
        const size_t length = CharLength(p_sText, at);
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

// Cuts the text to at most p_lUnits UTF-16 units, never inside a character.
std::string CutToUnits(std::string_view p_sText, size_t p_lUnits) {
    size_t units = 0;
    size_t at = 0;
    while (at < p_sText.size()) {
        const size_t length = CharLength(p_sText, at);
        const size_t cost = length == 4 ? 2 : 1;
        if (units + cost > p_lUnits) break;
        units += cost;
        at += length;
    }
    return std::string(p_sText.substr(0, at));
}

}  // namespace

std::string ReplaceFileNameTokens(std::string_view p_sTemplate, const FileNameFields& p_fields) {
    const std::array<std::pair<std::string_view, const std::string*>, 8> steps = {{
        {"%ENTRY_ID%", &p_fields.entryId},
        {"%SUBJECT%", &p_fields.subject},
        {"%FROM_EMAIL%", &p_fields.fromEmail},
        {"%FROM_NAME%", &p_fields.sender},
        {"%RECEIVED_DATE%", &p_fields.receivedDate},
        {"%SENT_DATE%", &p_fields.sentDate},
        {"%TO_EMAIL%", &p_fields.recipientsEmails},
        {"%TO_NAME%", &p_fields.recipients},
    }};
    // One pass over the template: a value is never read again, so a subject
    // that holds a token's name keeps it, and the name grows only by the
    // values the template asks for.
    std::string name;
    size_t at = 0;
    while (at < p_sTemplate.size()) {
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const auto& p_step) {
            return p_sTemplate.compare(at, p_step.first.size(), p_step.first) == 0;
        });
        if (step == steps.end()) {
            name.push_back(p_sTemplate[at++]);
            continue;
        }
        name += *step->second;
        at += step->first.size();
    }
    return name;
}

std::string RemoveBlackListWords(std::string_view p_sName, std::string_view p_sBlackListWords) {
    std::string name(p_sName);
    std::string words(p_sBlackListWords);
    for (;;) {
        const std::string word = NextToken(words, "|", true);
        if (word.empty()) break;
        name = RemoveAllNoCase(name, word);
    }
    return name;
}

void CleanFileSpec(std::string& p_sName) {
    for (const char c : {'\\', '/', ':', '*', '?', '"', '<', '>', '|', '.'}) {
        for (char& at : p_sName)
            if (at == c) at = '-';
    }
}

std::string FileNameDate(int p_lYear, int p_lMonth, int p_lDay, int p_lHour, int p_lMinute, int p_lSecond) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02dh-%02dm-%02ds", p_lYear, p_lMonth, p_lDay, p_lHour, p_lMinute,
                  p_lSecond);
    return text;
}

std::string CounterText(int p_lCounter, std::string_view p_sFormat) {
    std::string digits = std::to_string(p_lCounter);
    if (digits.size() < p_sFormat.size()) digits.insert(0, p_sFormat.size() - digits.size(), '0');
    return digits;
}

std::string FreeFileName(const std::string& p_sFolder, const std::string& p_sName, const std::string& p_sExtension,
                         std::string_view p_sCounterFormat, const std::function<bool(const std::string&)>& p_fExists) {
    std::string candidate = p_sFolder + p_sName + p_sExtension;
    for (int counter = 1; p_fExists(candidate); ++counter) {
        if (counter > 10000) return {};
        candidate = p_sFolder + p_sName + "_" + CounterText(counter, p_sCounterFormat) + p_sExtension;
    }
    return candidate;
}

std::string ReplaceInvisibleCharacters(std::string_view p_sName) {
    std::string name;
    name.reserve(p_sName.size());
    for (size_t at = 0; at < p_sName.size();) {
        const size_t length = CharLength(p_sName, at);
        const std::string_view c = p_sName.substr(at, length);
        at += length;
        name += IsInvisibleCharacter(c) ? std::string_view("-") : c;
    }
    return name;
}

std::string SafeFileName(std::string_view p_sName, std::string_view p_sExtension) {
    std::string name = ReplaceInvisibleCharacters(p_sName);
    for (char& c : name)
        if (IsControl(static_cast<unsigned char>(c))) c = ' ';
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // Room for "_10000" and the extension.
    const size_t extension = Utf16Length(p_sExtension) + 6;
    if (Utf16Length(name) + extension > kMaxComponent) {
        name = CutToUnits(name, kMaxComponent - extension);
        while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    }
    // A name of nothing but blanks would be all extension (".html": hidden
    // on some systems, nameless in Explorer); Outlook's own Save As calls
    // such a message "Untitled".
    if (name.find_first_not_of(" .") == std::string::npos) name = "Untitled";
    // Last: a cut can leave a device name (all device names are short).
    if (IsDeviceName(name + std::string(p_sExtension))) name.insert(std::min(name.find('.'), name.size()), "_");
    // A file being written has a name of its own form, and a run removes
    // such files as left unfinished: no saved file may take that form.
    if (IsUnfinishedFileName(name + std::string(p_sExtension))) name.insert(0, "_");
    return name;
}

std::string TemplateFileName(std::string_view p_sTemplate, std::string_view p_sBlackListWords,
                             const FileNameFields& p_fields) {
    return Trim(RemoveBlackListWords(ReplaceFileNameTokens(p_sTemplate, p_fields), p_sBlackListWords));
}

std::string ExampleFileName(std::string_view p_sTemplate, std::string_view p_sBlackListWords,
                            const FileNameFields& p_fields, std::string_view p_sExtension) {
    std::string name = TemplateFileName(p_sTemplate, p_sBlackListWords, p_fields);
    CleanFileSpec(name);
    return SafeFileName(name, p_sExtension) + std::string(p_sExtension);
}

FileNameFields SampleFileNameFields() {
    FileNameFields fields;
    fields.entryId = "00000000A1B2C3D4E5F60718293A4B5C";
    fields.subject = "RE: Quarterly report";
    fields.fromEmail = "ann@example.com";
    fields.sender = "Ann Example";
    fields.receivedDate = FileNameDate(2008, 4, 1, 13, 5, 9);
    fields.sentDate = FileNameDate(2008, 4, 1, 13, 4, 58);
    fields.recipientsEmails = "bob@example.org";
    fields.recipients = "Bob Smith";
    return fields;
}

std::string SafeFolderName(std::string_view p_sName) {
    std::string name(p_sName);
    for (char& c : name) {
        if (IsControl(static_cast<unsigned char>(c)) || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '-';
    }
    // A device name keeps room for its "_".
    const size_t limit = IsDeviceName(name) ? kMaxComponent - 1 : kMaxComponent;
    if (Utf16Length(name) > limit) name = CutToUnits(name, limit);
    for (size_t i = name.size(); i > 0 && (name[i - 1] == '.' || name[i - 1] == ' '); --i) name[i - 1] = '-';
    if (name.empty()) name = "-";
    // Last: a cut can leave a device name (all device names are short).
    if (IsDeviceName(name)) name.insert(std::min(name.find('.'), name.size()), "_");  // "CON.x" -> "CON_.x"
    return name;
}

}  // namespace qm
