#pragma once
// The top-level report: the failure being handled, as an error text, in a
// message box titled "An error has ocurred" with only an OK button.
#include <cstdint>
#include <string_view>

#include <windows.h>

// The message box title, as the program has always spelled it.
inline constexpr char kErrorBoxTitle[] = "An error has ocurred";

// Call only inside a catch block. The operation then ends normally.
void ReportError(std::string_view p_sClass, std::string_view p_sMethod, int32_t p_lLine, HWND p_hOwner = nullptr);

// Shows an already built error text in the report box.
void ShowErrorText(std::string_view p_sText, HWND p_hOwner = nullptr);
