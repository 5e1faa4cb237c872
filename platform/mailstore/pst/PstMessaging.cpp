// The messaging view of an Outlook data file: store, folders, messages,
// recipients, attachments, named properties; and compressed RTF.
#include "platform/mailstore/pst/Pst.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace qm::pst {

namespace {

std::uint32_t Get32(const std::uint8_t* p_pb)
{
    return static_cast<std::uint32_t>(p_pb[0]) | (static_cast<std::uint32_t>(p_pb[1]) << 8) |
           (static_cast<std::uint32_t>(p_pb[2]) << 16) | (static_cast<std::uint32_t>(p_pb[3]) << 24);
}

// The dictionary every compressed RTF stream starts from.
constexpr char s_szRtfPrebuf[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript \\fdecor MS Sans "
    "SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(sizeof(s_szRtfPrebuf) - 1 == 207, "the RTF dictionary holds 207 bytes");

// Subjects may start with a marker byte 0x01 and the length of their prefix.
std::string StripSubjectMarker(std::string p_s)
{
    if (p_s.size() >= 2 && p_s[0] == '\x01') {
        // The length is one character: one byte, or a multi-byte UTF-8 one.
        std::size_t n = 1;
        const auto b = static_cast<unsigned char>(p_s[1]);
        if (b >= 0xC0)
            n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        p_s.erase(0, std::min(p_s.size(), 1 + n));
    }
    return p_s;
}

}  // namespace

std::string DecompressRtf(const Bytes& p_ab)
{
    if (p_ab.size() < 16)
        throw cPstError("compressed RTF is shorter than its header");
    const std::uint32_t cbComp = Get32(p_ab.data());
    const std::uint32_t cbRaw = Get32(p_ab.data() + 4);
    const std::uint32_t dwType = Get32(p_ab.data() + 8);
    const std::uint32_t dwCrc = Get32(p_ab.data() + 12);
    if (cbComp < 12 || cbComp > p_ab.size() - 4)
        throw cPstError("compressed RTF declares " + std::to_string(cbComp) + " bytes, holds " + std::to_string(p_ab.size() - 4));
    const std::uint8_t* p = p_ab.data() + 16;
    const std::uint8_t* pEnd = p_ab.data() + 4 + cbComp;
    if (dwType == 0x414C454D) {   // "MELA": stored without compression
        if (cbRaw > static_cast<std::size_t>(pEnd - p))
            throw cPstError("uncompressed RTF is shorter than it declares");
        return std::string(reinterpret_cast<const char*>(p), cbRaw);
    }
    if (dwType != 0x75465A4C)     // "LZFu"
        throw cPstError("compressed RTF has an unknown type");
    if (ComputeCrc(p, static_cast<std::size_t>(pEnd - p)) != dwCrc)
        throw cPstError("compressed RTF is damaged (CRC mismatch)");
    std::uint8_t abDict[4096];
    std::memcpy(abDict, s_szRtfPrebuf, 207);
    std::memset(abDict + 207, 0, sizeof(abDict) - 207);
    std::size_t iWrite = 207;
    // The output ends at the stated raw size, and is never given more room
    // than the input can fill: a control byte and eight references of two
    // bytes give at most 8 x 17 bytes.
    std::string sOut;
    const std::size_t cbMostOut = static_cast<std::size_t>(pEnd - p) * 8;
    sOut.reserve(std::min<std::size_t>({cbRaw, cbMostOut, std::size_t(16) << 20}));
    while (p < pEnd && sOut.size() < cbRaw) {
        const std::uint8_t bControl = *p++;
        for (int iBit = 0; iBit < 8; ++iBit) {
            if (p >= pEnd)
                break;
            if (bControl & (1 << iBit)) {
                if (pEnd - p < 2)
                    throw cPstError("compressed RTF ends inside a reference");
                const std::uint16_t w = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
                p += 2;
                const std::size_t iOffset = w >> 4;
                const std::size_t cb = (w & 0xF) + 2u;
                if (iOffset == iWrite)   // the end marker
                    return sOut.size() > cbRaw ? sOut.substr(0, cbRaw) : sOut;
                for (std::size_t k = 0; k < cb; ++k) {
                    const std::uint8_t b = abDict[(iOffset + k) % 4096];
                    sOut += static_cast<char>(b);
                    abDict[iWrite] = b;
                    iWrite = (iWrite + 1) % 4096;
                }
            } else {
                const std::uint8_t b = *p++;
                sOut += static_cast<char>(b);
                abDict[iWrite] = b;
                iWrite = (iWrite + 1) % 4096;
            }
        }
    }
    return sOut.size() > cbRaw ? sOut.substr(0, cbRaw) : sOut;
}

// ---------------------------------------------------------------------------

cMessage::cMessage(cPstFile& p_oFile, std::uint32_t p_nid) : m_pFile(&p_oFile), m_nid(p_nid)
{
    m_oPc = std::make_unique<cPropertyContext>(cNodeData::FromNode(p_oFile.Ndb(), p_nid));
}

cMessage::cMessage(cPstFile& p_oFile, cNodeData p_oNode) : m_pFile(&p_oFile)
{
    m_oPc = std::make_unique<cPropertyContext>(std::move(p_oNode));
}

cMessage::cMessage(std::shared_ptr<const cLooseMessage> p_oLoose, CodePageDecoder p_fnDecode)
    : m_oLoose(std::move(p_oLoose)), m_fnDecode(std::move(p_fnDecode))
{
    if (!m_oLoose)
        throw cPstError("no message");
    // Its address tells it from every other loose message while it lives,
    // as a data root does in a data file.
    m_oPc = std::make_unique<cPropertyContext>(m_oLoose->props, reinterpret_cast<std::uintptr_t>(m_oLoose.get()));
}

const CodePageDecoder& cMessage::Decoder() const
{
    return m_pFile ? m_pFile->Decoder() : m_fnDecode;
}

const cLooseMessage::cLooseAttachment& cMessage::LooseAttachment(const cAttachment& p_oAttachment) const
{
    if (p_oAttachment.nid >= m_oLoose->attachments.size())
        throw cPstError("the message has no such attachment");
    return m_oLoose->attachments[p_oAttachment.nid];
}

std::unique_ptr<cPropertyContext> cMessage::AttachmentProps(const cAttachment& p_oAttachment) const
{
    if (m_oLoose) {
        const auto& at = LooseAttachment(p_oAttachment);
        return std::make_unique<cPropertyContext>(at.props, reinterpret_cast<std::uintptr_t>(&at));
    }
    return std::make_unique<cPropertyContext>(cNodeData::FromSubnode(m_oPc->Ndb(), m_oPc->Subnodes(), p_oAttachment.nid));
}

std::optional<cNamedProperty> cMessage::NamedProperty(std::uint16_t p_wId) const
{
    if (m_pFile)
        return m_pFile->NamedProperty(p_wId);
    const auto it = m_oLoose->names.find(p_wId);
    if (it == m_oLoose->names.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> cMessage::FindNamedProperty(const Guid& p_guid, std::uint32_t p_lid) const
{
    if (m_pFile)
        return m_pFile->FindNamedProperty(p_guid, p_lid);
    for (const auto& [wId, oName] : m_oLoose->names) {
        if (oName.guid == p_guid && oName.lid == p_lid)
            return wId;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> cMessage::FindNamedProperty(const Guid& p_guid, const std::string& p_sName) const
{
    if (m_pFile)
        return m_pFile->FindNamedProperty(p_guid, p_sName);
    for (const auto& [wId, oName] : m_oLoose->names) {
        if (oName.guid == p_guid && oName.IsString() && oName.sName == p_sName)
            return wId;
    }
    return std::nullopt;
}

Bytes cMessage::AttachmentData(const cAttachment& p_oAttachment) const
{
    if (m_oLoose) {
        const auto& at = LooseAttachment(p_oAttachment);
        if (!at.sUnreadable.empty())
            throw cPstError(at.sUnreadable);
        const auto it = at.props.find(0x3701);
        if (it == at.props.end() || it->second.wType != kPtBinary)
            return {};
        return it->second.data;
    }
    const cPropertyContext oPc(cNodeData::FromSubnode(m_oPc->Ndb(), m_oPc->Subnodes(), p_oAttachment.nid));
    // Data that is there but cannot be read is an error, not an empty file.
    const cPropValue* pv = &oPc.FindReadable(0x3701);
    if (pv->wType == 0)
        pv = nullptr;
    if (pv && pv->wType == kPtObject && !p_oAttachment.bEmbeddedMessage && pv->data.size() >= 4) {
        // An OLE object (attach method 6): the value names a subnode whose
        // data is the object's own compound file.
        const cNodeData oObject = cNodeData::FromSubnode(m_oPc->Ndb(), oPc.Subnodes(), Get32(pv->data.data()));
        Bytes ab;
        for (const Bytes& block : oObject.aBlocks)
            ab.insert(ab.end(), block.begin(), block.end());
        return ab;
    }
    if (!pv || pv->wType != kPtBinary)
        return {};
    return pv->data;
}

cMessage cMessage::EmbeddedMessage(const cAttachment& p_oAttachment) const
{
    if (m_oLoose) {
        const auto& at = LooseAttachment(p_oAttachment);
        if (!at.sUnreadable.empty())
            throw cPstError(at.sUnreadable);
        if (!at.embedded)
            throw cPstError("the attachment holds no embedded message");
        return cMessage(at.embedded, m_fnDecode);
    }
    const cPropertyContext oPc(cNodeData::FromSubnode(m_oPc->Ndb(), m_oPc->Subnodes(), p_oAttachment.nid));
    const cPropValue* pv = oPc.Find(0x3701);
    // An object value is a heap item: the subnode's id, then its size.
    if (!pv || pv->wType != kPtObject || pv->data.size() < 4)
        throw cPstError("the attachment holds no embedded message");
    return cMessage(*m_pFile, cNodeData::FromSubnode(m_oPc->Ndb(), oPc.Subnodes(), Get32(pv->data.data())));
}

std::uint32_t cMessage::CodePage() const
{
    if (auto o = Integer(0x3FFD))
        return static_cast<std::uint32_t>(*o);
    if (auto o = Integer(0x3FDE))
        return static_cast<std::uint32_t>(*o);
    return 0;
}

std::string cMessage::String(std::uint16_t p_wId) const
{
    const cPropValue* pv = m_oPc->Find(p_wId);
    if (!pv)
        return {};
    if (pv->wType == kPtBinary)
        return std::string(pv->data.begin(), pv->data.end());
    return pv->AsString(CodePage(), Decoder());
}

std::optional<std::int64_t> cMessage::Integer(std::uint16_t p_wId) const
{
    const cPropValue* pv = m_oPc->Find(p_wId);
    return pv ? pv->AsInteger() : std::nullopt;
}

std::string cMessage::Subject() const
{
    return StripSubjectMarker(String(0x0037));
}

std::string cMessage::Html() const
{
    std::string s = String(0x1013);
    if (!s.empty() || !HasRtf())
        return s;
    // Without PR_HTML, the HTML may still travel inside the RTF body. An
    // RTF body that cannot be read leaves the message without HTML; its
    // other bodies still read.
    try {
        if (auto o = HtmlFromRtf(Rtf(), Decoder()))
            return std::move(*o);
    } catch (const cPstError&) {
    }
    return {};
}

std::string cMessage::Rtf() const
{
    const cPropValue* pv = m_oPc->Find(0x1009);
    if (!pv)
        return {};
    return DecompressRtf(pv->data);
}

std::vector<cRecipient> cMessage::Recipients() const
{
    std::vector<cRecipient> a;
    if (m_oLoose) {
        const std::uint32_t nCodePage = CodePage();
        for (const PropertyMap& props : m_oLoose->recipients) {
            auto Text = [&](std::uint16_t w) {
                const auto it = props.find(w);
                return it != props.end() ? it->second.AsString(nCodePage, Decoder()) : std::string();
            };
            cRecipient r;
            if (const auto it = props.find(0x0C15); it != props.end())
                r.nType = static_cast<std::int32_t>(it->second.AsInteger().value_or(0) & 0x0F);
            r.sName = Text(0x3001);
            r.sAddressType = Text(0x3002);
            r.sAddress = Text(0x39FE);
            if (r.sAddress.empty())
                r.sAddress = Text(0x3003);
            a.push_back(std::move(r));
        }
        return a;
    }
    if (m_oPc->Subnodes().count(NID_RECIPIENT_TABLE) == 0)
        return a;
    const cTableContext oTc(cNodeData::FromSubnode(m_oPc->Ndb(), m_oPc->Subnodes(), NID_RECIPIENT_TABLE));
    const std::uint32_t nCodePage = CodePage();
    auto Text = [&](std::size_t i, std::uint16_t w) {
        auto o = oTc.Cell(i, w);
        return o ? o->AsString(nCodePage, Decoder()) : std::string();
    };
    for (std::size_t i = 0; i < oTc.RowCount(); ++i) {
        cRecipient r;
        // The kind (to, cc, bcc) is the type's low four bits; flags above
        // it mark a resent or an already submitted recipient.
        if (auto o = oTc.Cell(i, 0x0C15))
            r.nType = static_cast<std::int32_t>(o->AsInteger().value_or(0) & 0x0F);
        r.sName = Text(i, 0x3001);
        r.sAddressType = Text(i, 0x3002);
        r.sAddress = Text(i, 0x39FE);
        if (r.sAddress.empty())
            r.sAddress = Text(i, 0x3003);
        if (auto o = oTc.Cell(i, 0x5FFD))
            r.nFlags = static_cast<std::int32_t>(o->AsInteger().value_or(0));
        if (auto o = oTc.Cell(i, 0x5FFF))
            r.nTrackStatus = static_cast<std::int32_t>(o->AsInteger().value_or(0));
        a.push_back(std::move(r));
    }
    return a;
}

std::vector<cAttachment> cMessage::Attachments() const
{
    std::vector<cAttachment> a;
    std::vector<std::uint32_t> aIds;
    std::unique_ptr<cTableContext> oTc;
    if (m_oLoose) {
        for (std::uint32_t i = 0; i < m_oLoose->attachments.size(); ++i)
            aIds.push_back(i);
    } else if (m_oPc->Subnodes().count(NID_ATTACHMENT_TABLE) != 0) {
        oTc = std::make_unique<cTableContext>(cNodeData::FromSubnode(m_oPc->Ndb(), m_oPc->Subnodes(), NID_ATTACHMENT_TABLE));
        for (std::size_t i = 0; i < oTc->RowCount(); ++i)
            aIds.push_back(oTc->RowId(i));
    }
    for (std::uint32_t nid : aIds) {
        cAttachment at;
        at.nid = nid;
        const std::unique_ptr<cPropertyContext> oProps = AttachmentProps(at);
        const cPropertyContext& oPc = *oProps;
        auto Text = [&](std::uint16_t w) {
            const cPropValue* pv = oPc.Find(w);
            return pv ? pv->AsString(CodePage(), Decoder()) : std::string();
        };
        if (const cPropValue* pv = oPc.Find(0x3705))
            at.nMethod = static_cast<std::int32_t>(pv->AsInteger().value_or(0));
        at.sFileName = Text(0x3707);
        if (at.sFileName.empty())
            at.sFileName = Text(0x3704);
        if (at.sFileName.empty())
            at.sFileName = Text(0x3001);
        if (const cPropValue* pv = oPc.Find(0x0E20))
            at.cbSize = static_cast<std::uint64_t>(pv->AsInteger().value_or(0));
        at.bEmbeddedMessage = at.nMethod == 5;
        a.push_back(std::move(at));
    }
    return a;
}

// ---------------------------------------------------------------------------

cPstFile::cPstFile(std::unique_ptr<cByteSource> p_oSource, bool p_bCheckCrc) : m_oNdb(std::move(p_oSource), p_bCheckCrc)
{
    const cPropertyContext oStore(cNodeData::FromNode(m_oNdb, NID_MESSAGE_STORE));
    if (const cPropValue* pv = oStore.Find(0x3001))
        m_sDisplayName = pv->AsString();
    if (const cPropValue* pv = oStore.Find(0x0FF9))
        m_abRecordKey = pv->data;
    // The entry id of the IPM subtree ends with its node id.
    if (const cPropValue* pv = oStore.Find(0x35E0); pv && pv->data.size() >= 24)
        m_nidIpmSubtree = Get32(pv->data.data() + 20);
    if (m_nidIpmSubtree == 0)
        m_nidIpmSubtree = FindIpmSubtreeByName();
}

// Offline files of Exchange mailboxes may name no IPM subtree in the store
// object; there the mailbox root holds it as a folder named "IPM_SUBTREE"
// (the public folders' root has one too, mostly empty: the one with more
// subfolders is the mailbox's). Without one, the whole tree is the store.
std::uint32_t cPstFile::FindIpmSubtreeByName()
{
    std::uint32_t nidBest = NID_ROOT_FOLDER;
    std::size_t cBest = 0;
    std::vector<std::uint32_t> aLevel{NID_ROOT_FOLDER};
    for (int nDepth = 0; nDepth < 2; ++nDepth) {
        std::vector<std::uint32_t> aNext;
        for (std::uint32_t nid : aLevel) {
            try {
                for (std::uint32_t nidChild : SubFolders(nid)) {
                    aNext.push_back(nidChild);
                    if (Folder(nidChild).sName != "IPM_SUBTREE")
                        continue;
                    const std::size_t c = SubFolders(nidChild).size();
                    if (nidBest == NID_ROOT_FOLDER || c > cBest) {
                        nidBest = nidChild;
                        cBest = c;
                    }
                }
            } catch (const cPstError&) {
                // An unreadable side branch does not hide the others.
            }
        }
        aLevel = std::move(aNext);
    }
    return nidBest;
}

std::unique_ptr<cPstFile> cPstFile::Open(const std::string& p_sPath)
{
    return std::make_unique<cPstFile>(cByteSource::FromFile(p_sPath));
}

cFolderInfo cPstFile::Folder(std::uint32_t p_nid)
{
    const cPropertyContext oPc(cNodeData::FromNode(m_oNdb, p_nid));
    cFolderInfo o;
    o.nid = p_nid;
    if (const cPropValue* pv = oPc.Find(0x3001))
        o.sName = pv->AsString(0, m_fnDecode);
    if (const cPropValue* pv = oPc.Find(0x3602))
        o.nContentCount = static_cast<std::int32_t>(pv->AsInteger().value_or(0));
    if (const cPropValue* pv = oPc.Find(0x3613))
        o.sContainerClass = pv->AsString(0, m_fnDecode);
    return o;
}

std::vector<std::uint32_t> cPstFile::TableRowIds(std::uint32_t p_nid)
{
    std::vector<std::uint32_t> a;
    if (!m_oNdb.FindNode(p_nid))
        return a;
    const cTableContext oTc(cNodeData::FromNode(m_oNdb, p_nid));
    for (std::size_t i = 0; i < oTc.RowCount(); ++i)
        a.push_back(oTc.RowId(i));
    return a;
}

// The name-to-id map: a property context whose GUID stream lists the
// property sets (after the two that have fixed numbers), whose entry stream
// gives every named property its set, its number or the offset of its name
// in the string stream, and its index above 0x8000.
void cPstFile::LoadNameMap()
{
    if (m_bNameMapLoaded)
        return;
    m_bNameMapLoaded = true;
    try {
        if (!m_oNdb.FindNode(NID_NAME_TO_ID_MAP))
            return;
        const cPropertyContext oPc(cNodeData::FromNode(m_oNdb, NID_NAME_TO_ID_MAP));
        const cPropValue* pvGuids = oPc.Find(0x0002);
        const cPropValue* pvEntries = oPc.Find(0x0003);
        const cPropValue* pvStrings = oPc.Find(0x0004);
        if (!pvEntries || pvEntries->wType != kPtBinary)
            return;
        const Bytes abNone;
        const Bytes& abGuids = pvGuids && pvGuids->wType == kPtBinary ? pvGuids->data : abNone;
        const Bytes& abStrings = pvStrings && pvStrings->wType == kPtBinary ? pvStrings->data : abNone;
        const Bytes& abEntries = pvEntries->data;
        const std::size_t cGuids = abGuids.size() / 16;
        for (std::size_t ib = 0; ib + 8 <= abEntries.size(); ib += 8) {
            const std::uint8_t* p = abEntries.data() + ib;
            const std::uint32_t dwKey = Get32(p);
            const std::uint16_t wGuidAndKind = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
            const std::uint16_t wIndex = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
            if (wIndex >= 0x7FFF)
                continue;   // 0xFFFF is no property id
            const auto wId = static_cast<std::uint16_t>(0x8000 + wIndex);
            cNamedProperty o;
            const unsigned iGuid = wGuidAndKind >> 1;
            if (iGuid == 1) {
                o.guid = kPsMapi;
            } else if (iGuid == 2) {
                o.guid = kPsPublicStrings;
            } else if (iGuid >= 3) {
                if (iGuid - 3 >= cGuids)
                    continue;   // a set the GUID stream lacks
                std::copy_n(abGuids.begin() + static_cast<std::ptrdiff_t>((iGuid - 3) * 16), 16, o.guid.begin());
            }
            if (wGuidAndKind & 1) {
                // The string stream holds each name as its byte count, the
                // UTF-16 text, and padding to four bytes.
                if (dwKey > abStrings.size() || abStrings.size() - dwKey < 4)
                    continue;
                const std::uint32_t cbName = Get32(abStrings.data() + dwKey);
                if (cbName > abStrings.size() - dwKey - 4)
                    continue;
                const cPropValue v{kPtUnicode, Bytes(abStrings.begin() + dwKey + 4, abStrings.begin() + dwKey + 4 + cbName)};
                o.sName = v.AsString();
            } else {
                o.lid = dwKey;
            }
            if (m_mapNames.count(wId) != 0)
                continue;   // the first entry for an id stands
            if (o.lid)
                m_mapIdsByLid.emplace(std::make_pair(o.guid, *o.lid), wId);
            else
                m_mapIdsByName.emplace(std::make_pair(o.guid, o.sName), wId);
            m_mapNames.emplace(wId, std::move(o));
        }
    } catch (const cPstError&) {
        // A map that cannot be read names nothing; the messages still read.
        m_mapNames.clear();
        m_mapIdsByLid.clear();
        m_mapIdsByName.clear();
    }
}

std::optional<cNamedProperty> cPstFile::NamedProperty(std::uint16_t p_wId)
{
    if (p_wId < 0x8000)
        return std::nullopt;
    LoadNameMap();
    const auto it = m_mapNames.find(p_wId);
    return it == m_mapNames.end() ? std::nullopt : std::optional<cNamedProperty>(it->second);
}

std::optional<std::uint16_t> cPstFile::FindNamedProperty(const Guid& p_guid, std::uint32_t p_lid)
{
    LoadNameMap();
    const auto it = m_mapIdsByLid.find({p_guid, p_lid});
    return it == m_mapIdsByLid.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
}

std::optional<std::uint16_t> cPstFile::FindNamedProperty(const Guid& p_guid, const std::string& p_sName)
{
    LoadNameMap();
    const auto it = m_mapIdsByName.find({p_guid, p_sName});
    return it == m_mapIdsByName.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
}

// Only a folder whose node names this folder as its parent is its child:
// a damaged hierarchy table that lists the folder itself, another folder's
// child or one row twice can make neither a cycle nor a folder seen twice.
std::vector<std::uint32_t> cPstFile::SubFolders(std::uint32_t p_nidFolder)
{
    std::vector<std::uint32_t> a;
    std::set<std::uint32_t> setSeen;
    for (std::uint32_t nid : TableRowIds((p_nidFolder & ~0x1Fu) | 0x0D)) {
        if (nid == p_nidFolder || !setSeen.insert(nid).second)
            continue;
        const auto oEntry = m_oNdb.FindNode(nid);
        if (oEntry && oEntry->nidParent != p_nidFolder)
            continue;
        a.push_back(nid);
    }
    return a;
}

std::vector<std::uint32_t> cPstFile::Messages(std::uint32_t p_nidFolder)
{
    return TableRowIds((p_nidFolder & ~0x1Fu) | 0x0E);
}

std::vector<cMessageRow> cPstFile::MessageRows(std::uint32_t p_nidFolder, std::size_t* p_pSkipped)
{
    std::vector<cMessageRow> a;
    if (p_pSkipped)
        *p_pSkipped = 0;
    const std::uint32_t nidTable = (p_nidFolder & ~0x1Fu) | 0x0E;
    if (!m_oNdb.FindNode(nidTable))
        return a;
    const cTableContext oTc(cNodeData::FromNode(m_oNdb, nidTable));
    if (p_pSkipped)
        *p_pSkipped = oTc.SkippedIndexEntries();
    a.reserve(oTc.RowCount());
    for (std::size_t i = 0; i < oTc.RowCount(); ++i) {
        cMessageRow oRow;
        oRow.nid = oTc.RowId(i);
        // A cell that cannot be read only costs the row its time: the
        // message itself still has it.
        try {
            const auto oTime = oTc.Cell(i, 0x0E06);
            if (oTime && oTime->wType == kPtSysTime)
                oRow.deliveryTime = static_cast<std::uint64_t>(oTime->AsInteger().value_or(0));
        } catch (const cPstError&) {
        }
        a.push_back(oRow);
    }
    return a;
}

}  // namespace qm::pst
