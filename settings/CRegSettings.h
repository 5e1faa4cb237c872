#pragma once
// Named text settings, kept either in the registry (one key per section under
// "Software\<company>\<application>") or, when Key() holds the INI marker
// 0x90000000, in one INI file. Every call opens and closes what it needs:
// the object never holds an open key between calls, so it can be created,
// used and dropped freely.
//
// Texts are UTF-8 at this interface; only the wide (W) registry and
// private-profile functions are used, so names and values outside the ANSI
// range survive.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CRegSettings {
public:
    // The root HKEY_CURRENT_USER as a 32-bit value.
    static constexpr uint32_t kCurrentUser = 0x80000001u;
    // Not a registry root: the marker that switches every operation to the
    // INI file named by INIFile().
    static constexpr uint32_t kIniFileMode = 0x90000000u;
    // The company part of the key path when the program's own company name
    // is blank.
    static constexpr char kFallbackCompany[] = "Brightquill";
    // The application part of the key path when the version information
    // carries no product name.
    static constexpr char kFallbackProduct[] = "Quillmark";

    // Key: HKEY_CURRENT_USER; Company: the program's company name (the
    // fallback when blank); AppName: the program's product name; INIFile: "".
    CRegSettings();

    // The root of the registry operations as a 32-bit value (predefined
    // roots such as 0x80000001, or an open key's handle value), or
    // kIniFileMode. Stored unchanged.
    uint32_t Key() const { return m_lKey; }
    void SetKey(uint32_t p_lKey) { m_lKey = p_lKey; }
    void SetKey(HKEY p_hKey) { m_lKey = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(p_hKey)); }

    // Stored trimmed; an empty (or all-blank) value stores the fallback
    // company name.
    const std::string& Company() const { return m_sCompany; }
    void SetCompany(const std::string& p_sCompany);

    // Stored trimmed; an empty (or all-blank) value stores the program's
    // product name.
    const std::string& AppName() const { return m_sAppName; }
    void SetAppName(const std::string& p_sAppName);

    // Full path of the INI file used in INI mode; stored trimmed.
    const std::string& INIFile() const { return m_sIniFile; }
    void SetINIFile(const std::string& p_sIniFile);

    // True when the value was written. The key path is created when missing.
    // Registry failures show nothing.
    bool SaveSetting(const std::string& p_sSection, const std::string& p_sKey, const std::string& p_sSetting);

    // The stored text, or p_sDefault when the section or the value is
    // missing. The value name "*" is the key's default value. An open
    // failure other than "not found" shows the registry error box.
    std::string GetSetting(const std::string& p_sSection, const std::string& p_sKey,
                           const std::string& p_sDefault = "");

    // As GetSetting, with the key opened for reading only.
    std::string GetSettingReadOnly(const std::string& p_sSection, const std::string& p_sKey,
                                   const std::string& p_sDefault = "");

    // Deletes one value, or with an empty p_sKey the section's whole key.
    // A section key that still has subkeys is not deleted (the registry
    // refuses; the result is false and nothing changes). In INI mode the
    // entry (or, with an empty p_sKey, the whole section) is removed and the
    // result is always true.
    bool DeleteSetting(const std::string& p_sSection, const std::string& p_sKey);

    // Every string value (REG_SZ) of the section's key as (name, text) rows,
    // in the registry's enumeration order; empty when there are none. The
    // default value's row has the name "". This always reads the registry
    // at Key(), also in INI mode.
    std::vector<std::pair<std::string, std::string>> GetAllSettings(const std::string& p_sSection);

    // The text of the registry error box for a system error code: the
    // system's message for the code (or a fixed "not found" text), a blank
    // line, then "Dec: <code>" TAB "Hex: <CODE>".
    static std::string RegistryErrorText(LONG p_lError);

    // The registry error box's title.
    static constexpr char kRegistryErrorTitle[] = "Error al leer de Registry";

private:
    bool IniMode() const { return m_lKey == kIniFileMode; }
    HKEY Root() const;
    std::wstring KeyPath(const std::string& p_sSection) const;
    std::string ReadSetting(const std::string& p_sSection, const std::string& p_sKey, const std::string& p_sDefault,
                            REGSAM p_lAccess);
    static void ShowRegistryError(LONG p_lError);

    uint32_t m_lKey = kCurrentUser;
    std::string m_sCompany;
    std::string m_sAppName;
    std::string m_sIniFile;
};
