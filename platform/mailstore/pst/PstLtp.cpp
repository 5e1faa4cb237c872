// Lists, tables and properties: heap-on-node, BTree-on-heap, property and
// table contexts.
#include "platform/mailstore/pst/Pst.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qm::pst {

namespace {

// Reads a little-endian 16-bit value; the caller makes sure two bytes are there, as Get32 needs
// four.
std::uint16_t Get16(const std::uint8_t* p_pb) { return static_cast<std::uint16_t>(p_pb[0] | (p_pb[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p_pb)
{
    return static_cast<std::uint32_t>(p_pb[0]) | (static_cast<std::uint32_t>(p_pb[1]) << 8) |
           (static_cast<std::uint32_t>(p_pb[2]) << 16) | (static_cast<std::uint32_t>(p_pb[3]) << 24);
}

// Only for error texts: "0x" and uppercase hex with no padding, so 0x8000 reads "0x8000"; sixteen
// characters hold any 32-bit value with its NUL.
std::string HexId(std::uint32_t p_n)
{
    char ac[16];
    std::snprintf(ac, sizeof(ac), "0x%X", p_n);
    return ac;
}

// Size of a fixed-size value, 0 for the variable ones.
std::size_t FixedSize(std::uint16_t p_wType)
{
    // Types not listed here give 0, and so does any type with the multi-valued flag, since it
    // matches no case; callers then read the value as a heap or subnode reference.
    switch (p_wType) {
    case kPtShort: return 2;
    case kPtLong: case kPtFloat: case kPtError: return 4;
    case kPtBoolean: return 1;
    case kPtDouble: case kPtCurrency: case kPtAppTime: case kPtLongLong: case kPtSysTime: return 8;
    case kPtClsid: return 16;
    default: return 0;
    }
}

// Decodes little-endian UTF-16. A last odd byte is dropped, a pair of surrogates is joined into
// one code point, and a lone surrogate becomes U+FFFD. Trailing NULs, such as a stored terminator,
// are cut off.
std::string Utf16ToUtf8(const std::uint8_t* p_pb, std::size_t p_cb)
{
    std::string s;
    s.reserve(p_cb / 2);
    for (std::size_t i = 0; i + 1 < p_cb; i += 2) {
        std::uint32_t c = Get16(p_pb + i);
        // i + 3 < p_cb makes sure the second unit is whole. Example: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < p_cb) {
            const std::uint32_t c2 = Get16(p_pb + i + 2);
            if (c2 >= 0xDC00 && c2 < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
                i += 2;
            } else {
                // The unit after an unpaired high surrogate is not consumed: the next pass decodes
                // it on its own.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(s, c);
    }
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Checks lead bytes and continuation bytes only. Leads C0 and C1 and leads above F4 are refused,
// and so is a sequence cut off by the end.
bool IsValidUtf8(std::string_view p_s)
{
    const std::size_t n = p_s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(p_s[i]);
        std::size_t k = 0;
        if (b < 0x80)
            k = 0;
        else if ((b & 0xE0) == 0xC0 && b >= 0xC2)
            k = 1;
        else if ((b & 0xF0) == 0xE0)
            k = 2;
        else if ((b & 0xF8) == 0xF0 && b <= 0xF4)
            k = 3;
        else
            return false;
        // With n = 2 and "E2 82", i = 0 and k = 2, so 2 >= 2 and the sequence has too few bytes
        // left.
        if (k > 0 && i + k >= n)
            return false;
        for (std::size_t j = 1; j <= k; ++j)
            if ((static_cast<unsigned char>(p_s[i + j]) & 0xC0) != 0x80)
                return false;
        i += k + 1;
    }
    return true;
}

}  // namespace

// Writes the code point as one to four bytes, by its range; for example 0xE9 becomes C3 A9 and
// 0x1F600 becomes F0 9F 98 80.
void AppendUtf8(std::string& p_s, std::uint32_t p_cp)
{
    if (p_cp < 0x80) {
        p_s += static_cast<char>(p_cp);
    } else if (p_cp < 0x800) {
        p_s += static_cast<char>(0xC0 | (p_cp >> 6));
        p_s += static_cast<char>(0x80 | (p_cp & 0x3F));
    } else if (p_cp < 0x10000) {
        p_s += static_cast<char>(0xE0 | (p_cp >> 12));
        p_s += static_cast<char>(0x80 | ((p_cp >> 6) & 0x3F));
        p_s += static_cast<char>(0x80 | (p_cp & 0x3F));
    } else {
        p_s += static_cast<char>(0xF0 | (p_cp >> 18));
        p_s += static_cast<char>(0x80 | ((p_cp >> 12) & 0x3F));
        p_s += static_cast<char>(0x80 | ((p_cp >> 6) & 0x3F));
        p_s += static_cast<char>(0x80 | (p_cp & 0x3F));
    }
}

// ---------------------------------------------------------------------------

std::optional<std::int64_t> cPropValue::AsInteger() const
{
    // Short, Long and Error are sign-extended; Boolean gives 0 or 1; the 64-bit types are joined
    // from two little-endian halves. Any other type, or data too short for its type, gives
    // nullopt.
    const std::uint16_t w = wType;
    if ((w == kPtShort) && data.size() >= 2)
        return static_cast<std::int16_t>(Get16(data.data()));
    if ((w == kPtLong || w == kPtError) && data.size() >= 4)
        return static_cast<std::int32_t>(Get32(data.data()));
    if (w == kPtBoolean && !data.empty())
        return data[0] != 0 ? 1 : 0;
    if ((w == kPtLongLong || w == kPtSysTime || w == kPtCurrency) && data.size() >= 8)
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(Get32(data.data())) |
                                         (static_cast<std::uint64_t>(Get32(data.data() + 4)) << 32));
    return std::nullopt;
}

bool cPropValue::AsBool() const
{
    // A missing or non-integer value reads as false.
    return AsInteger().value_or(0) != 0;
}

// Only the two string types give text: Unicode through UTF-16 decoding, String8 through DecodeText
// after its trailing NULs are cut. Every other type gives "".
std::string cPropValue::AsString(std::uint32_t p_nCodePage, const CodePageDecoder& p_fnDecode) const
{
    if (wType == kPtUnicode)
        return Utf16ToUtf8(data.data(), data.size());
    if (wType == kPtString8) {
        std::string_view sv(reinterpret_cast<const char*>(data.data()), data.size());
        while (!sv.empty() && sv.back() == '\0')
            sv.remove_suffix(1);
        return DecodeText(p_nCodePage, sv, p_fnDecode);
    }
    return {};
}

std::string DecodeText(std::uint32_t p_nCodePage, std::string_view p_sBytes, const CodePageDecoder& p_fnDecode)
{
    // The decoder is asked first, but only when a code page is known; if it returns nothing, the
    // steps below run.
    if (p_fnDecode && p_nCodePage != 0) {
        if (auto o = p_fnDecode(p_nCodePage, p_sBytes))
            return *o;
    }
    // Bytes that are already valid UTF-8 are kept as they are. Any other byte is taken as the code
    // point of its own value, so 0xE9 becomes "é" (C3 A9); that is why the reserve allows half as
    // much again.
    if (p_nCodePage == 65001 || IsValidUtf8(p_sBytes))
        return std::string(p_sBytes);
    std::string s;
    s.reserve(p_sBytes.size() + p_sBytes.size() / 2);
    for (char c : p_sBytes)
        AppendUtf8(s, static_cast<unsigned char>(c));
    return s;
}

std::vector<cPropValue> cPropValue::Values() const
{
    std::vector<cPropValue> a;
    // A value without the multi-valued flag has no elements and gives an empty list.
    if (!(wType & kPtMultiValued))
        return a;
    const auto wBase = static_cast<std::uint16_t>(wType & ~kPtMultiValued);
    const std::size_t cbFixed = FixedSize(wBase);
    if (cbFixed != 0) {
        // Fixed-size elements are cut one after another; a trailing piece shorter than one element
        // is dropped.
        for (std::size_t i = 0; i + cbFixed <= data.size(); i += cbFixed)
            a.push_back({wBase, Bytes(data.begin() + static_cast<std::ptrdiff_t>(i),
                                      data.begin() + static_cast<std::ptrdiff_t>(i + cbFixed))});
        return a;
    }
    // Variable: a count, then that many offsets, then the values.
    if (data.size() < 4)
        return a;
    const std::uint32_t c = Get32(data.data());
    // Compared by division so that c * 4 + 4 cannot overflow; the count must fit the room left for
    // its offsets.
    if (c > (data.size() - 4) / 4)
        throw cPstError("multi-valued property lists more values than it holds");
    for (std::uint32_t i = 0; i < c; ++i) {
        const std::uint32_t ib = Get32(data.data() + 4 + i * 4);
        // Each value ends where the next one starts, at offset i + 1 read from 8 + i * 4; the last
        // runs to the end. The offsets count from the start of data.
        const std::uint32_t ibEnd = i + 1 < c ? Get32(data.data() + 8 + i * 4) : static_cast<std::uint32_t>(data.size());
        if (ib > ibEnd || ibEnd > data.size())
            throw cPstError("multi-valued property has a bad value offset");
        a.push_back({wBase, Bytes(data.begin() + ib, data.begin() + ibEnd)});
    }
    return a;
}

// ---------------------------------------------------------------------------

cHeap::cHeap(std::vector<Bytes> p_aBlocks, bool p_bWideIndex)
    : m_aBlocks(std::move(p_aBlocks)), m_bWideIndex(p_bWideIndex)
{
    // Block 0 starts with the page map offset (bytes 0–1), the signature 0xEC (byte 2), the client
    // signature (byte 3) and the user root heap id (bytes 4–7).
    if (m_aBlocks.empty() || m_aBlocks[0].size() < 12)
        throw cPstError("the node holds no heap");
    const Bytes& ab = m_aBlocks[0];
    if (ab[2] != 0xEC)
        throw cPstError("the node's heap has a bad signature");
    m_bClientSig = ab[3];
    m_hidUserRoot = Get32(ab.data() + 4);
}

// A heap id has its low five bits clear, since other values are subnode ids. Above them are a
// 1-based index and a block number, whose field widths depend on the wide index. Example, narrow:
// 0x10040 gives index (0x802 & 0x7FF) = 2 and block 1.
std::pair<const std::uint8_t*, std::size_t> cHeap::Item(std::uint32_t p_hid) const
{
    if (p_hid == 0)
        return {nullptr, 0};
    if ((p_hid & 0x1F) != 0)
        throw cPstError("heap item id " + HexId(p_hid) + " is not a heap id");
    const std::uint32_t iIndex = m_bWideIndex ? (p_hid >> 5) & 0x3FFF : (p_hid >> 5) & 0x7FF;
    const std::uint32_t iBlock = m_bWideIndex ? p_hid >> 19 : p_hid >> 16;
    if (iBlock >= m_aBlocks.size())
        throw cPstError("heap item " + HexId(p_hid) + " lies in a block the heap lacks");
    const Bytes& ab = m_aBlocks[iBlock];
    if (ab.size() < 2)
        throw cPstError("heap block " + std::to_string(iBlock) + " is too short");
    // The page map holds the allocation count and, four bytes in, cAlloc + 1 offsets. Item n spans
    // from offset n - 1 to offset n, which is why index 0 is refused.
    const std::size_t ibMap = Get16(ab.data());
    if (ibMap + 4 > ab.size())
        throw cPstError("heap block " + std::to_string(iBlock) + " has its page map outside it");
    const std::uint16_t cAlloc = Get16(ab.data() + ibMap);
    if (ibMap + 4 + (std::size_t(cAlloc) + 1) * 2 > ab.size())
        throw cPstError("heap block " + std::to_string(iBlock) + " has a page map past its end");
    if (iIndex == 0 || iIndex > cAlloc)
        throw cPstError("heap item " + HexId(p_hid) + " is not allocated");
    const std::size_t ibStart = Get16(ab.data() + ibMap + 4 + (iIndex - 1) * 2);
    const std::size_t ibEnd = Get16(ab.data() + ibMap + 4 + iIndex * 2);
    // Items must lie before the page map, so no item can cover the map itself.
    if (ibStart > ibEnd || ibEnd > ibMap)
        throw cPstError("heap item " + HexId(p_hid) + " has bad bounds");
    return {ab.data() + ibStart, ibEnd - ibStart};
}

std::size_t cHeap::TotalSize() const
{
    // ReadBth uses this total as the limit on how much a walk may read.
    std::size_t cb = 0;
    for (const Bytes& ab : m_aBlocks)
        cb += ab.size();
    return cb;
}

Bytes cHeap::ItemCopy(std::uint32_t p_hid) const
{
    const auto [p, cb] = Item(p_hid);
    // Heap id 0 gives empty bytes here, where Item gives a null pointer.
    return p ? Bytes(p, p + cb) : Bytes();
}

namespace {

// p_rcbBudget: the heap's size. Every record lives once in the heap, so a
// walk that reads more has met items listed again (or a loop).
void CollectBth(const cHeap& p_oHeap, std::uint32_t p_hid, int p_nLevel, std::uint8_t p_cbKey, std::uint8_t p_cbEnt,
                std::vector<std::pair<Bytes, Bytes>>& p_aOut, std::size_t& p_rcbBudget)
{
    // Every item visited is charged against the budget before its records are read, so a loop back
    // to an item soon exhausts it and throws.
    const auto [p, cb] = p_oHeap.Item(p_hid);
    if (cb > p_rcbBudget)
        throw cPstError("BTree-on-heap lists its items more than once");
    p_rcbBudget -= cb;
    // A leaf record is key plus entry; an inner record is key plus the 4-byte heap id of a child.
    // With key 2 and entry 6, that is 8 bytes in a leaf and 6 in an inner item.
    const std::size_t cbRecord = p_cbKey + (p_nLevel == 0 ? p_cbEnt : 4);
    if (cb % cbRecord != 0)
        throw cPstError("BTree-on-heap item has a size that is no multiple of its records");
    for (std::size_t i = 0; i + cbRecord <= cb; i += cbRecord) {
        if (p_nLevel == 0) {
            p_aOut.emplace_back(Bytes(p + i, p + i + p_cbKey), Bytes(p + i + p_cbKey, p + i + cbRecord));
        } else {
            CollectBth(p_oHeap, Get32(p + i + p_cbKey), p_nLevel - 1, p_cbKey, p_cbEnt, p_aOut, p_rcbBudget);
        }
    }
}

}  // namespace

// The header item holds 0xB5, the key size, the entry size, the number of levels and the root heap
// id. The out-parameters may be null. A root of 0 is an empty tree, and records come back in the
// order of the walk.
std::vector<std::pair<Bytes, Bytes>> ReadBth(const cHeap& p_oHeap, std::uint32_t p_hidHeader, std::uint8_t* p_pcbKey,
                                             std::uint8_t* p_pcbEnt)
{
    const auto [p, cb] = p_oHeap.Item(p_hidHeader);
    if (cb < 8 || p[0] != 0xB5)
        throw cPstError("BTree-on-heap header is missing or bad");
    const std::uint8_t cbKey = p[1], cbEnt = p[2], cLevels = p[3];
    const std::uint32_t hidRoot = Get32(p + 4);
    if (cbKey != 2 && cbKey != 4 && cbKey != 8 && cbKey != 16)
        throw cPstError("BTree-on-heap has a bad key size");
    if (cbEnt == 0 || cbEnt > 32 || cLevels > 8)
        throw cPstError("BTree-on-heap has a bad record layout");
    if (p_pcbKey)
        *p_pcbKey = cbKey;
    if (p_pcbEnt)
        *p_pcbEnt = cbEnt;
    std::vector<std::pair<Bytes, Bytes>> aOut;
    std::size_t cbBudget = p_oHeap.TotalSize();
    if (hidRoot != 0)
        CollectBth(p_oHeap, hidRoot, cLevels, cbKey, cbEnt, aOut, cbBudget);
    return aOut;
}

// ---------------------------------------------------------------------------

cNodeData cNodeData::FromNode(cNdb& p_oNdb, std::uint32_t p_nid)
{
    // The data tree and the subnode map are both read here, in full; an unknown node throws.
    const auto oEntry = p_oNdb.FindNode(p_nid);
    if (!oEntry)
        throw cPstError("node " + HexId(p_nid) + " is not in the file");
    cNodeData o;
    o.pNdb = &p_oNdb;
    o.bidData = oEntry->bidData;
    o.aBlocks = p_oNdb.ReadDataTree(oEntry->bidData);
    o.mapSubnodes = p_oNdb.ReadSubnodes(oEntry->bidSub);
    return o;
}

cNodeData cNodeData::FromSubnode(cNdb& p_oNdb, const SubnodeMap& p_mapParent, std::uint32_t p_nid)
{
    const auto it = p_mapParent.find(p_nid);
    // Subnode ids belong only to their parent's map; a node's own subnodes are looked up there,
    // not in the file.
    if (it == p_mapParent.end())
        throw cPstError("subnode " + HexId(p_nid) + " is missing");
    cNodeData o;
    o.pNdb = &p_oNdb;
    o.bidData = it->second.bidData;
    o.aBlocks = p_oNdb.ReadDataTree(it->second.bidData);
    o.mapSubnodes = p_oNdb.ReadSubnodes(it->second.bidSub);
    return o;
}

namespace {

// Data that has no file behind it gets the narrow heap index.
bool WideHeapIndex(const cNodeData& p_oNode) { return p_oNode.pNdb && p_oNode.pNdb->HasLargePages(); }

}  // namespace

Bytes ReadHnid(const cHeap& p_oHeap, const cNodeData& p_oNode, std::uint32_t p_hnid)
{
    // A value with clear low bits is a heap item, and 0 among them gives empty bytes. Any other
    // value names a subnode, whose blocks are read as one value.
    if ((p_hnid & 0x1F) == 0)
        return p_oHeap.ItemCopy(p_hnid);
    const auto it = p_oNode.mapSubnodes.find(p_hnid);
    if (it == p_oNode.mapSubnodes.end())
        throw cPstError("value subnode " + HexId(p_hnid) + " is missing");
    return p_oNode.pNdb->ReadDataConcatenated(it->second.bidData);
}

cPropertyContext::cPropertyContext(cNodeData p_oNode) : m_oNode(std::move(p_oNode))
{
    // The blocks move into the heap, so m_oNode.aBlocks is empty from here on; only the subnodes
    // and the file stay in m_oNode.
    m_oHeap = std::make_unique<cHeap>(std::move(m_oNode.aBlocks), WideHeapIndex(m_oNode));
    if (m_oHeap->ClientSig() != 0xBC)
        throw cPstError("the node is not a property context");
    std::uint8_t cbKey = 0, cbEnt = 0;
    // Each record is a 2-byte property id and a 6-byte entry: the type, then four bytes that hold
    // either the value or its reference. Only those places are kept here; Find reads the values
    // when first asked.
    const auto aRecords = ReadBth(*m_oHeap, m_oHeap->UserRoot(), &cbKey, &cbEnt);
    if (cbKey != 2 || cbEnt != 6)
        throw cPstError("the property context has a bad record layout");
    for (const auto& [abKey, abData] : aRecords)
        m_mapPlaces[Get16(abKey.data())] = cPlace{Get16(abData.data()), Get32(abData.data() + 2)};
}

cPropertyContext::cPropertyContext(PropertyMap p_mapProps, std::uint64_t p_idData) : m_mapProps(std::move(p_mapProps))
{
    // Each id with a place already has its value in m_mapProps, so Find returns before it could
    // reach Resolve and the heap, which is never made here.
    m_oNode.bidData = p_idData;
    for (const auto& [wId, v] : m_mapProps)
        m_mapPlaces[wId] = cPlace{v.wType, 0};
}

void cPropertyContext::Resolve(std::uint16_t p_wId, const cPlace& p_oPlace) const
{
    cPropValue v;
    v.wType = p_oPlace.wType;
    // Values of up to four bytes sit in the place itself, little-endian, cut to their size: a
    // Boolean keeps one byte, a Short two. Eight-byte and variable values are references.
    const std::size_t cbFixed = FixedSize(v.wType);
    if (cbFixed != 0 && cbFixed <= 4) {
        Bytes ab(4);
        for (int i = 0; i < 4; ++i)
            ab[i] = static_cast<std::uint8_t>(p_oPlace.dwValue >> (8 * i));
        ab.resize(cbFixed);
        v.data = std::move(ab);
    } else {
        try {
            v.data = ReadHnid(*m_oHeap, m_oNode, p_oPlace.dwValue);
        } catch (const cPstError& e) {
            // A failed read is recorded with its message and stores no value, so later calls do
            // not read again.
            m_mapUnreadable[p_wId] = e.what();
            return;
        }
    }
    m_mapProps[p_wId] = std::move(v);
}

// Find is const but fills the value and failure caches, which keeps each property from being read
// twice.
const cPropValue* cPropertyContext::Find(std::uint16_t p_wId) const
{
    auto it = m_mapProps.find(p_wId);
    if (it != m_mapProps.end())
        return &it->second;
    const auto itPlace = m_mapPlaces.find(p_wId);
    if (itPlace == m_mapPlaces.end() || m_mapUnreadable.count(p_wId))
        return nullptr;
    Resolve(p_wId, itPlace->second);
    it = m_mapProps.find(p_wId);
    return it == m_mapProps.end() ? nullptr : &it->second;
}

const cPropValue& cPropertyContext::FindReadable(std::uint16_t p_wId) const
{
    static const cPropValue s_oNone;
    // Find runs first so that a failure is recorded. Then an unreadable property throws its stored
    // message, while an absent one gives the shared empty value with type 0.
    const cPropValue* pv = Find(p_wId);
    const auto it = m_mapUnreadable.find(p_wId);
    if (it != m_mapUnreadable.end())
        throw cPstError(it->second);
    return pv ? *pv : s_oNone;
}

// ---------------------------------------------------------------------------

cTableContext::cTableContext(cNodeData p_oNode) : m_oNode(std::move(p_oNode))
{
    m_oHeap = std::make_unique<cHeap>(std::move(m_oNode.aBlocks), WideHeapIndex(m_oNode));
    const cHeap& oHeap = *m_oHeap;
    if (oHeap.ClientSig() != 0x7C)
        throw cPstError("the node is not a table context");
    // The header is 0x7C, the column count, the rgib offsets, the row index heap id at 10 and the
    // row matrix reference at 14, followed by 8-byte column descriptors from byte 22.
    const auto [p, cb] = oHeap.Item(oHeap.UserRoot());
    if (cb < 22 || p[0] != 0x7C)
        throw cPstError("the table context's header is bad");
    const unsigned cCols = p[1];
    if (22 + cCols * 8 > cb)
        throw cPstError("the table context lists more columns than it holds");
    const std::uint16_t ibCeb = Get16(p + 2 + 4);   // rgib[TCI_1b]: end of the 1-byte cells, start of the bitmap
    const std::uint16_t cbRow = Get16(p + 2 + 6);   // rgib[TCI_bm]: the row size
    const std::uint32_t hidRowIndex = Get32(p + 10);
    const std::uint32_t hnidRows = Get32(p + 14);
    if (ibCeb > cbRow || cbRow == 0)
        throw cPstError("the table context has a bad row layout");
    m_cbRow = cbRow;
    m_ibCeb = ibCeb;
    for (unsigned i = 0; i < cCols; ++i) {
        const std::uint8_t* q = p + 22 + i * 8;
        // A descriptor holds the tag (type in the low half, property id in the high half), the
        // data offset, the data size and the cell-existence bit.
        cColumn c{Get32(q), Get16(q + 4), q[6], q[7]};
        // Both the data and the bit of the column must fall inside the row.
        if (std::size_t(c.ibData) + c.cbData > cbRow || ibCeb + c.iBit / 8u >= cbRow)
            throw cPstError("table column " + HexId(c.tag) + " lies outside the row");
        m_aColumns.push_back(c);
    }
    // The row matrix: one heap item, or a subnode whose blocks each hold
    // whole rows.
    std::vector<Bytes> aMatrix;
    // A reference of 0 means a table without rows.
    if (hnidRows != 0) {
        if ((hnidRows & 0x1F) == 0) {
            aMatrix.push_back(oHeap.ItemCopy(hnidRows));
        } else {
            const auto it = m_oNode.mapSubnodes.find(hnidRows);
            if (it == m_oNode.mapSubnodes.end())
                throw cPstError("the table's row matrix subnode is missing");
            aMatrix = m_oNode.pNdb->ReadDataTree(it->second.bidData);
        }
    }
    // Rows are found in the matrix where the row index points, and only
    // those are kept: a matrix of tiny rows is never cut into a vector per
    // row. aRowsBefore[k]: the rows in the blocks before block k.
    std::vector<std::size_t> aRowsBefore{0};
    // Example: blocks of 8192 and 4096 bytes with cbRow 100 hold 81 and 40 rows, so aRowsBefore is
    // {0, 81, 121}; the bytes left over in each block are ignored.
    for (const Bytes& ab : aMatrix)
        aRowsBefore.push_back(aRowsBefore.back() + ab.size() / cbRow);
    const std::size_t cRowsInMatrix = aRowsBefore.back();
    // The row index gives the rows that are in use and their order.
    std::uint8_t cbKey = 0, cbEnt = 0;
    const auto aIndex = hidRowIndex != 0 ? ReadBth(oHeap, hidRowIndex, &cbKey, &cbEnt) : decltype(ReadBth(oHeap, 0)){};
    std::vector<std::uint32_t> aiRows;
    for (const auto& [abKey, abData] : aIndex) {
        // An index entry holds its row number in four or two bytes; a shorter entry reads as row
        // 0.
        std::uint32_t i = abData.size() >= 4 ? Get32(abData.data()) : abData.size() >= 2 ? Get16(abData.data()) : 0;
        // An entry that points past the rows loses itself, not the table.
        if (i >= cRowsInMatrix) {
            ++m_cSkippedIndexEntries;
            continue;
        }
        aiRows.push_back(i);
    }
    // Rows end up in matrix order, not index order, and a row listed twice is kept once. The
    // ascending order also lets the block below only move forward.
    std::sort(aiRows.begin(), aiRows.end());
    aiRows.erase(std::unique(aiRows.begin(), aiRows.end()), aiRows.end());
    m_abRows.reserve(aiRows.size() * cbRow);
    std::size_t iBlock = 0;
    for (std::uint32_t i : aiRows) {
        // Each i is below cRowsInMatrix, so the loop stops at a real block. With {0, 81, 121}, row
        // 90 is in block 1, at 9 * cbRow.
        while (aRowsBefore[iBlock + 1] <= i)
            ++iBlock;
        const std::uint8_t* pRow = aMatrix[iBlock].data() + (i - aRowsBefore[iBlock]) * cbRow;
        m_abRows.insert(m_abRows.end(), pRow, pRow + cbRow);
    }
    m_cRows = aiRows.size();
}

const std::uint8_t* cTableContext::Row(std::size_t p_iRow) const
{
    // Row numbers count the kept rows, 0 to RowCount() - 1, not the places in the matrix.
    if (p_iRow >= m_cRows)
        throw cPstError("table row " + std::to_string(p_iRow) + " does not exist");
    return m_abRows.data() + p_iRow * m_cbRow;
}

std::uint32_t cTableContext::RowId(std::size_t p_iRow) const
{
    const std::uint8_t* pRow = Row(p_iRow);
    if (m_cbRow < 4)
        throw cPstError("table row " + std::to_string(p_iRow) + " is too short for a row id");
    // A row's first four bytes are its id.
    return Get32(pRow);
}

std::optional<cPropValue> cTableContext::Cell(std::size_t p_iRow, std::uint16_t p_wId) const
{
    const std::uint8_t* abRow = Row(p_iRow);
    for (const cColumn& c : m_aColumns) {
        // Columns match by property id only; the first match decides, and a stored type other than
        // the one expected is returned as it is.
        if ((c.tag >> 16) != p_wId)
            continue;
        // Bits count from the top of each byte: iBit 10 is byte m_ibCeb + 1, mask 0x80 >> 2 =
        // 0x20. A clear bit means the row has no value.
        const std::uint8_t bCeb = abRow[m_ibCeb + c.iBit / 8];
        if ((bCeb & (0x80 >> (c.iBit % 8))) == 0)
            return std::nullopt;
        cPropValue v;
        v.wType = static_cast<std::uint16_t>(c.tag & 0xFFFF);
        const std::uint8_t* pCell = abRow + c.ibData;
        const std::size_t cbFixed = FixedSize(v.wType);
        // Values of up to eight bytes sit in the cell itself; a Clsid or a variable value is a
        // 4-byte reference, read through ReadHnid.
        if (cbFixed != 0 && cbFixed <= 8) {
            if (c.cbData < cbFixed)
                throw cPstError("table column " + HexId(c.tag) + " is too narrow for its type");
            v.data.assign(pCell, pCell + cbFixed);
        } else {
            if (c.cbData < 4)
                throw cPstError("table column " + HexId(c.tag) + " is too narrow for a value reference");
            v.data = ReadHnid(*m_oHeap, m_oNode, Get32(pCell));
        }
        return v;
    }
    return std::nullopt;
}

}  // namespace qm::pst
