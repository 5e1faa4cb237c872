#pragma once
// mbox files: many messages in one file, each after a "From " line. The
// file is scanned once for those lines and each message kept as a byte
// range; its bytes are read from the file when asked for. Portable: built in
// both trees.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm::mbox {

// Reads up to p_size bytes of the file at p_offset into p_buffer and says
// how many it read (fewer only at the end of the file). A read that fails
// throws.
using ReadAt = std::function<std::size_t(std::uint64_t p_offset, char* p_buffer, std::size_t p_size)>;

// Where one message lies: its bytes after its "From " line, up to the blank
// line that comes before the next "From " line (or the end of the file).
struct Span {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Its first bytes (up to kHeadBytes), hashed: with the offset, what
    // tells this message from one that later takes its place.
    std::uint32_t headHash = 0;
};
constexpr std::size_t kHeadBytes = 64;

// One pass over the first p_size bytes of a file, in file order. A message
// begins after a line that starts with "From " at the start of the file
// (after any blank lines) or after a blank line (LF or CR LF). A "From "
// line elsewhere begins one too when it has the envelope's form and header
// fields follow it (a message appended right after the previous one's last
// line, as some programs write them); otherwise it is part of the message
// it is in. Bytes before the first message belong to no message.
// A message cut off by the end of the file ends there. Content-Length
// fields are not trusted. A file that ends before p_size bytes (it was cut
// while it was read) throws ReadError.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
std::vector<Span> Scan(const ReadAt& p_read, std::uint64_t p_size);

// Whether a file that begins with these bytes is an mbox file: it starts
// with a "From " line, after any blank lines. kLookBytes is how many of the
// file's first bytes to give it.
bool LooksLikeMbox(std::string_view p_head);
constexpr std::size_t kLookBytes = 4096;

// Whether a line (without its line break) is an envelope line: "From ",
// the sender, and a date in asctime's form ("Mon Jan  1 00:00:00 2024",
// with or without a time zone).
bool IsEnvelopeLine(std::string_view p_line);

// Whether a line (without its line break) begins a header field: a name of
// printable characters, then a colon.
bool IsHeaderField(std::string_view p_line);

// A message's bytes as they were before they went into the file: a line
// that starts with ">From " (behind any number of '>') loses one '>'.
std::string Unescape(std::string_view p_bytes);

}  // namespace qm::mbox
