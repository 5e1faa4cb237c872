#pragma once
// File-system work of the mail store layer: listing folders and message
// files, reading a message's bytes, stable identifiers.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mailstore/MailStore.h"
#include "platform/mime/Mime.h"

namespace qm {

// Error numbers the mail store layer raises.
enum eStoreError : int32_t {
    kErrIndex = 9,               // "Subscript out of range"
    kErrStoreFile = 53,          // a message file cannot be read
    kErrStoreWrite = 75,         // a file cannot be written
    kErrStoreNotFound = 76,      // the profile folder is missing
    kErrStoreGone = 91,          // the object's store or folder is closed
    kErrNoPrinter = 482,         // no default printer
    kErrSaveAsType = 5,          // an unknown save-as type
    kErrMessageDeleted = 440,    // a deleted message was used again
    kErrStoreReadOnly = 70,      // the store cannot be changed (an Outlook data file)
    kErrStoreDamaged = 57,       // an Outlook data file cannot be read
};

// A folder's path and a name in it ("" gives the folder itself).
std::string JoinPath(const std::string& p_sFolder, const std::string& p_sName);
// The last name of a path: "D:\Mail\Work" and "D:\Mail\Work\" give "Work",
// a drive's root gives its letter.
std::string LastNameOf(std::string p_sPath);
// Whether the text ends with p_sEnd, letter case ignored (ASCII).
bool EndsWithNoCase(const std::string& p_sText, std::string_view p_sEnd);

// 32 upper-case hexadecimal digits derived from the text: the same text
// always gives the same identifier.
std::string StableId(std::string_view p_sText);

enum class EntryKind { kFolders, kFiles };
// The names of a folder's subfolders or files, in name order (letter case
// ignored), hidden entries ("." first) left out.
std::vector<std::string> ListEntries(const std::string& p_sFolder, EntryKind p_eKind);

// "cur", "new" and "tmp" hold a Maildir folder's messages; they are not
// child folders.
bool IsMaildirPart(const std::string& p_sName);

// A file's times and size: from its folder's listing, or asked of the
// system for one file (ReadFileFacts).
struct FileFacts {
    MailTime created, written;
    int64_t size = 0;
};
FileFacts ReadFileFacts(const std::string& p_sFile);

// The full paths of a folder's message files, each with what the listing
// tells of it: its .eml files, then the files of its Maildir "cur" and
// "new" parts.
struct MessageFile {
    std::string path;
    FileFacts facts;
};
std::vector<MessageFile> ListMessageFiles(const std::string& p_sFolder);

// The folders that hold a folder's message files: itself and its Maildir
// "cur" and "new" parts where they exist.
std::vector<std::string> MessageFolders(const std::string& p_sFolder);

// The last-write times of those folders: they change whenever a message
// file is added, removed or renamed there, and creating a Maildir part
// changes the folder's own time.
std::vector<int64_t> FolderStamp(const std::vector<std::string>& p_folders);

// The whole file, or (p_bHeaderOnly) its bytes up to the end of the header
// block. Raises kErrStoreFile when the file cannot be read: when it cannot
// be opened, when a read fails, and when it ends before the size it had
// when it was opened (it was cut while it was read).
std::string ReadMessageBytes(const std::string& p_sFile, bool p_bHeaderOnly);
// Called with the file's path (and whether only its header block is read)
// each time ReadMessageBytes has opened a file and taken its size, before
// the first read (nothing by default). Lets a
// test change the file at that moment.
void SetOpenedForReadingHook(std::function<void(const std::string&, bool)> p_fHook);

// A file opened for reading at any offset, shared with writers (another
// program may be adding to it). Raises kErrStoreFile when it cannot be
// opened.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& p_sPath);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    uint64_t Size() const;
    // Up to p_size bytes at p_offset; fewer only at the end of the file.
    // Raises kErrStoreFile when a read fails, or when the file ends before
    // the size it had when it was opened (it was cut while it was read).
    size_t ReadAt(uint64_t p_offset, char* p_buffer, size_t p_size) const;
    // Up to p_size bytes at p_offset, as a string.
    std::string Read(uint64_t p_offset, uint64_t p_size) const;

private:
    void* m_hFile = nullptr;
    std::string m_sPath;
    uint64_t m_lOpenedSize = 0;
};

// Writes bytes to a new file beside the target and moves it into place, so
// that a failed write never leaves half a file. An existing file at the path
// is never replaced. Raises kErrStoreWrite.
void WriteWholeFile(const std::string& p_sPath, std::string_view p_sBytes);

// Makes the system's code pages available to the MIME reader for charsets
// it does not know itself.
void RegisterSystemCharsets();

}  // namespace qm
