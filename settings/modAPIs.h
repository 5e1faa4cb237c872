#pragma once
// Shell services: common-control initialisation, the folder browser, calling
// an operation by its name, starting a process and waiting for it.
#include <windows.h>

#include <string>

// InvokeByName and the objects it calls: the progress window runs the long
// operations of the session and of a folder through it.
#include "platform/invoke/Invokable.h"

// Registers the extended combo box classes of the common controls. True when
// that raised no error.
bool InitCommonControlsVB();

// The shell's folder browser. p_lRootFolder > 0 roots it at that special
// folder; otherwise the whole name space from the desktop is shown. Returns
// the chosen folder's path, or "" when cancelled or not a file-system folder.
// The calling thread needs no OLE of its own: the browser sets it up for the
// length of the call. On a thread that already belongs to the multithreaded
// apartment the new-style browser cannot run, and the classic one is shown.
std::string BrowseForFolder(HWND p_hOwner, int p_lRootFolder, UINT p_lFlags, const std::string& p_sTitle);

// Starts a command line and waits until the process ends. A command line that
// cannot be started returns at once. A show state below 0 means none given.
void ShellWait(const std::string& p_sCommandLine, int p_lShowState = -1);
