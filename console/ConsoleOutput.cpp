#include "console/ConsoleOutput.h"

#include <windows.h>

#include <string>

#include "platform/text/Wide.h"

namespace qm {

void WriteText(ConsoleStream p_eStream, std::string_view p_sText) {
    HANDLE handle = GetStdHandle(p_eStream == ConsoleStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || p_sText.empty()) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(p_sText);
        size_t done = 0;
        while (done < wide.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
            if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) return;
            done += written;
        }
        return;
    }
    size_t done = 0;
    while (done < p_sText.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(p_sText.size() - done, 1 << 20));
        if (!WriteFile(handle, p_sText.data() + done, chunk, &written, nullptr) || written == 0) return;
        done += written;
    }
}

void WriteLine(ConsoleStream p_eStream, std::string_view p_sText) {
    std::string line(p_sText);
    line += "\r\n";
    WriteText(p_eStream, line);
}

}  // namespace qm
