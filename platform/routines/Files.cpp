/*
 * Wraps Win32 file calls for UTF-8 paths: each path is widened and, when it is absolute,
 * normalized and given the long-path prefix before it reaches the system. The two existence checks
 * share one attribute lookup. AppendingFile holds a single append-only handle, taken by Open and
 * released by Close. AppendToFile and DeleteFilesMatching build one-shot operations on these
 * pieces.
 */
#include <windows.h>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

DWORD Attributes(std::string_view p_sPath) {
    // An empty path is reported as missing without asking the system.
    if (p_sPath.empty()) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(LongPathW(p_sPath).c_str());
}

}  // namespace

std::wstring LongPathW(std::string_view p_sPath) {
    std::wstring path = Widen(p_sPath);
    for (auto& ch : path) {
        if (ch == L'/') ch = L'\\';
    }
    // Paths already in device or long-path form come back unchanged, apart from the flipped
    // separators.
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    if (!drive && !unc) return path;  // relative: leave it to the system
    // The long-path prefix turns off the system's own clean-up of the path,
    // so do that first (".", "..", doubled separators).
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // A zero-size buffer makes the call return the length it needs, including the terminator; zero
    // means failure, so the unprefixed path is used.
    if (need == 0) return path;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    // On success the call returns the length without the terminator, so got >= need means the
    // result would not fit; fall back.
    if (got == 0 || got >= need) return path;
    full.resize(got);
    // A UNC path such as \\server\share\a becomes \\?\UNC\server\share\a.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool FileExists(std::string_view p_sPath) {
    const DWORD attributes = Attributes(p_sPath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(std::string_view p_sPath) {
    const DWORD attributes = Attributes(p_sPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool AppendingFile::Open(std::string_view p_sPath) {
    // Reopening drops any handle already held.
    Close();
    // OPEN_ALWAYS creates a missing file, FILE_APPEND_DATA sends every write to the end, and other
    // handles may only read meanwhile.
    HANDLE file = CreateFileW(LongPathW(p_sPath).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    m_hFile = file;
    return true;
}

bool AppendingFile::Append(std::string_view p_sBytes) {
    if (!m_hFile) return false;
    DWORD written = 0;
    return WriteFile(static_cast<HANDLE>(m_hFile), p_sBytes.data(), static_cast<DWORD>(p_sBytes.size()), &written,
                     nullptr) &&
           written == p_sBytes.size();
}

bool AppendingFile::Close() {
    if (!m_hFile) return true;
    const bool closed = CloseHandle(static_cast<HANDLE>(m_hFile));
    m_hFile = nullptr;
    return closed;
}

bool AppendToFile(std::string_view p_sPath, std::string_view p_sBytes) {
    AppendingFile file;
    if (!file.Open(p_sPath)) return false;
    const bool written = file.Append(p_sBytes);
    // Close runs even after a failed Append, so the handle is always released.
    return file.Close() && written;
}

int DeleteFilesMatching(std::string_view p_sPattern) {
    const std::string pattern(p_sPattern);
    const auto cut = pattern.find_last_of("\\/");
    // The folder keeps its trailing separator because FindFirstFileW returns bare file names that
    // must be joined back onto it.
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(LongPathW(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int deleted = 0;
    do {
        // Matching directories are skipped and not counted.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string path = folder + Narrow(found.cFileName);
        if (DeleteFileW(LongPathW(path).c_str())) ++deleted;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return deleted;
}

}  // namespace qm
