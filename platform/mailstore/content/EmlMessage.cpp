#include "platform/mailstore/content/EmlMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

#include "platform/mime/Mime.h"
#include "platform/routines/Routines.h"

namespace qm {
namespace {

using msgfile::MsgAttachment;
using msgfile::MsgContent;

constexpr size_t npos = std::string::npos;
// RFC 5322 allows 998 octets on a line. Header lines keep to 76 where they
// have blanks to fold at: 78 is the general advice, and lines that hold
// encoded words must keep to 76 (RFC 2047), so ours all do.
constexpr size_t kMaxLine = 998;
constexpr size_t kFoldAt = 76;
// A word of a name or subject longer than this could not be folded under
// kMaxLine: such a text goes as encoded words, which fold anywhere.
constexpr size_t kLongestWord = 900;
constexpr char kCrLf[] = "\r\n";

bool IsWsp(char p_c) { return p_c == ' ' || p_c == '\t'; }

unsigned char Octet(char p_c) { return static_cast<unsigned char>(p_c); }

// A byte that a header line cannot carry as it stands: 8-bit, or a control
// other than the tab.
bool IsUnsafeInHeader(char p_c) { return Octet(p_c) >= 0x7F || (Octet(p_c) < 0x20 && p_c != '\t'); }

bool HasUnsafeInHeader(std::string_view p_sText) {
    for (char c : p_sText) {
        if (IsUnsafeInHeader(c)) return true;
    }
    return false;
}

char LowerAscii(char p_c) { return p_c >= 'A' && p_c <= 'Z' ? static_cast<char>(p_c + 32) : p_c; }

std::string LowerAscii(std::string_view p_sText) {
    std::string lower(p_sText);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

std::string_view TrimWsp(std::string_view p_sText) {
    while (!p_sText.empty() && IsWsp(p_sText.front())) p_sText.remove_prefix(1);
    while (!p_sText.empty() && IsWsp(p_sText.back())) p_sText.remove_suffix(1);
    return p_sText;
}

// The length of the well-formed UTF-8 sequence at p_sText[p_lAt], 0 when
// the byte there starts none.
size_t Utf8Length(std::string_view p_sText, size_t p_lAt) {
    const unsigned char first = Octet(p_sText[p_lAt]);
    if (first < 0x80) return 1;
    size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (p_lAt + length > p_sText.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((Octet(p_sText[p_lAt + i]) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = Octet(p_sText[p_lAt + 1]);
    if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second > 0x9F) || (first == 0xF0 && second < 0x90) ||
        (first == 0xF4 && second > 0x8F)) {
        return 0;  // overlong forms, surrogates, past U+10FFFF
    }
    return length;
}

// --- Transfer encodings ---

// Base64 in lines of 76 digits (RFC 2045), without a line end after the last.
std::string Base64Lines(std::string_view p_sBytes) {
    constexpr size_t kLineBytes = 57;  // 76 digits
    std::string out;
    out.reserve((p_sBytes.size() + 2) / 3 * 4 + p_sBytes.size() / kLineBytes * 2 + 2);
    for (size_t at = 0; at < p_sBytes.size(); at += kLineBytes) {
        if (at > 0) out += kCrLf;
        out += mime::EncodeBase64(p_sBytes.substr(at, kLineBytes));
    }
    return out;
}

// Whether the bytes may go as they stand under "7bit" (RFC 2045): no 8-bit
// bytes and no NULs, CR and LF only as CR LF, no line over 998 octets.
bool Fits7bit(std::string_view p_sText) {
    size_t lineStart = 0;
    for (size_t i = 0; i < p_sText.size(); ++i) {
        const unsigned char c = Octet(p_sText[i]);
        if (c == 0 || c >= 0x80 || c == '\n') return false;
        if (c == '\r') {
            if (i + 1 >= p_sText.size() || p_sText[i + 1] != '\n' || i - lineStart > kMaxLine) return false;
            ++i;
            lineStart = i + 1;
        }
    }
    return p_sText.size() - lineStart <= kMaxLine;
}

// Quoted-printable (RFC 2045) with lines of at most 76 characters. CR LF
// pairs are the text's line ends; a CR or an LF on its own is a byte of the
// text and goes as =0D or =0A, so that the text reads back exactly (a file
// written with bare LF line ends keeps them). A soft line break follows
// such an LF, so that the file's lines still follow the text's.
std::string QuotedPrintable(std::string_view p_sText) {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr size_t kRoom = 75;  // 76 with the '=' of a soft line break
    const size_t size = p_sText.size();
    std::string out;
    out.reserve(size + size / 8 + 16);
    size_t column = 0;
    const auto put = [&](std::string_view p_sToken) {
        if (column + p_sToken.size() > kRoom) {
            out += "=\r\n";
            column = 0;
        }
        out += p_sToken;
        column += p_sToken.size();
    };
    for (size_t i = 0; i < size; ++i) {
        const char c = p_sText[i];
        if (c == '\r' && i + 1 < size && p_sText[i + 1] == '\n') {
            out += kCrLf;
            column = 0;
            ++i;
            continue;
        }
        // Blanks at the end of a line are transport padding to a reader,
        // which drops them: those of the text are escaped.
        const bool lastOnLine = i + 1 == size || (i + 2 < size && p_sText[i + 1] == '\r' && p_sText[i + 2] == '\n');
        const unsigned char octet = Octet(c);
        if ((octet >= 0x21 && octet <= 0x7E && c != '=') || (IsWsp(c) && !lastOnLine)) {
            put(std::string_view(&c, 1));
            continue;
        }
        const char escape[3] = {'=', kHex[octet >> 4], kHex[octet & 15]};
        put(std::string_view(escape, 3));
        if (c == '\n' && i + 1 < size) {
            out += "=\r\n";
            column = 0;
        }
    }
    return out;
}

// A lone LF as CR LF: the line end of a message that was kept with bare LF
// line ends. A lone CR is no line end to any reader and is left alone.
std::string WithCrLf(std::string_view p_sText) {
    std::string out;
    out.reserve(p_sText.size() + p_sText.size() / 32);
    for (size_t i = 0; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\n' && (i == 0 || p_sText[i - 1] != '\r')) out += '\r';
        out += p_sText[i];
    }
    return out;
}

bool HasLoneCr(std::string_view p_sText) {
    for (size_t i = 0; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\r' && (i + 1 == p_sText.size() || p_sText[i + 1] != '\n')) return true;
    }
    return false;
}

// --- Header fields ---

// One header line (without its line end) folded at its blanks: each line
// keeps to kFoldAt where a blank allows and to kMaxLine always. A fold goes
// before a run of blanks, never before the first word of the value
// (p_lValueFrom: where the value may begin) nor after the last, so that no
// line is blank and unfolding gives the line back. A run of more than
// kMaxLine octets without a blank is cut at kMaxLine, and each cut reads
// back as one blank more: nothing else would keep the limit.
std::string FoldLine(std::string_view p_sLine, size_t p_lValueFrom) {
    const size_t size = p_sLine.size();
    if (size <= kFoldAt) return std::string(p_sLine);
    size_t firstWord = p_lValueFrom;
    while (firstWord < size && IsWsp(p_sLine[firstWord])) ++firstWord;
    size_t lastWordEnd = size;
    while (lastWordEnd > firstWord && IsWsp(p_sLine[lastWordEnd - 1])) --lastWordEnd;
    const auto isFold = [&](size_t p_lAt) {
        return p_lAt > firstWord && p_lAt < lastWordEnd && IsWsp(p_sLine[p_lAt]) && !IsWsp(p_sLine[p_lAt - 1]);
    };
    std::string out;
    out.reserve(size + size / 32);
    size_t start = 0;
    bool lead = false;  // the line starts with a blank of ours (after a cut)
    while (true) {
        const size_t prefix = lead ? 1 : 0;
        if (size - start + prefix <= kFoldAt) break;
        const size_t room = kFoldAt - prefix;
        size_t fold = npos;
        for (size_t at = start + room; at > start; --at) {
            if (isFold(at)) {
                fold = at;
                break;
            }
        }
        for (size_t at = start + room + 1; fold == npos && at < size && at - start + prefix <= kMaxLine; ++at) {
            if (isFold(at)) fold = at;
        }
        if (fold == npos && size - start + prefix <= kMaxLine) break;
        const size_t end = fold == npos ? start + kMaxLine - prefix : fold;
        if (lead) out += ' ';
        out.append(p_sLine.substr(start, end - start)).append(kCrLf);
        start = end;
        lead = fold == npos;
    }
    if (lead) out += ' ';
    out.append(p_sLine.substr(start));
    return out;
}

// A field of our own: "Name: value", folded, with its line end.
std::string Field(std::string_view p_sName, std::string_view p_sValue) {
    std::string line(p_sName);
    line.append(": ").append(p_sValue);
    return FoldLine(line, p_sName.size() + 1) + kCrLf;
}

// Text as RFC 2047 encoded words in UTF-8, base64 ("B"): readers of every
// age decode it, and it costs the least for text that is not mostly ASCII.
// Each word holds whole characters, so that it decodes on its own; a byte
// that is no UTF-8 goes in as it is, a character of its own. Blanks between
// the words are no part of the text, so that the words fold anywhere.
std::string EncodedWords(std::string_view p_sText) {
    // 39 bytes are 52 digits: a word of 64 characters, which leaves room on
    // a line of 76 for "Subject: " or a blank in front of it.
    constexpr size_t kWordBytes = 39;
    std::string out;
    size_t at = 0;
    while (at < p_sText.size()) {
        size_t end = at;
        while (end < p_sText.size()) {
            const size_t length = std::max<size_t>(Utf8Length(p_sText, end), 1);
            if (end + length - at > kWordBytes) break;
            end += length;
        }
        if (!out.empty()) out += ' ';
        out.append("=?utf-8?B?").append(mime::EncodeBase64(p_sText.substr(at, end - at))).append("?=");
        at = end;
    }
    return out;
}

// Whether a text of ours (a subject, a name) must go as encoded words:
// 8-bit or control bytes, something a reader would take for an encoded
// word, blanks at its ends (which readers drop) or a word too long to fold.
bool NeedsEncodedWords(std::string_view p_sText) {
    if (HasUnsafeInHeader(p_sText) || p_sText.find("=?") != npos) return true;
    if (!p_sText.empty() && (IsWsp(p_sText.front()) || IsWsp(p_sText.back()))) return true;
    size_t word = 0;
    for (char c : p_sText) {
        word = IsWsp(c) ? 0 : word + 1;
        if (word > kLongestWord) return true;
    }
    return false;
}

// Unstructured text (a subject): as it is where it can be.
std::string HeaderText(std::string_view p_sText) {
    return NeedsEncodedWords(p_sText) ? EncodedWords(p_sText) : std::string(p_sText);
}

bool IsAtomText(char p_c) {
    if ((p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z') || (p_c >= '0' && p_c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(p_c) != npos;
}

// A display name: atoms when it is words of atom characters, a quoted
// string when it has other characters, encoded words when it needs them.
std::string Phrase(std::string_view p_sName) {
    if (NeedsEncodedWords(p_sName)) return EncodedWords(p_sName);
    bool atoms = true;
    bool afterBlank = false;
    for (char c : p_sName) {
        if (c == ' ' && !afterBlank) {
            afterBlank = true;
        } else {
            atoms = atoms && IsAtomText(c);
            afterBlank = false;
        }
    }
    if (atoms) return std::string(p_sName);
    std::string quoted = "\"";
    for (char c : p_sName) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// An address that can stand between angle brackets: printable ASCII
// without blanks or the characters that end an address. Others (an
// Exchange directory name, an address with non-ASCII characters) cannot be
// written as addresses at all.
bool IsWritableAddress(std::string_view p_sAddress) {
    if (p_sAddress.empty() || p_sAddress.size() > kLongestWord) return false;
    for (char c : p_sAddress) {
        if (Octet(c) <= 0x20 || Octet(c) >= 0x7F || std::string_view("<>(),;:\\\"[]").find(c) != npos) return false;
    }
    return true;
}

// "Name <address>"; a name without an Internet address (an Exchange
// directory name) is an empty group, "Name:;", which readers show by its
// name (an empty "<>" is no mailbox); an address that cannot be written
// stands in for a missing name.
std::string Mailbox(std::string_view p_sName, std::string_view p_sAddress) {
    const bool writable = IsWritableAddress(p_sAddress) && p_sAddress.find('@') != npos;
    std::string_view name = p_sName;
    if (name.empty() && !writable) name = p_sAddress;
    if (writable && (name.empty() || name == p_sAddress)) return std::string(p_sAddress);
    if (name.empty()) return std::string();
    return Phrase(name) + (writable ? " <" + std::string(p_sAddress) + ">" : std::string(":;"));
}

std::string MailboxList(const std::vector<mime::Address>& p_vList) {
    std::string text;
    for (const auto& address : p_vList) {
        const std::string mailbox = Mailbox(address.name, address.address);
        if (mailbox.empty()) continue;
        if (!text.empty()) text += ", ";
        text += mailbox;
    }
    return text;
}

// RFC 5322 date in UTC; "" for a time no reader takes (before 1900, after
// 9999: a data file's "no time" is the year 1601).
std::string DateText(int64_t p_lTime) {
    constexpr int64_t kYear1900 = -2208988800;
    constexpr int64_t kYear10000 = 253402300800;
    if (p_lTime < kYear1900 || p_lTime >= kYear10000) return std::string();
    static const char* const kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const mime::DateTime time = mime::DateTime::FromUnixTime(p_lTime);
    int64_t days = p_lTime / 86400;
    if (p_lTime % 86400 < 0) --days;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d +0000", kWeekdays[((days % 7) + 7) % 7], time.day,
                  kMonths[time.month - 1], time.year, time.hour, time.minute, time.second);
    return text;
}

// The header block made from the message's properties.
std::string PropertyFields(const MsgContent& p_content) {
    std::string fields;
    const std::string from = Mailbox(p_content.senderName, p_content.senderAddress);
    if (!from.empty()) fields += Field("From", from);
    for (const auto& [type, name] : {std::pair{msgfile::kTo, "To"}, std::pair{msgfile::kCc, "Cc"}}) {
        std::vector<mime::Address> list;
        for (const auto& recipient : p_content.recipients) {
            if (recipient.type == type) list.push_back({recipient.name, recipient.address});
        }
        const std::string text = MailboxList(list);
        if (!text.empty()) fields += Field(name, text);
    }
    if (!p_content.subject.empty()) fields += Field("Subject", HeaderText(p_content.subject));
    const std::optional<int64_t> time = p_content.sentTime ? p_content.sentTime : p_content.receivedTime;
    if (time) {
        const std::string date = DateText(*time);
        if (!date.empty()) fields += Field("Date", date);
    }
    std::string_view id = TrimWsp(p_content.internetMessageId);
    if (!id.empty() && id.front() == '<') id.remove_prefix(1);
    if (!id.empty() && id.back() == '>') id.remove_suffix(1);
    // An id that is no id (blanks or 8-bit bytes in it) is left out: readers
    // would take it apart.
    if (IsWritableAddress(id)) fields += Field("Message-ID", "<" + std::string(id) + ">");
    return fields;
}

bool IsAddressField(std::string_view p_sLowerName) {
    static const std::set<std::string_view> kNames = {
        "from",      "sender",        "reply-to",   "to",        "cc",        "bcc",
        "resent-from", "resent-sender", "resent-to", "resent-cc", "resent-bcc", "disposition-notification-to"};
    return kNames.count(p_sLowerName) != 0;
}

// Where the colon of a field line is: a name of printable ASCII, perhaps
// blanks, then the colon; npos when the line is no field.
size_t FieldColon(std::string_view p_sLine, size_t& p_lNameEnd) {
    size_t i = 0;
    while (i < p_sLine.size() && Octet(p_sLine[i]) > 0x20 && Octet(p_sLine[i]) < 0x7F && p_sLine[i] != ':') ++i;
    p_lNameEnd = i;
    while (i < p_sLine.size() && IsWsp(p_sLine[i])) ++i;
    return i > 0 && p_lNameEnd > 0 && i < p_sLine.size() && p_sLine[i] == ':' ? i : npos;
}

// One field of the transport headers as we write it. A field of 7-bit text
// stays as written, with its own folding; only a line over 998 octets is
// folded (see FoldLine). A field with 8-bit bytes (a sender that did not
// encode) or control characters cannot stay so and keep readers working:
// its value is read as our reader reads such bytes (UTF-8 where they are
// UTF-8, else Windows-1252) and written as UTF-8 encoded words, except in
// address fields, whose addresses are read and written again with the
// names as encoded words, so that readers still find the addresses.
std::string TransportField(std::string_view p_sName, const std::vector<std::string_view>& p_vLines, size_t p_lValueAt) {
    bool unsafe = false;
    for (std::string_view line : p_vLines) unsafe = unsafe || HasUnsafeInHeader(line);
    if (!unsafe) {
        std::string field;
        for (size_t i = 0; i < p_vLines.size(); ++i) {
            std::string line = i == 0 ? std::string(p_sName) + ":" + std::string(p_vLines[0].substr(p_lValueAt))
                                      : std::string(p_vLines[i]);
            field += line.size() > kMaxLine ? FoldLine(line, i == 0 ? p_sName.size() + 1 : 0) : line;
            field += kCrLf;
        }
        return field;
    }
    std::string raw(p_vLines[0].substr(p_lValueAt));
    for (size_t i = 1; i < p_vLines.size(); ++i) raw += p_vLines[i];  // unfolded, as RFC 5322 unfolds
    const std::string_view value = TrimWsp(raw);
    if (IsAddressField(LowerAscii(p_sName))) {
        const mime::Headers read = mime::ReadHeaders("To: " + std::string(value) + "\r\n\r\n");
        const std::string list = MailboxList(read.to);
        if (!list.empty()) return Field(p_sName, list);
    }
    return Field(p_sName, EncodedWords(mime::ToUtf8(value, "utf-8")));
}

// The transport headers' fields that go into the message: every field but
// MIME-Version and the Content-* fields (ours describe the body we write).
// The header block ends at its first empty line; lines that are no field
// (an mbox "From " line, junk) go with their continuation lines, and so do
// lines of blanks only, which some readers take for the end of the block.
std::string TransportFields(std::string_view p_sHeaders) {
    std::string fields;
    std::string name;
    std::vector<std::string_view> lines;  // the field's lines; empty while none is open
    size_t valueAt = 0;
    const auto flush = [&] {
        if (!lines.empty()) fields += TransportField(name, lines, valueAt);
        lines.clear();
    };
    bool started = false;
    size_t pos = 0;
    while (pos < p_sHeaders.size()) {
        const size_t lf = p_sHeaders.find('\n', pos);
        const size_t next = lf == npos ? p_sHeaders.size() : lf + 1;
        std::string_view line = p_sHeaders.substr(pos, (lf == npos ? p_sHeaders.size() : lf) - pos);
        pos = next;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            if (started) break;
            continue;
        }
        started = true;
        if (IsWsp(line.front())) {
            if (!lines.empty() && !TrimWsp(line).empty()) lines.push_back(line);
            continue;
        }
        flush();
        size_t nameEnd = 0;
        const size_t colon = FieldColon(line, nameEnd);
        if (colon == npos) continue;
        // A name that leaves no room for its colon on a line of kMaxLine
        // cannot be written: a cut inside it would leave a line without a
        // colon, where readers end the header block and take the rest of
        // our header for the body. Such a field goes, as junk lines do.
        if (nameEnd + 1 > kMaxLine) continue;
        name = std::string(line.substr(0, nameEnd));
        const std::string lower = LowerAscii(name);
        if (lower == "mime-version" || lower.rfind("content-", 0) == 0) continue;
        valueAt = colon + 1;
        lines.push_back(line);
    }
    flush();
    return fields;
}

std::string HeaderFields(const MsgContent& p_content) {
    if (!p_content.transportHeaders.empty()) {
        std::string fields = TransportFields(p_content.transportHeaders);
        // Transport headers with no field of their own (MIME fields or junk
        // only) say nothing: the properties do.
        if (!fields.empty() && !p_content.propertiesFillHeaders) return fields;
        if (!fields.empty()) {
            // Headers kept in part (a draft's, a tool's, or a fragment a
            // damaged file keeps): what they lack of From, To, Cc, Subject,
            // Date and Message-ID, the properties give.
            auto names = [](const std::string& p_sFields) {
                std::vector<std::pair<std::string, std::string>> out;  // lower-case name, whole field
                size_t at = 0;
                while (at < p_sFields.size()) {
                    size_t end = p_sFields.find('\n', at);
                    while (end != npos && end + 1 < p_sFields.size() && (p_sFields[end + 1] == ' ' || p_sFields[end + 1] == '\t'))
                        end = p_sFields.find('\n', end + 1);
                    end = end == npos ? p_sFields.size() : end + 1;
                    const std::string field = p_sFields.substr(at, end - at);
                    std::string name = field.substr(0, field.find(':'));
                    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
                    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                    out.emplace_back(name, field);
                    at = end;
                }
                return out;
            };
            std::set<std::string> present;
            for (const auto& field : names(fields)) present.insert(field.first);
            for (const auto& field : names(PropertyFields(p_content))) {
                if (!present.count(field.first)) fields += field.second;
            }
            return fields;
        }
    }
    return PropertyFields(p_content);
}

// --- Parameters ---

// A parameter of Content-Type or Content-Disposition, with the "; " before
// it: a quoted string when the value is printable ASCII, else RFC 2231
// (UTF-8, percent escapes); a long value in RFC 2231 continuations, so
// that its pieces fold. A value that holds an encoded word goes as RFC
// 2231 too, since readers decode encoded words in plain values.
std::string Param(std::string_view p_sName, std::string_view p_sValue) {
    constexpr size_t kPiece = 48;
    const std::string name(p_sName);
    bool plain = p_sValue.find("=?") == npos;
    for (char c : p_sValue) plain = plain && Octet(c) >= 0x20 && Octet(c) < 0x7F;
    if (plain) {
        const auto quoted = [](std::string_view p_sText) {
            std::string text = "\"";
            for (char c : p_sText) {
                if (c == '"' || c == '\\') text += '\\';
                text += c;
            }
            return text + "\"";
        };
        if (p_sValue.size() <= kPiece) return "; " + name + "=" + quoted(p_sValue);
        std::string out;
        for (size_t at = 0, n = 0; at < p_sValue.size(); at += kPiece, ++n) {
            out += "; " + name + "*" + std::to_string(n) + "=" + quoted(p_sValue.substr(at, kPiece));
        }
        return out;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> escaped;  // one entry per character, so that pieces never cut an escape
    escaped.reserve(p_sValue.size());
    size_t total = 0;
    for (char c : p_sValue) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("!#$&+-.^_`|~").find(c) != npos;
        const std::string piece = keep ? std::string(1, c) : std::string{'%', kHex[Octet(c) >> 4], kHex[Octet(c) & 15]};
        total += piece.size();
        // A character's bytes stay in one piece: readers that decode piece
        // by piece then never see half a character.
        const bool continuation = (Octet(c) & 0xC0) == 0x80;
        if (continuation && !escaped.empty() && escaped.back()[0] == '%' && escaped.back()[1] >= 'C' &&
            escaped.back().size() < 12) {
            escaped.back() += piece;
        } else {
            escaped.push_back(piece);
        }
    }
    if (total <= kPiece) {
        std::string out = "; " + name + "*=utf-8''";
        for (const std::string& piece : escaped) out += piece;
        return out;
    }
    std::string out;
    size_t n = 0;
    for (size_t i = 0; i < escaped.size(); ++n) {
        std::string piece;
        while (i < escaped.size() && piece.size() + escaped[i].size() <= kPiece) piece += escaped[i++];
        out += "; " + name + "*" + std::to_string(n) + "*=" + (n == 0 ? "utf-8''" : "") + piece;
    }
    return out;
}

// --- Body parts ---

struct Entity {
    std::string head;  // its fields, each line ending in CR LF
    std::string body;
    bool multipart = false;
};

std::string Serialized(const Entity& p_entity) { return p_entity.head + kCrLf + p_entity.body; }

// The bytes of a text part: as they stand when they may, else quoted-printable.
void SetText(Entity& p_entity, std::string_view p_sText) {
    if (Fits7bit(p_sText)) {
        p_entity.head += "Content-Transfer-Encoding: 7bit\r\n";
        p_entity.body = std::string(p_sText);
    } else {
        p_entity.head += "Content-Transfer-Encoding: quoted-printable\r\n";
        p_entity.body = QuotedPrintable(p_sText);
    }
}

Entity TextBody(std::string_view p_sSubtype, std::string_view p_sText) {
    Entity entity;
    entity.head = "Content-Type: text/" + std::string(p_sSubtype) + "; charset=utf-8\r\n";
    SetText(entity, p_sText);
    return entity;
}

bool IsToken(std::string_view p_sText) {
    if (p_sText.empty()) return false;
    for (char c : p_sText) {
        if (Octet(c) <= 0x20 || Octet(c) >= 0x7F || std::string_view("()<>@,;:\\\"/[]?=").find(c) != npos) return false;
    }
    return true;
}

// The attachment's media type in lower case; application/octet-stream when
// it is none. A multipart type would make readers look for parts in bytes
// that have none: such an attachment is bytes too.
std::string MediaType(std::string_view p_sType) {
    const std::string type = LowerAscii(TrimWsp(p_sType.substr(0, p_sType.find(';'))));
    const size_t slash = type.find('/');
    if (slash == npos || !IsToken(std::string_view(type).substr(0, slash)) ||
        !IsToken(std::string_view(type).substr(slash + 1)) || type.rfind("multipart/", 0) == 0) {
        return "application/octet-stream";
    }
    return type;
}

// A content id that can go between angle brackets in a Content-ID field.
bool IsWritableContentId(std::string_view p_sId) {
    if (p_sId.empty() || p_sId.size() > kLongestWord) return false;
    for (char c : p_sId) {
        if (Octet(c) <= 0x20 || Octet(c) >= 0x7F || c == '<' || c == '>') return false;
    }
    return true;
}

// The content ids the HTML refers to ("cid:logo@x"), found as the MIME
// reader finds them.
std::set<std::string_view> ReferencedIds(std::string_view p_sHtml) {
    std::set<std::string_view> ids;
    size_t at = 0;
    while ((at = p_sHtml.find("cid:", at)) != npos) {
        at += 4;
        const size_t end = std::min(p_sHtml.find_first_of("\"'<> \t\r\n)", at), p_sHtml.size());
        if (end > at) ids.insert(p_sHtml.substr(at, end - at));
        at = end;
    }
    return ids;
}

// Writes one message, attached messages included: the boundaries are
// counted over all of it.
class EmlWriter {
public:
    // The message at p_nDepth (0 for the message itself, 1 for a message
    // it has attached, ...).
    std::string Eml(const MsgContent& p_content, int p_nDepth, bool p_bAttachments) {
        const std::string& html = p_content.htmlBody;
        // A message with only an HTML body gets its text as the plain
        // alternative, for readers that show no HTML.
        const std::string plain = p_content.plainBody.empty() && !html.empty() ? HtmlToText(html) : p_content.plainBody;
        Entity body = html.empty() ? TextBody("plain", plain)
                                   : Multipart("alternative", {TextBody("plain", plain), TextBody("html", html)});
        std::vector<Entity> images, files;
        if (p_bAttachments) {
            const std::set<std::string_view> referenced = ReferencedIds(html);
            for (const MsgAttachment& attachment : p_content.attachments) {
                const bool image = !attachment.embedded && IsWritableContentId(attachment.contentId) &&
                                   referenced.count(attachment.contentId) != 0;
                (image ? images : files).push_back(AttachmentPart(attachment, image, p_nDepth));
            }
        }
        if (!images.empty()) {
            images.insert(images.begin(), std::move(body));
            body = Multipart("related", images, "; type=\"multipart/alternative\"");
        }
        if (!files.empty()) {
            files.insert(files.begin(), std::move(body));
            body = Multipart("mixed", files);
        }
        std::string message = HeaderFields(p_content);
        message += "MIME-Version: 1.0\r\n";
        message += body.head;
        message += kCrLf;
        message += body.body;
        if (body.multipart) message += kCrLf;
        return message;
    }

private:
    // An attachment as a part: an image the HTML shows goes inline with its
    // content id, anything else as an attachment.
    Entity AttachmentPart(const MsgAttachment& p_attachment, bool p_bInline, int p_nDepth) {
        Entity entity;
        std::string type;
        std::string name = p_attachment.fileName;
        if (p_attachment.embedded) {
            const MsgContent& inner = *p_attachment.embedded;
            // Named after its subject, as the message shows itself; the
            // attachment's own name (often the subject with its size) else.
            if (!inner.subject.empty()) name = inner.subject + ".eml";
            if (name.empty()) name = "message.eml";
            type = "message/rfc822";
            entity.head = "Content-Transfer-Encoding: 7bit\r\n";  // what we write is 7-bit
            // Nesting deeper than a message file may hold keeps the text of
            // the innermost messages and leaves out what they have attached.
            const int depth = p_nDepth + 1;
            entity.body = Eml(inner, depth, depth < msgfile::kMaxEmbeddingDepth);
        } else {
            type = MediaType(p_attachment.mediaType);
            const std::string_view data = p_attachment.data;
            if (type.rfind("message/", 0) == 0) {
                // The bytes of an attached message may not be base64 encoded
                // (RFC 2046): they go as they are when they are 7-bit, with
                // bare LF line ends made CR LF; else they are an attachment of
                // bytes under the same name.
                std::string message = HasLoneCr(data) ? std::string() : WithCrLf(data);
                if (!HasLoneCr(data) && Fits7bit(message)) {
                    entity.head = "Content-Transfer-Encoding: 7bit\r\n";
                    entity.body = std::move(message);
                } else {
                    type = "application/octet-stream";
                }
            } else if (type.rfind("text/", 0) == 0) {
                SetText(entity, data);  // no charset: the bytes are as they came
            }
            if (entity.head.empty()) {
                entity.head = "Content-Transfer-Encoding: base64\r\n";
                entity.body = Base64Lines(data);
            }
        }
        std::string fields = FoldLine("Content-Type: " + type + (name.empty() ? std::string() : Param("name", name)), 13) + kCrLf;
        fields += entity.head;
        fields += FoldLine(std::string("Content-Disposition: ") + (p_bInline ? "inline" : "attachment") +
                               (name.empty() ? std::string() : Param("filename", name)),
                           20) +
                  kCrLf;
        if (!p_attachment.embedded && IsWritableContentId(p_attachment.contentId)) {
            fields += FoldLine("Content-ID: <" + p_attachment.contentId + ">", 11) + kCrLf;
        }
        entity.head = std::move(fields);
        return entity;
    }

    // A multipart of the parts. Its boundary holds "=_", which neither
    // quoted-printable nor base64 ever writes, and a number that no other
    // boundary of the message has; the parts written as they stand (7-bit
    // text, raw attached messages) are searched for it too, and it changes
    // until none holds it.
    Entity Multipart(std::string_view p_sSubtype, const std::vector<Entity>& p_vParts, std::string_view p_sMore = {}) {
        std::vector<std::string> texts;
        texts.reserve(p_vParts.size());
        for (const Entity& part : p_vParts) texts.push_back(Serialized(part));
        std::string boundary;
        while (true) {
            boundary = "=_qm_" + std::string(p_sSubtype) + "_" + std::to_string(m_nBoundaries++);
            bool used = false;
            for (const std::string& text : texts) used = used || text.find(boundary) != npos;
            if (!used) break;
        }
        Entity entity;
        entity.multipart = true;
        entity.head = FoldLine("Content-Type: multipart/" + std::string(p_sSubtype) + "; boundary=\"" + boundary + "\"" +
                                   std::string(p_sMore),
                               13) +
                      kCrLf;
        for (const std::string& text : texts) entity.body += "--" + boundary + kCrLf + text + kCrLf;
        entity.body += "--" + boundary + "--";
        return entity;
    }

    int m_nBoundaries = 0;
};

}  // namespace

std::string EmlFromContent(const msgfile::MsgContent& p_content) { return EmlWriter().Eml(p_content, 0, true); }

}  // namespace qm
