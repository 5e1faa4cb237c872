#pragma once
// A fresh, empty folder for one test, removed with everything in it when the
// test ends.
#include <filesystem>
#include <string>

namespace qmtest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder as UTF-8 text with backslashes on Windows.
    std::string Text() const;
    // A file or folder inside it, as UTF-8 text.
    std::string Join(const std::string& p_sName) const;

private:
    std::filesystem::path m_path;
};

// Writes a whole file (binary) and reads it back.
void WriteFile(const std::filesystem::path& p_path, const std::string& p_sContent);
std::string ReadFile(const std::filesystem::path& p_path);

}  // namespace qmtest
