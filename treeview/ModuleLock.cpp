#include "treeview/ModuleLock.h"

#include <windows.h>

namespace nodewick {

namespace {
volatile LONG g_lModuleLocks = 0;
}

void LockModule() { InterlockedIncrement(&g_lModuleLocks); }

void UnlockModule() { InterlockedDecrement(&g_lModuleLocks); }

long ModuleLockCount() { return InterlockedCompareExchange(&g_lModuleLocks, 0, 0); }

}  // namespace nodewick
