#pragma once
// The build's paths are Linux paths; Wine shows the Linux root as drive Z:.
#include <string>

namespace qmtest {

inline std::string WindowsPath(std::string p_sPath) {
    if (!p_sPath.empty() && p_sPath[0] == '/') p_sPath = "Z:" + p_sPath;
    for (auto& c : p_sPath) {
        if (c == '/') c = '\\';
    }
    return p_sPath;
}

}  // namespace qmtest
