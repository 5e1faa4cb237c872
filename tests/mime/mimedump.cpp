// mimedump FILE: what the MIME reader reads of one message, as JSON, for
// compare_with_python.py to hold against Python's email package.
//
// Charsets that are not built into the reader go, as in the program, to the
// system's converter: on Windows the mail store registers the code pages;
// here the C library's iconv stands in for them.
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/mime/Mime.h"

namespace {

bool ConvertWithIconv(std::string_view p_sBytes, std::string_view p_sCharset, std::string& p_sUtf8) {
    const std::string charset(p_sCharset);
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input(p_sBytes);
    std::string output(input.size() * 4 + 16, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (outLeft < 8) {
            ok = false;
            break;
        }
        // A byte the charset cannot read: keep going after it, as a '?'.
        *out++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    if (!ok) return false;
    output.resize(output.size() - outLeft);
    p_sUtf8 = std::move(output);
    return true;
}

std::string Json(std::string_view p_sText) {
    std::string json = "\"";
    for (char c : p_sText) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string Json(const qm::mime::Address& p_address) {
    return "[" + Json(p_address.name) + ", " + Json(p_address.address) + "]";
}

std::string Json(const std::vector<qm::mime::Address>& p_vList) {
    std::string json = "[";
    for (size_t i = 0; i < p_vList.size(); ++i) json += (i ? ", " : "") + Json(p_vList[i]);
    return json + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mimedump FILE.eml\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string bytes = buffer.str();

    qm::mime::SetCharsetFallback(ConvertWithIconv);
    const qm::mime::Message message = qm::mime::ReadMessage(bytes);
    const qm::mime::Headers listed = qm::mime::ReadHeaders(bytes);
    const qm::mime::Headers& headers = message.headers;

    std::string names = "[";
    for (const qm::mime::Attachment& attachment : message.Attachments()) {
        if (attachment.fileName.empty()) continue;
        names += (names.size() > 1 ? ", " : "") + Json(attachment.fileName);
    }
    names += "]";

    std::cout << "{\n"
              << "  \"subject\": " << Json(headers.subject) << ",\n"
              << "  \"from\": " << (headers.from.address.empty() && headers.from.name.empty() ? "null" : Json(headers.from))
              << ",\n"
              << "  \"to\": " << Json(headers.to) << ",\n"
              << "  \"cc\": " << Json(headers.cc) << ",\n"
              << "  \"date\": " << (headers.date ? std::to_string(headers.date->UnixTime()) : "null") << ",\n"
              << "  \"plain\": " << Json(message.PlainBody()) << ",\n"
              << "  \"html\": " << Json(message.HtmlBody()) << ",\n"
              << "  \"attachments\": " << names << ",\n"
              // The listing reads the header block alone; it must read it the same.
              << "  \"listed_same\": "
              << (listed.subject == headers.subject && listed.rawText == headers.rawText &&
                          listed.to.size() == headers.to.size()
                      ? "true"
                      : "false")
              << "\n}\n";
    return 0;
}
