/*
 * Parses JSON text into JsonValue trees by recursive descent. ParseJson builds a Reader over the
 * text, and its Document reads one value, then rejects anything but whitespace after it. Value
 * dispatches on the first non-space character and recurses for object members and array items.
 * Every error throws std::runtime_error with the offset reached. The Reader keeps only a view of
 * the text, so the text must outlive the parse.
 */
#include "tests/support/Json.h"

#include "platform/text/Wide.h"

#include <cstdlib>
#include <stdexcept>

namespace qmtest {
namespace {

class Reader {
public:
    explicit Reader(std::string_view p_sText) : m_s(p_sText) {}

    JsonValue Document() {
        JsonValue value = Value();
        Space();
        if (m_i != m_s.size()) Fail("text after the value");
        return value;
    }

private:
    // The message names m_i, the offset where reading stopped, for example "JSON: ':' expected at
    // offset 12".
    [[noreturn]] void Fail(const char* p_sWhat) {
        throw std::runtime_error(std::string("JSON: ") + p_sWhat + " at offset " + std::to_string(m_i));
    }

    void Space() {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t')) ++m_i;
    }

    // Consumes p_sWord only on an exact match at m_i. substr clamps at the end, so a shorter
    // remainder fails to match instead of throwing.
    bool Take(std::string_view p_sWord) {
        if (m_s.substr(m_i, p_sWord.size()) != p_sWord) return false;
        m_i += p_sWord.size();
        return true;
    }

    JsonValue Value() {
        Space();
        if (m_i >= m_s.size()) Fail("unexpected end");
        JsonValue v;
        const char c = m_s[m_i];
        if (c == '{') {
            v.kind = JsonValue::Kind::kObject;
            ++m_i;
            Space();
            // Checking for '}' straight after '{' lets {} parse. After a ',' the loop calls String
            // first, so a '}' there fails with "string expected".
            if (Take("}")) return v;
            for (;;) {
                Space();
                std::string name = String();
                Space();
                if (!Take(":")) Fail("':' expected");
                // A repeated name overwrites the earlier member, so the last one wins.
                v.members[name] = Value();
                Space();
                if (Take("}")) return v;
                if (!Take(",")) Fail("',' expected");
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::kArray;
            ++m_i;
            Space();
            if (Take("]")) return v;
            for (;;) {
                v.items.push_back(Value());
                Space();
                if (Take("]")) return v;
                if (!Take(",")) Fail("',' expected");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::kString;
            v.text = String();
            return v;
        }
        if (Take("true")) {
            v.kind = JsonValue::Kind::kBool;
            v.boolean = true;
            return v;
        }
        if (Take("false")) {
            v.kind = JsonValue::Kind::kBool;
            return v;
        }
        // null keeps the default kind kNull and all default fields.
        if (Take("null")) return v;
        // Any run of these characters counts as a number, and strtod reads as much of it as it
        // can; "-1.5e3" gives -1500.
        const size_t start = m_i;
        while (m_i < m_s.size() && std::string_view("+-0123456789.eE").find(m_s[m_i]) != std::string_view::npos) ++m_i;
        if (start == m_i) Fail("value expected");
        v.kind = JsonValue::Kind::kNumber;
        v.number = std::strtod(std::string(m_s.substr(start, m_i - start)).c_str(), nullptr);
        return v;
    }

    // Reads exactly four characters at m_i as hex; "00e9" gives 0xE9.
    unsigned Hex4() {
        if (m_i + 4 > m_s.size()) Fail("short \\u escape");
        const unsigned value = static_cast<unsigned>(std::strtoul(std::string(m_s.substr(m_i, 4)).c_str(), nullptr, 16));
        m_i += 4;
        return value;
    }

    std::string String() {
        if (!Take("\"")) Fail("string expected");
        std::string out;
        while (m_i < m_s.size() && m_s[m_i] != '"') {
            char c = m_s[m_i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size()) Fail("unfinished escape");
            c = m_s[m_i++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned code = Hex4();
                    if (code >= 0xD800 && code <= 0xDBFF && Take("\\u")) {
                        const unsigned low = Hex4();
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    qm::AppendUtf8(out, code);
                    break;
                }
                default: out += c;
            }
        }
        if (!Take("\"")) Fail("unfinished string");
        return out;
    }

    std::string_view m_s;
    size_t m_i = 0;
};

}  // namespace

// A missing name returns a reference to one shared static null value, so lookups chain:
// v["a"]["b"] with no "a" gives null instead of an error.
const JsonValue& JsonValue::operator[](const std::string& p_sName) const {
    static const JsonValue null;
    const auto found = members.find(p_sName);
    return found == members.end() ? null : found->second;
}

JsonValue ParseJson(std::string_view p_sText) { return Reader(p_sText).Document(); }

}  // namespace qmtest
