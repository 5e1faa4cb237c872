#include "settings/ShellOpen.h"

#include <shellapi.h>

#include <cctype>

#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"

namespace {

// Numbers of the errors without one of their own: the shell's result is added.
constexpr uint32_t kShellErrorBase = 0x80040418u;

bool ContainsExe(const std::string& p_sPath) {
    std::string upper = p_sPath;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(".EXE") != std::string::npos;
}

const wchar_t* NullWhenEmpty(const std::wstring& p_sText) { return p_sText.empty() ? nullptr : p_sText.c_str(); }

}  // namespace

namespace qm {

cError ShellOpenError(intptr_t p_lResult) {
    int32_t number = 0;
    const char* text = nullptr;
    switch (p_lResult) {
        case 0:
            number = 7, text = "Out of memory";
            break;
        case SE_ERR_FNF:
            number = 53, text = "File not found";
            break;
        case SE_ERR_PNF:
            number = 76, text = "Path not found";
            break;
        case SE_ERR_ACCESSDENIED:
            number = 75, text = "Path/file access error";
            break;
        case SE_ERR_OOM:
            number = 7, text = "Out of memory";
            break;
        case ERROR_BAD_FORMAT:
            text = "The executable file is invalid or corrupt";
            break;
        case SE_ERR_SHARE:
            number = 75, text = "A sharing violation occurred.";
            break;
        case SE_ERR_ASSOCINCOMPLETE:
            text = "This file type does not have a valid file association.";
            break;
        case SE_ERR_DDETIMEOUT:
            number = 286, text = "The file could not be opened due to time out. Please try again in a moment.";
            break;
        case SE_ERR_DDEFAIL:
            number = 285,
            text = "The file could not be opened because the DDE transaction failed. Please try again in a moment.";
            break;
        case SE_ERR_DDEBUSY:
            number = 285,
            text = "The file could not be opened because the target application is busy. Please try again in a "
                   "moment.";
            break;
        case SE_ERR_NOASSOC:
            text = "No application is associated with this file type.";
            break;
        case SE_ERR_DLLNOTFOUND:
            number = 48, text = "The specified dynamic-link library was not found.";
            break;
        default:
            text = "An error occurred occurred whilst trying to open or print the selected file.";
            break;
    }
    if (number == 0) number = static_cast<int32_t>(kShellErrorBase + static_cast<uint32_t>(p_lResult));
    return cError(number, ProgramFileName() + ".GShell", text);
}

}  // namespace qm

bool ShellOpen(const std::string& p_sPath, int32_t p_lShowState, const std::string& p_sParameters,
               const std::string& p_sWorkingFolder, const std::string& p_sVerb, HWND p_hOwner, cError* p_pError) {
    intptr_t result = 0;
    try {
        // A program started this way runs without a window of its own.
        if (ContainsExe(p_sPath)) p_lShowState = SW_HIDE;

        const std::wstring path = qm::Widen(p_sPath);
        const std::wstring verb = qm::Widen(p_sVerb);
        const std::wstring parameters = qm::Widen(p_sParameters);
        const std::wstring folder = qm::Widen(p_sWorkingFolder);

        SHELLEXECUTEINFOW request{};
        request.cbSize = sizeof request;
        // The shell must not answer a failure with a message box of its
        // own: the caller decides what the user sees.
        request.fMask = SEE_MASK_FLAG_NO_UI;
        request.hwnd = p_hOwner;
        request.lpVerb = NullWhenEmpty(verb);
        request.lpFile = path.c_str();
        if (!parameters.empty() || !folder.empty()) {
            request.lpParameters = NullWhenEmpty(parameters);
            request.lpDirectory = NullWhenEmpty(folder);
            request.nShow = p_lShowState;
        } else {
            request.nShow = SW_SHOWNORMAL;
        }
        const BOOL accepted = ShellExecuteExW(&request);
        result = reinterpret_cast<intptr_t>(request.hInstApp);
        if (accepted && result > 32) return true;
        if (result > 32) result = 0;  // refused without saying why
    } catch (...) {
        result = 0;
    }
    if (p_pError) *p_pError = qm::ShellOpenError(result);
    return false;
}
