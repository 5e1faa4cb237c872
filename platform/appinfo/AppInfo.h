#pragma once
// What the running program knows about itself: where it lives and what its
// version information says. Company and product names form the registry key
// of every setting, so they come from the version resource, never from code.
#include <string>

namespace qm {

std::string ProgramPath();      // full path of the running .exe
std::string ProgramFolder();    // its folder, without trailing backslash
std::string ProgramFileName();  // its file name without folder and extension
std::string CompanyName();      // "CompanyName" of the version information
std::string ProductName();      // "ProductName" of the version information
std::string ProductVersion();   // "ProductVersion" of the version information

// A string value of the running module's version information ("" when absent).
std::string VersionString(const std::string& p_sName);

}  // namespace qm
