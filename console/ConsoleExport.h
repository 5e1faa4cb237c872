#pragma once
// The console exporter: reads the command line, logs on to the mail, ticks
// the folders asked for and runs the session's export with the seven values,
// reporting on the console what the export window would show.
#include <atomic>
#include <string>
#include <vector>

namespace qm {

// Exit codes.
inline constexpr int kExitAllSaved = 0;
inline constexpr int kExitNotAllSaved = 1;  // a message failed, the run failed or was cancelled
inline constexpr int kExitUsage = 2;        // a wrong command line or a folder that does not exist

// Runs one export. p_bCancelRequested is set from outside (Ctrl+C); the run
// stops before its next message once it is set.
int RunConsoleExport(const std::vector<std::string>& p_vArgs, const std::atomic<bool>& p_bCancelRequested);

}  // namespace qm
