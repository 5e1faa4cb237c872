#pragma once
// The routine library: small string, path and file services that several
// parts of the program share. Texts and paths are UTF-8; paths of any length
// work (the long-path form is used where Windows needs it).
#include <string>
#include <string_view>

namespace qm {

// --- Strings (portable) ---

// Cuts the next token from the front of p_sText: the text up to the first
// p_sDelimiter, which is removed along with the token. Without a delimiter
// the whole rest is the token and p_sText becomes empty. With p_bUnquote,
// surrounding blanks and one pair of enclosing double quotes are removed
// from the token.
std::string NextToken(std::string& p_sText, std::string_view p_sDelimiter, bool p_bUnquote);

// Removes blanks (spaces and tabs) from both ends.
std::string Trim(std::string_view p_sText);

// Replaces every occurrence of p_sFind (left to right, not overlapping).
// An empty p_sFind leaves the text unchanged.
std::string ReplaceAll(std::string_view p_sText, std::string_view p_sFind, std::string_view p_sWith);

// Ensures the path ends with a backslash ("" stays "").
std::string EnsureTrailingBackslash(std::string_view p_sPath);

// --- HTML (portable) ---

// Turns an HTML fragment into plain text: tags are removed, the contents of
// script, style and comments are dropped, <br> becomes CR LF, character
// references are decoded. Line ends already in the text are kept.
std::string HtmlToText(std::string_view p_sHtml);
// The end of the HTML tag that starts at p_sHtml[p_lAt] ('<'): one past its
// '>', quoted attribute values skipped; the end of the text when it never
// closes.
size_t HtmlTagEnd(std::string_view p_sHtml, size_t p_lAt);

// Writes text into HTML as it stands: & < > and the double quote become
// character references.
std::string HtmlEscape(std::string_view p_sText);

// --- Files and folders (Windows) ---

// The wide form of a path for Win32 calls: absolute paths get the long-path
// prefix, so their length is not limited to 260 characters.
std::wstring LongPathW(std::string_view p_sPath);

// True when p_sPath names an existing file (not a folder).
bool FileExists(std::string_view p_sPath);

// True when p_sPath names an existing folder.
bool FolderExists(std::string_view p_sPath);

// Appends the bytes to the file, creating it when missing; the file is
// opened and closed again. False when it could not be written.
bool AppendToFile(std::string_view p_sPath, std::string_view p_sBytes);

// A file kept open for appending while a run adds to it piece by piece:
// each Append goes to the system at once (the program holds nothing back),
// so a program that dies loses nothing appended before.
class AppendingFile {
public:
    AppendingFile() = default;
    ~AppendingFile() { Close(); }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    // Opens the file, creating it when missing; false when it cannot be.
    bool Open(std::string_view p_sPath);
    bool IsOpen() const { return m_hFile != nullptr; }
    // False when the bytes could not all be written.
    bool Append(std::string_view p_sBytes);
    // False when closing failed (the last bytes may not have been written).
    bool Close();

private:
    void* m_hFile = nullptr;  // the file's handle
};

// Creates the folder and every missing parent. True when it exists afterwards.
bool CreateFolderTree(std::string_view p_sPath);

// Deletes every file matching the pattern ("C:\x\*.*"); folders are left
// alone. Returns how many files were deleted; a missing folder gives 0.
int DeleteFilesMatching(std::string_view p_sPattern);

// Special folder numbers understood by SpecialFolderPath besides the
// system's own folder numbers.
inline constexpr int kSpecialFolderDocuments = 5;
inline constexpr int kSpecialFolderTemp = -3;

// The path of a special folder, without a trailing backslash: the system's
// folder numbers (5 = the user's documents folder), and -3 for the folder the
// program uses for temporary files. "" when there is no such folder.
std::string SpecialFolderPath(int p_lFolder);

}  // namespace qm
