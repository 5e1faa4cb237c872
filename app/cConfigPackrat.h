#pragma once
// The configuration object of the export: where its settings file would be.
// Reading and writing keep nothing today; the manager still asks it to read
// before start-up goes on.
#include <string>

class cConfigPackrat {
public:
    // IniPathName: the program's folder followed by "\Packrat.ini".
    cConfigPackrat();
    virtual ~cConfigPackrat() = default;

    const std::string& IniPathName() const { return m_sIniPathName; }
    void SetIniPathName(const std::string& p_sValue) { m_sIniPathName = p_sValue; }

    // Reads nothing; true lets start-up go on.
    virtual bool ReadConfig();
    // Writes nothing.
    virtual void WriteConfig();

private:
    std::string m_sIniPathName;
};
