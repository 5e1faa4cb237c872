#include "tests/support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace qmtest {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0;; ++attempt) {
        m_path = fs::temp_directory_path() /
                 ("qmtest-" + std::to_string(stamp) + "-" + std::to_string(counter++) + "-" + std::to_string(attempt));
        if (fs::create_directory(m_path)) break;
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string TempFolder::Text() const {
    auto text = m_path.u8string();
    return std::string(text.begin(), text.end());
}

std::string TempFolder::Join(const std::string& p_sName) const {
#ifdef _WIN32
    return Text() + "\\" + p_sName;
#else
    return Text() + "/" + p_sName;
#endif
}

void WriteFile(const fs::path& p_path, const std::string& p_sContent) {
    std::ofstream out(p_path, std::ios::binary);
    out << p_sContent;
}

std::string ReadFile(const fs::path& p_path) {
    std::ifstream in(p_path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace qmtest
