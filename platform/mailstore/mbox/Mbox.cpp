#include "platform/mailstore/mbox/Mbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qm::mbox {
namespace {

constexpr std::string_view kSeparator = "From ";
constexpr std::size_t kChunk = 1 << 20;

bool IsBlank(std::string_view p_line) { return p_line.empty() || p_line == "\r"; }

bool IsDigits(std::string_view p_text, std::size_t p_min, std::size_t p_max) {
    if (p_text.size() < p_min || p_text.size() > p_max) return false;
    return std::all_of(p_text.begin(), p_text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool OneOf(std::string_view p_word, std::string_view p_names) {
    if (p_word.size() != 3) return false;
    for (std::size_t i = 0; i + 3 <= p_names.size(); i += 3)
        if (p_names.substr(i, 3) == p_word) return true;
    return false;
}

// The line's words, split at spaces and tabs.
std::vector<std::string_view> Words(std::string_view p_line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < p_line.size()) {
        while (pos < p_line.size() && (p_line[pos] == ' ' || p_line[pos] == '\t' || p_line[pos] == '\r')) ++pos;
        std::size_t end = pos;
        while (end < p_line.size() && p_line[end] != ' ' && p_line[end] != '\t' && p_line[end] != '\r') ++end;
        if (end > pos) words.push_back(p_line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// "h:mm", "hh:mm" or "hh:mm:ss".
bool IsTime(std::string_view p_word) {
    const std::size_t colon = p_word.find(':');
    if (colon == std::string_view::npos || !IsDigits(p_word.substr(0, colon), 1, 2)) return false;
    const std::string_view rest = p_word.substr(colon + 1);
    const std::size_t second = rest.find(':');
    if (second == std::string_view::npos) return IsDigits(rest, 2, 2);
    return IsDigits(rest.substr(0, second), 2, 2) && IsDigits(rest.substr(second + 1), 2, 2);
}

}  // namespace

bool IsEnvelopeLine(std::string_view p_line) {
    if (p_line.substr(0, kSeparator.size()) != kSeparator) return false;
    const auto words = Words(p_line.substr(kSeparator.size()));
    // The sender, then "Www Mmm d hh:mm:ss yyyy" (asctime's form); programs
    // put a time zone before or after the year, and some add "remote from
    // host" after it.
    if (words.size() < 6) return false;
    if (!OneOf(words[1], "MonTueWedThuFriSatSun") || !OneOf(words[2], "JanFebMarAprMayJunJulAugSepOctNovDec")) return false;
    if (!IsDigits(words[3], 1, 2) || !IsTime(words[4])) return false;
    for (std::size_t i = 5; i < words.size() && i < 8; ++i)
        if (IsDigits(words[i], 4, 4) || (i == 5 && IsDigits(words[i], 2, 2))) return true;
    return false;
}

bool IsHeaderField(std::string_view p_line) {
    std::size_t name = 0;
    while (name < p_line.size() && p_line[name] > ' ' && p_line[name] < 127 && p_line[name] != ':') ++name;
    if (name == 0) return false;
    std::size_t colon = name;
    while (colon < p_line.size() && (p_line[colon] == ' ' || p_line[colon] == '\t')) ++colon;
    return colon < p_line.size() && p_line[colon] == ':';
}

namespace {

// The scan's state between lines: it sees each line once, in pieces when a
// line spans two chunks, and keeps only what the separator rule needs.
//
// A "From " line after a blank line (or at the start of the file, after any
// blank lines) is a separator, whatever follows it. A "From " line elsewhere
// is one only when it has the envelope's form and header fields follow it up
// to the blank line that ends them: mail programs that append a message
// after a MIME closing boundary, or after a line of text, without a blank
// line between, read it so. That second kind is a candidate until its header
// lines are seen; until then the message before it stays open.
class cScanner {
public:
    explicit cScanner(std::vector<Span>& p_spans) : m_spans(p_spans) {}

    void Feed(const char* p_data, std::size_t p_size, std::uint64_t p_offset) {
        std::size_t pos = 0;
        while (pos < p_size) {
            const void* nl = std::memchr(p_data + pos, '\n', p_size - pos);
            const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p_data) : p_size;
            AddToLine(p_data + pos, end - pos);
            KeepHead(p_data + pos, (nl ? end + 1 : end) - pos);
            if (!nl) break;
            EndLine(p_offset + end + 1);
            pos = end + 1;
        }
    }

    void Finish(std::uint64_t p_size) {
        if (m_lineLength > 0) EndLine(p_size);  // a last line without its line break
        // Header fields up to the end of the file: a message cut off after
        // its header.
        if (m_bCandidate && m_candidateFields > 0) Confirm();
        if (!m_bOpen) return;
        // The blank line before the end of the file belongs to the file.
        Close(m_bPreviousBlank ? m_previousLineStart : p_size);
    }

private:
    void AddToLine(const char* p_data, std::size_t p_size) {
        const std::size_t take = std::min(p_size, kLineKeep - std::min(m_line.size(), kLineKeep));
        m_line.append(p_data, take);
        m_lineLength += p_size;
    }

    void EndLine(std::uint64_t p_next) {
        const std::string_view line(m_line);
        const bool blank = m_lineLength <= 1 && IsBlank(line);
        const bool from = line.substr(0, kSeparator.size()) == kSeparator;
        if (m_bCandidate) {
            if (blank) {
                if (m_candidateFields > 0) Confirm(); else m_bCandidate = false;
            } else if (IsHeaderField(line)) {
                ++m_candidateFields;
            } else if (!(m_candidateFields > 0 && (line[0] == ' ' || line[0] == '\t'))) {
                m_bCandidate = false;  // body text after all
            }
        }
        const bool separator = from && (m_bAtStart || m_bPreviousBlank);
        if (separator) {
            if (m_bOpen) Close(m_bPreviousBlank && !m_bAtStart ? m_previousLineStart : m_lineStart);
            m_bOpen = true;
            m_openStart = p_next;
            m_headOfMessage.clear();
        } else if (from && !m_bCandidate && IsEnvelopeLine(line)) {
            m_bCandidate = true;
            m_candidateLineStart = m_lineStart;
            m_candidateStart = p_next;
            m_candidateFields = 0;
            m_headOfCandidate.clear();
        }
        m_bAtStart = m_bAtStart && blank;
        m_bPreviousBlank = blank && !separator;
        m_previousLineStart = m_lineStart;
        m_lineStart = p_next;
        m_line.clear();
        m_lineLength = 0;
    }

    // The candidate's header is whole: the message before it ends where
    // its "From " line begins.
    void Confirm() {
        if (m_bOpen) Close(m_candidateLineStart);
        m_bOpen = true;
        m_openStart = m_candidateStart;
        m_headOfMessage = m_headOfCandidate;
        m_bCandidate = false;
    }

    // The open message's first bytes (those of the next separator line
    // too, when the message is shorter: Close hashes only its own), and the
    // candidate's.
    void KeepHead(const char* p_data, std::size_t p_size) {
        if (m_bOpen && m_headOfMessage.size() < kHeadBytes)
            m_headOfMessage.append(p_data, std::min(p_size, kHeadBytes - m_headOfMessage.size()));
        if (m_bCandidate && m_headOfCandidate.size() < kHeadBytes)
            m_headOfCandidate.append(p_data, std::min(p_size, kHeadBytes - m_headOfCandidate.size()));
    }

    void Close(std::uint64_t p_end) {
        Span span{m_openStart, p_end > m_openStart ? p_end - m_openStart : 0, 2166136261u};
        for (std::size_t i = 0; i < m_headOfMessage.size() && i < span.length; ++i)
            span.headHash = (span.headHash ^ static_cast<unsigned char>(m_headOfMessage[i])) * 16777619u;
        m_spans.push_back(span);
    }

    // Enough of a line to tell an envelope line or a header field's name.
    static constexpr std::size_t kLineKeep = 512;

    std::vector<Span>& m_spans;
    std::string m_headOfMessage, m_headOfCandidate;
    std::string m_line;  // the line's first bytes, up to kLineKeep
    std::uint64_t m_lineLength = 0;
    std::uint64_t m_lineStart = 0, m_previousLineStart = 0;
    bool m_bAtStart = true;  // only blank lines so far
    bool m_bPreviousBlank = false;
    bool m_bOpen = false;
    std::uint64_t m_openStart = 0;
    bool m_bCandidate = false;
    std::uint64_t m_candidateLineStart = 0, m_candidateStart = 0;
    std::size_t m_candidateFields = 0;
};

}  // namespace

std::vector<Span> Scan(const ReadAt& p_read, std::uint64_t p_size) {
    std::vector<Span> spans;
    cScanner scanner(spans);
    std::string buffer(kChunk, '\0');
    std::uint64_t offset = 0;
    while (offset < p_size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, p_size - offset));
        const std::size_t got = p_read(offset, buffer.data(), want);
        // The file ends before the size it was scanned for: it was cut while
        // it was read, so its last message would be taken for whole when it
        // is not.
        if (got == 0) throw ReadError("the file ended at byte " + std::to_string(offset) + " of " + std::to_string(p_size));
        scanner.Feed(buffer.data(), got, offset);
        offset += got;
    }
    scanner.Finish(offset);
    return spans;
}

bool LooksLikeMbox(std::string_view p_head) {
    // Blank lines may come before the first "From " line: some programs
    // begin the file with one, and read the message after it.
    std::size_t pos = 0;
    while (pos < p_head.size()) {
        if (p_head[pos] == '\n') {
            ++pos;
        } else if (p_head[pos] == '\r' && pos + 1 < p_head.size() && p_head[pos + 1] == '\n') {
            pos += 2;
        } else {
            break;
        }
    }
    return p_head.substr(pos, kSeparator.size()) == kSeparator;
}

std::string Unescape(std::string_view p_bytes) {
    std::string out;
    out.reserve(p_bytes.size());
    std::size_t pos = 0;
    while (pos < p_bytes.size()) {
        std::size_t end = p_bytes.find('\n', pos);
        end = end == std::string_view::npos ? p_bytes.size() : end + 1;
        const std::string_view line = p_bytes.substr(pos, end - pos);
        const std::size_t quotes = line.find_first_not_of('>');
        if (quotes != std::string_view::npos && quotes > 0 && line.substr(quotes, kSeparator.size()) == kSeparator) {
            out.append(line.substr(1));
        } else {
            out.append(line);
        }
        pos = end;
    }
    return out;
}

}  // namespace qm::mbox
