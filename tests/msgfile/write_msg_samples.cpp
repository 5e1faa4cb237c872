// Writes every sample message as a .msg file, and manifest.json beside them,
// into the folder named on the command line, for the checkers that run
// outside Wine (check_msg_samples.py).
//   msgfile_samples.exe FOLDER
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/msgfile/MsgSamples.h"

namespace {

bool WriteWholeFile(const std::string& p_sPath, const std::string& p_sBytes) {
    HANDLE file = CreateFileW(qm::LongPathW(p_sPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, p_sBytes.data(), static_cast<DWORD>(p_sBytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == p_sBytes.size();
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) {
        std::fprintf(stderr, "usage: msgfile_samples FOLDER\n");
        return 2;
    }
    const std::string folder = qm::Narrow(arguments[1]);
    LocalFree(arguments);
    if (!qm::CreateFolderTree(folder)) {
        std::fprintf(stderr, "cannot create the folder %s\n", folder.c_str());
        return 1;
    }
    // Nothing of an earlier run may stay behind and be checked instead.
    qm::DeleteFilesMatching(folder + "\\*.msg");

    int failures = 0;
    const auto& samples = qmtest::MsgSamples();
    for (const auto& sample : samples) {
        std::string error;
        const HRESULT hr = qm::msgfile::WriteMsgFile(folder + "\\" + sample.fileName, sample.content, &error);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: 0x%08lX %s\n", sample.fileName.c_str(), static_cast<unsigned long>(hr),
                         error.c_str());
            ++failures;
        }
    }
    if (!WriteWholeFile(folder + "\\manifest.json", qmtest::MsgSamplesManifest(samples))) {
        std::fprintf(stderr, "cannot write manifest.json\n");
        ++failures;
    }
    std::printf("%d of %d samples written\n", static_cast<int>(samples.size()) - failures,
                static_cast<int>(samples.size()));
    return failures ? 1 : 0;
}
