// Any bytes as an Outlook data file (or, when they start as RTF, as an RTF
// body, read for the HTML it may carry and for its text): the reader
// answers or throws cPstError, and
// never crashes, reads out of bounds or hangs. Every other
// input is read without the CRC checks, so that changed bytes get past
// them to the B-trees, heaps and tables behind.
#include "platform/mailstore/pst/Pst.h"

#include <cstring>
#include <set>

using namespace qm::pst;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_pb, std::size_t p_cb)
{
    // Input that starts as RTF goes to the RTF readers alone.
    if (p_cb >= 5 && std::memcmp(p_pb, "{\\rtf", 5) == 0) {
        const std::string sRtf(reinterpret_cast<const char*>(p_pb), p_cb);
        HtmlFromRtf(sRtf);
        TextFromRtf(sRtf);
        return 0;
    }
    try {
        const bool bCheckCrc = p_cb % 2 == 0;
        cPstFile oFile(cByteSource::FromBuffer(Bytes(p_pb, p_pb + p_cb)), bCheckCrc);
        for (std::uint32_t wId = 0x8000; wId < 0x8000 + 64; ++wId) {
            if (const auto o = oFile.NamedProperty(static_cast<std::uint16_t>(wId))) {
                if (o->lid)
                    oFile.FindNamedProperty(o->guid, *o->lid);
                else
                    oFile.FindNamedProperty(o->guid, o->sName);
            }
        }
        std::vector<std::uint32_t> aStack{oFile.RootFolder()};
        std::set<std::uint32_t> setSeen;
        while (!aStack.empty() && setSeen.size() < 200) {
            const std::uint32_t nid = aStack.back();
            aStack.pop_back();
            if (!setSeen.insert(nid).second)
                continue;
            try {
                oFile.Folder(nid);
                for (std::uint32_t nidMessage : oFile.Messages(nid)) {
                    try {
                        const cMessage m = oFile.Message(nidMessage);
                        m.Subject();
                        m.Body();
                        m.Recipients();
                        for (const cAttachment& a : m.Attachments()) {
                            try {
                                if (a.bEmbeddedMessage)
                                    m.EmbeddedMessage(a).Recipients();
                                else
                                    m.AttachmentData(a);
                            } catch (const cPstError&) {
                            }
                        }
                        if (m.HasRtf()) {
                            const std::string sRtf = m.Rtf();
                            HtmlFromRtf(sRtf);
                            TextFromRtf(sRtf);
                        }
                        m.Html();
                    } catch (const cPstError&) {
                    }
                }
                for (std::uint32_t n : oFile.SubFolders(nid))
                    aStack.push_back(n);
            } catch (const cPstError&) {
            }
        }
    } catch (const cPstError&) {
    }
    return 0;
}
