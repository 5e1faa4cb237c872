/*
 * Finds where the running program's file lies and reads named string values from its version
 * resource. ProgramFolder, ProgramFileName and VersionString all start from ProgramPath, so when
 * ProgramPath fails the folder and file name come out empty.
 */
#include "platform/appinfo/AppInfo.h"

#include <windows.h>

#include <vector>

#include "platform/text/Wide.h"

namespace qm {

std::string ProgramPath() {
    // The buffer starts at 512 characters and doubles until the path fits. For a 600-character
    // path, the first call fills all 512, then the second call returns 600 and the buffer is cut
    // to that.
    std::wstring buf(512, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // The count excludes the terminator, and a cut-off path returns the full buffer size, so
        // only a count below the size means the whole path fit.
        if (n < buf.size()) {
            buf.resize(n);
            return Narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string ProgramFolder() {
    const std::string path = ProgramPath();
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string ProgramFileName() {
    std::string path = ProgramPath();
    const auto cut = path.find_last_of("\\/");
    if (cut != std::string::npos) path.erase(0, cut + 1);
    // Only the last extension goes, so "tool.v2.exe" gives "tool.v2".
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos) path.erase(dot);
    return path;
}

std::string VersionString(const std::string& p_sName) {
    const std::wstring path = Widen(ProgramPath());
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Zero means the module has no version resource.
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT bytes = 0;
    std::vector<Translation> tried;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &bytes)) {
        // The table holds language and code page pairs of two words each, so the count is the byte
        // size divided by four.
        tried.assign(translations, translations + bytes / sizeof(Translation));
    }
    // These two pairs follow the listed ones, so a resource without a translation table can still
    // answer.
    tried.push_back({0x0409, 1200});
    tried.push_back({0x0409, 1252});
    for (const auto& t : tried) {
        wchar_t block[64];
        wsprintfW(block, L"\\StringFileInfo\\%04x%04x\\", t.language, t.codePage);
        const std::wstring query = block + Widen(p_sName);
        wchar_t* value = nullptr;
        UINT chars = 0;
        // The first pair that yields the value wins. wcsnlen stops at a terminator counted in
        // chars.
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) && value) {
            return Narrow(std::wstring_view(value, wcsnlen(value, chars)));
        }
    }
    return {};
}

std::string CompanyName() { return VersionString("CompanyName"); }
std::string ProductName() { return VersionString("ProductName"); }
std::string ProductVersion() { return VersionString("ProductVersion"); }

}  // namespace qm
