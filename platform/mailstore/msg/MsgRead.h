#pragma once
// Saved Outlook messages (.msg): a compound file whose storages and streams
// hold one message's properties, recipients and attachments, attached
// messages nested inside. Read into a loose message, whose content is then
// made as a data file's message's is. Portable: no Windows headers. The
// compound file is read through cStorageReader, which the system's
// structured storage answers on Windows and OpenCompoundFile here.
//
// Whatever the bytes hold, reading either answers or throws pst::cPstError
// with a text that says what is wrong; it never reads outside its buffers
// and never loops for ever.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mailstore/pst/Pst.h"

namespace qm::msg {

// One storage of a compound file: the streams and storages inside it.
class cStorageReader {
public:
    virtual ~cStorageReader() = default;
    struct cEntry {
        std::string sName;  // UTF-8
        bool bStorage = false;
        std::uint64_t cbSize = 0;  // a stream's size
    };
    virtual std::vector<cEntry> Entries() const = 0;
    // A stream's bytes; nothing when the storage has no stream of that name.
    virtual std::optional<pst::Bytes> ReadStream(const std::string& p_sName) const = 0;
    // A storage inside this one; null when there is none of that name.
    virtual std::unique_ptr<cStorageReader> OpenStorage(const std::string& p_sName) const = 0;
    // A storage inside this one as a compound file of its own (the bytes of
    // an OLE object attached to a message); nothing when this reader cannot
    // make one.
    virtual std::optional<pst::Bytes> StorageAsFile(const std::string& p_sName) const {
        (void)p_sName;
        return std::nullopt;
    }
};

// The root storage of a compound file held in memory, read by this
// program's own reader of the format. Throws pst::cPstError when the bytes
// are no compound file or its structures are damaged.
std::unique_ptr<cStorageReader> OpenCompoundFile(std::shared_ptr<const pst::Bytes> p_abFile);

// Whether a file that begins with these bytes is a compound file.
bool LooksLikeCompoundFile(const std::uint8_t* p_pb, std::size_t p_cb);

// The message a .msg file's root storage holds. An attachment or attached
// message that cannot be read is kept with the reason (the message's other
// parts still read); a property stream that cannot be read fails the whole.
std::shared_ptr<const pst::cLooseMessage> ReadMsgFile(const cStorageReader& p_oRoot);

// The name of the stream that holds a variable-length property.
std::string PropertyStreamName(std::uint16_t p_wId, std::uint16_t p_wType);

}  // namespace qm::msg
