#pragma once
// The export options: the seven values that travel together from the export
// dialog to every folder and message of a run, the file-name fields the
// user picks from, and the text forms in which the dialog keeps its lists.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// File formats (p_eMailFormat).
enum eMailFormat : int32_t {
    kMailFormatHtml = 0,
    kMailFormatRtf = 1,
    kMailFormatText = 2,
    kMailFormatMsg = 3,
    kMailFormatEml = 4,  // the message as MIME, as mail clients open it
    kMailFormatPdf = 5,  // archival pages with the original and its attachments inside
};
// Formats that are the message itself: no header block, attachments inside.
inline bool IsWholeMessageFormat(int32_t p_eMailFormat) {
    return p_eMailFormat == kMailFormatMsg || p_eMailFormat == kMailFormatEml;
}
// Formats whose attachments are written as files into a folder beside the
// message's file. A PDF shows a header block, as a page does, but carries
// its attachments inside, as a .msg or .eml file does.
inline bool KeepsAttachmentsBeside(int32_t p_eMailFormat) {
    return p_eMailFormat == kMailFormatHtml || p_eMailFormat == kMailFormatText;
}
// Header blocks (p_eHeaderFormat).
enum eHeaderFormat : int32_t { kHeaderNone = 0, kHeaderSimple = 1, kHeaderFull = 2 };

// The seven values, in the order every export operation takes them.
struct cExportValues {
    std::string p_sDestinationPath;
    std::string p_sFileNameTemplate;
    int32_t p_eMailFormat = kMailFormatMsg;
    bool p_bDeleteAfterSave = false;
    bool p_bPrintMail = false;
    int32_t p_eHeaderFormat = kHeaderNone;
    std::string p_sBlackListWords;
};

namespace qm {

// A standard file-name field: the name the lists show and store, and the
// token the template holds.
struct FileNameField {
    std::string_view displayName;
    std::string_view token;
};

// In the order the dialog first lists them.
inline constexpr std::array<FileNameField, 8> kFileNameFields = {{
    {"Subject", "%SUBJECT%"},
    {"From (name)", "%FROM_NAME%"},
    {"From (email)", "%FROM_EMAIL%"},
    {"To (name)", "%TO_NAME%"},
    {"To (email)", "%TO_EMAIL%"},
    {"Receive Date", "%RECEIVED_DATE%"},
    {"Sent Date", "%SENT_DATE%"},
    {"Entry ID", "%ENTRY_ID%"},
}};

// The template from the chosen entries: a standard field's token for an
// entry that equals its display name exactly, the entry's own text
// otherwise, joined by "_".
std::string BuildFileNameTemplate(const std::vector<std::string>& p_vChosen);

// Whether a destination names a folder on its own: a drive and a rooted path
// ("D:\\Mail export") or a network share ("\\\\server\\share"). A relative
// path would depend on whatever the current folder happens to be.
bool IsFullFolderPath(std::string_view p_sPath);

// The extension of a file format, with its dot ("" for an unknown code).
std::string_view ExtensionFor(int32_t p_eMailFormat);

// Entries each between double quotes, joined by "|".
std::string FormatQuotedList(const std::vector<std::string>& p_vEntries);
// The entries of such a text, read up to the first empty one.
std::vector<std::string> ParseQuotedList(std::string_view p_sText);

// Both field lists in one text: the available entries, then "@" and the
// chosen entries when there are any.
std::string FormatMessageNaming(const std::vector<std::string>& p_vAvailable, const std::vector<std::string>& p_vChosen);
// Splits such a text once at its first "@"; a text without "@" fills only
// the available list.
void ParseMessageNaming(std::string_view p_sText, std::vector<std::string>& p_vAvailable,
                        std::vector<std::string>& p_vChosen);

// The dialog's option positions and the codes of the export values:
// formats ".html", ".txt", ".msg", ".eml", ".pdf"; headers "Full", "Simple", "None".
int32_t MailFormatOfOption(int32_t p_lOption);
int32_t HeaderFormatOfOption(int32_t p_lOption);

// Items that are not mail also get a file of their own kind beside the one
// in the chosen format: calendar items and tasks an iCalendar file (.ics),
// contacts and distribution lists a vCard file (.vcf). The export dialog or
// the console exporter sets them for the run before it starts.
struct ItemFileOptions {
    bool bIcs = true;
    bool bVcf = true;
};
ItemFileOptions& RunItemFileOptions();

}  // namespace qm
