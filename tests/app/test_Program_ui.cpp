// The real Quillmark.exe, started and worked from outside as a user would,
// and the identity that every binary carries.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"
#include "tests/app/AppMgrFixture.h"
#include "tests/mailstore/DamagedDataFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowTools.h"

namespace {

std::string BinFile(const std::string& p_sName) { return qm::ProgramFolder() + "\\" + p_sName; }

std::string VersionValue(const std::string& p_sFile, const std::string& p_sName) {
    const std::wstring path = qm::Widen(p_sFile);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!size) return "<no version information>";
    std::vector<BYTE> data(size);
    GetFileVersionInfoW(path.c_str(), 0, size, data.data());
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + qm::Widen(p_sName);
    if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars)) return "<missing>";
    return qm::Narrow(value);
}

TEST(Binaries, CarryTheProductIdentity) {
    for (const char* file : {"Quillmark.exe", "Nodewick.dll"}) {
        const std::string path = BinFile(file);
        EXPECT_EQ(VersionValue(path, "ProductName"), "Quillmark") << file;
        EXPECT_EQ(VersionValue(path, "ProductVersion"), "1.00.00") << file;
        EXPECT_EQ(VersionValue(path, "FileVersion"), "1.00.00") << file;
        EXPECT_EQ(VersionValue(path, "CompanyName"), qm::CompanyName()) << file;
        EXPECT_FALSE(qm::CompanyName().empty());
    }
}

TEST(Binaries, ProgramIsAWindowedProgramWithItsIcons) {
    HMODULE exe = LoadLibraryExW(qm::Widen(BinFile("Quillmark.exe")).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    EXPECT_NE(FindResourceW(exe, L"MAIL", reinterpret_cast<LPCWSTR>(RT_GROUP_ICON)), nullptr);
    EXPECT_NE(FindResourceW(exe, L"FOLDER", reinterpret_cast<LPCWSTR>(RT_GROUP_ICON)), nullptr);
    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST)), nullptr);
    FreeLibrary(exe);

    // GUI subsystem: no console of its own.
    const std::wstring path = qm::Widen(BinFile("Quillmark.exe"));
    DWORD type = 0;
    ASSERT_TRUE(GetBinaryTypeW(path.c_str(), &type));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    IMAGE_DOS_HEADER dos{};
    DWORD read = 0;
    ReadFile(file, &dos, sizeof dos, &read, nullptr);
    IMAGE_NT_HEADERS64 nt{};
    SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN);
    ReadFile(file, &nt, sizeof nt, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(Binaries, ManifestMakesTheProcessCodePageUtf8) {
    // Every program of ours carries the same application manifest.
    EXPECT_EQ(GetACP(), 65001u);
}

struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindTopWindow(HWND p_hWnd, LPARAM p_lParam) {
    auto* found = reinterpret_cast<Found*>(p_lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(p_hWnd, &pid);
    // A tool window is the start-up splash, not the main window.
    wchar_t kind[16] = {};
    GetClassNameW(p_hWnd, kind, 16);
    if (pid == found->process && IsWindowVisible(p_hWnd) && !GetWindow(p_hWnd, GW_OWNER) &&
        !(GetWindowLongW(p_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) && std::wstring(kind) != L"#32770") {
        found->window = p_hWnd;
        return FALSE;
    }
    return TRUE;
}

// Quillmark.exe started as a user starts it.
bool StartProgram(PROCESS_INFORMATION& p_pi) {
    std::wstring command = L"\"" + qm::Widen(BinFile("Quillmark.exe")) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &p_pi) != FALSE;
}

// The first top-level window of the process that p_fFind accepts, or none
// within 20 seconds.
HWND WaitForWindow(DWORD p_lProcess, WNDENUMPROC p_fFind) {
    Found found{p_lProcess, nullptr};
    qmtest::PumpUntil(
        [&] {
            EnumWindows(p_fFind, reinterpret_cast<LPARAM>(&found));
            return found.window != nullptr;
        },
        20000);
    return found.window;
}

TEST(Program, StartsShowsItsWindowAndClosesCleanly) {
    // The program starts over the sample mail profile, as ./run sets it.
    qmtest::ProfileFolderSetting profile(qmtest::WindowsPath(QM_SAMPLES_DIR) + "\\profile");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartProgram(pi));
    const HWND window = WaitForWindow(pi.dwProcessId, FindTopWindow);
    if (!window) TerminateProcess(pi.hProcess, 99);
    ASSERT_TRUE(window) << "no window appeared";

    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    EXPECT_EQ(qm::Narrow(title),
              "Quillmark\xE2\x84\xA2 for Outlook \xE2\x80\xA2 For Added Safety, Back Up Your Outlook Data File(s) Before Running");

    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD wait = WaitForSingleObject(pi.hProcess, 20000);
    if (wait != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    DWORD code = 1234;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(wait, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
}

BOOL CALLBACK FindMessageBox(HWND p_hWnd, LPARAM p_lParam) {
    auto* found = reinterpret_cast<Found*>(p_lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(p_hWnd, &pid);
    wchar_t kind[16] = {};
    GetClassNameW(p_hWnd, kind, 16);
    if (pid == found->process && IsWindowVisible(p_hWnd) && std::wstring(kind) == L"#32770") {
        found->window = p_hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectText(HWND p_hWnd, LPARAM p_lParam) {
    wchar_t text[1024] = {};
    GetWindowTextW(p_hWnd, text, 1024);
    *reinterpret_cast<std::string*>(p_lParam) += qm::Narrow(text) + "\n";
    return TRUE;
}

// Outlook data files in the profile are stores like the others; one that
// cannot be read, and a folder of another that cannot, are named in a box
// and the program starts with the rest.
TEST(Program, NamesADataFileItCannotOpenAndStartsWithTheOthers) {
    const std::filesystem::path samples = std::filesystem::path(QM_SHARED_DIR) / "testdata" / "pst";
    if (!std::filesystem::exists(samples / "pstsdk" / "sample1.pst")) GTEST_SKIP() << "no sample files";
    qmtest::TempFolder folder;
    std::filesystem::copy_file(samples / "pstsdk" / "sample1.pst", folder.Path() / "sample1.pst");
    std::filesystem::copy_file(samples / "aspose-net" / "Outlook__AddingBulkMessagesWithImprovedPerformance.pst",
                               folder.Path() / "broken.pst");
    qmtest::WriteFile(folder.Path() / "folder broken.pst",
                      qmtest::WithDamagedFolder(samples / "aspose-net" / "Outlook__Outlook.pst", "Sent Items"));
    qmtest::ProfileFolderSetting profile(folder.Text());
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartProgram(pi));
    const HWND box = WaitForWindow(pi.dwProcessId, FindMessageBox);
    const bool boxShown = box != nullptr;
    std::string text;
    if (boxShown) {
        EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    const HWND main = boxShown ? WaitForWindow(pi.dwProcessId, FindTopWindow) : nullptr;
    const bool shown = main != nullptr;
    if (shown) PostMessageW(main, WM_CLOSE, 0, 0);
    const DWORD wait = WaitForSingleObject(pi.hProcess, shown ? 20000 : 0);
    if (wait != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(boxShown) << "no box named the damaged file";
    EXPECT_NE(text.find("\"broken.pst\" could not be opened"), std::string::npos) << text;
    EXPECT_NE(text.find("header is damaged"), std::string::npos) << text;
    EXPECT_NE(text.find("A folder could not be read:"), std::string::npos) << text;
    EXPECT_NE(text.find("of the mail store file \"folder broken.pst\" could not be read"), std::string::npos) << text;
    EXPECT_EQ(text.find("sample1"), std::string::npos) << text;
    EXPECT_TRUE(shown) << "the program did not go on to its window";
    EXPECT_EQ(wait, WAIT_OBJECT_0);
}

}  // namespace
