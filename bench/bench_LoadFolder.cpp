// How long loading a large folder takes, and how much memory its records
// keep: writes a profile with one store whose Inbox holds N messages (10,000
// unless given), reads the folder tree, then loads the Inbox the way a click
// on its node does (list fields only; no bodies).
//
// Run from the build tree (Wine prefix of the build, as the tests use):
//     ./wine-run.sh bin/bench_LoadFolder.exe [messages]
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

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::filesystem::path profile = qmbench::BenchProfileFolder(GetCurrentProcessId());
    qmbench::WriteBenchInbox(profile, count);
    std::printf("profile with %d messages written\n", count);

    int result = 0;
    try {
        cPackrat packrat(qmbench::Utf8(profile));
        packrat.Refresh();
        std::shared_ptr<cFolder> folder;
        for (const auto& candidate : *packrat.AllFolders()) {
            if (candidate->Name() == "Inbox") folder = candidate;
        }
        if (!folder) throw cError(5, "bench", "no Inbox");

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
        std::printf("loaded %d of %d messages in %.2f s: %.1f us per message\n", loadedCount, count, seconds,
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
