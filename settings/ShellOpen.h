#pragma once
// Opening a file or folder with a shell verb ("open", "explore"). The mail
// session offers it as its own operation and forwards here.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/errors/Errors.h"

// Asks the shell to perform p_sVerb on p_sPath (an empty verb is the file's
// default one). A path holding ".EXE" starts hidden. With parameters or a
// working folder the show state is used; without both the item opens with the
// normal show state, whatever was passed. True when the shell accepted the
// request. On failure the error that the shell's result stands for (number
// and text of the table in ShellOpenError) is stored in *p_pError when
// given; nothing is shown and nothing is thrown. *p_pError is left alone on
// success.
bool ShellOpen(const std::string& p_sPath, int32_t p_lShowState, const std::string& p_sParameters,
               const std::string& p_sWorkingFolder, const std::string& p_sVerb, HWND p_hOwner,
               cError* p_pError = nullptr);

namespace qm {

// The error for a failed shell request: its result (32 or less; 0 when the
// request itself failed) selects number and text. The source is the
// program's file name + ".GShell".
cError ShellOpenError(intptr_t p_lResult);

}  // namespace qm
