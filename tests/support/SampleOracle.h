#pragma once
// The sample profile's oracle (samples/expected.json) matched with the
// messages a reader finds. A message is known by its file below the profile
// folder, with forward slashes; the messages of an mbox file share it, so
// each of them is known by the file and its Message-ID
// ("Local Folders/Inbox <id@example.com>").
#include <cctype>
#include <set>
#include <string>

#include "tests/support/Json.h"

namespace qmtest {

// The key of one message of the oracle.
inline std::string OracleKey(const JsonValue& p_message) {
    std::string key = p_message["file"].text;
    if (!p_message["mbox"].IsNull()) key += " " + p_message["messageId"].text;
    return key;
}

// The Message-ID field of a header block ("" when there is none), unfolded.
inline std::string MessageIdOf(const std::string& p_sHeaders) {
    size_t pos = 0;
    while (pos < p_sHeaders.size()) {
        size_t end = p_sHeaders.find('\n', pos);
        if (end == std::string::npos) end = p_sHeaders.size();
        std::string name = p_sHeaders.substr(pos, 11);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "message-id:") {
            std::string value;
            // The value and its continuation lines.
            size_t from = pos + 11;
            while (true) {
                value += p_sHeaders.substr(from, end - from);
                if (end + 1 >= p_sHeaders.size() || (p_sHeaders[end + 1] != ' ' && p_sHeaders[end + 1] != '\t')) break;
                from = end + 1;
                end = p_sHeaders.find('\n', from);
                if (end == std::string::npos) end = p_sHeaders.size();
            }
            std::string id;
            for (char c : value) {
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') id += c;
            }
            return id;
        }
        pos = end + 1;
    }
    return "";
}

// The key of a message read from the profile: p_sRelative is its file below
// the profile folder (either slash), p_sHeaders its header block.
inline std::string ReaderKey(const JsonValue& p_oracle, std::string p_sRelative, const std::string& p_sHeaders) {
    for (auto& c : p_sRelative) {
        if (c == '\\') c = '/';
    }
    for (const auto& store : p_oracle["stores"].items) {
        for (const auto& folder : store["folders"].items) {
            if (!folder["mboxFile"].IsNull() && folder["mboxFile"].text == p_sRelative)
                return p_sRelative + " " + MessageIdOf(p_sHeaders);
        }
    }
    return p_sRelative;
}

}  // namespace qmtest
