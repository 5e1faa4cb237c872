// A saved message's storages read into a loose message: the property stream
// of each storage (fixed-size values inside it, the others in streams of
// their own), its recipients' and attachments' storages, attached messages
// inside those, and the file's named-property map.
#include <algorithm>
#include <cstdio>

#include "platform/mailstore/msg/MsgRead.h"
#include "platform/msgfile/MsgContent.h"

namespace qm::msg {
namespace {

using pst::Bytes;
using pst::cPstError;

constexpr char kProperties[] = "__properties_version1.0";
constexpr char kRecipientPrefix[] = "__recip_version1.0_#";
constexpr char kAttachmentPrefix[] = "__attach_version1.0_#";
constexpr char kNameMap[] = "__nameid_version1.0";
constexpr char kSubstPrefix[] = "__substg1.0_";
// The property stream's header: the message at the root, an attached
// message, a recipient or attachment.
constexpr std::size_t kRootHeader = 32, kEmbeddedHeader = 24, kPartHeader = 8;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The bytes a fixed-size value takes; 0 for a value kept in a stream.
std::size_t FixedSize(std::uint16_t p_wType) {
    switch (p_wType) {
        case pst::kPtShort: return 2;
        case pst::kPtLong: case pst::kPtFloat: case pst::kPtError: return 4;
        case pst::kPtBoolean: return 1;
        case pst::kPtDouble: case pst::kPtCurrency: case pst::kPtAppTime: case pst::kPtLongLong: case pst::kPtSysTime: return 8;
        default: return 0;
    }
}

bool IsVariable(std::uint16_t p_wType) {
    return p_wType == pst::kPtString8 || p_wType == pst::kPtUnicode || p_wType == pst::kPtBinary ||
           p_wType == pst::kPtClsid || p_wType == pst::kPtObject;
}

bool StartsWith(const std::string& p_s, const char* p_sPrefix) { return p_s.rfind(p_sPrefix, 0) == 0; }

// A stream name's property: "__substg1.0_" and eight hex digits, id then type.
std::optional<std::pair<std::uint16_t, std::uint16_t>> SubstTag(const std::string& p_sName) {
    if (!StartsWith(p_sName, kSubstPrefix) || p_sName.size() != sizeof(kSubstPrefix) - 1 + 8) return std::nullopt;
    std::uint32_t tag = 0;
    for (char c : p_sName.substr(sizeof(kSubstPrefix) - 1)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        tag = tag << 4 | static_cast<std::uint32_t>(digit);
    }
    return std::make_pair(static_cast<std::uint16_t>(tag >> 16), static_cast<std::uint16_t>(tag));
}

// A string value as the data file reader keeps it: without the terminating
// zero that some writers store.
void TrimTerminator(pst::cPropValue& p_value) {
    Bytes& d = p_value.data;
    if (p_value.wType == pst::kPtUnicode) {
        if (d.size() % 2) d.pop_back();
        while (d.size() >= 2 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) d.resize(d.size() - 2);
    } else if (p_value.wType == pst::kPtString8) {
        while (!d.empty() && d.back() == 0) d.pop_back();
    }
}

// The properties of one storage: its property stream's entries (after a
// header of p_cbHeader bytes), and the variable-length ones from their
// streams. A value stream that the property stream does not list is read
// too, as some writers leave such entries out.
pst::PropertyMap ReadProperties(const cStorageReader& p_storage, std::size_t p_cbHeader, const std::string& p_sWhat) {
    pst::PropertyMap props;
    const std::optional<Bytes> stream = p_storage.ReadStream(kProperties);
    if (!stream) throw cPstError(p_sWhat + " has no property stream");
    if (stream->size() < p_cbHeader) throw cPstError(p_sWhat + "'s property stream is shorter than its header");
    for (std::size_t at = p_cbHeader; at + 16 <= stream->size(); at += 16) {
        const std::uint8_t* p = stream->data() + at;
        const std::uint16_t type = Get16(p), id = Get16(p + 2);
        if (type & pst::kPtMultiValued) continue;  // lists of values: nothing the content takes
        pst::cPropValue value;
        value.wType = type;
        if (const std::size_t cb = FixedSize(type)) {
            value.data.assign(p + 8, p + 8 + cb);
        } else if (!IsVariable(type)) {
            continue;
        } else if (type != pst::kPtObject) {
            const std::optional<Bytes> data = p_storage.ReadStream(PropertyStreamName(id, type));
            if (!data) continue;  // listed, but the writer kept no stream for it
            value.data = *data;
        }
        TrimTerminator(value);
        props[id] = std::move(value);
    }
    for (const auto& entry : p_storage.Entries()) {
        const auto tag = SubstTag(entry.sName);
        if (!tag || props.count(tag->first) || !IsVariable(tag->second)) continue;
        pst::cPropValue value;
        value.wType = tag->second;
        if (!entry.bStorage) {
            if (tag->second == pst::kPtObject) continue;
            const std::optional<Bytes> data = p_storage.ReadStream(entry.sName);
            if (!data) continue;
            value.data = *data;
        } else if (tag->second != pst::kPtObject) {
            continue;
        }
        TrimTerminator(value);
        props[tag->first] = std::move(value);
    }
    return props;
}

// The storages whose names begin with p_sPrefix, in the order of their
// numbers.
std::vector<std::string> PartNames(const std::vector<cStorageReader::cEntry>& p_entries, const char* p_sPrefix) {
    std::vector<std::string> names;
    for (const auto& entry : p_entries)
        if (entry.bStorage && StartsWith(entry.sName, p_sPrefix)) names.push_back(entry.sName);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

std::shared_ptr<pst::cLooseMessage> ReadMessage(const cStorageReader& p_storage, std::size_t p_cbHeader, int p_lDepth);

pst::cLooseMessage::cLooseAttachment ReadAttachment(const cStorageReader& p_storage, const std::string& p_sName, int p_lDepth) {
    pst::cLooseMessage::cLooseAttachment at;
    const auto storage = p_storage.OpenStorage(p_sName);
    if (!storage) throw cPstError("the attachment's storage cannot be opened");
    at.props = ReadProperties(*storage, kPartHeader, "an attachment");
    const auto method = at.props.find(0x3705);
    const std::int64_t lMethod = method != at.props.end() ? method->second.AsInteger().value_or(0) : 0;
    const auto data = at.props.find(0x3701);
    if (data == at.props.end() || data->second.wType != pst::kPtObject) return at;
    try {
        if (lMethod == 5) {
            const auto object = storage->OpenStorage(PropertyStreamName(0x3701, pst::kPtObject));
            if (!object) throw cPstError("its storage is missing");
            if (p_lDepth >= msgfile::kMaxEmbeddingDepth) throw cPstError("messages are attached inside each other too deeply");
            at.embedded = ReadMessage(*object, kEmbeddedHeader, p_lDepth + 1);
        } else if (auto file = storage->StorageAsFile(PropertyStreamName(0x3701, pst::kPtObject))) {
            // An OLE object: its storage as a compound file of its own, as a
            // data file keeps it.
            at.props[0x3701] = pst::cPropValue{pst::kPtBinary, std::move(*file)};
        } else {
            at.sUnreadable = "it is an OLE object, which this reader cannot write out as a file";
        }
    } catch (const cPstError& error) {
        at.sUnreadable = error.what();
    }
    return at;
}

std::shared_ptr<pst::cLooseMessage> ReadMessage(const cStorageReader& p_storage, std::size_t p_cbHeader, int p_lDepth) {
    auto message = std::make_shared<pst::cLooseMessage>();
    message->props = ReadProperties(p_storage, p_cbHeader, p_lDepth == 0 ? "the message" : "an attached message");
    const auto entries = p_storage.Entries();
    for (const std::string& name : PartNames(entries, kRecipientPrefix)) {
        const auto storage = p_storage.OpenStorage(name);
        if (!storage) throw cPstError("the recipient's storage \"" + name + "\" cannot be opened");
        message->recipients.push_back(ReadProperties(*storage, kPartHeader, "a recipient"));
    }
    for (const std::string& name : PartNames(entries, kAttachmentPrefix)) {
        try {
            message->attachments.push_back(ReadAttachment(p_storage, name, p_lDepth));
        } catch (const cPstError& error) {
            pst::cLooseMessage::cLooseAttachment at;
            at.sUnreadable = error.what();
            message->attachments.push_back(std::move(at));
        }
    }
    return message;
}

// The named-property map: a stream of GUIDs, one of 8-byte entries (a
// number or the offset of a name; the GUID's index and kind; the property's
// index), one of names (a length, then UTF-16). An entry that points
// outside its streams is left out.
std::map<std::uint16_t, pst::cNamedProperty> ReadNames(const cStorageReader& p_root) {
    std::map<std::uint16_t, pst::cNamedProperty> names;
    const auto storage = p_root.OpenStorage(kNameMap);
    if (!storage) return names;
    const Bytes guids = storage->ReadStream(PropertyStreamName(0x0002, pst::kPtBinary)).value_or(Bytes());
    const Bytes entries = storage->ReadStream(PropertyStreamName(0x0003, pst::kPtBinary)).value_or(Bytes());
    const Bytes strings = storage->ReadStream(PropertyStreamName(0x0004, pst::kPtBinary)).value_or(Bytes());
    for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
        const std::uint32_t value = Get32(&entries[at]);
        const std::uint16_t kindAndGuid = Get16(&entries[at + 4]);
        const std::uint16_t index = Get16(&entries[at + 6]);
        if (index >= 0x8000) continue;
        pst::cNamedProperty name;
        const std::uint16_t guid = kindAndGuid >> 1;
        if (guid == 1) {
            name.guid = pst::kPsMapi;
        } else if (guid == 2) {
            name.guid = pst::kPsPublicStrings;
        } else if (guid >= 3 && (static_cast<std::size_t>(guid) - 3) * 16 + 16 <= guids.size()) {
            std::copy_n(guids.begin() + static_cast<std::ptrdiff_t>((guid - 3) * 16), 16, name.guid.begin());
        } else {
            continue;
        }
        if (kindAndGuid & 1) {
            if (static_cast<std::uint64_t>(value) + 4 > strings.size()) continue;
            const std::uint32_t cb = Get32(&strings[value]);
            if (cb > strings.size() - value - 4) continue;
            pst::cPropValue text;
            text.wType = pst::kPtUnicode;
            text.data.assign(strings.begin() + value + 4, strings.begin() + value + 4 + cb);
            name.sName = text.AsString();
        } else {
            name.lid = value;
        }
        names[static_cast<std::uint16_t>(0x8000 + index)] = std::move(name);
    }
    return names;
}

}  // namespace

std::string PropertyStreamName(std::uint16_t p_wId, std::uint16_t p_wType) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04X%04X", kSubstPrefix, p_wId, p_wType);
    return name;
}

std::shared_ptr<const pst::cLooseMessage> ReadMsgFile(const cStorageReader& p_oRoot) {
    const auto message = ReadMessage(p_oRoot, kRootHeader, 0);
    try {
        message->names = ReadNames(p_oRoot);
    } catch (const cPstError&) {
        // A damaged name map costs the names, not the message.
    }
    return message;
}

}  // namespace qm::msg
