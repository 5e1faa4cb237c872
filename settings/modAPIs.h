#pragma once
// Shell services: common-control initialisation, the folder browser, shell
// verbs, starting a process and waiting for it.
#include <windows.h>

#include <string>

// Registers the extended combo box classes of the common controls. True when
// that raised no error.
bool InitCommonControlsVB();

// The shell's folder browser. p_lRootFolder > 0 roots it at that special
// folder; otherwise the whole name space from the desktop is shown. Returns
// the chosen folder's path, or "" when cancelled or not a file-system folder.
std::string BrowseForFolder(HWND p_hOwner, int p_lRootFolder, UINT p_lFlags, const std::string& p_sTitle);

// Starts a command line and waits until the process ends. A command line that
// cannot be started returns at once.
void ShellWait(const std::string& p_sCommandLine, int p_lShowState = -1);
