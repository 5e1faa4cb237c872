#pragma once
// Text is UTF-8 in std::string everywhere in the program; these two convert
// at the few calls that need UTF-16 (wide Win32 calls, BSTRs).
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

std::wstring Widen(std::string_view p_sText);

// Appends one code point as UTF-8; surrogates and values past U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& p_sOut, uint32_t p_lCode);
std::string Narrow(std::wstring_view p_sText);

}  // namespace qm
