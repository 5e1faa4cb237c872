// The settings store's registry error box: shown when a key cannot be opened
// for a reason other than "not found", never for a section that was simply
// never written.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"
#include "settings/CRegSettings.h"
#include "tests/support/MessageBoxWatcher.h"

namespace {

// Not a key: every registry call with it as root fails with "invalid handle".
constexpr uint32_t kNoKey = 0x7FFFFFFCu;

// Joins the process id, the tick count and a per-process counter. Parallel test processes differ
// by process id, and two fixtures created within the same tick still differ by the counter.
std::string UniqueAppName() {
    static std::atomic<int> counter{0};
    return "QuillmarkTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
           std::to_string(counter++);
}

// FormatMessageW returns the number of characters it wrote, or 0 on failure, so an unknown code
// gives an empty string instead of buffer contents. The text is cut at 260 wide characters.
std::string SystemText(DWORD p_lCode) {
    wchar_t message[260] = {};
    const DWORD got = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, p_lCode, 0,
                                     message, 260, nullptr);
    return qm::Narrow(std::wstring_view(message, got));
}

// SetUp gives each test a fresh application name, so keys left by one test cannot turn another
// test's "not found" into a section that exists.
class RegSettingsErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override { m_sAppName = UniqueAppName(); }

    // Removes this test's application tree first. RegDeleteKeyW refuses a key that still has
    // subkeys, so the company key is removed only when no other application is left under it.
    void TearDown() override {
        // A default store is used only for the company name; Store() changes just the application
        // name and the root, so its stores share this name.
        CRegSettings probe;
        RegDeleteTreeW(HKEY_CURRENT_USER,
                       qm::Widen("Software\\" + probe.Company() + "\\" + m_sAppName).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, qm::Widen("Software\\" + probe.Company()).c_str());
    }

    // Returned by value. Passing kNoKey as the root makes every registry open fail with
    // ERROR_INVALID_HANDLE.
    CRegSettings Store(uint32_t p_lKey = CRegSettings::kCurrentUser) const {
        CRegSettings store;
        store.SetAppName(m_sAppName);
        store.SetKey(p_lKey);
        return store;
    }

    // The one box that the call showed.
    static void ExpectOneBox(const qmtest::MessageBoxWatcher& p_watcher, DWORD p_lCode, const char* p_sHex) {
        const auto boxes = p_watcher.Boxes();
        // Exactly one box is required, so a second box from a repeated open also fails the test.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Error al leer de Registry");
        // For ERROR_INVALID_HANDLE the expected tail is "\r\nDec: 6\tHex: 6". The decimal part
        // comes from std::to_string; the caller supplies the hex part as text.
        const std::string tail = "\r\nDec: " + std::to_string(p_lCode) + "\tHex: " + p_sHex;
        EXPECT_EQ(boxes[0].text, SystemText(p_lCode) + tail);
        // Ties the box text to RegistryErrorText as well as to the system message.
        EXPECT_EQ(boxes[0].text, CRegSettings::RegistryErrorText(static_cast<LONG>(p_lCode)));
    }

    std::string m_sAppName;
};

TEST_F(RegSettingsErrorBoxTest, GetSettingShowsTheBoxAndReturnsTheDefault) {
    qmtest::MessageBoxWatcher watcher;
    CRegSettings store = Store(kNoKey);
    EXPECT_EQ(store.GetSetting("Section", "Name", "fallback"), "fallback");
    ExpectOneBox(watcher, ERROR_INVALID_HANDLE, "6");
}

TEST_F(RegSettingsErrorBoxTest, GetSettingReadOnlyShowsTheBoxAndReturnsTheDefault) {
    qmtest::MessageBoxWatcher watcher;
    CRegSettings store = Store(kNoKey);
    EXPECT_EQ(store.GetSettingReadOnly("Section", "Name", "fallback"), "fallback");
    ExpectOneBox(watcher, ERROR_INVALID_HANDLE, "6");
}

// Both forms of DeleteSetting are checked, with a value name and with an empty name; each must
// report the failure once.
TEST_F(RegSettingsErrorBoxTest, DeleteSettingShowsTheBoxAndFails) {
    {
        qmtest::MessageBoxWatcher watcher;
        CRegSettings store = Store(kNoKey);
        EXPECT_FALSE(store.DeleteSetting("Section", "Name"));
        ExpectOneBox(watcher, ERROR_INVALID_HANDLE, "6");
    }
    {
        qmtest::MessageBoxWatcher watcher;
        CRegSettings store = Store(kNoKey);
        EXPECT_FALSE(store.DeleteSetting("Section", ""));
        ExpectOneBox(watcher, ERROR_INVALID_HANDLE, "6");
    }
}

TEST_F(RegSettingsErrorBoxTest, GetAllSettingsShowsTheBoxAndIsEmpty) {
    qmtest::MessageBoxWatcher watcher;
    CRegSettings store = Store(kNoKey);
    EXPECT_TRUE(store.GetAllSettings("Section").empty());
    ExpectOneBox(watcher, ERROR_INVALID_HANDLE, "6");
}

TEST_F(RegSettingsErrorBoxTest, GetAllSettingsReadsTheRegistryEvenInIniMode) {
    // The INI marker is no registry root.
    qmtest::MessageBoxWatcher watcher;
    // Even with an INI file set, GetAllSettings uses the INI marker as a registry root, and the
    // registry rejects it as an invalid handle.
    CRegSettings store = Store(CRegSettings::kIniFileMode);
    store.SetINIFile("C:\\nowhere\\settings.ini");
    EXPECT_TRUE(store.GetAllSettings("Section").empty());
    ExpectOneBox(watcher, ERROR_INVALID_HANDLE, "6");
}

TEST_F(RegSettingsErrorBoxTest, AKeyNameTooLongForTheRegistryIsAnotherError) {
    // A key name of more than 255 characters is refused as a bad parameter.
    CRegSettings writer = Store();
    // Writing first makes the application key exist, so the failure can only come from the
    // 300-character section name.
    ASSERT_TRUE(writer.SaveSetting("Section", "Name", "value"));
    qmtest::MessageBoxWatcher watcher;
    CRegSettings store = Store();
    const std::string section(300, 's');
    EXPECT_EQ(store.GetSetting(section, "Name", "fallback"), "fallback");
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error al leer de Registry");
    // The exact code is left open. The test requires the system text's line break followed by the
    // separator, and it rejects code 2 (ERROR_FILE_NOT_FOUND), which belongs to the silent path.
    EXPECT_NE(boxes[0].text.find("\r\n\r\nDec: "), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("Dec: 2\t"), std::string::npos) << boxes[0].text;
}

// A write through an unopenable root returns false and shows no box, unlike the reads and deletes
// above.
TEST_F(RegSettingsErrorBoxTest, SaveSettingFailsSilently) {
    qmtest::MessageBoxWatcher watcher;
    CRegSettings store = Store(kNoKey);
    EXPECT_FALSE(store.SaveSetting("Section", "Name", "value"));
    EXPECT_TRUE(watcher.Boxes().empty());
}

TEST_F(RegSettingsErrorBoxTest, ASectionNeverWrittenShowsNothing) {
    qmtest::MessageBoxWatcher watcher;
    CRegSettings store = Store();
    EXPECT_EQ(store.GetSetting("Never written", "Name", "fallback"), "fallback");
    EXPECT_EQ(store.GetSettingReadOnly("Never written", "Name", "fallback"), "fallback");
    EXPECT_FALSE(store.DeleteSetting("Never written", "Name"));
    EXPECT_FALSE(store.DeleteSetting("Never written", ""));
    EXPECT_TRUE(store.GetAllSettings("Never written").empty());
    // The whole application key missing is "not found" as well.
    CRegSettings other = Store();
    // A fresh unique name means the application key itself is absent.
    other.SetAppName(UniqueAppName());
    EXPECT_EQ(other.GetSetting("Section", "Name", "fallback"), "fallback");
    EXPECT_FALSE(other.DeleteSetting("Section", ""));
    // Gives any box that appears after the calls return time to reach the watcher before the
    // check.
    Sleep(100);
    EXPECT_TRUE(watcher.Boxes().empty());
}

}  // namespace
