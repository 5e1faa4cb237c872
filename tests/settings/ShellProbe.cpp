// A small program that the shell-service tests start. It writes how it was
// started (the show state and start-up flags its starter asked for, its
// working folder and its arguments) into the file named by its first
// argument, or by QM_SHELL_PROBE_OUTPUT when it has no arguments. A second
// argument makes it wait that many milliseconds before it writes, so a test
// can tell whether its starter waited for it. The file appears only when it
// is complete.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& p_sText) {
    if (p_sText.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, p_sText.data(), static_cast<int>(p_sText.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, p_sText.data(), static_cast<int>(p_sText.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;

    std::wstring output;
    if (argc > 1) {
        output = argv[1];
    } else {
        wchar_t buf[MAX_PATH * 4] = {};
        const DWORD n = GetEnvironmentVariableW(L"QM_SHELL_PROBE_OUTPUT", buf, MAX_PATH * 4);
        if (n == 0 || n >= MAX_PATH * 4) return 3;
        output = buf;
    }
    if (argc > 2) Sleep(static_cast<DWORD>(_wtoi(argv[2])));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    wchar_t folder[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, folder);

    std::string report;
    report += "ShowWindow=" + std::to_string(startup.wShowWindow) + "\n";
    report += "UseShowWindow=" + std::string((startup.dwFlags & STARTF_USESHOWWINDOW) ? "1" : "0") + "\n";
    report += "Folder=" + Utf8(folder) + "\n";
    report += "Args=" + std::to_string(argc - 1) + "\n";
    LocalFree(argv);

    const std::wstring partial = output + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
