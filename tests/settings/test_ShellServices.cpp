// Shell services that start things: common controls, shell verbs and
// starting a process and waiting for it. The programs started are our own
// probe (ShellProbe.exe beside the tests), which writes down how it was
// started.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/errors/Errors.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/ShellOpen.h"
#include "settings/modAPIs.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowTools.h"

namespace {

namespace fs = std::filesystem;

std::string ProbePath() { return qm::ProgramFolder() + "\\ShellProbe.exe"; }

// What the probe wrote: "Name=value" lines.
std::map<std::string, std::string> ReadReport(const std::string& p_sPath) {
    std::map<std::string, std::string> report;
    std::istringstream in(qmtest::ReadFile(fs::path(qm::Widen(p_sPath))));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
}

// The probe's report appears whole (it is renamed into place), some time
// after the shell accepted the request. On a loaded machine Wine has been
// seen to show the name a moment before the file reads back, so the wait
// lasts until the report can be read with its last line.
bool WaitForReport(const std::string& p_sPath) {
    return qmtest::PumpUntil([&] { return qm::FileExists(p_sPath) && ReadReport(p_sPath).count("Args") == 1; }, 30000);
}

std::string Quoted(const std::string& p_sText) { return "\"" + p_sText + "\""; }

TEST(InitCommonControlsVB, RegistersTheExtendedComboBox) {
    ASSERT_TRUE(InitCommonControlsVB());
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetClassInfoExW(nullptr, WC_COMBOBOXEXW, &info));
    // And the class works: its window holds a combo box.
    HWND combo = CreateWindowExW(0, WC_COMBOBOXEXW, L"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 200, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_NE(SendMessageW(combo, CBEM_GETCOMBOCONTROL, 0, 0), 0);
    DestroyWindow(combo);
}

// --- ShellOpen: the error table ---

TEST(ShellOpenError, EachResultSelectsItsNumberAndText) {
    struct Case {
        intptr_t result;
        int32_t number;
        const char* text;
    };
    const char* const kOther = "An error occurred occurred whilst trying to open or print the selected file.";
    const Case cases[] = {
        {0, 7, "Out of memory"},
        {2, 53, "File not found"},
        {3, 76, "Path not found"},
        {5, 75, "Path/file access error"},
        {8, 7, "Out of memory"},
        {11, static_cast<int32_t>(0x80040423), "The executable file is invalid or corrupt"},
        {26, 75, "A sharing violation occurred."},
        {27, static_cast<int32_t>(0x80040433), "This file type does not have a valid file association."},
        {28, 286, "The file could not be opened due to time out. Please try again in a moment."},
        {29, 285, "The file could not be opened because the DDE transaction failed. Please try again in a moment."},
        {30, 285,
         "The file could not be opened because the target application is busy. Please try again in a moment."},
        {31, static_cast<int32_t>(0x80040437), "No application is associated with this file type."},
        {32, 48, "The specified dynamic-link library was not found."},
        // Any other value up to 32: the base number plus the result.
        {1, static_cast<int32_t>(0x80040419), kOther},
        {4, static_cast<int32_t>(0x8004041C), kOther},
        {6, static_cast<int32_t>(0x8004041E), kOther},
        {9, static_cast<int32_t>(0x80040421), kOther},
        {25, static_cast<int32_t>(0x80040431), kOther},
    };
    for (const auto& c : cases) {
        const cError error = qm::ShellOpenError(c.result);
        EXPECT_EQ(error.Number(), c.number) << "result " << c.result;
        EXPECT_EQ(error.Description(), c.text) << "result " << c.result;
        EXPECT_EQ(error.Source(), "test_ShellServices.GShell") << "result " << c.result;
    }
}

// --- ShellOpen: what the shell answers ---

class ShellOpenTest : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableW(L"QM_SHELL_PROBE_OUTPUT", nullptr); }

    // Where the probe reports when it is started without arguments.
    void ReportWithoutArguments(const std::string& p_sPath) {
        SetEnvironmentVariableW(L"QM_SHELL_PROBE_OUTPUT", qm::Widen(p_sPath).c_str());
    }

    // A copy of the probe under another name inside the temporary folder.
    std::string CopyOfProbe(const std::string& p_sRelativePath) {
        const std::string path = m_temp.Join(p_sRelativePath);
        const auto cut = path.find_last_of('\\');
        EXPECT_TRUE(qm::CreateFolderTree(path.substr(0, cut)));
        EXPECT_TRUE(CopyFileW(qm::Widen(ProbePath()).c_str(), qm::Widen(path).c_str(), FALSE));
        return path;
    }

    qmtest::TempFolder m_temp;
    qmtest::MessageBoxWatcher m_watcher;
};

TEST_F(ShellOpenTest, AMissingFolderFailsWithTheShellsErrorAndShowsNothing) {
    const std::string missing = m_temp.Join("no such folder\\below");
    for (const char* verb : {"explore", "open", ""}) {
        cError error(0, "", "untouched");
        EXPECT_FALSE(ShellOpen(missing, SW_SHOWDEFAULT, "", "", verb, nullptr, &error)) << verb;
        // Which of the two the shell answers is its own business.
        if (error.Number() == 53) {
            EXPECT_EQ(error.Description(), "File not found") << verb;
        } else {
            EXPECT_EQ(error.Number(), 76) << verb;
            EXPECT_EQ(error.Description(), "Path not found") << verb;
        }
        EXPECT_EQ(error.Source(), qm::ProgramFileName() + ".GShell");
        // Without a place for the error the answer is the same.
        EXPECT_FALSE(ShellOpen(missing, SW_SHOWDEFAULT, "", "", verb, nullptr)) << verb;
    }
    qmtest::PumpMessages(300);
    EXPECT_TRUE(m_watcher.Boxes().empty());
}

TEST_F(ShellOpenTest, AFileWithoutAssociationFailsWithoutAsking) {
    const std::string file = m_temp.Join("notes.qmnoassoc");
    qmtest::WriteFile(fs::path(qm::Widen(file)), "x");
    cError error(0, "", "untouched");
    EXPECT_FALSE(ShellOpen(file, SW_SHOWNORMAL, "", "", "open", nullptr, &error));
    EXPECT_EQ(error.Number(), static_cast<int32_t>(0x80040418 + SE_ERR_NOASSOC));
    EXPECT_EQ(error.Description(), "No application is associated with this file type.");
    qmtest::PumpMessages(300);
    EXPECT_TRUE(m_watcher.Boxes().empty());
}

TEST_F(ShellOpenTest, AProgramStartedWithParametersRunsHidden) {
    const std::string report = m_temp.Join("report with parameters.txt");
    cError error(0, "", "untouched");
    ASSERT_TRUE(ShellOpen(ProbePath(), SW_SHOWMAXIMIZED, Quoted(report), "", "open", nullptr, &error));
    EXPECT_EQ(error.Description(), "untouched");
    ASSERT_TRUE(WaitForReport(report));
    const auto seen = ReadReport(report);
    EXPECT_EQ(seen.at("ShowWindow"), std::to_string(SW_HIDE));
    EXPECT_EQ(seen.at("UseShowWindow"), "1");
    EXPECT_EQ(seen.at("Args"), "1");
}

TEST_F(ShellOpenTest, AWorkingFolderAloneCountsAsTheFullRequest) {
    const std::string folder = m_temp.Join("work ü");
    ASSERT_TRUE(qm::CreateFolderTree(folder));
    const std::string report = m_temp.Join("report in folder.txt");
    ReportWithoutArguments(report);
    ASSERT_TRUE(ShellOpen(ProbePath(), SW_SHOWMINIMIZED, "", folder, "open", nullptr));
    ASSERT_TRUE(WaitForReport(report));
    const auto seen = ReadReport(report);
    EXPECT_EQ(seen.at("ShowWindow"), std::to_string(SW_HIDE));
    EXPECT_EQ(seen.at("Args"), "0");
    EXPECT_TRUE(CompareStringOrdinal(qm::Widen(seen.at("Folder")).c_str(), -1, qm::Widen(folder).c_str(), -1, TRUE) ==
                CSTR_EQUAL)
        << seen.at("Folder");
}

TEST_F(ShellOpenTest, WithoutParametersAndFolderTheNormalShowStateIsUsed) {
    // Lower case: the ".EXE" test does not care, and neither does this form.
    std::string probe = ProbePath();
    probe.replace(probe.size() - 4, 4, ".exe");
    for (int state : {SW_HIDE, SW_SHOWDEFAULT, SW_SHOWMINIMIZED}) {
        const std::string report = m_temp.Join("report " + std::to_string(state) + ".txt");
        ReportWithoutArguments(report);
        ASSERT_TRUE(ShellOpen(probe, state, "", "", "open", nullptr)) << state;
        ASSERT_TRUE(WaitForReport(report)) << state;
        const auto seen = ReadReport(report);
        EXPECT_EQ(seen.at("ShowWindow"), std::to_string(SW_SHOWNORMAL)) << state;
        EXPECT_EQ(seen.at("Args"), "0") << state;
    }
}

TEST_F(ShellOpenTest, OnlyAPathHoldingDotExeHidesTheProgram) {
    struct Case {
        const char* path;  // a copy of the probe, inside the temporary folder
        int shown;
    };
    const Case cases[] = {
        {"plain\\probe.com", SW_SHOWMINNOACTIVE},
        {"tools.Exe.d\\probe.com", SW_HIDE},
    };
    for (const auto& c : cases) {
        const std::string probe = CopyOfProbe(c.path);
        const std::string report = m_temp.Join(std::string("report ") + (c.shown ? "shown" : "hidden") + ".txt");
        cError error(0, "", "untouched");
        ASSERT_TRUE(ShellOpen(probe, SW_SHOWMINNOACTIVE, Quoted(report), "", "open", nullptr, &error))
            << c.path << ": " << error.Number() << " " << error.Description();
        ASSERT_TRUE(WaitForReport(report)) << c.path;
        EXPECT_EQ(ReadReport(report).at("ShowWindow"), std::to_string(c.shown)) << c.path;
    }
}

// --- ShellWait ---

class ShellWaitTest : public ::testing::Test {
protected:
    qmtest::TempFolder m_temp;
};

TEST_F(ShellWaitTest, WaitsUntilTheProgramHasEnded) {
    // The probe takes its time before it writes; the report must be there
    // when ShellWait returns. Blanks and non-ASCII letters travel intact.
    const std::string report = m_temp.Join("Grüße 日本 report.txt");
    ShellWait(Quoted(ProbePath()) + " " + Quoted(report) + " 700", SW_SHOWMINIMIZED);
    ASSERT_TRUE(qm::FileExists(report));
    const auto seen = ReadReport(report);
    EXPECT_EQ(seen.at("ShowWindow"), std::to_string(SW_SHOWMINIMIZED));
    EXPECT_EQ(seen.at("UseShowWindow"), "1");
    EXPECT_EQ(seen.at("Args"), "2");
}

TEST_F(ShellWaitTest, WithoutAShowStateTheProgramChoosesItself) {
    const std::string report = m_temp.Join("report.txt");
    ShellWait(Quoted(ProbePath()) + " " + Quoted(report) + " 300");
    ASSERT_TRUE(qm::FileExists(report));
    EXPECT_EQ(ReadReport(report).at("UseShowWindow"), "0");
}

TEST_F(ShellWaitTest, ACommandLineThatCannotStartReturnsAtOnce) {
    EXPECT_NO_THROW(ShellWait(Quoted(m_temp.Join("missing.exe")) + " x", SW_SHOWNORMAL));
    EXPECT_NO_THROW(ShellWait(""));
    EXPECT_TRUE(fs::is_empty(m_temp.Path()));
}

}  // namespace
