#include "export/MarkOfTheWeb.h"

#include <windows.h>
#include <shobjidl.h>

#include "platform/errors/Errors.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

constexpr char kClass[] = "MarkOfTheWeb";
constexpr int32_t kErrPathAccess = 75;  // "Path/File access error"

// Who saves, for the attachment services' remembered answers.
const GUID kClientGuid = {0x3c1b5f4e, 0x8a0d, 0x4f52, {0x9b, 0x61, 0x2e, 0x7d, 0x45, 0xa9, 0x13, 0xc8}};

// Saves the file through the system's attachment services; false where the
// system has none (or they refuse the file's name), so that we mark it.
bool SaveThroughAttachmentServices(const std::wstring& p_sPath) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAttachmentExecute* execute = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AttachmentServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAttachmentExecute,
                                  reinterpret_cast<void**>(&execute));
    bool saved = false;
    if (SUCCEEDED(hr) && execute) {
        const size_t slash = p_sPath.find_last_of(L"\\/");
        const std::wstring name = slash == std::wstring::npos ? p_sPath : p_sPath.substr(slash + 1);
        execute->SetClientGuid(kClientGuid);
        // A mail attachment has no address of its own: the Internet zone.
        hr = execute->SetSource(L"about:internet");
        if (SUCCEEDED(hr)) hr = execute->SetLocalPath(p_sPath.c_str());
        if (SUCCEEDED(hr)) hr = execute->SetFileName(name.c_str());
        if (SUCCEEDED(hr)) hr = execute->Save();
        saved = SUCCEEDED(hr);
        execute->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return saved;
}

// Writes the mark into the file's own stream where the file system keeps
// alternate streams; anything else leaves the file unmarked.
void WriteZoneStream(const std::string& p_sPath) {
    // Where the volume keeps no named streams, "name:stream" would be a name
    // of its own (a second file beside the attachment on some systems).
    wchar_t root[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumePathNameW(Widen(p_sPath).c_str(), root, MAX_PATH) ||
        !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) || !(flags & FILE_NAMED_STREAMS))
        return;
    HANDLE stream = CreateFileW((LongPathW(p_sPath) + Widen(kZoneStreamName)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(stream, kInternetZoneMark, sizeof kInternetZoneMark - 1, &written, nullptr);
    CloseHandle(stream);
}

}  // namespace

void MarkAsFromInternet(const std::string& p_sPath) {
    if (!SaveThroughAttachmentServices(Widen(p_sPath))) WriteZoneStream(p_sPath);
    if (!FileExists(p_sPath)) {
        throw cError(kErrPathAccess, kClass,
                     "The file \"" + p_sPath + "\" was removed by the system's check of saved attachments.");
    }
}

}  // namespace qm
