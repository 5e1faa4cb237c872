// quillmark-export: the export without windows, for scripts and scheduled
// exports. See UsageText (console/CommandLine.cpp) for what it takes.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <vector>

#include "console/ConsoleExport.h"
#include "platform/text/Wide.h"

namespace {

std::atomic<bool> g_bCancelRequested{false};

// Runs on a thread of its own: it only raises the flag, which the export
// polls on the main thread between messages. A second Ctrl+C is left to the
// system, which ends the program at once.
BOOL WINAPI OnConsoleControl(DWORD p_lEvent) {
    if (p_lEvent != CTRL_C_EVENT && p_lEvent != CTRL_BREAK_EVENT) return FALSE;
    if (g_bCancelRequested.exchange(true)) return FALSE;
    return TRUE;
}

// The arguments as UTF-16 from the system, whatever the code page.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return args;
    for (int i = 1; i < count; ++i) args.push_back(qm::Narrow(list[i]));
    LocalFree(list);
    return args;
}

}  // namespace

int main() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return qm::RunConsoleExport(Arguments(), g_bCancelRequested);
}
