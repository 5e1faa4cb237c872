#include "platform/routines/UnfinishedFiles.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {

namespace {

std::string Hex8(uint32_t p_lValue) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(p_lValue));
    return text;
}

// Writes all bytes into a file created new, flushes it to the disk and
// closes it; a file that could not be completed is removed again.
DWORD WriteClosedFile(const std::wstring& p_sPath, std::string_view p_sBytes) {
    HANDLE file = CreateFileW(p_sPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = 0;
    for (size_t done = 0; error == 0 && done < p_sBytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(p_sBytes.size() - done, 1u << 24));
        DWORD wrote = 0;
        if (!WriteFile(file, p_sBytes.data() + done, chunk, &wrote, nullptr) || wrote != chunk) {
            error = GetLastError();
            if (error == 0) error = ERROR_DISK_FULL;  // a short write without a reason
        }
        done += wrote;
    }
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error != 0) DeleteFileW(p_sPath.c_str());
    return error;
}

}  // namespace

std::string UnfinishedFilePath(const std::string& p_sFolder) {
    static std::atomic<uint32_t> s_lCounter{0};
    return EnsureTrailingBackslash(p_sFolder) + "~qm" + Hex8(GetCurrentProcessId()) + "-" + Hex8(s_lCounter++) + ".tmp";
}

uint32_t PlaceFinishedFile(const std::wstring& p_sUnfinished, const std::wstring& p_sPath, bool p_bReplace) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (p_bReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(p_sUnfinished.c_str(), p_sPath.c_str(), flags) ? 0 : GetLastError();
}

uint32_t WriteFinishedFile(const std::string& p_sPath, std::string_view p_sBytes, const std::string& p_sTempFolder) {
    const std::string folder = p_sTempFolder.empty() ? p_sPath.substr(0, p_sPath.find_last_of('\\') + 1) : p_sTempFolder;
    std::wstring unfinished;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        unfinished = LongPathW(UnfinishedFilePath(folder));
        error = WriteClosedFile(unfinished, p_sBytes);
    }
    if (error != 0) return error;
    error = PlaceFinishedFile(unfinished, LongPathW(p_sPath), false);
    if (error != 0) DeleteFileW(unfinished.c_str());
    // The move says ERROR_ALREADY_EXISTS where a new file's create says
    // ERROR_FILE_EXISTS: callers hear one answer for "a file stands there".
    return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
}

bool RemoveLeftUnfinishedFile(const std::string& p_sPath) {
    const std::string name = p_sPath.substr(p_sPath.find_last_of('\\') + 1);
    if (!IsUnfinishedFileName(name)) return false;
    const DWORD writer = static_cast<DWORD>(std::strtoul(name.substr(3, 8).c_str(), nullptr, 16));
    if (writer == GetCurrentProcessId()) return false;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, writer)) {
        DWORD code = 0;
        const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        CloseHandle(process);
        if (running) return false;
    }
    return DeleteFileW(LongPathW(p_sPath).c_str()) != 0;
}

}  // namespace qm
