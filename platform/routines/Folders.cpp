#include <windows.h>
#include <shlobj.h>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

std::string WithoutTrailingBackslash(std::string p_sPath) {
    while (p_sPath.size() > 3 && (p_sPath.back() == '\\' || p_sPath.back() == '/')) p_sPath.pop_back();
    return p_sPath;
}

}  // namespace

bool CreateFolderTree(std::string_view p_sPath) {
    const std::string path = WithoutTrailingBackslash(std::string(p_sPath));
    if (path.empty()) return false;
    if (FolderExists(path)) return true;
    const auto cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
        const std::string parent = path.substr(0, cut);
        // Stop at a drive root or the share of a UNC path: those are not made.
        const bool root = (parent.size() == 2 && parent[1] == ':') || parent.empty();
        if (!root && !FolderExists(parent) && !CreateFolderTree(parent)) return false;
    }
    if (CreateDirectoryW(LongPathW(path).c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && FolderExists(path);
}

std::string SpecialFolderPath(int p_lFolder) {
    if (p_lFolder == kSpecialFolderTemp) {
        wchar_t buf[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
        if (n == 0 || n > MAX_PATH) return {};
        return WithoutTrailingBackslash(Narrow(std::wstring_view(buf, n)));
    }
    if (p_lFolder < 0) return {};
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, p_lFolder, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return WithoutTrailingBackslash(Narrow(buf));
}

}  // namespace qm
