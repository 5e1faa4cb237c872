/*
 * Windows file-system helpers for the mail store: listing a folder's subfolders and message files
 * in name order with letter case ignored, telling when those folders changed, reading a message
 * file whole or up to the end of its header block, reading a shared file at any offset, and
 * writing a file complete before it takes its name. Both readers compare what they got with the
 * size the file had when it was opened and raise kErrStoreFile when it came up short, so a cut
 * copy is never returned as the whole file. ListMessageFiles and FolderStamp work over the folder
 * list that MessageFolders gives. The file also hands extra charset names to the MIME reader as
 * system code pages, once, and converts between Unix seconds and Windows file times.
 */
#include "platform/mailstore/StoreFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "platform/errors/Errors.h"
#include "platform/mime/Mime.h"
#include "platform/routines/Routines.h"
#include "platform/routines/UnfinishedFiles.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

constexpr char kSource[] = "MailStore";

// 64-bit FNV-1a: each byte is xored in and the hash is multiplied by the FNV prime; the seed takes
// the place of the usual offset basis, so StableId can run it with two different starts.
uint64_t Fnv1a(std::string_view p_sText, uint64_t p_lSeed) {
    uint64_t hash = p_lSeed;
    for (unsigned char c : p_sText) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    // Compares the texts as code points with letter case folded by the system, not by the rules of
    // a locale.
    return CompareStringOrdinal(Widen(a).c_str(), -1, Widen(b).c_str(), -1, TRUE) == CSTR_LESS_THAN;
}

MailTime ToUnix(const FILETIME& p_time) {
    // A FILETIME counts 100-nanosecond ticks since 1601: dividing by 10,000,000 gives seconds, and
    // subtracting 11644473600 moves them to the Unix epoch. A zero time means none and gives
    // nullopt.
    const uint64_t ticks = (static_cast<uint64_t>(p_time.dwHighDateTime) << 32) | p_time.dwLowDateTime;
    if (ticks == 0) return std::nullopt;
    return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
}

// Code pages of charsets the MIME reader leaves to the system.
const std::map<std::string, UINT>& SystemCharsets() {
    static const std::map<std::string, UINT> table = {
        {"koi8-r", 20866},     {"koi8-u", 21866},    {"big5", 950},         {"big5-hkscs", 950},
        {"gb2312", 936},       {"gbk", 936},         {"x-gbk", 936},        {"gb18030", 54936},
        {"shift_jis", 932},    {"shift-jis", 932},   {"sjis", 932},         {"x-sjis", 932},
        {"windows-31j", 932},  {"cp932", 932},       {"euc-jp", 20932},     {"iso-2022-jp", 50220},
        {"euc-kr", 949},       {"ks_c_5601-1987", 949}, {"cp949", 949},     {"iso-2022-kr", 50225},
        {"windows-874", 874},  {"tis-620", 874},     {"cp874", 874},        {"ibm850", 850},
        {"cp850", 850},        {"ibm437", 437},      {"cp437", 437},        {"ibm866", 866},
        {"cp866", 866},        {"macintosh", 10000}, {"x-mac-roman", 10000}, {"utf-7", 65000},
    };
    return table;
}

bool ConvertWithSystem(std::string_view p_sBytes, std::string_view p_sCharset, std::string& p_sUtf8) {
    std::string name(p_sCharset);
    // The name is lower-cased because the table's keys are lower case; a name the table lacks, or
    // a code page the system does not have, returns false.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = SystemCharsets().find(name);
    if (found == SystemCharsets().end() || !IsValidCodePage(found->second)) return false;
    if (p_sBytes.empty()) {
        p_sUtf8.clear();
        return true;
    }
    // The length is capped at what an int holds, so longer input is converted only up to
    // 0x7FFFFFFF bytes.
    const int size = static_cast<int>(std::min<size_t>(p_sBytes.size(), 0x7FFFFFFF));
    // The first call only counts the wide characters needed and the second fills them; a count of
    // zero or less means the bytes did not convert, and p_sUtf8 is left as it was.
    const int chars = MultiByteToWideChar(found->second, 0, p_sBytes.data(), size, nullptr, 0);
    if (chars <= 0) return false;
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(found->second, 0, p_sBytes.data(), size, wide.data(), chars);
    p_sUtf8 = Narrow(wide);
    return true;
}

}  // namespace

std::string JoinPath(const std::string& p_sFolder, const std::string& p_sName) {
    // An empty name gives the folder back as it is, with no backslash added.
    return p_sName.empty() ? p_sFolder : EnsureTrailingBackslash(p_sFolder) + p_sName;
}

std::string LastNameOf(std::string p_sPath) {
    while (!p_sPath.empty() && (p_sPath.back() == '\\' || p_sPath.back() == '/' || p_sPath.back() == ':')) p_sPath.pop_back();
    return p_sPath.substr(p_sPath.find_last_of("\\/") + 1);
}

bool EndsWithNoCase(const std::string& p_sText, std::string_view p_sEnd) {
    if (p_sText.size() < p_sEnd.size()) return false;
    // The last p_sEnd.size() characters are compared one by one after ASCII lower-casing; an empty
    // end always matches.
    return std::equal(p_sEnd.begin(), p_sEnd.end(), p_sText.end() - static_cast<ptrdiff_t>(p_sEnd.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

std::string StableId(std::string_view p_sText) {
    // Two FNV-1a passes, the second seeded with the first's seed with its 32-bit halves swapped,
    // give 128 bits: 16 hex digits each, 32 in all, plus the terminator, within the 40-character
    // buffer.
    char text[40];
    std::snprintf(text, sizeof text, "%016llX%016llX",
                  static_cast<unsigned long long>(Fnv1a(p_sText, 0xCBF29CE484222325ull)),
                  static_cast<unsigned long long>(Fnv1a(p_sText, 0x84222325CBF29CE4ull)));
    return text;
}

namespace {

// The times and size the system keeps with a file (a listing's entry or
// the file's attributes).
template <class Data>
FileFacts FactsOf(const Data& p_data) {
    FileFacts facts;
    facts.created = ToUnix(p_data.ftCreationTime);
    facts.written = ToUnix(p_data.ftLastWriteTime);
    // The system gives the size as two 32-bit halves: the high half is shifted up and the low half
    // ored in.
    facts.size = (static_cast<int64_t>(p_data.nFileSizeHigh) << 32) | p_data.nFileSizeLow;
    return facts;
}

struct FoundEntry {
    std::string name;
    FileFacts facts;
};

std::vector<FoundEntry> ListFound(const std::string& p_sFolder, EntryKind p_eKind) {
    std::vector<FoundEntry> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(LongPathW(EnsureTrailingBackslash(p_sFolder) + "*").c_str(), &found);
    // A folder that cannot be listed, or does not exist, gives an empty list, not an error.
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        // Any name that starts with a dot is skipped: "." and "..", and every other dot-named
        // entry.
        if (found.cFileName[0] == L'.') continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // An entry is kept when its directory flag matches the kind asked for: folders for
        // kFolders, everything else for kFiles.
        if (folder == (p_eKind == EntryKind::kFolders)) entries.push_back({Narrow(found.cFileName), FactsOf(found)});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The system's listing comes in no order that is relied on; sorting by name with letter case
    // ignored gives the order callers get.
    std::sort(entries.begin(), entries.end(),
              [](const FoundEntry& p_a, const FoundEntry& p_b) { return LessNoCase(p_a.name, p_b.name); });
    return entries;
}

}  // namespace

std::vector<std::string> ListEntries(const std::string& p_sFolder, EntryKind p_eKind) {
    std::vector<std::string> names;
    for (FoundEntry& entry : ListFound(p_sFolder, p_eKind)) names.push_back(std::move(entry.name));
    return names;
}

bool IsMaildirPart(const std::string& p_sName) {
    return _stricmp(p_sName.c_str(), "cur") == 0 || _stricmp(p_sName.c_str(), "new") == 0 ||
           _stricmp(p_sName.c_str(), "tmp") == 0;
}

std::vector<MessageFile> ListMessageFiles(const std::string& p_sFolder) {
    std::vector<MessageFile> files;
    const std::string folder = EnsureTrailingBackslash(p_sFolder);
    // Directly in the folder only .eml and .msg files count; in the Maildir parts below it, every
    // file is taken, whatever its extension.
    for (const FoundEntry& entry : ListFound(p_sFolder, EntryKind::kFiles)) {
        if (EndsWithNoCase(entry.name, ".eml") || EndsWithNoCase(entry.name, ".msg"))
            files.push_back({folder + entry.name, entry.facts});
    }
    const auto folders = MessageFolders(p_sFolder);
    // Entry 0 is the folder itself, already listed above, so the Maildir parts start at 1.
    for (size_t i = 1; i < folders.size(); ++i) {
        for (const FoundEntry& entry : ListFound(folders[i], EntryKind::kFiles))
            files.push_back({folders[i] + "\\" + entry.name, entry.facts});
    }
    return files;
}

std::vector<std::string> MessageFolders(const std::string& p_sFolder) {
    std::vector<std::string> folders{p_sFolder};
    for (const auto& name : ListEntries(p_sFolder, EntryKind::kFolders)) {
        // Only "cur" and "new" are searched, in any letter case; "tmp", which IsMaildirPart also
        // knows, is left out.
        if (_stricmp(name.c_str(), "cur") == 0 || _stricmp(name.c_str(), "new") == 0) {
            folders.push_back(EnsureTrailingBackslash(p_sFolder) + name);
        }
    }
    return folders;
}

// Asking for a path that does not exist makes the system search its folder
// for other spellings, which costs as much as listing it: only folders that
// exist are asked for.
std::vector<int64_t> FolderStamp(const std::vector<std::string>& p_folders) {
    std::vector<int64_t> stamp;
    for (const std::string& path : p_folders) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(LongPathW(path).c_str(), GetFileExInfoStandard, &data)) {
            // A folder that cannot be asked for gives -1, so its appearing or vanishing also
            // changes the stamp.
            stamp.push_back(-1);
            continue;
        }
        stamp.push_back((static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime);
    }
    return stamp;
}

namespace {

// A function-local static, so the hook is built on first use, whatever order the program's statics
// are started in.
std::function<void(const std::string&, bool)>& OpenedForReadingHook() {
    static std::function<void(const std::string&, bool)> hook;
    return hook;
}

// The reason a read failed, for the message's log line.
std::string ReadFailure(const std::string& p_sFile, DWORD p_lError) {
    return "The message file \"" + p_sFile + "\" could not be read to its end (" +
           (p_lError == 0 ? std::string("it became shorter while it was read")
                          : "system error " + std::to_string(p_lError)) +
           ").";
}

}  // namespace

void SetOpenedForReadingHook(std::function<void(const std::string&, bool)> p_fHook) {
    OpenedForReadingHook() = std::move(p_fHook);
}

std::string ReadMessageBytes(const std::string& p_sFile, bool p_bHeaderOnly) {
    // Shared for reading, writing and deleting, so other programs may go on using the file while
    // it is read; sequential scan tells the system the file is read from front to back.
    HANDLE file = CreateFileW(LongPathW(p_sFile).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw cError(kErrStoreFile, kSource, "The message file \"" + p_sFile + "\" cannot be read.");
    }
    std::string bytes;
    LARGE_INTEGER size{};
    // The error is taken before CloseHandle, which could change the last error.
    if (!GetFileSizeEx(file, &size)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        throw cError(kErrStoreFile, kSource, ReadFailure(p_sFile, error));
    }
    // The hook runs after the size is taken and before the first read, so a file it shortens shows
    // up as a cut read.
    if (OpenedForReadingHook()) OpenedForReadingHook()(p_sFile, p_bHeaderOnly);
    // Only a whole read reserves the full size; a header read usually stops early.
    if (!p_bHeaderOnly) bytes.reserve(static_cast<size_t>(size.QuadPart));
    // A read that fails, or a file that ends before the size it had when
    // opened (another program cut it, a share went away), is not the end of
    // the message: a cut-off copy must never count as the message.
    DWORD failure = ERROR_SUCCESS;
    bool cut = false;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            failure = GetLastError();
            // A failed read must never pass for success, so an error of zero becomes
            // ERROR_READ_FAULT.
            if (failure == ERROR_SUCCESS) failure = ERROR_READ_FAULT;
            break;
        }
        if (got == 0) {
            // End of file: the read is cut when fewer bytes came than the size at opening. A file
            // that grew in the meantime is read to its new end, which is no failure.
            cut = static_cast<int64_t>(bytes.size()) < size.QuadPart;
            break;
        }
        const size_t before = bytes.size();
        bytes.append(buffer, got);
        if (p_bHeaderOnly) {
            // The header block ends at the first empty line; look from a
            // little before this chunk so a line end split between reads counts.
            const size_t from = before > 3 ? before - 3 : 0;
            const size_t crlf = bytes.find("\r\n\r\n", from);
            const size_t lf = bytes.find("\n\n", from);
            // Whichever blank line comes first ends the header; npos is the largest size_t, so min
            // picks a found one over a missing one.
            const size_t end = std::min(crlf, lf);
            if (end != std::string::npos) {
                // The kept bytes include the blank line itself: 4 bytes for CRLF CRLF, 2 for LF
                // LF.
                bytes.resize(end + (end == crlf ? 4 : 2));
                break;
            }
            // After more than 4 MiB with no blank line, the bytes read so far are returned as the
            // header block.
            if (bytes.size() > (4u << 20)) break;  // no sane header block is this long
        }
    }
    CloseHandle(file);
    // A header read that stopped early is never cut, because cut is set only when the file ended.
    if (failure != ERROR_SUCCESS || cut) throw cError(kErrStoreFile, kSource, ReadFailure(p_sFile, failure));
    return bytes;
}

ReadOnlyFile::ReadOnlyFile(const std::string& p_sPath) : m_sPath(p_sPath) {
    m_hFile = CreateFileW(LongPathW(p_sPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_hFile = nullptr;
        throw cError(kErrStoreFile, kSource, "The file \"" + p_sPath + "\" cannot be read.");
    }
    // This size at opening is what ReadAt measures a short read against.
    m_lOpenedSize = Size();
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_hFile) CloseHandle(m_hFile);
}

uint64_t ReadOnlyFile::Size() const {
    LARGE_INTEGER size{};
    // A size the system cannot tell is given as 0.
    return GetFileSizeEx(m_hFile, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

size_t ReadOnlyFile::ReadAt(uint64_t p_offset, char* p_buffer, size_t p_size) const {
    size_t total = 0;
    while (total < p_size) {
        OVERLAPPED at{};
        // The offset goes into the OVERLAPPED's two halves, so each read is placed by itself and
        // does not depend on the handle's file position.
        at.Offset = static_cast<DWORD>(p_offset + total);
        at.OffsetHigh = static_cast<DWORD>((p_offset + total) >> 32);
        DWORD got = 0;
        // At most 1 GiB is read at a time, so the count always fits a DWORD, even for a larger
        // buffer.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(p_size - total, 1u << 30));
        if (!ReadFile(m_hFile, p_buffer + total, want, &got, &at)) {
            const DWORD error = GetLastError();
            // Reading at or past the end is no error here; whether the result is too short is
            // judged below.
            if (error == ERROR_HANDLE_EOF) break;  // at or past the end: nothing more to read
            throw cError(kErrStoreFile, kSource,
                         "The file \"" + m_sPath + "\" could not be read (system error " + std::to_string(error) + ").");
        }
        if (got == 0) break;
        total += got;
    }
    // The file ended before the size it had when it was opened: it was cut
    // while it was read, and what was read cannot be trusted to be whole.
    if (total < p_size && p_offset + total < m_lOpenedSize) {
        throw cError(kErrStoreFile, kSource,
                     "The file \"" + m_sPath + "\" became shorter while it was read.");
    }
    return total;
}

std::string ReadOnlyFile::Read(uint64_t p_offset, uint64_t p_size) const {
    std::string bytes(static_cast<size_t>(p_size), '\0');
    // The string is cut back to what was read, so near the end of the file it is shorter than
    // p_size.
    bytes.resize(ReadAt(p_offset, bytes.data(), bytes.size()));
    return bytes;
}

FileFacts ReadFileFacts(const std::string& p_sFile) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A file the system cannot tell about gives empty facts: no times and size 0.
    if (!GetFileAttributesExW(LongPathW(p_sFile).c_str(), GetFileExInfoStandard, &data)) return {};
    return FactsOf(data);
}

void WriteWholeFile(const std::string& p_sPath, std::string_view p_sBytes) {
    // Written complete under an unfinished name, then moved to its own name,
    // never over an existing file (one that appeared meanwhile is kept).
    const uint32_t error = WriteFinishedFile(p_sPath, p_sBytes);
    // WriteFinishedFile gives 0 on success, otherwise a system error code.
    if (error == 0) return;
    throw cError(kErrStoreWrite, kSource,
                 error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                     ? "The file \"" + p_sPath + "\" exists already."
                     : "The file \"" + p_sPath + "\" could not be written.");
}

void RegisterSystemCharsets() {
    static std::once_flag once;
    // call_once sets the fallback a single time, even when several threads call this at once.
    std::call_once(once, [] { mime::SetCharsetFallback(ConvertWithSystem); });
}

bool ToLocalSystemTime(int64_t p_lUnixTime, SYSTEMTIME& p_out) {
    // Unix seconds go back to FILETIME ticks: add the seconds from 1601 to 1970, then multiply by
    // 10,000,000. Unix time 0 becomes 116444736000000000 ticks.
    const uint64_t ticks = static_cast<uint64_t>(p_lUnixTime + 11644473600ll) * 10000000ull;
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal{};
    // The system's current time-zone rules for that date turn UTC into local time; if either step
    // fails, false is returned.
    return FileTimeToSystemTime(&utc, &universal) && SystemTimeToTzSpecificLocalTime(nullptr, &universal, &p_out);
}

}  // namespace qm
