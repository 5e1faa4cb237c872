#pragma once
// A settings section of the program emptied for one test and put back as it
// was afterwards, so that window and option tests start from nothing and
// leave the user's own values alone.
#include <string>
#include <utility>
#include <vector>

#include "settings/CRegSettings.h"

namespace qmtest {

class SettingsSectionGuard {
public:
    explicit SettingsSectionGuard(std::string p_sSection) : m_sSection(std::move(p_sSection)) {
        m_vSaved = m_oStore.GetAllSettings(m_sSection);
        Clear();
    }
    ~SettingsSectionGuard() {
        Clear();
        for (const auto& value : m_vSaved) m_oStore.SaveSetting(m_sSection, value.first, value.second);
    }
    SettingsSectionGuard(const SettingsSectionGuard&) = delete;
    SettingsSectionGuard& operator=(const SettingsSectionGuard&) = delete;

    void Clear() {
        for (const auto& value : m_oStore.GetAllSettings(m_sSection)) m_oStore.DeleteSetting(m_sSection, value.first);
    }
    std::string Get(const std::string& p_sName) { return m_oStore.GetSetting(m_sSection, p_sName, "<missing>"); }
    void Set(const std::string& p_sName, const std::string& p_sValue) { m_oStore.SaveSetting(m_sSection, p_sName, p_sValue); }

private:
    CRegSettings m_oStore;
    std::string m_sSection;
    std::vector<std::pair<std::string, std::string>> m_vSaved;
};

}  // namespace qmtest
