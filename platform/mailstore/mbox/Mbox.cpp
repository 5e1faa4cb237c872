#include "platform/mailstore/mbox/Mbox.h"

#include <algorithm>
#include <cstring>

namespace qm::mbox {
namespace {

constexpr std::string_view kSeparator = "From ";
constexpr std::size_t kChunk = 1 << 20;

// The scan's state between lines: it sees each line once, in pieces when a
// line spans two chunks, and keeps only what the separator rule needs.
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
        if (!m_bOpen) return;
        // The blank line before the end of the file belongs to the file.
        Close(m_bPreviousBlank ? m_previousLineStart : p_size);
    }

private:
    void AddToLine(const char* p_data, std::size_t p_size) {
        if (m_lineLength == 0 && p_size > 0) m_firstByte = p_data[0];
        const std::size_t take = std::min(p_size, kSeparator.size() - std::min(m_head.size(), kSeparator.size()));
        m_head.append(p_data, take);
        m_lineLength += p_size;
    }

    void EndLine(std::uint64_t p_next) {
        const bool blank = m_lineLength == 0 || (m_lineLength == 1 && m_firstByte == '\r');
        const bool separator = m_head == kSeparator && (m_lineStart == 0 || m_bPreviousBlank);
        if (separator) {
            if (m_bOpen) Close(m_bPreviousBlank ? m_previousLineStart : m_lineStart);
            m_bOpen = true;
            m_openStart = p_next;
            m_headOfMessage.clear();
        }
        m_bPreviousBlank = blank && !separator;
        m_previousLineStart = m_lineStart;
        m_lineStart = p_next;
        m_head.clear();
        m_lineLength = 0;
    }

    // The open message's first bytes (those of the next separator line
    // too, when the message is shorter: Close hashes only its own).
    void KeepHead(const char* p_data, std::size_t p_size) {
        if (m_bOpen && m_headOfMessage.size() < kHeadBytes)
            m_headOfMessage.append(p_data, std::min(p_size, kHeadBytes - m_headOfMessage.size()));
    }

    void Close(std::uint64_t p_end) {
        Span span{m_openStart, p_end > m_openStart ? p_end - m_openStart : 0, 2166136261u};
        for (std::size_t i = 0; i < m_headOfMessage.size() && i < span.length; ++i)
            span.headHash = (span.headHash ^ static_cast<unsigned char>(m_headOfMessage[i])) * 16777619u;
        m_spans.push_back(span);
    }

    std::vector<Span>& m_spans;
    std::string m_headOfMessage;
    std::string m_head;  // the line's first bytes, up to the separator's length
    std::uint64_t m_lineLength = 0;
    char m_firstByte = 0;
    std::uint64_t m_lineStart = 0, m_previousLineStart = 0;
    bool m_bPreviousBlank = false;
    bool m_bOpen = false;
    std::uint64_t m_openStart = 0;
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

bool LooksLikeMbox(std::string_view p_head) { return p_head.substr(0, kSeparator.size()) == kSeparator; }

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
