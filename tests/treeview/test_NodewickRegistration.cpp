// The classic registration that DllRegisterServer writes under
// HKEY_CLASSES_ROOT for hosts without Nodewick's assembly, and its removal.
// These tests run alone: the registration-free tests must never see it.
#include <gtest/gtest.h>

#include <aclapi.h>

#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "tests/treeview/NodewickTestSupport.h"

namespace {

using namespace nwtest;

const std::wstring kClsidKey = L"CLSID\\" + GuidText(kClsidTreeView);

// The text of a REG_SZ value, or "<missing>".
std::wstring ClassesValue(const std::wstring& p_sKey, const wchar_t* p_sName) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, p_sKey.c_str(), p_sName, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return L"<missing>";
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, p_sKey.c_str(), p_sName, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS)
        return L"<missing>";
    text.resize(wcslen(text.c_str()));
    return text;
}

bool SetClassesValue(const std::wstring& p_sKey, const wchar_t* p_sName, const std::wstring& p_sValue) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, p_sKey.c_str(), p_sName, REG_SZ, p_sValue.c_str(),
                           static_cast<DWORD>((p_sValue.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Every key and value under some keys of HKEY_CLASSES_ROOT, as
// "key" -> "" and "key|name" -> "type:data".
std::map<std::wstring, std::wstring> ClassesSnapshot(std::initializer_list<std::wstring> p_aKeys) {
    std::map<std::wstring, std::wstring> snapshot;
    std::vector<std::wstring> pending(p_aKeys);
    while (!pending.empty()) {
        const std::wstring path = pending.back();
        pending.pop_back();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        snapshot[path] = L"";
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            pending.push_back(path + L"\\" + name);
        }
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            DWORD type = 0;
            BYTE data[1024];
            DWORD bytes = sizeof data;
            if (RegEnumValueW(key, i, name, &length, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
            std::wstring value = std::to_wstring(type) + L":";
            if (type == REG_SZ || type == REG_EXPAND_SZ)
                value += std::wstring(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
            else
                for (DWORD b = 0; b < bytes; ++b) value += std::to_wstring(data[b]) + L" ";
            snapshot[path + L"|" + name] = value;
        }
        RegCloseKey(key);
    }
    return snapshot;
}

// While it lives, no values can be set in one key of HKEY_CLASSES_ROOT and
// no keys made under it; everything else stays allowed.
class LockedKey {
public:
    explicit LockedKey(const std::wstring& p_sKey) : m_sKey(p_sKey) {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &m_pEveryone)) return;
        BYTE buffer[256];
        auto* acl = reinterpret_cast<ACL*>(buffer);
        InitializeAcl(acl, sizeof buffer, ACL_REVISION);
        AddAccessDeniedAce(acl, ACL_REVISION, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, m_pEveryone);
        AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, m_pEveryone);
        m_bLocked = SetDacl(acl);
    }
    ~LockedKey() {
        if (m_bLocked) {
            BYTE buffer[128];
            auto* acl = reinterpret_cast<ACL*>(buffer);
            InitializeAcl(acl, sizeof buffer, ACL_REVISION);
            AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, m_pEveryone);
            SetDacl(acl);
        }
        if (m_pEveryone) FreeSid(m_pEveryone);
    }
    LockedKey(const LockedKey&) = delete;
    LockedKey& operator=(const LockedKey&) = delete;

    // True once a value can no longer be set in the key.
    bool Locked() const {
        HKEY key = nullptr;
        const LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, m_sKey.c_str(), 0, KEY_SET_VALUE, &key);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        return m_bLocked && status == ERROR_ACCESS_DENIED;
    }

private:
    bool SetDacl(ACL* p_pAcl) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, m_sKey.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, p_pAcl, FALSE);
        const bool set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }

    std::wstring m_sKey;
    PSID m_pEveryone = nullptr;
    bool m_bLocked = false;
};

// The OLEMISC flags a manifest's miscStatus attribute names.
DWORD MiscStatusOfNames(const std::string& p_sNames) {
    static const struct {
        const char* sName;
        DWORD dwFlag;
    } kNames[] = {
        {"recomposeonresize", OLEMISC_RECOMPOSEONRESIZE},
        {"onlyiconic", OLEMISC_ONLYICONIC},
        {"insertnotreplace", OLEMISC_INSERTNOTREPLACE},
        {"static", OLEMISC_STATIC},
        {"cantlinkinside", OLEMISC_CANTLINKINSIDE},
        {"canlinkbyole1", OLEMISC_CANLINKBYOLE1},
        {"islinkobject", OLEMISC_ISLINKOBJECT},
        {"insideout", OLEMISC_INSIDEOUT},
        {"activatewhenvisible", OLEMISC_ACTIVATEWHENVISIBLE},
        {"renderingisdeviceindependent", OLEMISC_RENDERINGISDEVICEINDEPENDENT},
        {"invisibleatruntime", OLEMISC_INVISIBLEATRUNTIME},
        {"alwaysrun", OLEMISC_ALWAYSRUN},
        {"actslikebutton", OLEMISC_ACTSLIKEBUTTON},
        {"actslikelabel", OLEMISC_ACTSLIKELABEL},
        {"nouiactivate", OLEMISC_NOUIACTIVATE},
        {"alignable", OLEMISC_ALIGNABLE},
        {"simpleframe", OLEMISC_SIMPLEFRAME},
        {"setclientsitefirst", OLEMISC_SETCLIENTSITEFIRST},
        {"imemode", OLEMISC_IMEMODE},
        {"ignoreactivatewhenvisible", OLEMISC_IGNOREACTIVATEWHENVISIBLE},
        {"wantstomenumerge", OLEMISC_WANTSTOMENUMERGE},
        {"supportsmultilevelundo", OLEMISC_SUPPORTSMULTILEVELUNDO},
    };
    DWORD flags = 0;
    size_t start = 0;
    while (start <= p_sNames.size()) {
        size_t end = p_sNames.find(',', start);
        if (end == std::string::npos) end = p_sNames.size();
        const std::string name = p_sNames.substr(start, end - start);
        bool known = false;
        for (const auto& entry : kNames)
            if (name == entry.sName) {
                flags |= entry.dwFlag;
                known = true;
            }
        EXPECT_TRUE(known) << name;
        start = end + 1;
    }
    return flags;
}

// The miscStatus attribute of the assembly manifest inside the DLL.
std::string ManifestMiscStatus(HMODULE p_hModule) {
    HRSRC resource = FindResourceW(p_hModule, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    if (!resource) return "";
    const char* text = static_cast<const char*>(LockResource(LoadResource(p_hModule, resource)));
    const std::string manifest(text, SizeofResource(p_hModule, resource));
    const std::string attribute = "miscStatus=\"";
    const size_t at = manifest.find(attribute);
    if (at == std::string::npos) return "";
    const size_t start = at + attribute.size();
    return manifest.substr(start, manifest.find('"', start) - start);
}

class NodewickRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        ASSERT_TRUE(library.Loaded());
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(library.Handle(), path, MAX_PATH);
        dllPath = path;
        ASSERT_FALSE(ClassesKeyExists(kClsidKey)) << "left registered by an earlier run";
    }
    void TearDown() override {
        library.UnregisterServer();
        // And whatever a test added beside the registration.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kClsidKey.c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    }

    Apartment apartment;
    NodewickLibrary library;
    std::wstring dllPath;
};

TEST_F(NodewickRegistrationTest, RegisterWritesClassProgIdAndTypeLibrary) {
    ASSERT_EQ(library.RegisterServer(), S_OK);

    struct Value {
        std::wstring key;
        const wchar_t* name;
        std::wstring expected;
    };
    const std::wstring libId = GuidText(kLibId);
    const Value values[] = {
        {kClsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClsidKey + L"\\ProgID", nullptr, kProgId},
        {kClsidKey + L"\\TypeLib", nullptr, libId},
        {kClsidKey + L"\\Version", nullptr, L"1.0"},
        {kProgId, nullptr, kProgId},
        {std::wstring(kProgId) + L"\\CLSID", nullptr, GuidText(kClsidTreeView)},
        {L"Interface\\" + GuidText(kIidTreeView) + L"\\TypeLib", nullptr, libId},
    };
    for (const Value& v : values)
        EXPECT_EQ(ClassesValue(v.key, v.name), v.expected) << qm::Narrow(v.key);
    EXPECT_EQ(_wcsicmp(ClassesValue(kClsidKey + L"\\InprocServer32", nullptr).c_str(), dllPath.c_str()), 0)
        << qm::Narrow(ClassesValue(kClsidKey + L"\\InprocServer32", nullptr));
    EXPECT_EQ(_wcsicmp(ClassesValue(L"TypeLib\\" + libId + L"\\1.0\\0\\win64", nullptr).c_str(), dllPath.c_str()),
              0)
        << "the type library is registered as the one inside the DLL";
    EXPECT_TRUE(ClassesKeyExists(kClsidKey + L"\\Control"));

    // The registered type library is the one a host loads by its id.
    Ref<ITypeLib> registered;
    ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, registered.Out()), S_OK);
}

TEST_F(NodewickRegistrationTest, UnregisterRemovesEverythingItWrote) {
    ASSERT_EQ(library.RegisterServer(), S_OK);
    ASSERT_EQ(library.UnregisterServer(), S_OK);
    const std::wstring gone[] = {
        kClsidKey,
        kProgId,
        L"TypeLib\\" + GuidText(kLibId),
        L"Interface\\" + GuidText(kIidTreeView),
        L"Interface\\" + GuidText(kDiidTreeViewEvents),
    };
    for (const std::wstring& key : gone) EXPECT_FALSE(ClassesKeyExists(key)) << qm::Narrow(key);

    // Unregistering what is not registered is no failure.
    EXPECT_EQ(library.UnregisterServer(), S_OK);
}

TEST_F(NodewickRegistrationTest, UnregisterLeavesWhatOthersAddedToItsKeys) {
    ASSERT_EQ(library.RegisterServer(), S_OK);
    const std::wstring category = kClsidKey + L"\\Implemented Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, category.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kProgId, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t note[] = L"kept";
    RegSetValueExW(key, L"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(note), sizeof note);
    RegCloseKey(key);

    ASSERT_EQ(library.UnregisterServer(), S_OK);
    EXPECT_TRUE(ClassesKeyExists(category));
    EXPECT_EQ(ClassesValue(kProgId, L"Note"), L"kept");
    EXPECT_EQ(ClassesValue(kProgId, nullptr), L"<missing>");
    const std::wstring gone[] = {kClsidKey + L"\\InprocServer32", kClsidKey + L"\\ProgID", kClsidKey + L"\\Control",
                                 kClsidKey + L"\\TypeLib", kClsidKey + L"\\Version",
                                 std::wstring(kProgId) + L"\\CLSID"};
    for (const std::wstring& k : gone) EXPECT_FALSE(ClassesKeyExists(k)) << qm::Narrow(k);
    EXPECT_EQ(ClassesValue(kClsidKey, nullptr), L"<missing>");
}

TEST_F(NodewickRegistrationTest, RegisterWritesTheMiscStatusOfTheManifest) {
    ASSERT_EQ(library.RegisterServer(), S_OK);
    const std::string names = ManifestMiscStatus(library.Handle());
    ASSERT_FALSE(names.empty()) << "the manifest declares the control's status";
    const DWORD expected = MiscStatusOfNames(names);
    EXPECT_EQ(ClassesValue(kClsidKey + L"\\MiscStatus", nullptr), std::to_wstring(expected)) << names;

    ASSERT_EQ(library.UnregisterServer(), S_OK);
    EXPECT_FALSE(ClassesKeyExists(kClsidKey + L"\\MiscStatus"));
}

TEST_F(NodewickRegistrationTest, UnregisterRemovesOnlyARegistrationOfThisFile) {
    std::wstring upper = dllPath;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    const struct {
        const char* sWhat;
        std::wstring sServer;  // what InprocServer32 names when unregistering
        bool bRemoved;
    } cases[] = {
        {"another copy of the DLL", L"C:\\Other\\Nodewick.dll", false},
        {"this file, spelt in capitals", upper, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.sWhat);
        ASSERT_EQ(library.RegisterServer(), S_OK);
        ASSERT_TRUE(SetClassesValue(kClsidKey + L"\\InprocServer32", nullptr, test.sServer));

        EXPECT_EQ(library.UnregisterServer(), S_OK);
        EXPECT_EQ(ClassesKeyExists(kClsidKey), !test.bRemoved);
        EXPECT_EQ(ClassesKeyExists(kProgId), !test.bRemoved);
        if (!test.bRemoved) {
            EXPECT_EQ(ClassesValue(kClsidKey + L"\\InprocServer32", nullptr), test.sServer);
            EXPECT_EQ(ClassesValue(kClsidKey + L"\\ProgID", nullptr), kProgId);
            EXPECT_EQ(ClassesValue(std::wstring(kProgId) + L"\\CLSID", nullptr), GuidText(kClsidTreeView));
        }
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kClsidKey.c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    }
}

TEST_F(NodewickRegistrationTest, AFailedRegistrationLeavesWhatWasThereBefore) {
    const std::wstring typeLibKey = L"TypeLib\\" + GuidText(kLibId);
    const std::wstring earlierServer = L"C:\\Earlier\\Nodewick.dll";
    const struct {
        const char* sWhat;
        bool bEarlier;  // an earlier registration of a copy elsewhere, or nothing
        std::wstring sLockedKey;
        HRESULT hrExpected;
    } cases[] = {
        {"the ProgID's class cannot be written", true, std::wstring(kProgId) + L"\\CLSID", SELFREG_E_CLASS},
        {"the type library cannot be registered", true, typeLibKey + L"\\1.0", SELFREG_E_TYPELIB},
        {"nothing registered before", false, std::wstring(kProgId) + L"\\CLSID", SELFREG_E_CLASS},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.sWhat);
        if (test.bEarlier) {
            // From a version that wrote no MiscStatus.
            ASSERT_EQ(library.RegisterServer(), S_OK);
            ASSERT_TRUE(SetClassesValue(kClsidKey + L"\\InprocServer32", nullptr, earlierServer));
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (kClsidKey + L"\\MiscStatus").c_str());
        } else {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, test.sLockedKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                      &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        const auto before = ClassesSnapshot({kClsidKey, kProgId, typeLibKey});
        {
            LockedKey lock(test.sLockedKey);
            ASSERT_TRUE(lock.Locked());
            EXPECT_EQ(library.RegisterServer(), test.hrExpected);
        }
        EXPECT_EQ(ClassesSnapshot({kClsidKey, kProgId, typeLibKey}), before);
        if (test.bEarlier) {
            EXPECT_EQ(ClassesValue(kClsidKey + L"\\InprocServer32", nullptr), earlierServer);
            EXPECT_FALSE(ClassesKeyExists(kClsidKey + L"\\MiscStatus"));
        } else {
            EXPECT_FALSE(ClassesKeyExists(kClsidKey));
        }

        // Taken back as this file's, so that the next case starts clean.
        SetClassesValue(kClsidKey + L"\\InprocServer32", nullptr, dllPath);
        ASSERT_EQ(library.UnregisterServer(), S_OK);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
        ASSERT_FALSE(ClassesKeyExists(kClsidKey));
    }
}

}  // namespace
