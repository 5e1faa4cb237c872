// The saved-message reader over any bytes: the compound file, the message's
// storages, and everything the content is made of (bodies, the RTF body's
// HTML and text, recipients, attachments' bytes, attached messages to their
// depth). It must answer or throw cPstError, never crash or run on.
#include <cstddef>
#include <cstdint>

#include "platform/mailstore/msg/MsgRead.h"

namespace {

void Walk(const qm::pst::cMessage& p_message, int p_lDepth) {
    (void)p_message.Subject();
    (void)p_message.Body();
    (void)p_message.Html();
    (void)p_message.SenderAddress();
    if (p_message.HasRtf()) {
        try {
            (void)qm::pst::TextFromRtf(p_message.Rtf());
        } catch (const qm::pst::cPstError&) {
        }
    }
    (void)p_message.Recipients();
    for (const auto& attachment : p_message.Attachments()) {
        try {
            (void)p_message.AttachmentProps(attachment)->Find(0x370E);
            if (attachment.bEmbeddedMessage) {
                if (p_lDepth < 40) Walk(p_message.EmbeddedMessage(attachment), p_lDepth + 1);
            } else {
                (void)p_message.AttachmentData(attachment);
            }
        } catch (const qm::pst::cPstError&) {
        }
    }
    for (std::uint16_t id = 0x8000; id < 0x8010; ++id) (void)p_message.NamedProperty(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_data, std::size_t p_size) {
    auto bytes = std::make_shared<qm::pst::Bytes>(p_data, p_data + p_size);
    try {
        const auto root = qm::msg::OpenCompoundFile(bytes);
        const qm::pst::cMessage message(qm::msg::ReadMsgFile(*root), {});
        Walk(message, 0);
    } catch (const qm::pst::cPstError&) {
    }
    return 0;
}
