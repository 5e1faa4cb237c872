// The classic registration that DllRegisterServer writes under
// HKEY_CLASSES_ROOT for hosts without Nodewick's assembly, and its removal.
// These tests run alone: the registration-free tests must never see it.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
