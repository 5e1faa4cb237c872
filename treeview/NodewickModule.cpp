// The library's entry points: the class factory, the unload check, and the
// classic registration for hosts that look in the registry. Programs built
// with Nodewick's assembly in their manifest need no registration at all.
#include "treeview/NodewickModule.h"

#include <olectl.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "Nodewick_h.h"
#include "platform/com/ComObject.h"
#include "treeview/ModuleLock.h"
#include "treeview/ucTreeView.h"

namespace nodewick {

namespace {

HMODULE g_hModule = nullptr;

// The type library and the type information handed out from it. Released
// when the library may unload, so that nothing of oleaut32's stays held by
// a DLL that is about to go.
SRWLOCK g_oTypeLock = SRWLOCK_INIT;
ITypeLib* g_pTypeLib = nullptr;
struct CachedTypeInfo {
    GUID guid;
    ITypeInfo* pTypeInfo;
};
std::vector<CachedTypeInfo> g_aTypeInfos;

void ReleaseTypeLibCache() {
    AcquireSRWLockExclusive(&g_oTypeLock);
    std::vector<CachedTypeInfo> infos;
    infos.swap(g_aTypeInfos);
    ITypeLib* lib = g_pTypeLib;
    g_pTypeLib = nullptr;
    ReleaseSRWLockExclusive(&g_oTypeLock);
    for (const CachedTypeInfo& info : infos) info.pTypeInfo->Release();
    if (lib) lib->Release();
}

// ------------------------------------------------------------ class factory

using CreateFunction = HRESULT (*)(REFIID, void**);

struct ClassEntry {
    const CLSID* pClsid;
    CreateFunction fnCreate;
};

const ClassEntry g_aClasses[] = {
    {&CLSID_ucTreeView, &ucTreeView::CreateInstance},
};

class ClassFactory final : public qm::ComObject<qm::ComInterface<IClassFactory, &IID_IClassFactory>> {
public:
    explicit ClassFactory(CreateFunction p_fnCreate) : m_fnCreate(p_fnCreate) {}

    STDMETHODIMP CreateInstance(IUnknown* p_pOuter, REFIID p_riid, void** p_ppv) override {
        if (!p_ppv) return E_POINTER;
        *p_ppv = nullptr;
        if (p_pOuter) return CLASS_E_NOAGGREGATION;
        return m_fnCreate(p_riid, p_ppv);
    }
    STDMETHODIMP LockServer(BOOL p_bLock) override {
        if (p_bLock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    ModuleReference m_oModule;
    CreateFunction m_fnCreate;
};

// ------------------------------------------------------------ registration

std::wstring GuidText(REFGUID p_guid) {
    wchar_t text[40] = {};
    StringFromGUID2(p_guid, text, 40);
    return text;
}

// One value the registration writes under HKEY_CLASSES_ROOT; an entry
// without a value only makes its key. The list goes from parents to
// children, so unregistering walks it backwards.
struct RegistryEntry {
    std::wstring sKey;
    const wchar_t* sName;  // nullptr: the key's default value
    bool bHasValue;
    std::wstring sValue;
};

std::vector<RegistryEntry> RegistryEntries() {
    const std::wstring progId = L"Nodewick.ucTreeView";
    const std::wstring clsidKey = L"CLSID\\" + GuidText(CLSID_ucTreeView);
    return {
        {clsidKey, nullptr, true, progId},
        {clsidKey + L"\\InprocServer32", nullptr, true, ModulePath()},
        {clsidKey + L"\\InprocServer32", L"ThreadingModel", true, L"Apartment"},
        {clsidKey + L"\\ProgID", nullptr, true, progId},
        {clsidKey + L"\\Control", nullptr, false, L""},
        // Containers that read it from here set the client site first.
        {clsidKey + L"\\MiscStatus", nullptr, true, std::to_wstring(ucTreeView::kMiscStatus)},
        {clsidKey + L"\\TypeLib", nullptr, true, GuidText(LIBID_Nodewick)},
        {clsidKey + L"\\Version", nullptr, true, L"1.0"},
        {progId, nullptr, true, progId},
        {progId + L"\\CLSID", nullptr, true, GuidText(CLSID_ucTreeView)},
    };
}

LSTATUS WriteEntry(const RegistryEntry& p_oEntry) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, p_oEntry.sKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (p_oEntry.bHasValue) {
        const DWORD bytes = static_cast<DWORD>((p_oEntry.sValue.size() + 1) * sizeof(wchar_t));
        status = RegSetValueExW(key, p_oEntry.sName, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(p_oEntry.sValue.c_str()), bytes);
    }
    RegCloseKey(key);
    return status;
}

// What one entry's key and value were before a registration wrote them,
// to put back when the registration fails part-way.
struct SavedEntry {
    bool bKeyExisted = false;
    bool bValueExisted = false;
    DWORD dwType = REG_NONE;
    std::vector<BYTE> aData;
};

SavedEntry SaveEntry(const RegistryEntry& p_oEntry) {
    SavedEntry saved;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, p_oEntry.sKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return saved;
    saved.bKeyExisted = true;
    DWORD bytes = 0;
    if (p_oEntry.bHasValue &&
        RegQueryValueExW(key, p_oEntry.sName, nullptr, &saved.dwType, nullptr, &bytes) == ERROR_SUCCESS) {
        saved.aData.resize(bytes);
        saved.bValueExisted = RegQueryValueExW(key, p_oEntry.sName, nullptr, &saved.dwType,
                                               saved.aData.empty() ? nullptr : saved.aData.data(),
                                               &bytes) == ERROR_SUCCESS;
        saved.aData.resize(bytes);
    }
    RegCloseKey(key);
    return saved;
}

// Deletes a key that has neither values nor subkeys.
void DeleteKeyIfEmpty(const std::wstring& p_sKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, p_sKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    DWORD subKeys = 0;
    DWORD values = 0;
    const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && subKeys == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, p_sKey.c_str());
}

// Puts back what the entries were before, children before parents.
void RestoreEntries(const std::vector<RegistryEntry>& p_aEntries, const std::vector<SavedEntry>& p_aSaved) {
    for (size_t i = p_aEntries.size(); i-- > 0;) {
        const RegistryEntry& entry = p_aEntries[i];
        const SavedEntry& saved = p_aSaved[i];
        if (entry.bHasValue) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, entry.sKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                if (saved.bValueExisted)
                    RegSetValueExW(key, entry.sName, 0, saved.dwType, saved.aData.data(),
                                   static_cast<DWORD>(saved.aData.size()));
                else
                    RegDeleteValueW(key, entry.sName);
                RegCloseKey(key);
            }
        }
        if (!saved.bKeyExisted) DeleteKeyIfEmpty(entry.sKey);
    }
}

// The default value of a key names this DLL (the same full path, in any
// case; REG_EXPAND_SZ expanded). A value that is not there names no other
// file either; one that cannot be read is left to whoever wrote it.
bool NamesThisFile(const std::wstring& p_sKey) {
    DWORD bytes = 0;
    LSTATUS status = RegGetValueW(HKEY_CLASSES_ROOT, p_sKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    std::wstring path(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    status = RegGetValueW(HKEY_CLASSES_ROOT, p_sKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
    if (status != ERROR_SUCCESS) return false;
    path.resize(wcslen(path.c_str()));
    return CompareStringOrdinal(path.c_str(), -1, ModulePath().c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Deletes the values we wrote in one key, then the key itself when nothing
// else is left in it: whatever another program put there stays.
bool RemoveKey(const std::wstring& p_sKey, const std::vector<RegistryEntry>& p_aEntries) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, p_sKey.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    bool removed = true;
    for (const RegistryEntry& entry : p_aEntries) {
        if (entry.sKey != p_sKey || !entry.bHasValue) continue;
        status = RegDeleteValueW(key, entry.sName);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) removed = false;
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    if (subKeys == 0 && values == 0) {
        status = RegDeleteKeyW(HKEY_CLASSES_ROOT, p_sKey.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) removed = false;
    }
    return removed;
}

bool RemoveEntries() {
    // The class registered for another copy of the DLL is that copy's, and
    // so is the ProgID that leads to it.
    if (!NamesThisFile(L"CLSID\\" + GuidText(CLSID_ucTreeView) + L"\\InprocServer32")) return true;
    const std::vector<RegistryEntry> entries = RegistryEntries();
    std::vector<std::wstring> keys;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (std::find(keys.begin(), keys.end(), it->sKey) == keys.end()) keys.push_back(it->sKey);
    bool removed = true;
    for (const std::wstring& key : keys) removed = RemoveKey(key, entries) && removed;
    return removed;
}

HRESULT RegisterNodewickTypeLib() {
    ITypeLib* lib = nullptr;
    HRESULT hr = GetNodewickTypeLib(&lib);
    if (FAILED(hr)) return hr;
    std::wstring path = ModulePath();
    hr = RegisterTypeLib(lib, path.data(), nullptr);
    lib->Release();
    return hr;
}

HRESULT UnregisterNodewickTypeLib() {
    ITypeLib* lib = nullptr;
    HRESULT hr = GetNodewickTypeLib(&lib);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        // Not registered in the first place is what we wanted, and
        // UnRegisterTypeLib would fail on it. Look in the registry itself:
        // QueryPathOfRegTypeLib also finds the library through our own
        // activation context.
        wchar_t version[16] = {};
        swprintf(version, 16, L"%x.%x", attr->wMajorVerNum, attr->wMinorVerNum);
        const std::wstring versionKey = L"TypeLib\\" + GuidText(attr->guid) + L"\\" + version;
        // A type library registered for another copy of the DLL is that
        // copy's.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, versionKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            wchar_t lcid[16] = {};
            swprintf(lcid, 16, L"%lx", static_cast<unsigned long>(attr->lcid));
            if (NamesThisFile(versionKey + L"\\" + lcid + L"\\win64"))
                hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                       attr->syskind);
        }
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
}

}  // namespace

HMODULE ModuleHandle() { return g_hModule; }

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(g_hModule, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT GetNodewickTypeLib(ITypeLib** p_ppTypeLib) {
    if (!p_ppTypeLib) return E_POINTER;
    *p_ppTypeLib = nullptr;
    AcquireSRWLockExclusive(&g_oTypeLock);
    HRESULT hr = S_OK;
    if (!g_pTypeLib) {
        try {
            hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &g_pTypeLib);
        } catch (...) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr)) {
        *p_ppTypeLib = g_pTypeLib;
        g_pTypeLib->AddRef();
    }
    ReleaseSRWLockExclusive(&g_oTypeLock);
    return hr;
}

HRESULT GetNodewickTypeInfo(REFGUID p_guid, ITypeInfo** p_ppTypeInfo) {
    if (!p_ppTypeInfo) return E_POINTER;
    *p_ppTypeInfo = nullptr;
    ITypeLib* lib = nullptr;
    HRESULT hr = GetNodewickTypeLib(&lib);
    if (FAILED(hr)) return hr;
    AcquireSRWLockExclusive(&g_oTypeLock);
    for (const CachedTypeInfo& info : g_aTypeInfos) {
        if (IsEqualGUID(info.guid, p_guid)) {
            *p_ppTypeInfo = info.pTypeInfo;
            info.pTypeInfo->AddRef();
            break;
        }
    }
    if (!*p_ppTypeInfo) {
        ITypeInfo* typeInfo = nullptr;
        hr = lib->GetTypeInfoOfGuid(p_guid, &typeInfo);
        if (SUCCEEDED(hr)) {
            try {
                g_aTypeInfos.push_back({p_guid, typeInfo});
                typeInfo->AddRef();  // the cache's reference
            } catch (...) {
                // Uncached, still usable.
            }
            *p_ppTypeInfo = typeInfo;
        }
    }
    ReleaseSRWLockExclusive(&g_oTypeLock);
    lib->Release();
    return hr;
}

}  // namespace nodewick

using namespace nodewick;

extern "C" BOOL WINAPI DllMain(HINSTANCE p_hInstance, DWORD p_dwReason, LPVOID p_pReserved) {
    if (p_dwReason == DLL_PROCESS_ATTACH) {
        g_hModule = p_hInstance;
    } else if (p_dwReason == DLL_PROCESS_DETACH && p_pReserved == nullptr) {
        // Unloaded by FreeLibrary, not at process exit: a window class that
        // outlived its window procedure would crash the next load.
        UnregisterClassW(L"NodewickControl", p_hInstance);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() {
    if (ModuleLockCount() != 0) return S_FALSE;
    ReleaseTypeLibCache();
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID p_rclsid, REFIID p_riid, void** p_ppv) {
    if (!p_ppv) return E_POINTER;
    *p_ppv = nullptr;
    for (const ClassEntry& entry : g_aClasses) {
        if (!IsEqualCLSID(p_rclsid, *entry.pClsid)) continue;
        auto* factory = new (std::nothrow) ClassFactory(entry.fnCreate);
        if (!factory) return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(p_riid, p_ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllRegisterServer() {
    try {
        // A registration that fails part-way leaves what was there before,
        // an earlier registration included, as it was.
        const std::vector<RegistryEntry> entries = RegistryEntries();
        std::vector<SavedEntry> saved;
        for (const RegistryEntry& entry : entries) saved.push_back(SaveEntry(entry));
        for (const RegistryEntry& entry : entries) {
            if (WriteEntry(entry) != ERROR_SUCCESS) {
                RestoreEntries(entries, saved);
                return SELFREG_E_CLASS;
            }
        }
        if (FAILED(RegisterNodewickTypeLib())) {
            RestoreEntries(entries, saved);
            return SELFREG_E_TYPELIB;
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    try {
        const bool typeLibRemoved = SUCCEEDED(UnregisterNodewickTypeLib());
        const bool classRemoved = RemoveEntries();
        if (!typeLibRemoved) return SELFREG_E_TYPELIB;
        return classRemoved ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
