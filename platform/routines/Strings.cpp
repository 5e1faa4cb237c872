#include "platform/routines/Routines.h"

namespace qm {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string Trim(std::string_view p_sText) {
    size_t begin = 0;
    size_t end = p_sText.size();
    while (begin < end && IsBlank(p_sText[begin])) ++begin;
    while (end > begin && IsBlank(p_sText[end - 1])) --end;
    return std::string(p_sText.substr(begin, end - begin));
}

std::string NextToken(std::string& p_sText, std::string_view p_sDelimiter, bool p_bUnquote) {
    std::string token;
    const size_t at = p_sDelimiter.empty() ? std::string::npos : p_sText.find(p_sDelimiter);
    if (at == std::string::npos) {
        token.swap(p_sText);
        p_sText.clear();
    } else {
        token = p_sText.substr(0, at);
        p_sText.erase(0, at + p_sDelimiter.size());
    }
    if (p_bUnquote) {
        token = Trim(token);
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
            token = token.substr(1, token.size() - 2);
        }
    }
    return token;
}

std::string ReplaceAll(std::string_view p_sText, std::string_view p_sFind, std::string_view p_sWith) {
    if (p_sFind.empty()) return std::string(p_sText);
    std::string out;
    out.reserve(p_sText.size());
    size_t from = 0;
    for (;;) {
        const size_t at = p_sText.find(p_sFind, from);
        if (at == std::string_view::npos) break;
        out.append(p_sText.substr(from, at - from)).append(p_sWith);
        from = at + p_sFind.size();
    }
    out.append(p_sText.substr(from));
    return out;
}

std::string EnsureTrailingBackslash(std::string_view p_sPath) {
    std::string out(p_sPath);
    if (!out.empty() && out.back() != '\\') out.push_back('\\');
    return out;
}

}  // namespace qm
