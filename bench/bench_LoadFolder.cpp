// How long loading a large folder takes, and how much memory its records
// keep: writes a profile with one store whose Inbox holds N messages (10,000
// unless given), reads the folder tree, then loads the Inbox the way a click
// on its node does (list fields only; no bodies). Given an Outlook data file
// or a .mbox file instead, the profile holds that file (linked, not copied)
// and the folder loaded is the one named (by default "Big Folder", the
// 10,000-message folder of the file bench_pst_large.sh generates, or the
// .mbox file's one folder).
//
// Run from the build tree (Wine prefix of the build, as the tests use):
//     ./wine-run.sh bin/bench_LoadFolder.exe [messages | FILE.pst [FOLDER] | FILE.mbox]
// It prints the load time per message and the memory growth per message
// (private bytes and working set, from GetProcessMemoryInfo), then removes
// its profile again.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchMail.h"
#include "mail/cPackrat.h"
#include "platform/routines/Routines.h"

namespace {

struct Memory {
    double privateBytes = 0, workingSet = 0;
};

Memory MemoryNow() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    // Wine leaves PrivateUsage at 0; the commit charge is the same figure there.
    const SIZE_T privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return {static_cast<double>(privateBytes), static_cast<double>(counters.WorkingSetSize)};
}

bool IsDataFile(const std::string& p_sArgument) {
    const std::string extension = std::filesystem::path(p_sArgument).extension().string();
    return _stricmp(extension.c_str(), ".pst") == 0 || _stricmp(extension.c_str(), ".ost") == 0 ||
           _stricmp(extension.c_str(), ".mbox") == 0;
}

// The folder loaded by default: a .mbox file is a store of one folder,
// named after the file.
std::string DefaultFolder(const std::string& p_sFile) {
    const std::filesystem::path path = std::filesystem::u8path(p_sFile);
    return _stricmp(path.extension().string().c_str(), ".mbox") == 0 ? qmbench::Utf8(path.stem()) : std::string("Big Folder");
}

}  // namespace

int main(int argc, char** argv) {
    const bool dataFile = argc > 1 && IsDataFile(argv[1]);
    const int count = argc > 1 && !dataFile ? std::atoi(argv[1]) : 10000;
    const std::string folderName = dataFile ? (argc > 2 ? argv[2] : DefaultFolder(argv[1])) : "Inbox";
    const std::filesystem::path profile = qmbench::BenchProfileFolder(GetCurrentProcessId());
    if (dataFile) {
        const std::filesystem::path source = std::filesystem::u8path(argv[1]);
        std::filesystem::create_directories(profile);
        const std::filesystem::path linked = profile / source.filename();
        if (!CreateHardLinkW(linked.wstring().c_str(), source.wstring().c_str(), nullptr))
            std::filesystem::copy_file(source, linked);
        std::printf("profile with %s\n", argv[1]);
    } else {
        qmbench::WriteBenchInbox(profile, count);
        std::printf("profile with %d messages written\n", count);
    }

    int result = 0;
    try {
        cPackrat packrat(qmbench::Utf8(profile));
        packrat.Refresh();
        std::shared_ptr<cFolder> folder;
        for (const auto& candidate : *packrat.AllFolders()) {
            if (candidate->Name() == folderName) folder = candidate;
        }
        if (!folder) throw cError(5, "bench", "no folder " + folderName);

        const Memory before = MemoryNow();
        const auto start = std::chrono::steady_clock::now();
        folder->RefreshMailItems();
        const auto loaded = std::chrono::steady_clock::now();
        const Memory after = MemoryNow();
        folder->RefreshMailItems();  // count unchanged: nothing is read again
        const auto again = std::chrono::steady_clock::now();

        const double seconds = std::chrono::duration<double>(loaded - start).count();
        const double recheck = std::chrono::duration<double>(again - loaded).count();
        const int loadedCount = folder->MailItems()->Count();
        std::printf("loaded %d messages of \"%s\" in %.2f s: %.1f us per message\n", loadedCount, folderName.c_str(), seconds,
                    seconds * 1e6 / (loadedCount ? loadedCount : 1));
        std::printf("memory per message: %.0f private bytes, %.0f working-set bytes\n",
                    (after.privateBytes - before.privateBytes) / (loadedCount ? loadedCount : 1),
                    (after.workingSet - before.workingSet) / (loadedCount ? loadedCount : 1));
        std::printf("second click with the count unchanged: %.3f s\n", recheck);
    } catch (const cError& e) {
        std::printf("failed: %d %s\n", e.Number(), e.Description().c_str());
        result = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
    return result;
}
