#pragma once
// The server's one reference count: every live object of the library and
// every IClassFactory::LockServer(TRUE) holds the module, and
// DllCanUnloadNow lets the library go only when nothing does.

namespace nodewick {

void LockModule();
void UnlockModule();
long ModuleLockCount();

// Holds the module for the lifetime of an object: a member or base of every
// COM object whose code lives in this library.
class ModuleReference {
public:
    ModuleReference() { LockModule(); }
    ~ModuleReference() { UnlockModule(); }
    ModuleReference(const ModuleReference&) { LockModule(); }
    ModuleReference& operator=(const ModuleReference&) = default;
};

}  // namespace nodewick
