#pragma once
// Files that are complete before anyone sees them under their name. Every
// file the export writes is first written under an unfinished name in the
// folder it belongs in ("~qm" + 8 hexadecimal digits of the writing
// process + "-" + 8 of a counter + ".tmp"), flushed to the disk, closed,
// and only then renamed to its own name, never over a file standing there.
// A run that dies in the middle leaves at most an unfinished file, which the
// next run into that folder removes; no exported name ever has that form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Whether a file name (without its folder) has the unfinished files' form.
// Portable.
inline bool IsUnfinishedFileName(std::string_view p_sName) {
    constexpr std::string_view kStart = "~qm", kEnd = ".tmp";
    if (p_sName.size() != kStart.size() + 8 + 1 + 8 + kEnd.size()) return false;
    const auto sameNoCase = [](std::string_view p_sA, std::string_view p_sB) {
        for (std::size_t i = 0; i < p_sA.size(); ++i) {
            char a = p_sA[i], b = p_sB[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) return false;
        }
        return true;
    };
    if (!sameNoCase(p_sName.substr(0, kStart.size()), kStart)) return false;
    if (!sameNoCase(p_sName.substr(p_sName.size() - kEnd.size()), kEnd)) return false;
    const std::string_view middle = p_sName.substr(kStart.size(), 17);
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (i == 8 ? c != '-' : !hex) return false;
    }
    return true;
}

#ifdef _WIN32
// A new unfinished name in p_sFolder (ending in a backslash) for this
// process; nothing is created.
std::string UnfinishedFilePath(const std::string& p_sFolder);

// Writes the bytes under an unfinished name in p_sTempFolder (the folder of
// p_sPath when empty; it must be on the same volume), flushes and closes the
// file and moves it to p_sPath, never over a file standing there. Returns 0
// or the Win32 error of the failing step (ERROR_FILE_EXISTS: something
// stands at p_sPath); on failure nothing of
// the write is left.
uint32_t WriteFinishedFile(const std::string& p_sPath, std::string_view p_sBytes,
                           const std::string& p_sTempFolder = "");

// Moves a complete, closed file to its own name (written through to the
// disk); with p_bReplace false never over a file standing there. Returns 0
// or the Win32 error.
uint32_t PlaceFinishedFile(const std::wstring& p_sUnfinished, const std::wstring& p_sPath, bool p_bReplace);

// Removes the unfinished file p_sPath when the process that wrote it no
// longer runs (a file of a run still writing is left alone). True when it
// was removed.
bool RemoveLeftUnfinishedFile(const std::string& p_sPath);
#endif

}  // namespace qm
