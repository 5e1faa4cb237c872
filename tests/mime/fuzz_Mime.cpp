// Fuzz target for the MIME reader: whatever bytes a mail file holds, reading
// it must not crash, hang or read out of bounds, and every text it hands out
// must be UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/mailstore/mbox/Mbox.h"
#include "platform/mime/Mime.h"

namespace {

bool IsUtf8(const std::string& p_sText) {
    size_t i = 0;
    while (i < p_sText.size()) {
        const auto lead = static_cast<unsigned char>(p_sText[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > p_sText.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(p_sText[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

void Check(const std::string& p_sText) {
    if (!IsUtf8(p_sText)) std::abort();
}

void CheckPart(const qm::mime::Part& p_part) {
    Check(p_part.fileName);
    Check(p_part.Param("name"));
    Check(p_part.Param("filename", true));
    for (const qm::mime::Part& child : p_part.children) CheckPart(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    const std::string_view input(reinterpret_cast<const char*>(p_data), p_size);

    const qm::mime::Message message = qm::mime::ReadMessage(input);
    const qm::mime::Headers& headers = message.headers;
    Check(headers.subject);
    Check(headers.from.name);
    Check(headers.from.address);
    for (const auto* list : {&headers.to, &headers.cc, &headers.bcc}) {
        for (const qm::mime::Address& address : *list) {
            Check(address.name);
            Check(address.address);
        }
    }
    if (headers.date) (void)headers.date->UnixTime();
    Check(message.PlainBody());
    Check(message.HtmlBody());
    CheckPart(message.root);
    for (const qm::mime::Attachment& attachment : message.Attachments()) {
        Check(attachment.fileName);
        if (attachment.part == nullptr) std::abort();
    }

    // The listing reads the header block alone and must read it the same.
    const qm::mime::Headers listed = qm::mime::ReadHeaders(input);
    if (listed.subject != headers.subject || listed.rawText != headers.rawText) std::abort();

    // The pieces on their own, as header values and bodies (a field or a
    // line is short: the front of the input is enough to try them on).
    const std::string_view front = input.substr(0, 2048);
    Check(qm::mime::DecodeHeaderText(front));
    (void)qm::mime::ParseDate(front);
    if (qm::mime::DecodeBase64(front).size() > front.size()) std::abort();
    if (qm::mime::DecodeQuotedPrintable(front).size() > front.size()) std::abort();
    for (const char* charset : {"windows-1251", "utf-16", "x-unknown"}) Check(qm::mime::ToUtf8(front, charset));

    // The same bytes as an mbox file: every message lies inside the file,
    // in order, and unescaping never makes a message longer.
    const qm::mbox::ReadAt read = [&](std::uint64_t p_offset, char* p_buffer, std::size_t p_want) -> std::size_t {
        if (p_offset >= input.size()) return 0;
        const std::size_t n = std::min<std::size_t>({p_want, input.size() - p_offset, 5});
        input.copy(p_buffer, n, p_offset);
        return n;
    };
    std::uint64_t end = 0;
    for (const qm::mbox::Span& span : qm::mbox::Scan(read, input.size())) {
        if (span.offset < end || span.offset + span.length > input.size()) std::abort();
        end = span.offset + span.length;
        const std::string_view bytes = input.substr(span.offset, span.length);
        if (qm::mbox::Unescape(bytes).size() > bytes.size()) std::abort();
    }
    return 0;
}
