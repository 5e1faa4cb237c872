#pragma once
// The exporter's output. Texts are UTF-8 inside the program; a console gets
// them as UTF-16 through WriteConsoleW (so every character shows whatever
// the console's code page), a file or pipe gets the UTF-8 bytes unchanged.
#include <string_view>

namespace qm {

enum class ConsoleStream { kOut, kErr };

void WriteText(ConsoleStream p_eStream, std::string_view p_sText);
// The text and a line end (CR LF).
void WriteLine(ConsoleStream p_eStream, std::string_view p_sText);

}  // namespace qm
