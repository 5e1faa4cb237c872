// The header block: splitting it into fields, unfolding, encoded words, and
// the decoded fields a folder listing shows.
#include "platform/mime/Internal.h"

namespace qm::mime {
namespace detail {
namespace {

constexpr size_t npos = std::string_view::npos;

// Where the colon of a field line is, or npos when the line is not one: a
// field name is printable ASCII without blanks, perhaps followed by blanks
// (which old mailers wrote) before the colon.
size_t FieldColon(std::string_view p_sLine) {
    size_t i = 0;
    while (i < p_sLine.size() && p_sLine[i] > ' ' && p_sLine[i] < 0x7F && p_sLine[i] != ':') ++i;
    while (i < p_sLine.size() && IsWsp(p_sLine[i])) ++i;
    return i < p_sLine.size() && p_sLine[i] == ':' ? i : npos;
}

}  // namespace

HeaderBlock SplitHeaders(std::string_view p_sEntity, bool p_bMessage) {
    HeaderBlock block;
    const size_t size = p_sEntity.size();
    const auto nextLine = [&](size_t p_lFrom) {
        const size_t lf = p_sEntity.find('\n', p_lFrom);
        return lf == npos ? size : lf + 1;
    };
    size_t pos = 0;
    if (p_bMessage) {
        if (p_sEntity.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
        if (p_sEntity.substr(pos, 5) == "From ") pos = nextLine(pos);  // mbox envelope line
    }
    const size_t start = pos;
    bool keeping = false;  // continuation lines belong to a field we keep
    while (pos < size) {
        const size_t next = nextLine(pos);
        std::string_view line = p_sEntity.substr(pos, next - pos);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            block.raw = p_sEntity.substr(start, pos - start);
            block.bodyOffset = next;
            return block;
        }
        if (IsWsp(line[0])) {
            // Unfolding: the line end goes, the blanks that begin the next
            // line stay. A continuation with nothing before it is dropped.
            if (keeping) block.fields.back().value.append(line);
        } else if (const size_t colon = FieldColon(line); colon != npos) {
            std::string_view name = line.substr(0, colon);
            while (!name.empty() && IsWsp(name.back())) name.remove_suffix(1);
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && IsWsp(value.front())) value.remove_prefix(1);
            keeping = !name.empty();
            if (keeping) block.fields.push_back({std::string(name), std::string(value)});
        } else if (line.substr(0, 5) == "From ") {
            keeping = false;  // a stray envelope line among the fields
        } else {
            break;  // not a header line: the blank line is missing and the body starts here
        }
        pos = next;
    }
    block.raw = p_sEntity.substr(start, pos - start);
    block.bodyOffset = pos;
    return block;
}

const HeaderField* FindField(const std::vector<HeaderField>& p_vFields, std::string_view p_sName) {
    for (const HeaderField& field : p_vFields) {
        if (EqualsNoCase(field.name, p_sName)) return &field;
    }
    return nullptr;
}

bool ParseEncodedWord(std::string_view p_sText, size_t p_lAt, EncodedWord& p_word) {
    if (p_lAt + 1 >= p_sText.size() || p_sText[p_lAt] != '=' || p_sText[p_lAt + 1] != '?') return false;
    const size_t charsetEnd = p_sText.find('?', p_lAt + 2);
    if (charsetEnd == npos || charsetEnd == p_lAt + 2 || charsetEnd + 2 >= p_sText.size()) return false;
    std::string_view charset = p_sText.substr(p_lAt + 2, charsetEnd - p_lAt - 2);
    for (char c : charset) {
        if (IsBlank(c)) return false;
    }
    const char encoding = static_cast<char>(p_sText[charsetEnd + 1] & ~0x20);
    if ((encoding != 'B' && encoding != 'Q') || p_sText[charsetEnd + 2] != '?') return false;
    // The encoded text holds no '?'; blanks in it are wrong but common, and
    // the word is still read.
    const size_t textStart = charsetEnd + 3;
    const size_t textEnd = p_sText.find('?', textStart);
    if (textEnd == npos || textEnd + 1 >= p_sText.size() || p_sText[textEnd + 1] != '=') return false;
    if (const size_t star = charset.find('*'); star != npos) charset = charset.substr(0, star);  // "utf-8*en"
    if (charset.empty()) return false;
    p_word.charset = charset;
    p_word.encoding = encoding;
    p_word.text = p_sText.substr(textStart, textEnd - textStart);
    p_word.end = textEnd + 2;
    return true;
}

Headers MakeHeaders(HeaderBlock&& p_block) {
    Headers headers;
    headers.fields = std::move(p_block.fields);
    headers.rawText = std::string(p_block.raw);
    const auto value = [&](std::string_view p_sName) -> const std::string* {
        const HeaderField* field = FindField(headers.fields, p_sName);
        return field ? &field->value : nullptr;
    };
    if (const std::string* subject = value("Subject")) headers.subject = DecodeHeaderText(*subject);
    for (std::string_view name : {"From", "Sender"}) {
        if (const std::string* from = value(name)) {
            std::vector<Address> list = ParseAddressList(*from);
            if (!list.empty()) {
                headers.from = std::move(list.front());
                break;
            }
        }
    }
    if (const std::string* to = value("To")) headers.to = ParseAddressList(*to);
    if (const std::string* cc = value("Cc")) headers.cc = ParseAddressList(*cc);
    if (const std::string* bcc = value("Bcc")) headers.bcc = ParseAddressList(*bcc);
    if (const std::string* date = value("Date")) headers.date = ParseDate(*date);
    if (const std::string* received = value("Received")) {
        // "from ... by ... ; date": the date follows the last semicolon.
        const size_t semicolon = received->rfind(';');
        if (semicolon != std::string::npos) headers.received = ParseDate(std::string_view(*received).substr(semicolon + 1));
    }
    if (const std::string* id = value("Message-ID")) headers.messageId = std::string(TrimBlanks(*id));
    return headers;
}

}  // namespace detail

using namespace detail;

std::string Headers::Get(std::string_view p_sName) const {
    const HeaderField* field = FindField(fields, p_sName);
    return field ? DecodeHeaderText(field->value) : std::string();
}

Headers ReadHeaders(std::string_view p_sBytes) {
    return MakeHeaders(SplitHeaders(p_sBytes, true));
}

std::string DecodeHeaderText(std::string_view p_sValue) {
    std::string text;
    text.reserve(p_sValue.size());
    // Adjacent encoded words of one charset are joined before conversion:
    // senders split a character's bytes across two words.
    std::string pendingBytes;
    std::string_view pendingCharset;
    bool pending = false;
    const auto flush = [&] {
        if (!pending) return;
        text += ToUtf8(pendingBytes, pendingCharset);
        pendingBytes.clear();
        pending = false;
    };
    bool afterWord = false;  // the last thing read was an encoded word
    size_t i = 0;
    while (i < p_sValue.size()) {
        EncodedWord word;
        if (IsBlank(p_sValue[i])) {
            size_t end = i;
            while (end < p_sValue.size() && IsBlank(p_sValue[end])) ++end;
            // Blanks between two encoded words are not part of the text.
            if (!(afterWord && ParseEncodedWord(p_sValue, end, word))) {
                flush();
                text.append(p_sValue.substr(i, end - i));
                afterWord = false;
            }
            i = end;
        } else if (ParseEncodedWord(p_sValue, i, word)) {
            const std::string bytes =
                word.encoding == 'B' ? DecodeBase64(word.text) : DecodeQuotedPrintable(word.text, true);
            if (pending && EqualsNoCase(pendingCharset, word.charset)) {
                pendingBytes += bytes;
            } else {
                flush();
                pending = true;
                pendingCharset = word.charset;
                pendingBytes = bytes;
            }
            afterWord = true;
            i = word.end;
        } else {
            size_t end = i + 1;
            while (end < p_sValue.size() && !IsBlank(p_sValue[end]) &&
                   !(p_sValue[end] == '=' && end + 1 < p_sValue.size() && p_sValue[end + 1] == '?')) {
                ++end;
            }
            flush();
            AppendLenient(text, p_sValue.substr(i, end - i));
            afterWord = false;
            i = end;
        }
    }
    flush();
    return text;
}

}  // namespace qm::mime
