#pragma once
// What the MIME reader's files share among themselves; not part of the
// reader's interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mime/Mime.h"
#include "platform/text/Wide.h"

namespace qm::mime::detail {

// Mail syntax is ASCII: letter case and blanks never depend on the locale.
inline char LowerAscii(char p_c) { return p_c >= 'A' && p_c <= 'Z' ? static_cast<char>(p_c + 32) : p_c; }
inline bool IsWsp(char p_c) { return p_c == ' ' || p_c == '\t'; }
inline bool IsBlank(char p_c) { return p_c == ' ' || p_c == '\t' || p_c == '\r' || p_c == '\n'; }
std::string ToLowerAscii(std::string_view p_sText);
bool EqualsNoCase(std::string_view p_sA, std::string_view p_sB);
bool StartsWithNoCase(std::string_view p_sText, std::string_view p_sPrefix);
// Without spaces, tabs, CR and LF at both ends.
std::string_view TrimBlanks(std::string_view p_sText);
int HexValue(char p_c);  // -1 when not a hex digit

// --- Charsets ---

struct CharsetTable {
    const char* name;     // canonical: "iso-8859-2", "windows-1251"
    uint16_t high[128];   // the characters of the bytes 0x80..0xFF
};
extern const CharsetTable kCharsetTables[];
extern const size_t kCharsetTableCount;

using qm::AppendUtf8;
// Bytes of unknown or doubtful charset: valid UTF-8 sequences stay as they
// are, every other byte is read as Windows-1252 reads it.
void AppendLenient(std::string& p_sOut, std::string_view p_sBytes);

// --- Header block ---

struct HeaderBlock {
    std::vector<HeaderField> fields;
    std::string_view raw;      // the header lines as written, without the blank line
    size_t bodyOffset = 0;     // where the body starts in the entity
};
// p_bMessage: the entity is a whole message file, which may start with a
// byte order mark or an mbox "From " line that is not a header.
HeaderBlock SplitHeaders(std::string_view p_sEntity, bool p_bMessage);
const HeaderField* FindField(const std::vector<HeaderField>& p_vFields, std::string_view p_sName);
Headers MakeHeaders(HeaderBlock&& p_block);

// An RFC 2047 encoded word starting at p_lAt: "=?charset?B|Q?text?=".
struct EncodedWord {
    std::string_view charset;  // without an RFC 2231 language suffix
    char encoding = 0;         // 'B' or 'Q'
    std::string_view text;
    size_t end = 0;            // just after the closing "?="
};
bool ParseEncodedWord(std::string_view p_sText, size_t p_lAt, EncodedWord& p_word);

// --- Parameters of Content-Type and Content-Disposition ---

// The value before the parameters, lower case, without comments and blanks.
std::string MainValue(std::string_view p_sFieldValue);

struct ParamValue {
    bool found = false;
    bool utf8 = false;  // RFC 2231 value, already converted to UTF-8
    std::string value;  // otherwise the bytes as written, unquoted
};
ParamValue FindParam(std::string_view p_sFieldValue, std::string_view p_sName);

// --- Addresses ---

std::vector<Address> ParseAddressList(std::string_view p_sValue);

}  // namespace qm::mime::detail
