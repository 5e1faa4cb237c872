// Prints what the portable reader reads in saved message files, one JSON
// object a line, for check_msg_peers.py to hold against olefile: subject,
// sender, recipients, bodies' digests, attachments' names and the digests
// of their bytes, attached messages inside.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/mailstore/msg/MsgRead.h"
#include "platform/mailstore/pst/JsonText.h"
#include "platform/routines/Sha256.h"

namespace {

// Wraps qm::pst::Json so that argv entries and e.what() convert to std::string at the call.
std::string Json(const std::string& p_s) { return qm::pst::Json(p_s); }

// Builds one message's JSON: subject, sender and the body's SHA-256, then recipients as [type,
// name, address], then attachments. Embedded messages recurse, and from depth 40 onward they are
// written as null.
std::string Dump(const qm::pst::cMessage& p_message, int p_lDepth) {
    std::string out = "{\"subject\":" + Json(p_message.Subject()) + ",\"sender\":" + Json(p_message.SenderAddress()) +
                      ",\"body\":" + Json(qm::Sha256Hex(p_message.Body())) + ",\"recipients\":[";
    bool first = true;
    for (const auto& r : p_message.Recipients()) {
        out += (first ? "" : ",") + std::string("[") + std::to_string(r.nType) + "," + Json(r.sName) + "," + Json(r.sAddress) + "]";
        first = false;
    }
    out += "],\"attachments\":[";
    first = true;
    for (const auto& a : p_message.Attachments()) {
        out += first ? "" : ",";
        first = false;
        // An attachment that throws while being read becomes an entry with its name and the error
        // text. So one bad attachment leaves the other attachments and the line's JSON whole.
        try {
            if (a.bEmbeddedMessage) {
                out += "{\"message\":" + (p_lDepth < 40 ? Dump(p_message.EmbeddedMessage(a), p_lDepth + 1) : "null") + "}";
            } else {
                const auto data = p_message.AttachmentData(a);
                out += "{\"name\":" + Json(a.sFileName) + ",\"sha256\":" +
                       Json(qm::Sha256Hex(std::string(data.begin(), data.end()))) + "}";
            }
        } catch (const std::exception& e) {
            out += "{\"name\":" + Json(a.sFileName) + ",\"error\":" + Json(e.what()) + "}";
        }
    }
    return out + "]}";
}

}  // namespace

// Each argument file gives exactly one line: its message, or an error object if opening or reading
// it throws. An error in one file therefore does not stop the files after it from being dumped.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        auto bytes = std::make_shared<qm::pst::Bytes>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            const auto root = qm::msg::OpenCompoundFile(bytes);
            const qm::pst::cMessage message(qm::msg::ReadMsgFile(*root), {});
            std::printf("{\"file\":%s,\"message\":%s}\n", Json(argv[i]).c_str(), Dump(message, 0).c_str());
        } catch (const std::exception& e) {
            std::printf("{\"file\":%s,\"error\":%s}\n", Json(argv[i]).c_str(), Json(e.what()).c_str());
        }
    }
    return 0;
}
