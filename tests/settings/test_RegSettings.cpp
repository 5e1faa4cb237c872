// The settings store against the real registry and real INI files. Every
// test works under its own application name and removes its keys again.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "settings/CRegSettings.h"
#include "tests/support/TempFolder.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

const char kUnicodeName[] = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC";          // "Grüße 日本"
const char kUnicodeText[] = "\xC3\x84pfel \xE2\x82\xAC \xF0\x9F\x93\xA7 \xE6\x97\xA5";  // "Äpfel € 📧 日"

// Each fixture gets its own application key from the process id, the tick count and a process-wide
// counter, so even two tests in one tick never share keys.
std::string UniqueAppName() {
    static std::atomic<int> counter{0};
    return "QuillmarkTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
           std::to_string(counter++);
}

// A registry value as the registry itself holds it.
struct RawValue {
    // exists is set only when both queries succeed, so a value that vanished between them reads as
    // missing.
    bool exists = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // The bytes are read as UTF-16, including any terminating NUL they hold. An odd last byte is
    // dropped by the division.
    std::wstring Text() const {
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }
};

// A missing key and a missing value both give an empty RawValue with exists false.
RawValue ReadRaw(HKEY p_hRoot, const std::string& p_sPath, const wchar_t* p_sName) {
    RawValue raw;
    HKEY key = nullptr;
    if (RegOpenKeyExW(p_hRoot, qm::Widen(p_sPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return raw;
    DWORD size = 0;
    // The first query with a null buffer reports the size in bytes, and the second query fills a
    // buffer of that size. The vector is then cut to the size actually returned.
    if (RegQueryValueExW(key, p_sName, nullptr, &raw.type, nullptr, &size) == ERROR_SUCCESS) {
        raw.bytes.resize(size);
        if (RegQueryValueExW(key, p_sName, nullptr, &raw.type, raw.bytes.data(), &size) == ERROR_SUCCESS) {
            raw.exists = true;
            raw.bytes.resize(size);
        }
    }
    RegCloseKey(key);
    return raw;
}

// Opening the key for reading is the existence test. The handle is closed at once.
bool KeyExists(HKEY p_hRoot, const std::string& p_sPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(p_hRoot, qm::Widen(p_sPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Writes exactly the bytes and type given, so tests can store values the store itself would never
// write, such as a string without its NUL or a REG_DWORD. An ASSERT here leaves only this helper.
void WriteRaw(const std::string& p_sPath, const wchar_t* p_sName, DWORD p_lType, const void* p_pData,
              DWORD p_lBytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, qm::Widen(p_sPath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, p_sName, 0, p_lType, static_cast<const BYTE*>(p_pData), p_lBytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The expected bytes of a REG_SZ value: UTF-16 text plus its NUL.
std::vector<BYTE> StoredBytes(const std::string& p_sText) {
    // For example, "yes" becomes 3 UTF-16 characters plus the NUL, which is 8 bytes.
    const std::wstring wide = qm::Widen(p_sText);
    const auto* first = reinterpret_cast<const BYTE*>(wide.c_str());
    return std::vector<BYTE>(first, first + (wide.size() + 1) * sizeof(wchar_t));
}

// Each test works under a fresh application name. The company is worked out the way the store
// picks its default, so AppPath names the key a store with only its application name set writes
// to.
class RegSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sAppName = UniqueAppName();
        // A company text of only blanks counts as empty and gives way to kFallbackCompany.
        m_sCompany = qm::Trim(qm::CompanyName());
        if (m_sCompany.empty()) m_sCompany = CRegSettings::kFallbackCompany;
    }

    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, qm::Widen(AppPath()).c_str());
        // The company key goes only when no other application is under it.
        RegDeleteKeyW(HKEY_CURRENT_USER, qm::Widen("Software\\" + m_sCompany).c_str());
    }

    // Only the application name is set, so the key root and the company keep their defaults.
    CRegSettings Store() const {
        CRegSettings store;
        store.SetAppName(m_sAppName);
        return store;
    }

    std::string AppPath() const { return "Software\\" + m_sCompany + "\\" + m_sAppName; }
    std::string SectionPath(const std::string& p_sSection) const { return AppPath() + "\\" + p_sSection; }

    std::string m_sAppName;
    std::string m_sCompany;
};

// --- Properties ---

TEST(RegSettingsProperties, DefaultsComeFromTheVersionInformation) {
    CRegSettings store;
    // 0x80000001 is the value of HKEY_CURRENT_USER, so the default root is the current user's
    // hive. The INI file is empty by default.
    EXPECT_EQ(store.Key(), 0x80000001u);
    // The default company and application name are the texts of the version information, which
    // these checks compare against directly.
    EXPECT_EQ(store.Company(), "Brightquill Software");
    EXPECT_EQ(store.Company(), qm::CompanyName());
    EXPECT_EQ(store.AppName(), "Quillmark");
    EXPECT_EQ(store.AppName(), qm::ProductName());
    EXPECT_EQ(store.INIFile(), "");
}

TEST(RegSettingsProperties, TextsAreTrimmedAndEmptyTextsRestoreTheFallbacks) {
    CRegSettings store;
    store.SetCompany("  Acme Tools \t");
    store.SetAppName("\t Mailer  ");
    store.SetINIFile("  C:\\x\\settings.ini  ");
    EXPECT_EQ(store.Company(), "Acme Tools");
    EXPECT_EQ(store.AppName(), "Mailer");
    EXPECT_EQ(store.INIFile(), "C:\\x\\settings.ini");

    // An empty company and application name restore fallbacks. The company fallback differs from
    // the version-information default checked in the test above.
    store.SetCompany("");
    store.SetAppName("");
    EXPECT_EQ(store.Company(), "Brightquill");
    EXPECT_EQ(store.AppName(), "Quillmark");

    store.SetCompany("Acme");
    store.SetAppName("Mailer");
    // Blank texts are trimmed to empty first, so they restore the fallbacks as well.
    store.SetCompany("   ");
    store.SetAppName("   ");
    EXPECT_EQ(store.Company(), "Brightquill");
    EXPECT_EQ(store.AppName(), "Quillmark");

    // The INI file has no fallback, and an empty path stays empty.
    store.SetINIFile("");
    EXPECT_EQ(store.INIFile(), "");
}

TEST(RegSettingsProperties, KeyIsStoredUnchanged) {
    CRegSettings store;
    // Key keeps any 32-bit value unchanged, even one that is no predefined root. Read as a signed
    // 32-bit number, 0x90000000 is -1879048192.
    store.SetKey(0x90000000u);
    EXPECT_EQ(store.Key(), 0x90000000u);
    EXPECT_EQ(static_cast<int32_t>(store.Key()), -1879048192);
    // SetKey also takes an HKEY. Its numeric value is stored, as 0x80000002 for HKEY_LOCAL_MACHINE
    // shows.
    store.SetKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(store.Key(), 0x80000002u);
    store.SetKey(HKEY_CURRENT_USER);
    EXPECT_EQ(store.Key(), CRegSettings::kCurrentUser);
}

// --- Registry mode ---

TEST_F(RegSettingsTest, SaveSettingWritesARegistryStringWithItsNul) {
    CRegSettings store = Store();
    // The section becomes a key below Software, the company and the application.
    ASSERT_TRUE(store.SaveSetting("ExportConfig", "ExportPath", "C:\\Mail out"));

    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, SectionPath("ExportConfig"), L"ExportPath");
    ASSERT_TRUE(raw.exists);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    // The text has 11 characters, so 12 UTF-16 units with the NUL, which is 24 bytes.
    EXPECT_EQ(raw.bytes.size(), (std::string("C:\\Mail out").size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(raw.bytes, StoredBytes("C:\\Mail out"));
}

TEST_F(RegSettingsTest, AValueComesBackExactlyWithoutTheNul) {
    CRegSettings store = Store();
    // The text holds quotes, bars and trailing blanks. Values, unlike the company and application
    // names, are not trimmed.
    const std::string text = "\"Subject\"|\"From\"|  trailing  ";
    ASSERT_TRUE(store.SaveSetting("ExportConfig", "MessageNaming", text));
    EXPECT_EQ(store.GetSetting("ExportConfig", "MessageNaming", "default"), text);
    EXPECT_EQ(store.GetSettingReadOnly("ExportConfig", "MessageNaming", "default"), text);

    // A fresh object reads what another one wrote.
    EXPECT_EQ(Store().GetSetting("ExportConfig", "MessageNaming"), text);
}

TEST_F(RegSettingsTest, AnEmptyTextIsStoredAndReadAsEmpty) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("ExportConfig", "BlackListWords", ""));
    // An empty text is still a stored value: only its NUL, 2 bytes, and it reads back as empty
    // rather than as the default.
    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, SectionPath("ExportConfig"), L"BlackListWords");
    ASSERT_TRUE(raw.exists);
    EXPECT_EQ(raw.bytes.size(), sizeof(wchar_t));
    EXPECT_EQ(store.GetSetting("ExportConfig", "BlackListWords", "default"), "");
}

TEST_F(RegSettingsTest, NamesAndTextsOutsideTheAnsiRangeSurvive) {
    CRegSettings store = Store();
    // The UTF-8 section, name and text are stored as UTF-16 in the registry and narrowed back when
    // read.
    ASSERT_TRUE(store.SaveSetting(kUnicodeName, kUnicodeName, kUnicodeText));
    EXPECT_EQ(store.GetSetting(kUnicodeName, kUnicodeName, "default"), kUnicodeText);

    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, SectionPath(kUnicodeName), qm::Widen(kUnicodeName).c_str());
    ASSERT_TRUE(raw.exists);
    EXPECT_EQ(raw.bytes, StoredBytes(kUnicodeText));
    // GetAllSettings narrows the names as well as the values.
    const Rows rows = store.GetAllSettings(kUnicodeName);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, kUnicodeName);
    EXPECT_EQ(rows[0].second, kUnicodeText);
}

TEST_F(RegSettingsTest, AStarNamesTheDefaultValue) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("Section", "*", "the default"));

    // A null name reads the key's unnamed default value, which is where the store puts "*".
    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), nullptr);
    ASSERT_TRUE(raw.exists);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, StoredBytes("the default"));
    // No value literally named "*" is created.
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), L"*").exists);
    EXPECT_EQ(store.GetSetting("Section", "*", "none"), "the default");

    // A default value written by someone else reads through "*" as well.
    const std::wstring other = L"written elsewhere";
    // An empty name writes the unnamed default value directly. The byte count includes the NUL at
    // 2 bytes per character.
    WriteRaw(SectionPath("Other"), L"", REG_SZ, other.c_str(), static_cast<DWORD>((other.size() + 1) * 2));
    EXPECT_EQ(store.GetSettingReadOnly("Other", "*", "none"), "written elsewhere");

    // Deleting "*" removes the unnamed default value as well.
    ASSERT_TRUE(store.DeleteSetting("Section", "*"));
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), nullptr).exists);
}

TEST_F(RegSettingsTest, TheLastStoredCharacterIsDroppedOnRead) {
    // The store counts the NUL as part of what it wrote; a value written
    // without one loses its last character.
    // (The registry adds a NUL that directly follows the counted bytes, so
    // the character after them must not be one.)
    const std::wstring text = L"abcd";
    // Only 3 characters, "abc", are written, which is 6 bytes and no NUL.
    WriteRaw(SectionPath("Section"), L"NoNul", REG_SZ, text.c_str(), 3 * sizeof(wchar_t));
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), L"NoNul").bytes.size(), 3 * sizeof(wchar_t));
    // The reader counts 6 bytes as 3 characters and drops the last as if it were the NUL, leaving
    // "ab".
    EXPECT_EQ(Store().GetSetting("Section", "NoNul", "default"), "ab");
}

TEST_F(RegSettingsTest, MissingSectionsAndValuesGiveTheDefault) {
    CRegSettings store = Store();
    EXPECT_EQ(store.GetSetting("Never written", "Value", "fallback"), "fallback");
    EXPECT_EQ(store.GetSettingReadOnly("Never written", "Value", "fallback"), "fallback");
    // The default argument of GetSetting is an empty text.
    EXPECT_EQ(store.GetSetting("Never written", "Value"), "");
    // Reading a missing section does not create its key.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SectionPath("Never written")));

    ASSERT_TRUE(store.SaveSetting("Section", "Present", "1"));
    EXPECT_EQ(store.GetSetting("Section", "Absent", "fallback"), "fallback");
    // The section exists but has no unnamed default value, so "*" gives the default text.
    EXPECT_EQ(store.GetSetting("Section", "*", "fallback"), "fallback");
}

TEST_F(RegSettingsTest, SectionsWithBackslashesAreNestedKeys) {
    CRegSettings store = Store();
    // The backslash makes WindowSettings a key of its own with frmMain beneath it, and both are
    // created by the save.
    ASSERT_TRUE(store.SaveSetting("WindowSettings\\frmMain", "State", "2"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, AppPath() + "\\WindowSettings"));
    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, AppPath() + "\\WindowSettings\\frmMain", L"State");
    ASSERT_TRUE(raw.exists);
    EXPECT_EQ(raw.bytes, StoredBytes("2"));
    EXPECT_EQ(store.GetSetting("WindowSettings\\frmMain", "State", "0"), "2");
}

TEST_F(RegSettingsTest, AnEmptySectionIsTheApplicationKeyItself) {
    CRegSettings store = Store();
    // An empty section writes the value straight into the application key.
    ASSERT_TRUE(store.SaveSetting("", "TopLevel", "yes"));
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, AppPath(), L"TopLevel").bytes, StoredBytes("yes"));
    EXPECT_EQ(store.GetSetting("", "TopLevel", "no"), "yes");
}

TEST_F(RegSettingsTest, CompanyAndApplicationFormTheKeyPath) {
    CRegSettings store;
    // The blanks around the company and the application name are trimmed before the key path is
    // built, so the value lands in SectionPath.
    store.SetCompany("  " + m_sCompany + "  ");
    store.SetAppName(" " + m_sAppName + " ");
    ASSERT_TRUE(store.SaveSetting("Section", "Name", "value"));
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), L"Name").exists);
}

TEST_F(RegSettingsTest, AnyOtherKeyIsTheRootOfTheKeyPath) {
    // An open key's handle serves as the root like a predefined one.
    const std::string rootPath = AppPath() + "\\OtherRoot";
    HKEY root = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, qm::Widen(rootPath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &root, nullptr),
              ERROR_SUCCESS);
    // The store is given an open handle as its root, and the whole Software, company, application
    // and section path is built beneath it.
    CRegSettings store = Store();
    store.SetKey(root);
    EXPECT_TRUE(store.SaveSetting("Section", "Name", "under another root"));
    EXPECT_EQ(store.GetSetting("Section", "Name", ""), "under another root");
    // The test closes the root itself, after the store's last call.
    RegCloseKey(root);

    // The value lies under the other root followed by the full usual path, and nothing is written
    // directly under HKEY_CURRENT_USER.
    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, rootPath + "\\" + SectionPath("Section"), L"Name");
    ASSERT_TRUE(raw.exists);
    EXPECT_EQ(raw.bytes, StoredBytes("under another root"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SectionPath("Section")));
}

TEST_F(RegSettingsTest, DeleteSettingRemovesOneValue) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("Section", "One", "1"));
    ASSERT_TRUE(store.SaveSetting("Section", "Two", "2"));

    EXPECT_TRUE(store.DeleteSetting("Section", "One"));
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), L"One").exists);
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, SectionPath("Section"), L"Two").exists);
    EXPECT_EQ(store.GetSetting("Section", "One", "gone"), "gone");

    // Deleting a value that is gone, or one in a section never written, returns false without
    // throwing.
    EXPECT_FALSE(store.DeleteSetting("Section", "One"));       // already gone
    EXPECT_FALSE(store.DeleteSetting("No section", "One"));    // never written: silent
}

TEST_F(RegSettingsTest, DeleteSettingWithoutAValueNameRemovesTheSection) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("Section", "One", "1"));
    ASSERT_TRUE(store.SaveSetting("Section", "Two", "2"));
    ASSERT_TRUE(store.SaveSetting("Kept", "Three", "3"));

    // An empty value name deletes the section key itself. Other sections are kept, and a second
    // delete returns false.
    EXPECT_TRUE(store.DeleteSetting("Section", ""));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SectionPath("Section")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, SectionPath("Kept")));
    EXPECT_EQ(store.GetSetting("Section", "One", "gone"), "gone");
    EXPECT_FALSE(store.DeleteSetting("Section", ""));
}

TEST_F(RegSettingsTest, DeletingANestedSectionRemovesOnlyItsLastKey) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("WindowSettings\\frmMain", "State", "0"));
    ASSERT_TRUE(store.SaveSetting("WindowSettings\\frmSplash", "State", "0"));

    // Only the last key of the nested path goes. WindowSettings and the sibling form key remain.
    EXPECT_TRUE(store.DeleteSetting("WindowSettings\\frmMain", ""));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SectionPath("WindowSettings\\frmMain")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, SectionPath("WindowSettings\\frmSplash")));
}

TEST_F(RegSettingsTest, ASectionWithSubkeysIsNotDeleted) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("WindowSettings", "Direct", "1"));
    ASSERT_TRUE(store.SaveSetting("WindowSettings\\frmMain", "State", "0"));

    // A key with subkeys is not deleted. The call returns false, and both its own values and the
    // subkey's values survive.
    EXPECT_FALSE(store.DeleteSetting("WindowSettings", ""));
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, SectionPath("WindowSettings"), L"Direct").exists);
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, SectionPath("WindowSettings\\frmMain"), L"State").exists);
}

TEST_F(RegSettingsTest, GetAllSettingsListsTheStringValuesInEnumerationOrder) {
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("Section", "Zeta", "last letter"));
    ASSERT_TRUE(store.SaveSetting("Section", "Alpha", "first letter"));
    ASSERT_TRUE(store.SaveSetting("Section", "Empty", ""));
    // "*" stores the unnamed default value, which is listed with an empty name.
    ASSERT_TRUE(store.SaveSetting("Section", "*", "unnamed"));
    const DWORD number = 42;
    // A REG_DWORD, a REG_BINARY and a REG_EXPAND_SZ are added beside the strings. Only REG_SZ
    // values are listed, so these three must not appear.
    WriteRaw(SectionPath("Section"), L"Number", REG_DWORD, &number, sizeof number);
    const BYTE binary[] = {1, 2, 3};
    WriteRaw(SectionPath("Section"), L"Binary", REG_BINARY, binary, sizeof binary);
    const std::wstring expand = L"%TEMP%";
    WriteRaw(SectionPath("Section"), L"Expand", REG_EXPAND_SZ, expand.c_str(),
             static_cast<DWORD>((expand.size() + 1) * 2));

    // What the registry itself enumerates, string values only.
    Rows expected;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, qm::Widen(SectionPath("Section")).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // The expected rows are built by enumerating the registry directly. nameChars is reset on
    // every pass because RegEnumValueW overwrites it with the length it found.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameChars = 256;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameChars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        const std::string text = qm::Narrow(std::wstring_view(name, nameChars));
        // The unnamed value has an empty name and is read back through "*".
        expected.emplace_back(text, store.GetSetting("Section", text.empty() ? "*" : text, "?"));
    }
    RegCloseKey(key);

    const Rows rows = store.GetAllSettings("Section");
    // The rows must come in the registry's own enumeration order. The sorted copy then checks
    // their content apart from that order.
    EXPECT_EQ(rows, expected);
    ASSERT_EQ(rows.size(), 4u);
    Rows sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Rows{{"", "unnamed"}, {"Alpha", "first letter"}, {"Empty", ""}, {"Zeta", "last letter"}}));
}

TEST_F(RegSettingsTest, GetAllSettingsIsEmptyWhenThereIsNothing) {
    CRegSettings store = Store();
    EXPECT_TRUE(store.GetAllSettings("Never written").empty());

    // A section whose only values are numbers has no string values to list.
    const DWORD number = 1;
    WriteRaw(SectionPath("Numbers only"), L"Number", REG_DWORD, &number, sizeof number);
    EXPECT_TRUE(store.GetAllSettings("Numbers only").empty());

    ASSERT_TRUE(store.SaveSetting("WindowSettings\\frmMain", "State", "0"));
    // Subkeys are not listed, so a section holding only a nested key gives nothing.
    EXPECT_TRUE(store.GetAllSettings("WindowSettings").empty());
}

TEST_F(RegSettingsTest, NoHandleIsHeldBetweenCalls) {
    DWORD before = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    {
        CRegSettings store = Store();
        // Every registry operation is repeated 20 times. If any kept a handle open, the process
        // handle count would grow.
        for (int i = 0; i < 20; ++i) {
            store.SaveSetting("Section", "Value" + std::to_string(i), "text");
            store.GetSetting("Section", "Value" + std::to_string(i), "");
            store.GetSettingReadOnly("Section", "Missing", "");
            store.GetAllSettings("Section");
            store.DeleteSetting("Section", "Value" + std::to_string(i));
        }
        store.DeleteSetting("Section", "");
        DWORD during = 0;
        ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &during));
        // The count may drop for other reasons but must not exceed the count before, so no call
        // keeps a key handle open between calls.
        EXPECT_LE(during, before);
    }
    // The keys can go while an object still exists.
    CRegSettings store = Store();
    ASSERT_TRUE(store.SaveSetting("Section", "Value", "text"));
    // The key is deleted behind the live object's back. The next read gives the default, because
    // the store opens the key afresh each time.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, qm::Widen(SectionPath("Section")).c_str()), ERROR_SUCCESS);
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, SectionPath("Section")));
    EXPECT_EQ(store.GetSetting("Section", "Value", "gone"), "gone");
}

// --- The registry error text ---

TEST(RegSettingsErrorText, SystemMessageThenDecimalAndHexadecimalCode) {
    wchar_t message[260] = {};
    // The expected text starts with the system's own message for the code, fetched the same way.
    const DWORD got = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     ERROR_ACCESS_DENIED, 0, message, 260, nullptr);
    ASSERT_GT(got, 0u);
    // The code follows in decimal and in hexadecimal, after a line break.
    EXPECT_EQ(CRegSettings::RegistryErrorText(ERROR_ACCESS_DENIED),
              qm::Narrow(std::wstring_view(message, got)) + "\r\nDec: 5\tHex: 5");

    // Hexadecimal in upper case, without leading zeros.
    const std::string badKey = CRegSettings::RegistryErrorText(ERROR_BADKEY);
    EXPECT_NE(badKey.find("\r\n\r\nDec: 1010\tHex: 3F2"), std::string::npos) << badKey;
}

TEST(RegSettingsErrorText, ACodeWithoutSystemTextSaysSo) {
    // A code the system has no text for gets a fixed placeholder text followed by the same suffix:
    // 0x2FFFFFFF is 805306367.
    EXPECT_EQ(CRegSettings::RegistryErrorText(0x2FFFFFFF),
              "(No se encontro el goAppMgr.Mensaje de error)\r\n\r\nDec: 805306367\tHex: 2FFFFFFF");
}

// --- INI mode ---

class RegSettingsIniTest : public RegSettingsTest {
protected:
    // Setting the key to kIniFileMode switches the store from the registry to the INI file. The
    // file path is trimmed like the other texts.
    CRegSettings IniStore(const std::string& p_sFile) const {
        CRegSettings store = Store();
        store.SetKey(CRegSettings::kIniFileMode);
        store.SetINIFile(p_sFile);
        return store;
    }

    qmtest::TempFolder m_folder;
};

TEST_F(RegSettingsIniTest, EntriesGoIntoTheFileAndNeverIntoTheRegistry) {
    const std::string file = m_folder.Join("settings.ini");
    CRegSettings store = IniStore("  " + file + " ");
    EXPECT_EQ(store.INIFile(), file);

    ASSERT_TRUE(store.SaveSetting("ExportConfig", "MessageFormat", "2"));
    ASSERT_TRUE(store.SaveSetting("ExportConfig", "ExportPath", "C:\\Out"));
    ASSERT_TRUE(store.SaveSetting("WindowSettings\\frmMain", "State", "1"));
    // Sections appear in the order first written and entries in the order saved, with CRLF line
    // ends and no blanks around the equals sign. A nested section name is written literally,
    // backslash included.
    EXPECT_EQ(qmtest::ReadFile(m_folder.Path() / "settings.ini"),
              "[ExportConfig]\r\nMessageFormat=2\r\nExportPath=C:\\Out\r\n"
              "[WindowSettings\\frmMain]\r\nState=1\r\n");

    EXPECT_EQ(store.GetSetting("ExportConfig", "MessageFormat", "0"), "2");
    EXPECT_EQ(store.GetSettingReadOnly("ExportConfig", "ExportPath", ""), "C:\\Out");
    EXPECT_EQ(store.GetSetting("WindowSettings\\frmMain", "State", "0"), "1");
    // Nothing is written to the registry in INI mode.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, AppPath()));
}

TEST_F(RegSettingsIniTest, MissingEntriesSectionsAndFilesGiveTheDefault) {
    const std::string file = m_folder.Join("settings.ini");
    CRegSettings store = IniStore(file);
    EXPECT_EQ(store.GetSetting("Section", "Name", "fallback"), "fallback");
    // Reading from a file that does not exist gives the default and does not create the file.
    EXPECT_FALSE(qm::FileExists(file));

    ASSERT_TRUE(store.SaveSetting("Section", "Name", "value"));
    EXPECT_EQ(store.GetSetting("Section", "Other", "fallback"), "fallback");
    EXPECT_EQ(store.GetSetting("Other section", "Name", "fallback"), "fallback");
    EXPECT_EQ(store.GetSetting("Other section", "Name"), "");
}

TEST_F(RegSettingsIniTest, TheFileAsAnotherProgramWroteItIsRead) {
    // The file has a comment line, blanks around the equals sign and a trailing blank.
    qmtest::WriteFile(m_folder.Path() / "hand.ini",
                      "; written by hand\r\n[Section]\r\nName = spaced value \r\nStar=*\r\n");
    CRegSettings store = IniStore(m_folder.Join("hand.ini"));
    // The comment is skipped and the value is trimmed, and section and entry names are matched
    // without regard to case.
    EXPECT_EQ(store.GetSetting("Section", "Name", ""), "spaced value");
    EXPECT_EQ(store.GetSetting("section", "NAME", ""), "spaced value");
    // In INI mode a "*" is plain text.
    EXPECT_EQ(store.GetSetting("Section", "Star", ""), "*");
}

TEST_F(RegSettingsIniTest, AnEntryIsReadThroughA2048CharacterBuffer) {
    const std::string file = m_folder.Join("long.ini");
    CRegSettings store = IniStore(file);
    // 2047 characters fill the 2048-character buffer together with its terminator.
    const std::string fits(2047, 'x');
    std::string tooLong;
    // The cycling letters make the position of any cut visible in a mismatch.
    for (int i = 0; i < 3000; ++i) tooLong += static_cast<char>('a' + i % 26);

    ASSERT_TRUE(store.SaveSetting("Section", "Fits", fits));
    ASSERT_TRUE(store.SaveSetting("Section", "TooLong", tooLong));
    // The whole text is in the file; reading cuts it to 2047 characters.
    EXPECT_NE(qmtest::ReadFile(m_folder.Path() / "long.ini").find("TooLong=" + tooLong + "\r\n"), std::string::npos);
    EXPECT_EQ(store.GetSetting("Section", "Fits", ""), fits);
    EXPECT_EQ(store.GetSetting("Section", "TooLong", ""), tooLong.substr(0, 2047));
}

TEST_F(RegSettingsIniTest, NamesAndTextsOutsideTheAnsiRangeSurvive) {
    const std::string file = m_folder.Join(std::string(kUnicodeName) + ".ini");
    CRegSettings store = IniStore(file);
    ASSERT_TRUE(store.SaveSetting(kUnicodeName, kUnicodeName, kUnicodeText));
    EXPECT_EQ(store.GetSetting(kUnicodeName, kUnicodeName, "default"), kUnicodeText);

    // The program's code page is UTF-8, so the file is UTF-8 as well.
    const std::string bytes = qmtest::ReadFile(std::filesystem::u8path(file));
    // The file holds the same UTF-8 bytes as the texts passed in, with no conversion.
    EXPECT_EQ(bytes, std::string("[") + kUnicodeName + "]\r\n" + kUnicodeName + "=" + kUnicodeText + "\r\n");
}

TEST_F(RegSettingsIniTest, DeleteSettingRemovesTheEntryAndIsAlwaysTrue) {
    const std::string file = m_folder.Join("settings.ini");
    CRegSettings store = IniStore(file);
    ASSERT_TRUE(store.SaveSetting("Section", "One", "1"));
    ASSERT_TRUE(store.SaveSetting("Section", "Two", "2"));
    ASSERT_TRUE(store.SaveSetting("Other", "Three", "3"));

    // In INI mode DeleteSetting returns true whether or not anything was there. The file shows
    // what went.
    EXPECT_TRUE(store.DeleteSetting("Section", "One"));
    EXPECT_EQ(store.GetSetting("Section", "One", "gone"), "gone");
    EXPECT_EQ(qmtest::ReadFile(m_folder.Path() / "settings.ini"), "[Section]\r\nTwo=2\r\n[Other]\r\nThree=3\r\n");

    EXPECT_TRUE(store.DeleteSetting("Section", "One"));
    EXPECT_TRUE(store.DeleteSetting("No such section", "One"));

    // Without an entry name the whole section goes.
    EXPECT_TRUE(store.DeleteSetting("Section", ""));
    EXPECT_EQ(qmtest::ReadFile(m_folder.Path() / "settings.ini"), "[Other]\r\nThree=3\r\n");

    // Even for a file in a folder that does not exist, DeleteSetting returns true.
    CRegSettings nowhere = IniStore(m_folder.Join("missing folder\\settings.ini"));
    EXPECT_TRUE(nowhere.DeleteSetting("Section", "One"));
}

TEST_F(RegSettingsIniTest, AFileInAMissingFolderCannotBeWritten) {
    // A file in a missing folder cannot be created, so SaveSetting returns false and later reads
    // give the default.
    CRegSettings store = IniStore(m_folder.Join("missing folder\\settings.ini"));
    EXPECT_FALSE(store.SaveSetting("Section", "Name", "value"));
    EXPECT_EQ(store.GetSetting("Section", "Name", "fallback"), "fallback");
}

// Files whose full path is longer than 260 characters.
class RegSettingsLongPathTest : public RegSettingsIniTest {
protected:
    void SetUp() override {
        RegSettingsIniTest::SetUp();
        m_sFolder = m_folder.Text();
        // Each folder name adds a backslash plus 60 letters and an index, so the loop stops once
        // the path reaches 300 characters. Each folder is recorded so TearDown can remove it.
        while (m_sFolder.size() < 300) {
            m_sFolder += "\\" + std::string(60, 'd') + std::to_string(m_folders.size());
            ASSERT_TRUE(CreateDirectoryW(qm::LongPathW(m_sFolder).c_str(), nullptr));
            m_folders.push_back(m_sFolder);
        }
        m_sFile = m_sFolder + "\\" + kUnicodeName + ".ini";
        // The file path must pass the 260-character limit for these tests to prove anything.
        ASSERT_GT(m_sFile.size(), 260u);
    }

    void TearDown() override {
        DeleteFileW(qm::LongPathW(m_sFile).c_str());
        // Folders are removed deepest first, because RemoveDirectoryW only removes empty folders.
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
            RemoveDirectoryW(qm::LongPathW(*it).c_str());
        }
        RegSettingsIniTest::TearDown();
    }

    std::string ReadLongFile() const {
        HANDLE file = CreateFileW(qm::LongPathW(m_sFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        // "<missing>" means the file cannot be opened, which is not the same as an empty file.
        if (file == INVALID_HANDLE_VALUE) return "<missing>";
        // Only the low 32 bits of the size are used, which is enough for these small files.
        std::string bytes(GetFileSize(file, nullptr), '\0');
        DWORD got = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(file);
        bytes.resize(got);
        return bytes;
    }

    // The test compares this count before and after the run, so any qmi*.tmp file the store leaves
    // in the temporary folder shows up.
    static int TemporaryCopies() {
        wchar_t folder[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, folder);
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((std::wstring(folder) + L"qmi*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        int count = 0;
        // The first match counts, and then each further one.
        do ++count;
        while (FindNextFileW(search, &found));
        FindClose(search);
        return count;
    }

    std::string m_sFolder;
    std::string m_sFile;
    std::vector<std::string> m_folders;
};

TEST_F(RegSettingsLongPathTest, TheStoreWorksOnTheFileItself) {
    const int copiesBefore = TemporaryCopies();
    CRegSettings store = IniStore(m_sFile);
    // A read on a file that does not yet exist gives the default and leaves the file uncreated.
    EXPECT_EQ(store.GetSetting("Section", "Name", "fallback"), "fallback");
    EXPECT_EQ(ReadLongFile(), "<missing>");

    ASSERT_TRUE(store.SaveSetting("Section", "Name", kUnicodeText));
    ASSERT_TRUE(store.SaveSetting("Section", "Other", "2"));
    EXPECT_EQ(ReadLongFile(), std::string("[Section]\r\nName=") + kUnicodeText + "\r\nOther=2\r\n");
    EXPECT_EQ(store.GetSetting("Section", "Name", "fallback"), kUnicodeText);
    EXPECT_EQ(store.GetSettingReadOnly("Section", "Other", "fallback"), "2");

    EXPECT_TRUE(store.DeleteSetting("Section", "Name"));
    EXPECT_EQ(ReadLongFile(), "[Section]\r\nOther=2\r\n");
    EXPECT_EQ(store.GetSetting("Section", "Name", "gone"), "gone");

    // The file changed by someone else is read afresh.
    HANDLE file = CreateFileW(qm::LongPathW(m_sFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string text = "[Section]\r\nOther=changed by hand\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(store.GetSetting("Section", "Other", ""), "changed by hand");

    // No leftover temporary file, and no registry key, after all the file work.
    EXPECT_EQ(TemporaryCopies(), copiesBefore);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, AppPath()));
}

TEST_F(RegSettingsLongPathTest, ThePrefixedFormOfThePathWorksToo) {
    // The path as qm::LongPathW returns it is passed in directly and reaches the same file.
    CRegSettings store = IniStore(qm::Narrow(qm::LongPathW(m_sFile)));
    ASSERT_TRUE(store.SaveSetting("Section", "Name", "value"));
    EXPECT_EQ(ReadLongFile(), "[Section]\r\nName=value\r\n");
    EXPECT_EQ(store.GetSetting("Section", "Name", ""), "value");
}

}  // namespace
