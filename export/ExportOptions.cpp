/*
 * Converts export-dialog choices into run values and back. Chosen field names become a file-name
 * template, and option positions become format and header codes. Lists travel as one "|"-joined
 * text of quoted entries, with "@" separating the available naming list from the chosen one.
 * RunItemFileOptions holds the single .ics/.vcf choice that every caller shares.
 */
#include "export/ExportOptions.h"

#include "platform/routines/Routines.h"

namespace qm {

// For example, {"Subject", "Sent Date", "x"} gives "%SUBJECT%_%SENT_DATE%_x". Every piece gets a
// trailing "_" and the last one is dropped, so an empty list gives "".
std::string BuildFileNameTemplate(const std::vector<std::string>& p_vChosen) {
    std::string text;
    for (const std::string& entry : p_vChosen) {
        std::string_view piece = entry;
        for (const FileNameField& field : kFileNameFields) {
            if (entry == field.displayName) {
                piece = field.token;
                break;
            }
        }
        text.append(piece).append("_");
    }
    if (!text.empty()) text.pop_back();
    return text;
}

bool IsFullFolderPath(std::string_view p_sPath) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Drive form: at least three characters, namely a letter, a colon and a slash, so "D:" alone
    // or "D:folder" is not full.
    if (p_sPath.size() >= 3 && letter(p_sPath[0]) && p_sPath[1] == ':' && slash(p_sPath[2])) return true;
    // "\\server\share" (or the long-path forms "\\?\..."): a server and a share name.
    if (p_sPath.size() < 5 || !slash(p_sPath[0]) || !slash(p_sPath[1])) return false;
    const size_t server = p_sPath.find_first_of("\\/", 2);
    return server != std::string_view::npos && server > 2 && server + 1 < p_sPath.size() && !slash(p_sPath[server + 1]);
}

std::string_view ExtensionFor(int32_t p_eMailFormat) {
    switch (p_eMailFormat) {
        case kMailFormatHtml: return ".html";
        case kMailFormatRtf: return ".rtf";
        case kMailFormatText: return ".txt";
        case kMailFormatMsg: return ".msg";
        case kMailFormatEml: return ".eml";
        case kMailFormatPdf: return ".pdf";
        default: return "";
    }
}

std::string FormatQuotedList(const std::vector<std::string>& p_vEntries) {
    std::string text;
    for (const std::string& entry : p_vEntries) {
        if (!text.empty()) text += "|";
        text += "\"" + entry + "\"";
    }
    return text;
}

std::vector<std::string> ParseQuotedList(std::string_view p_sText) {
    std::vector<std::string> entries;
    std::string rest(p_sText);
    // The loop ends only at an empty token, so an empty entry stops the list and any entries after
    // it are dropped.
    for (;;) {
        std::string entry = NextToken(rest, "|", true);
        if (entry.empty()) break;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string FormatMessageNaming(const std::vector<std::string>& p_vAvailable, const std::vector<std::string>& p_vChosen) {
    std::string text = FormatQuotedList(p_vAvailable);
    if (!p_vChosen.empty()) text += "@" + FormatQuotedList(p_vChosen);
    return text;
}

void ParseMessageNaming(std::string_view p_sText, std::vector<std::string>& p_vAvailable,
                        std::vector<std::string>& p_vChosen) {
    const size_t at = p_sText.find('@');
    p_vAvailable = ParseQuotedList(p_sText.substr(0, at));
    // Cleared first, so a text without "@" leaves no chosen entries from an earlier call.
    p_vChosen.clear();
    if (at != std::string_view::npos) p_vChosen = ParseQuotedList(p_sText.substr(at + 1));
}

int32_t MailFormatOfOption(int32_t p_lOption) {
    switch (p_lOption) {
        case 0: return kMailFormatHtml;
        case 1: return kMailFormatText;
        case 3: return kMailFormatEml;
        case 4: return kMailFormatPdf;
        // Position 2 (.msg) and any out-of-range position give .msg. No position gives
        // kMailFormatRtf.
        default: return kMailFormatMsg;
    }
}

int32_t HeaderFormatOfOption(int32_t p_lOption) {
    switch (p_lOption) {
        case 0: return kHeaderFull;
        case 1: return kHeaderSimple;
        // Positions run opposite to the codes: 0 gives kHeaderFull (2), while 2 and any other
        // value give kHeaderNone.
        default: return kHeaderNone;
    }
}

ItemFileOptions& RunItemFileOptions() {
    static ItemFileOptions options;
    return options;
}

}  // namespace qm
