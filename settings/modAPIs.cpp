#include "settings/modAPIs.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include <memory>

#include "platform/errors/Errors.h"
#include "platform/text/Wide.h"

namespace {

constexpr char kModule[] = "modAPIs";

struct ItemIdFree {
    void operator()(ITEMIDLIST* p_pItem) const { CoTaskMemFree(p_pItem); }
};
using ItemId = std::unique_ptr<ITEMIDLIST, ItemIdFree>;

// OLE for the length of one browse, undone only when this call set it up.
class OleScope {
public:
    OleScope() : m_hr(OleInitialize(nullptr)) {}
    ~OleScope() {
        if (SUCCEEDED(m_hr)) OleUninitialize();
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;
    bool Ready() const { return SUCCEEDED(m_hr); }

private:
    HRESULT m_hr;
};

}  // namespace

bool InitCommonControlsVB() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        INITCOMMONCONTROLSEX init{};
        init.dwSize = 8;
        init.dwICC = ICC_USEREX_CLASSES;
        return InitCommonControlsEx(&init) != FALSE;
    } catch (...) {
        PassOnError(kErrAPIs, kModule, "InitCommonControlsVB", lLine);
    }
}

std::string BrowseForFolder(HWND p_hOwner, int p_lRootFolder, UINT p_lFlags, const std::string& p_sTitle) {
    try {
        // The resizable browser is built from shell views that need an
        // OLE (single-threaded) apartment on the calling thread.
        OleScope ole;
        if (!ole.Ready()) p_lFlags &= ~static_cast<UINT>(BIF_NEWDIALOGSTYLE);

        ItemId root;
        if (p_lRootFolder > 0) {
            LPITEMIDLIST item = nullptr;
            if (SUCCEEDED(SHGetSpecialFolderLocation(p_hOwner, p_lRootFolder, &item))) root.reset(item);
        }

        const std::wstring title = qm::Widen(p_sTitle);
        wchar_t displayName[MAX_PATH] = {};
        BROWSEINFOW info{};
        info.hwndOwner = p_hOwner;
        info.pidlRoot = root.get();
        info.pszDisplayName = displayName;
        info.lpszTitle = title.c_str();
        info.ulFlags = p_lFlags;

        const ItemId chosen(SHBrowseForFolderW(&info));
        if (!chosen) return {};
        wchar_t path[MAX_PATH] = {};
        if (!SHGetPathFromIDListW(chosen.get(), path)) return {};
        return qm::Narrow(path);  // up to the first NUL
    } catch (...) {
        return {};
    }
}

void ShellWait(const std::string& p_sCommandLine, int p_lShowState) {
    int32_t lLine = 0;
    try {
        lLine = 10;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (p_lShowState >= 0) {
            startup.dwFlags = STARTF_USESHOWWINDOW;
            startup.wShowWindow = static_cast<WORD>(p_lShowState);
        }

        lLine = 20;
        // CreateProcessW may write into the command line.
        std::wstring commandLine = qm::Widen(p_sCommandLine);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                            nullptr, &startup, &process)) {
            return;
        }

        lLine = 30;
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } catch (...) {
        PassOnError(kErrAPIs, kModule, "ShellWait", lLine);
    }
}
