// mboxdump FILE: what our reading of an mbox file finds, as JSON, for
// check_mbox.py to hold against Python's mailbox module: per message its
// place in the file, its header fields, its bodies and its attachments (by
// name, size and SHA-256). mboxdump FILE --list: only what a folder listing
// reads (each message's header block), for bench_mbox_large.sh.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/mailstore/mbox/Mbox.h"
#include "platform/mailstore/pst/JsonText.h"
#include "platform/mime/Mime.h"
#include "tools/pstgen/Sha256.h"

using qm::pstgen::Sha256;

namespace {

using qm::pst::Json;

std::string Json(const qm::mime::Address& p_address) {
    return "[" + Json(p_address.name) + ", " + Json(p_address.address) + "]";
}

}  // namespace

int main(int argc, char** argv) {
    const bool list = argc == 3 && std::string(argv[2]) == "--list";
    if (argc != 2 && !list) {
        std::cerr << "usage: mboxdump FILE [--list]\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(file.tellg());
    const qm::mbox::ReadAt read = [&](std::uint64_t p_offset, char* p_buffer, std::size_t p_size) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(p_offset));
        file.read(p_buffer, static_cast<std::streamsize>(p_size));
        return static_cast<std::size_t>(file.gcount());
    };
    if (list) {
        // What a folder listing reads: each message's header block.
        std::uint64_t count = 0, subjectBytes = 0;
        for (const qm::mbox::Span& span : qm::mbox::Scan(read, size)) {
            std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(span.length, 64 * 1024)), '\0');
            head.resize(read(span.offset, head.data(), head.size()));
            subjectBytes += qm::mime::ReadHeaders(qm::mbox::Unescape(head)).subject.size();
            ++count;
        }
        std::cout << "messages=" << count << " subject_bytes=" << subjectBytes << "\n";
        return 0;
    }
    std::cout << "[";
    bool first = true;
    for (const qm::mbox::Span& span : qm::mbox::Scan(read, size)) {
        std::string bytes(span.length, '\0');
        read(span.offset, bytes.data(), bytes.size());
        const qm::mime::Message message = qm::mime::ReadMessage(qm::mbox::Unescape(bytes));
        const qm::mime::Headers& headers = message.headers;
        std::string attachments = "[";
        for (const qm::mime::Attachment& attachment : message.Attachments()) {
            attachments += (attachments.size() > 1 ? ", " : "") + std::string("[") + Json(attachment.fileName) + ", " +
                           std::to_string(attachment.data.size()) + ", " +
                           Json(Sha256(attachment.data.data(), attachment.data.size())) + "]";
        }
        attachments += "]";
        std::cout << (first ? "\n" : ",\n") << "{\"offset\": " << span.offset << ", \"subject\": " << Json(headers.subject)
                  << ", \"from\": " << Json(headers.from)
                  << ", \"date\": " << (headers.date ? std::to_string(headers.date->UnixTime()) : "null")
                  << ", \"plain\": " << Json(message.PlainBody()) << ", \"html\": " << Json(message.HtmlBody())
                  << ", \"attachments\": " << attachments << "}";
        first = false;
    }
    std::cout << "\n]\n";
    return 0;
}
