// emlexport: the .eml messages we write, for check_eml_with_python.py to
// hold against Python's email package.
//
//   emlexport FILE.eml     the message of a mail file, read by our MIME
//                          reader and written again as the export writes a
//                          data file's message, on standard output
//   emlexport --samples DIR
//                          messages made of contents that no mail file
//                          gives (attached messages, 8-bit transport
//                          headers, properties only), one file each in DIR
//
// Charsets that are not built into the reader go, as in the program, to the
// system's converter; here the C library's iconv stands in for it.
#include <iconv.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/mailstore/content/EmlMessage.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mime/Mime.h"

namespace {

using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;

// Converts bytes in the named charset to UTF-8 through iconv and gives false when iconv does not
// know the charset or the output room runs low. Each input byte iconv stops at becomes one '?',
// and the conversion goes on after it.
bool ConvertWithIconv(std::string_view p_sBytes, std::string_view p_sCharset, std::string& p_sUtf8) {
    const std::string charset(p_sCharset);
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input(p_sBytes);
    // Room for four output bytes per input byte plus 16; ten input bytes get 56 bytes.
    std::string output(input.size() * 4 + 16, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    bool ok = true;
    while (inLeft > 0) {
        // A result other than -1 means iconv took all the remaining input. Any -1 is handled the
        // same way: the byte it stopped at is replaced.
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        // With fewer than 8 bytes of room left, the conversion gives up rather than write past the
        // buffer.
        if (outLeft < 8) {
            ok = false;
            break;
        }
        *out++ = '?';  // a byte the charset cannot read
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    if (!ok) return false;
    // outLeft counts the unused tail, so this keeps only what iconv and the '?' replacements
    // wrote.
    output.resize(output.size() - outLeft);
    p_sUtf8 = std::move(output);
    return true;
}

// An attachment is inline exactly when it has a content id. With that rule, map.png is inline and
// notes.txt is not.
MsgAttachment File(std::string p_sName, std::string p_sType, std::string p_sData, std::string p_sId = {}) {
    MsgAttachment attachment;
    attachment.fileName = std::move(p_sName);
    attachment.mediaType = std::move(p_sType);
    attachment.data = std::move(p_sData);
    attachment.contentId = std::move(p_sId);
    attachment.isInline = !attachment.contentId.empty();
    return attachment;
}

MsgAttachment Attached(MsgContent p_content) {
    MsgAttachment attachment;
    // The attached message is held as shared const content, so the same MsgContent can sit inside
    // another message.
    attachment.embedded = std::make_shared<const MsgContent>(std::move(p_content));
    return attachment;
}

std::vector<std::pair<std::string, MsgContent>> Samples() {
    std::string binary;
    // 7 and 256 share no factor, so i*7 cast to char runs through all 256 byte values twice; for
    // example, i = 37 gives 259, which is stored as 3.
    for (int i = 0; i < 512; ++i) binary += static_cast<char>(i * 7);

    MsgContent innermost;
    innermost.subject = "Innermost \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu";
    innermost.senderName = "Zo\xC3\xAB";
    innermost.senderAddress = "zoe@example.org";
    innermost.plainBody = "deepest\nwith bare line ends\n";
    innermost.attachments = {File("\xE6\x97\xA5\xE6\x9C\xAC.bin", "application/octet-stream", binary)};
    MsgContent middle;
    middle.subject = "Middle";
    middle.htmlBody = "<p>middle <b>html</b> only</p>";
    // innermost sits inside middle, and middle sits inside nested below, making three levels of
    // attached messages.
    middle.attachments = {Attached(innermost)};

    MsgContent nested;
    // The literal is split so that 'e', a hex digit, is not read as part of the \x9F escape.
    nested.subject = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, with a subject long enough to be folded over lines";
    nested.senderName = "M\xC3\xBCller, J\xC3\xB6rg";
    nested.senderAddress = "joerg@example.de";
    nested.recipients = {{"Lee, Bo", "bo@example.com", qm::msgfile::kTo}, {"", "plain@example.com", qm::msgfile::kTo},
                         {"\xC3\x85sa", "asa@example.se", qm::msgfile::kCc}};
    nested.sentTime = 1514625300;
    nested.internetMessageId = "nested-1@example.de";
    // The body has a 3000-character line, longer than the 998 octets RFC 5322 allows on one line.
    nested.plainBody = "See the map.\r\n" + std::string(3000, 'x') + "\r\n";
    nested.htmlBody = "<p>See the <img src=\"cid:map@example.de\"> map.</p><p>" + std::string(3000, 'x') + "</p>";
    nested.attachments = {File("map.png", "image/png", binary, "map@example.de"),
                          File("unused.png", "image/png", "png", "unused@example.de"),
                          File("\xC3\x9C" "berweisung f\xC3\xBCr M\xC3\xA4rz " + std::string(60, 'n') + ".pdf",
                               "application/pdf", "%PDF-1.4\n"),
                          File("notes.txt", "text/plain", "caf\xC3\xA9\r\nline two\r\n"), Attached(middle),
                          File("forwarded.eml", "message/rfc822", "Subject: raw\nFrom: r@example.com\n\nraw body\n")};

    MsgContent transport;
    transport.subject = "not used";
    // The header text holds single bytes such as \xF6 and \xE9, which are not valid UTF-8. It also
    // has a folded Received line and a Content-Type whose boundary belongs to no body here.
    transport.transportHeaders =
        "Received: from a.example\r\n\tby b.example; Sat, 30 Dec 2017 09:16:02 +0000\r\n"
        "From: J\xF6rg M\xFCller <joerg@example.de>\r\n"
        "To: \"Caf\xE9, Ann\" <ann@example.com>, bob@example.com\r\n"
        "Subject: Caf\xE9 \xE0 la carte\r\n"
        "Date: Sat, 30 Dec 2017 10:15:00 +0100\r\n"
        "Content-Type: multipart/alternative;\r\n\tboundary=\"old\"\r\n"
        "MIME-Version: 1.0\r\n"
        "X-Long: " + [] {
            // X-Long gets 200 words in a single field, so the field must be folded.
            std::string words;
            for (int i = 0; i < 200; ++i) words += "word" + std::to_string(i) + " ";
            return words + "end";
        }() + "\r\n\r\n";
    transport.plainBody = "body\n" + std::string(1200, 'y') + "\n";

    // Every field is left at its default, giving a message made of properties only.
    MsgContent empty;

    return {{"nested.eml", nested}, {"transport.eml", transport}, {"empty.eml", empty}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--samples") {
        for (const auto& [name, content] : Samples()) {
            // Each sample is written to DIR joined with '/' and its fixed name.
            std::ofstream file(std::string(argv[2]) + "/" + name, std::ios::binary);
            file << qm::EmlFromContent(content);
            // The stream is checked after the write, so a failed open or write both end with exit
            // code 2.
            if (!file) {
                std::cerr << "cannot write " << name << "\n";
                return 2;
            }
        }
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: emlexport FILE.eml | emlexport --samples DIR\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    // The fallback is set before the message is read, so charsets the reader lacks reach
    // ConvertWithIconv.
    qm::mime::SetCharsetFallback(ConvertWithIconv);
    const qm::mime::Message message = qm::mime::ReadMessage(buffer.str());
    const qm::msgfile::MsgContent content =
        qm::MimeMessageContent(message, qm::MimeMessageTimes(message.headers, std::nullopt));
    std::cout << qm::EmlFromContent(content);
    // A failed write to standard output also gives exit code 2.
    return std::cout ? 0 : 2;
}
