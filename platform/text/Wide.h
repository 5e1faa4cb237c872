#pragma once
// Text is UTF-8 in std::string everywhere in the program; these two convert
// at the few calls that need UTF-16 (wide Win32 calls, BSTRs).
#include <string>
#include <string_view>

namespace qm {

std::wstring Widen(std::string_view p_sText);
std::string Narrow(std::wstring_view p_sText);

}  // namespace qm
