#pragma once
// The steps of making an exported message's file name that need no Windows:
// the fields put in place of the template's tokens, the black-listed words
// taken out, the characters a file name may not hold replaced, the counter
// that makes a name unique, and the last mending that turns whatever is left
// into a name Windows can create. The mail item strings them together (see
// cMailItem::ObtainFileName and its neighbours).
#include <functional>
#include <string>
#include <string_view>

namespace qm {

// The message's values for the template's tokens, dates already formatted.
struct FileNameFields {
    std::string entryId;
    std::string subject;
    std::string fromEmail;
    std::string sender;
    std::string receivedDate;
    std::string sentDate;
    std::string recipientsEmails;
    std::string recipients;
};

// Puts the fields in place of the tokens in one pass over the template: a
// value is text, never read for tokens (a subject "%FROM_NAME%" stays so).
std::string ReplaceFileNameTokens(std::string_view p_sTemplate, const FileNameFields& p_fields);

// Takes out every occurrence of each black-listed word ("Re:"|"Fw:"), the
// words read up to the first empty one. Letter case is ignored for the
// letters A to Z: a user who lists "Re:" means "RE:" as well.
std::string RemoveBlackListWords(std::string_view p_sName, std::string_view p_sBlackListWords);

// Replaces \ / : * ? " < > | and the dot by "-", in that order; nothing else.
void CleanFileSpec(std::string& p_sName);

// A time as the file name shows it: "2008-04-01 13h-05m-09s".
std::string FileNameDate(int p_lYear, int p_lMonth, int p_lDay, int p_lHour, int p_lMinute, int p_lSecond);

// The counter written with a format of zeros ("0000": 1 gives "0001",
// 10000 gives "10000").
std::string CounterText(int p_lCounter, std::string_view p_sFormat);

// The first free path: folder + name + extension, else with "_" and a
// counter from 1 to 10000; "" when even the last one is taken. p_fExists
// tells whether a file of that exact path exists.
std::string FreeFileName(const std::string& p_sFolder, const std::string& p_sName, const std::string& p_sExtension,
                         std::string_view p_sCounterFormat, const std::function<bool(const std::string&)>& p_fExists);

// Replaces by "-" the invisible characters that change how a name reads
// without showing themselves: the bidirectional controls (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069, U+061C), which can make
// "invoice<U+202E>fdp.exe" show as "invoiceexe.pdf", and the zero-width
// space, word joiner and byte order mark (U+200B, U+2060, U+FEFF). The
// joiners U+200C and U+200D stay: Persian, Indic scripts and emoji need them.
std::string ReplaceInvisibleCharacters(std::string_view p_sName);

// Mends a cleaned name so that Windows can create the file: control
// characters (a tab of a folded subject) become blanks, invisible characters
// become "-" (see ReplaceInvisibleCharacters), blanks at the end go,
// a device name (CON, NUL, COM1 ...) gets "_" appended, and the name is
// shortened so that it, a counter and the extension fit in 255 characters.
// A name that is empty or only blanks and dots becomes "Untitled".
std::string SafeFileName(std::string_view p_sName, std::string_view p_sExtension);

// The name a template gives a message: tokens replaced, black-listed words
// taken out, blanks trimmed (characters not yet cleaned).
std::string TemplateFileName(std::string_view p_sTemplate, std::string_view p_sBlackListWords,
                             const FileNameFields& p_fields);

// The file name a message with these fields gets, as the export names it:
// tokens replaced, black-listed words taken out, blanks trimmed, characters
// cleaned, the name mended, the extension added (without the counter a
// file of the same name would add).
std::string ExampleFileName(std::string_view p_sTemplate, std::string_view p_sBlackListWords,
                            const FileNameFields& p_fields, std::string_view p_sExtension);

// The fields of a made-up message, for showing a name before any message
// is ticked.
FileNameFields SampleFileNameFields();

// Mends a folder name of a store so that it stays one folder level below
// the destination: \ / : * ? " < > | and control characters become "-",
// dots and blanks at the end become "-" (so "." and ".." cannot climb),
// an empty name becomes "-", a device name gets "_" appended, and the name
// is kept to 255 characters.
std::string SafeFolderName(std::string_view p_sName);

}  // namespace qm
