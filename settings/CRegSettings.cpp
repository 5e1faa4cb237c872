#include "settings/CRegSettings.h"

#include "platform/errors/Errors.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace {

// The profile functions read and write at most this many characters of an
// entry, the terminating NUL included.
constexpr DWORD kIniBufferChars = 2048;

// The system's own messages are looked up into a buffer of this size.
constexpr DWORD kMessageChars = 260;

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";

// "*" names the key's default (unnamed) value.
std::wstring ValueName(const std::string& p_sKey) { return p_sKey == "*" ? std::wstring() : qm::Widen(p_sKey); }

// The system's private-profile functions cut the file's full path at
// MAX_PATH (and do not take the long-path prefix). For such a path the call
// works on a copy in the temporary folder, which a write copies back; the
// file's encoding and the profile functions' own rules stay exactly those
// of the system.
class ProfileFile {
public:
    explicit ProfileFile(const std::string& p_sPath) : m_sName(qm::Widen(p_sPath)) {
        const std::wstring full = qm::LongPathW(p_sPath);
        const bool prefixed = full.rfind(kLongPrefix, 0) == 0;
        const bool asked = m_sName.rfind(kLongPrefix, 0) == 0;
        if (!prefixed || (!asked && full.size() - 4 < MAX_PATH)) return;

        wchar_t folder[MAX_PATH + 1] = {};
        wchar_t copy[MAX_PATH + 1] = {};
        const DWORD got = GetTempPathW(MAX_PATH + 1, folder);
        if (got == 0 || got > MAX_PATH || !GetTempFileNameW(folder, L"qmi", 0, copy)) return;
        m_sLongName = full;
        m_sName = copy;
        // A missing file reads as an empty profile: the empty copy does that.
        CopyFileW(m_sLongName.c_str(), m_sName.c_str(), FALSE);
    }

    ~ProfileFile() {
        if (m_sLongName.empty()) return;
        // Drop the profile functions' cached copy before the file goes.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, m_sName.c_str());
        DeleteFileW(m_sName.c_str());
    }

    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    const wchar_t* Name() const { return m_sName.c_str(); }

    // After a write: puts the copy back in the file's place. True when the
    // file now holds the write.
    bool Commit() {
        if (m_sLongName.empty()) return true;
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, m_sName.c_str());
        return CopyFileW(m_sName.c_str(), m_sLongName.c_str(), FALSE) != FALSE;
    }

private:
    std::wstring m_sName;
    std::wstring m_sLongName;  // set when working on a copy
};

// The program's own names, read once from its version information.
const std::string& ProgramCompany() {
    static const std::string company = qm::Trim(qm::CompanyName());
    return company;
}

const std::string& ProgramProduct() {
    static const std::string product = qm::Trim(qm::ProductName());
    return product;
}

}  // namespace

CRegSettings::CRegSettings() {
    SetCompany(ProgramCompany());
    SetAppName(ProgramProduct());
}

void CRegSettings::SetCompany(const std::string& p_sCompany) {
    m_sCompany = qm::Trim(p_sCompany);
    if (m_sCompany.empty()) m_sCompany = kFallbackCompany;
}

void CRegSettings::SetAppName(const std::string& p_sAppName) {
    m_sAppName = qm::Trim(p_sAppName);
    if (m_sAppName.empty()) m_sAppName = ProgramProduct();
    if (m_sAppName.empty()) m_sAppName = kFallbackProduct;
}

void CRegSettings::SetINIFile(const std::string& p_sIniFile) { m_sIniFile = qm::Trim(p_sIniFile); }

HKEY CRegSettings::Root() const {
    // Predefined roots are 32-bit values sign-extended into a handle.
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<int32_t>(m_lKey)));
}

std::wstring CRegSettings::KeyPath(const std::string& p_sSection) const {
    std::string path = "Software\\" + m_sCompany + "\\" + m_sAppName;
    if (!p_sSection.empty()) path += "\\" + p_sSection;
    return qm::Widen(path);
}

bool CRegSettings::SaveSetting(const std::string& p_sSection, const std::string& p_sKey,
                               const std::string& p_sSetting) {
    if (IniMode()) {
        ProfileFile file(m_sIniFile);
        const bool written = WritePrivateProfileStringW(qm::Widen(p_sSection).c_str(), qm::Widen(p_sKey).c_str(),
                                                        qm::Widen(p_sSetting).c_str(), file.Name()) != FALSE;
        return written && file.Commit();
    }

    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(Root(), KeyPath(p_sSection).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    // The terminating NUL is stored with the text.
    const std::wstring text = qm::Widen(p_sSetting);
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LONG written = RegSetValueExW(key, ValueName(p_sKey).c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

std::string CRegSettings::GetSetting(const std::string& p_sSection, const std::string& p_sKey,
                                     const std::string& p_sDefault) {
    return ReadSetting(p_sSection, p_sKey, p_sDefault, KEY_ALL_ACCESS);
}

std::string CRegSettings::GetSettingReadOnly(const std::string& p_sSection, const std::string& p_sKey,
                                             const std::string& p_sDefault) {
    return ReadSetting(p_sSection, p_sKey, p_sDefault, KEY_READ);
}

std::string CRegSettings::ReadSetting(const std::string& p_sSection, const std::string& p_sKey,
                                      const std::string& p_sDefault, REGSAM p_lAccess) {
    std::string result = p_sDefault;

    if (IniMode()) {
        ProfileFile file(m_sIniFile);
        std::wstring buffer(kIniBufferChars, L'\0');
        const DWORD got =
            GetPrivateProfileStringW(qm::Widen(p_sSection).c_str(), qm::Widen(p_sKey).c_str(),
                                     qm::Widen(p_sDefault).c_str(), buffer.data(), kIniBufferChars, file.Name());
        buffer.resize(got < kIniBufferChars ? got : kIniBufferChars - 1);
        return qm::Narrow(buffer);
    }

    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(Root(), KeyPath(p_sSection).c_str(), 0, p_lAccess, &key);
    if (opened != ERROR_SUCCESS) {
        // A section never written is no failure.
        if (opened != ERROR_FILE_NOT_FOUND) ShowRegistryError(opened);
        return result;
    }

    const std::wstring name = ValueName(p_sKey);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::wstring buffer((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
        DWORD got = size;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) ==
            ERROR_SUCCESS) {
            // The last character is the NUL stored with the text.
            buffer.resize(got / sizeof(wchar_t));
            if (!buffer.empty()) buffer.pop_back();
            result = qm::Narrow(buffer);
        }
    }
    RegCloseKey(key);
    return result;
}

bool CRegSettings::DeleteSetting(const std::string& p_sSection, const std::string& p_sKey) {
    if (IniMode()) {
        // No text removes the entry; no entry name removes the whole section.
        ProfileFile file(m_sIniFile);
        const std::wstring name = qm::Widen(p_sKey);
        if (WritePrivateProfileStringW(qm::Widen(p_sSection).c_str(), p_sKey.empty() ? nullptr : name.c_str(),
                                       nullptr, file.Name())) {
            file.Commit();
        }
        return true;
    }

    const bool wholeSection = p_sKey.empty();
    HKEY key = nullptr;
    const LONG opened =
        RegOpenKeyExW(Root(), KeyPath(wholeSection ? std::string() : p_sSection).c_str(), 0, KEY_ALL_ACCESS, &key);
    if (opened != ERROR_SUCCESS) {
        if (opened != ERROR_FILE_NOT_FOUND) ShowRegistryError(opened);
        return false;
    }
    // RegDeleteKeyW removes only a key without subkeys.
    const LONG deleted = wholeSection ? RegDeleteKeyW(key, qm::Widen(p_sSection).c_str())
                                      : RegDeleteValueW(key, ValueName(p_sKey).c_str());
    RegCloseKey(key);
    return deleted == ERROR_SUCCESS;
}

std::vector<std::pair<std::string, std::string>> CRegSettings::GetAllSettings(const std::string& p_sSection) {
    std::vector<std::pair<std::string, std::string>> rows;

    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(Root(), KeyPath(p_sSection).c_str(), 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        if (opened != ERROR_FILE_NOT_FOUND) ShowRegistryError(opened);
        return rows;
    }

    DWORD longestName = 0;
    DWORD longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                     nullptr, nullptr);
    std::wstring name(static_cast<size_t>(longestName) + 1, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 2, L'\0');

    for (DWORD index = 0;; ++index) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &dataBytes) != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) continue;
        // The stored NUL is not part of the text.
        size_t textChars = dataBytes / sizeof(wchar_t);
        if (textChars > 0) --textChars;
        rows.emplace_back(qm::Narrow(std::wstring_view(name.data(), nameChars)),
                          qm::Narrow(std::wstring_view(data.data(), textChars)));
    }
    RegCloseKey(key);
    return rows;
}

std::string CRegSettings::RegistryErrorText(LONG p_lError) {
    wchar_t message[kMessageChars] = {};
    const DWORD got =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(p_lError), 0, message, kMessageChars, nullptr);
    std::string text = got > 0 ? qm::Narrow(std::wstring_view(message, got))
                               : std::string("(No se encontro el goAppMgr.Mensaje de error)\r\n");
    text += "\r\nDec: " + std::to_string(p_lError) + "\tHex: " + HexNumber(static_cast<int32_t>(p_lError));
    return text;
}

void CRegSettings::ShowRegistryError(LONG p_lError) {
    MessageBoxW(GetActiveWindow(), qm::Widen(RegistryErrorText(p_lError)).c_str(),
                qm::Widen(kRegistryErrorTitle).c_str(), MB_OK);
}
