// The Outlook data file writer (see PstWriter.h for its layers).
#include "tools/pstgen/PstWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace qm::pstgen {

namespace {

#include "platform/mailstore/pst/PstCryptTables.inc"

// Stores w little-endian, low byte first; the caller must provide two writable bytes.
void Put16(std::uint8_t* p, std::uint16_t w)
{
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
}
// Byte i receives bits 8i to 8i+7, so 0x11223344 is stored as 44 33 22 11.
void Put32(std::uint8_t* p, std::uint32_t dw)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(dw >> (8 * i));
}
// The low half goes first, which keeps the 64-bit value in little-endian order.
void Put64(std::uint8_t* p, std::uint64_t qw)
{
    Put32(p, static_cast<std::uint32_t>(qw));
    Put32(p + 4, static_cast<std::uint32_t>(qw >> 32));
}
void Append16(Bytes& ab, std::uint16_t w)
{
    ab.resize(ab.size() + 2);
    // The pointer is taken after resize because resizing may move the buffer.
    Put16(ab.data() + ab.size() - 2, w);
}
void Append32(Bytes& ab, std::uint32_t dw)
{
    ab.resize(ab.size() + 4);
    Put32(ab.data() + ab.size() - 4, dw);
}
void Append64(Bytes& ab, std::uint64_t qw)
{
    ab.resize(ab.size() + 8);
    Put64(ab.data() + ab.size() - 8, qw);
}
// Returns a fresh 4-byte little-endian buffer, used below for counts, offsets and row ids.
Bytes Le32(std::uint32_t dw)
{
    Bytes ab(4);
    Put32(ab.data(), dw);
    return ab;
}

// Page type codes. Each one is written twice, at offsets 496 and 497 of a 512-byte page trailer,
// by WriteMapPage and WriteBTree.
constexpr std::uint8_t kPtypeBbt = 0x80, kPtypeNbt = 0x81, kPtypeFMap = 0x82, kPtypePMap = 0x83, kPtypeAMap = 0x84,
                       kPtypeFPMap = 0x85;

// NID types.
constexpr std::uint32_t kNidTypeFolder = 0x02, kNidTypeMessage = 0x04,
                        kNidTypeAttachment = 0x05, kNidTypeHierarchy = 0x0D, kNidTypeContents = 0x0E,
                        kNidTypeAssoc = 0x0F, kNidTypeLtp = 0x1F;
// Node ids carry their type in the low 5 bits, as Finish reads them with nid & 0x1F. For example
// 0x122 & 0x1F is 0x02, the folder type.
constexpr std::uint32_t kNidMessageStore = 0x21, kNidNameToIdMap = 0x61, kNidRootFolder = 0x122,
                        kNidHierarchyTemplate = 0x60D, kNidContentsTemplate = 0x60E, kNidAssocTemplate = 0x60F,
                        kNidRecipientTable = 0x692, kNidAttachmentTable = 0x671;

}  // namespace

// ---------------------------------------------------------------------------

std::uint32_t Crc32(const std::uint8_t* p_pb, std::size_t p_cb, std::uint32_t p_dwCrc)
{
    // The 256-entry table for the reflected CRC-32 polynomial is built once, on the first call. No
    // inversion is applied before or after, so the running value starts at p_dwCrc and is returned
    // as is. Passing one result in as the next p_dwCrc chains checksums over several pieces.
    static const auto s_adw = [] {
        std::array<std::uint32_t, 256> adw{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t dw = i;
            for (int k = 0; k < 8; ++k)
                dw = (dw & 1) ? (dw >> 1) ^ 0xEDB88320u : dw >> 1;
            adw[i] = dw;
        }
        return adw;
    }();
    // Table-driven loop that consumes one byte per step; a zero length returns p_dwCrc unchanged.
    for (std::size_t i = 0; i < p_cb; ++i)
        p_dwCrc = s_adw[(p_dwCrc ^ p_pb[i]) & 0xFF] ^ (p_dwCrc >> 8);
    return p_dwCrc;
}

// XORs the offset with the block id, then folds bits 16 to 31 onto bits 0 to 15. Higher bits drop
// out. For example ib 0x4400 with bid 0x4 gives 0x4404, whose upper half is 0, so the signature is
// 0x4404.
std::uint16_t BlockSignature(std::uint64_t p_ib, std::uint64_t p_bid)
{
    p_ib ^= p_bid;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(p_ib >> 16) ^ static_cast<std::uint16_t>(p_ib));
}

// Substitutes each byte in place through the included table s_abR, keeping the length. WriteBlock
// applies it only to external blocks.
void PermuteEncode(std::uint8_t* p_pb, std::size_t p_cb)
{
    for (std::size_t i = 0; i < p_cb; ++i)
        p_pb[i] = s_abR[p_pb[i]];
}

// Converts UTF-8 to UTF-16LE with no terminator. A byte of 0x80 or above that starts no sequence,
// or a lead byte whose sequence would run past the end, becomes U+FFFD and consumes one byte.
Bytes Utf16(const std::string& p_s)
{
    Bytes ab;
    // The reserve is exact for ASCII; longer sequences never produce more than two output bytes
    // per input byte.
    ab.reserve(p_s.size() * 2);
    auto Unit = [&](std::uint32_t w) {
        ab.push_back(static_cast<std::uint8_t>(w));
        ab.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    for (std::size_t i = 0; i < p_s.size();) {
        const auto b = static_cast<unsigned char>(p_s[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < p_s.size()) {
            cp = ((b & 0x1Fu) << 6) | (p_s[i + 1] & 0x3Fu);
            n = 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < p_s.size()) {
            cp = ((b & 0x0Fu) << 12) | ((p_s[i + 1] & 0x3Fu) << 6) | (p_s[i + 2] & 0x3Fu);
            n = 3;
        } else if ((b & 0xF8) == 0xF0 && i + 3 < p_s.size()) {
            cp = ((b & 0x07u) << 18) | ((p_s[i + 1] & 0x3Fu) << 12) | ((p_s[i + 2] & 0x3Fu) << 6) | (p_s[i + 3] & 0x3Fu);
            n = 4;
        }
        i += n;
        // Code points above the BMP become a surrogate pair. For example U+1F600 minus 0x10000 is
        // 0xF600, which gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Unit(0xD800 + (cp >> 10));
            Unit(0xDC00 + (cp & 0x3FF));
        } else {
            Unit(cp);
        }
    }
    return ab;
}

// Produces the compressed-RTF container using literals only, so the output is slightly larger than
// the input but needs no match search.
Bytes CompressRtf(const std::string& p_sRtf)
{
    // Runs of eight literals behind a zero control byte; the last control
    // byte flags the end marker: a reference to the current write position
    // of the 4096-byte dictionary (which starts at 207).
    Bytes abBody;
    // Reserves one control byte per eight literals, plus slack for the 2-byte end reference.
    abBody.reserve(p_sRtf.size() + p_sRtf.size() / 8 + 4);
    std::size_t iWrite = 207;
    std::size_t i = 0;
    for (;;) {
        // n is 0 when the text length is a multiple of 8. That gives a final run of no literals
        // whose control byte is 1. For example 16 bytes produce two full runs and then 0x01
        // followed by the reference to position 223.
        const std::size_t n = std::min<std::size_t>(8, p_sRtf.size() - i);
        const std::size_t iControl = abBody.size();
        abBody.push_back(0);
        for (std::size_t k = 0; k < n; ++k)
            abBody.push_back(static_cast<std::uint8_t>(p_sRtf[i + k]));
        i += n;
        iWrite = (iWrite + n) % 4096;
        if (n < 8) {
            // Bit n marks the item after the n literals as a reference; bits 0 to n-1 stay clear
            // for the literals.
            abBody[iControl] = static_cast<std::uint8_t>(1u << n);
            // The reference holds the dictionary offset in its high 12 bits and zero in its low 4
            // bits, and is stored big-endian, unlike the header words. For example a 5-byte text
            // ends at 212, giving 0x0D40, written as 0D 40.
            const auto w = static_cast<std::uint16_t>(iWrite << 4);
            abBody.push_back(static_cast<std::uint8_t>(w >> 8));
            abBody.push_back(static_cast<std::uint8_t>(w));
            break;
        }
    }
    Bytes ab(16);
    // The size field counts everything after itself: the three remaining header words (12 bytes)
    // and the body. The CRC covers the body only.
    Put32(ab.data(), static_cast<std::uint32_t>(abBody.size() + 12));
    Put32(ab.data() + 4, static_cast<std::uint32_t>(p_sRtf.size()));
    Put32(ab.data() + 8, 0x75465A4C);   // "LZFu"
    Put32(ab.data() + 12, Crc32(abBody.data(), abBody.size()));
    ab.insert(ab.end(), abBody.begin(), abBody.end());
    return ab;
}

// ---------------------------------------------------------------------------
// The file and its allocation maps. Each interval of 253,952 bytes starts
// with its AMap page; every eighth also with a PMap, every 496th from the
// 128th with an FMap, every 31,744th from the 8,192nd with an FPMap (the
// header's own maps cover the ones before). PMaps, FMaps and FPMaps are no
// longer used: they are there, with valid trailers, saying "all in use" and
// "no free run" so that nothing trusts them.

cPstFileOut::cPstFileOut(const std::string& p_sPath)
{
    // Opening with in|out|trunc creates or empties the file and allows the absolute seekp writes
    // that Write makes. OpenInterval(0) runs at once so the first Allocate finds interval 0's map
    // pages already marked in use.
    m_os.open(p_sPath, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!m_os)
        throw std::runtime_error("cannot create " + p_sPath);
    OpenInterval(0);
}

// Counts the map pages at the start of interval p_i. There is always an AMap, then the optional
// PMap, FMap and FPMap, by the same tests that CloseInterval uses to write them. For example
// interval 1 has 1 page, interval 0 has 2, and interval 128 has 3.
unsigned cPstFileOut::MapPages(std::uint64_t p_i)
{
    unsigned n = 1;
    if (p_i % 8 == 0)
        ++n;
    if (p_i >= 128 && (p_i - 128) % 496 == 0)
        ++n;
    if (p_i >= 8192 && (p_i - 8192) % 31744 == 0)
        ++n;
    return n;
}

// Starts a fresh bitmap and reserves the interval's map pages, both in the bitmap and by moving
// m_ibNext past them, so no allocation can land on them.
void cPstFileOut::OpenInterval(std::uint64_t p_i)
{
    m_iInterval = p_i;
    m_abMap.fill(0);
    const unsigned nPages = MapPages(p_i);
    m_ibNext = IntervalStart(p_i);
    // Each 512-byte page is 8 bits of 64 bytes. For example two map pages set the first two bitmap
    // bytes to 0xFF.
    Mark(m_ibNext, nPages * 512);
    m_ibNext += nPages * 512;
}

// Bit i stands for the 64 bytes at interval start + 64*i, stored most significant bit first:
// offset 0x80 from the start is bit 2, so byte 0 gets 0x20. p_ib must lie in the current interval.
// p_cb is rounded down to whole 64-byte units, and every caller passes a multiple of 64.
void cPstFileOut::Mark(std::uint64_t p_ib, std::size_t p_cb)
{
    const std::uint64_t iFirst = (p_ib - IntervalStart(m_iInterval)) / 64;
    const std::uint64_t cBits = p_cb / 64;
    for (std::uint64_t i = iFirst; i < iFirst + cBits; ++i)
        m_abMap[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
}

// A map page is 496 bytes of map followed by a trailer: the type twice, a zero signature, a CRC of
// the 496 bytes, and the page's own file offset where block pages put their id.
void cPstFileOut::WriteMapPage(std::uint64_t p_ib, std::uint8_t p_ptype, const std::uint8_t* p_ab496)
{
    std::array<std::uint8_t, 512> ab{};
    std::memcpy(ab.data(), p_ab496, 496);
    ab[496] = ab[497] = p_ptype;
    Put16(ab.data() + 498, 0);
    Put32(ab.data() + 500, Crc32(ab.data(), 496));
    Put64(ab.data() + 504, p_ib);
    Write(p_ib, ab.data(), ab.size());
}

// Writes the interval's map pages in the order MapPages counted them. The AMap carries the real
// bitmap. PMap and FPMap are all 0xFF and the FMap all zero, as the section comment explains. Then
// it adds the interval's free space to the running total.
void cPstFileOut::CloseInterval()
{
    const std::uint64_t ib = IntervalStart(m_iInterval);
    WriteMapPage(ib, kPtypeAMap, m_abMap.data());
    std::uint64_t ibPage = ib + 512;
    std::array<std::uint8_t, 496> abAll;
    abAll.fill(0xFF);
    const std::array<std::uint8_t, 496> abNone{};
    if (m_iInterval % 8 == 0) {
        WriteMapPage(ibPage, kPtypePMap, abAll.data());
        ibPage += 512;
    }
    if (m_iInterval >= 128 && (m_iInterval - 128) % 496 == 0) {
        WriteMapPage(ibPage, kPtypeFMap, abNone.data());
        ibPage += 512;
    }
    if (m_iInterval >= 8192 && (m_iInterval - 8192) % 31744 == 0)
        WriteMapPage(ibPage, kPtypeFPMap, abAll.data());
    // Each clear bit is 64 unused bytes, including the tail of the interval that was never reached
    // and any space Allocate skipped.
    for (std::uint8_t b : m_abMap)
        for (int k = 0; k < 8; ++k)
            if (!(b & (0x80 >> k)))
                m_cbAMapFree += 64;
    m_ibLastAMap = ib;
    // After the final CloseInterval these describe the last interval, which the header's root
    // fields need.
    m_ibEof = ib + kInterval;
}

// Rounds the next free offset up to p_cbAlign. For example 0x1040 with alignment 512 becomes
// 0x1200. A block that would cross into the next interval closes the current one instead. The
// bytes left over stay unmarked and so count as free.
std::uint64_t cPstFileOut::Allocate(std::size_t p_cb, std::size_t p_cbAlign)
{
    std::uint64_t ib = (m_ibNext + p_cbAlign - 1) / p_cbAlign * p_cbAlign;
    // A block may end exactly at the next interval's start; only going past it moves on.
    if (ib + p_cb > IntervalStart(m_iInterval + 1)) {
        CloseInterval();
        OpenInterval(m_iInterval + 1);
        ib = (m_ibNext + p_cbAlign - 1) / p_cbAlign * p_cbAlign;
    }
    Mark(ib, p_cb);
    m_ibNext = ib + p_cb;
    return ib;
}

// Any seek or write failure throws. The stream keeps its fail state afterward, so later calls
// throw as well.
void cPstFileOut::Write(std::uint64_t p_ib, const std::uint8_t* p_pb, std::size_t p_cb)
{
    m_os.seekp(static_cast<std::streamoff>(p_ib));
    m_os.write(reinterpret_cast<const char*>(p_pb), static_cast<std::streamsize>(p_cb));
    if (!m_os)
        throw std::runtime_error("cannot write the file (disk full?)");
}

// Closes every interval that ends at or before p_ib, then moves the next free offset to p_ib
// rounded up to 64. For example 0x1001 becomes 0x1040. The max keeps the offset from moving
// backward or onto the map pages of an interval just opened. Skipped bytes stay unmarked.
void cPstFileOut::SkipTo(std::uint64_t p_ib)
{
    while (IntervalStart(m_iInterval + 1) <= p_ib) {
        CloseInterval();
        OpenInterval(m_iInterval + 1);
    }
    m_ibNext = std::max(m_ibNext, (p_ib + 63) / 64 * 64);
}

// A second call does nothing. Finish relies on Close having fixed FileEof, LastAMap and AMapFree
// before it fills the header.
void cPstFileOut::Close()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    CloseInterval();
    // The file ends where the last interval does.
    const std::uint8_t b = 0;
    // One zero byte at the last offset makes the file reach the end of the final interval even
    // when its tail was never written.
    Write(m_ibEof - 1, &b, 1);
    m_os.flush();
}

// ---------------------------------------------------------------------------

cNdbWriter::cNdbWriter(const std::string& p_sPath, eEncoding p_eEncoding) : m_oFile(p_sPath), m_eEncoding(p_eEncoding) {}

// Writes one data block with a 16-byte trailer: data size, signature, CRC and id. The whole block
// is padded with zeros to a multiple of 64. Internal blocks (XBLOCK, SLBLOCK, SIBLOCK) get bit 1
// set in their id and are never permuted. Every block is recorded for the block B-tree that Finish
// writes.
std::uint64_t cNdbWriter::WriteBlock(const std::uint8_t* p_pb, std::size_t p_cb, bool p_bInternal)
{
    if (p_cb > kMaxBlockData)
        throw std::logic_error("block larger than a block holds");
    const std::uint64_t bid = NextBid() | (p_bInternal ? 2 : 0);
    // For example 100 data bytes plus the 16-byte trailer is 116, rounded up to 128, which leaves
    // 12 zero bytes between data and trailer.
    const std::size_t cbTotal = (p_cb + 16 + 63) / 64 * 64;
    Bytes ab(cbTotal);
    std::memcpy(ab.data(), p_pb, p_cb);
    if (!p_bInternal && m_eEncoding == eEncoding::Permute)
        PermuteEncode(ab.data(), p_cb);
    const std::uint64_t ib = m_oFile.Allocate(cbTotal, 64);
    std::uint8_t* pTrailer = ab.data() + cbTotal - 16;
    Put16(pTrailer, static_cast<std::uint16_t>(p_cb));
    // The signature depends on the offset, so the allocation has to come first.
    Put16(pTrailer + 2, BlockSignature(ib, bid));
    Put32(pTrailer + 4, Crc32(ab.data(), p_cb));
    Put64(pTrailer + 8, bid);
    m_oFile.Write(ib, ab.data(), ab.size());
    // Stores the unpadded size, which is what the block B-tree entry holds.
    m_aBlocks.push_back({bid, ib, static_cast<std::uint16_t>(p_cb)});
    return bid;
}

// Writes each piece as its own block. An empty list returns 0 and writes nothing, and one block
// returns its own id. More blocks get level-1 XBLOCKs of up to kXBlockFanout children each, and,
// when there are several of those, one level-2 XXBLOCK above them. A deeper tree is refused.
std::uint64_t cNdbWriter::WriteDataTree(const std::vector<Bytes>& p_aBlocks)
{
    if (p_aBlocks.empty())
        return 0;
    std::vector<std::uint64_t> aBids;
    std::vector<std::uint64_t> aSizes;
    for (const Bytes& ab : p_aBlocks) {
        aBids.push_back(WriteBlock(ab.data(), ab.size(), false));
        aSizes.push_back(ab.size());
    }
    if (aBids.size() == 1)
        return aBids[0];
    // The XBLOCK layout is type 0x01, the level, the child count, the total data bytes below it as
    // 32 bits, and the 64-bit child ids.
    auto XBlock = [&](std::uint8_t p_cLevel, const std::vector<std::uint64_t>& p_aChildren, std::uint64_t p_cbTotal) {
        Bytes ab;
        ab.push_back(0x01);
        ab.push_back(p_cLevel);
        Append16(ab, static_cast<std::uint16_t>(p_aChildren.size()));
        Append32(ab, static_cast<std::uint32_t>(p_cbTotal));
        for (std::uint64_t bid : p_aChildren)
            Append64(ab, bid);
        ++(p_cLevel == 1 ? m_oStats.cXBlocks : m_oStats.cXXBlocks);
        return WriteBlock(ab.data(), ab.size(), true);
    };
    std::vector<std::uint64_t> aX, aXSizes;
    // Children are grouped in runs of kXBlockFanout with a shorter last run. For example fanout +
    // 1 blocks give two XBLOCKs, of fanout and 1 children, and therefore an XXBLOCK.
    for (std::size_t i = 0; i < aBids.size(); i += kXBlockFanout) {
        const std::size_t n = std::min(kXBlockFanout, aBids.size() - i);
        std::uint64_t cb = 0;
        for (std::size_t k = i; k < i + n; ++k)
            cb += aSizes[k];
        aX.push_back(XBlock(1, std::vector<std::uint64_t>(aBids.begin() + static_cast<std::ptrdiff_t>(i),
                                                          aBids.begin() + static_cast<std::ptrdiff_t>(i + n)),
                            cb));
        aXSizes.push_back(cb);
    }
    if (aX.size() == 1)
        return aX[0];
    if (aX.size() > kXBlockFanout)
        throw std::logic_error("value too large for an XXBLOCK tree");
    std::uint64_t cbAll = 0;
    for (std::uint64_t cb : aXSizes)
        cbAll += cb;
    // The XXBLOCK's total is a 32-bit field, so the value must stay below 4 GiB.
    if (cbAll > 0xFFFFFFFFu)
        throw std::logic_error("value of 4 GiB or more");
    return XBlock(2, aX, cbAll);
}

// Cuts the value into kMaxBlockData pieces, the last one shorter.
std::uint64_t cNdbWriter::WriteValue(const Bytes& p_ab)
{
    std::vector<Bytes> a;
    for (std::size_t i = 0; i < p_ab.size(); i += kMaxBlockData)
        a.emplace_back(p_ab.begin() + static_cast<std::ptrdiff_t>(i),
                       p_ab.begin() + static_cast<std::ptrdiff_t>(std::min(p_ab.size(), i + kMaxBlockData)));
    // An empty value still gets one empty block, so WriteDataTree writes a real block instead of
    // returning 0.
    if (a.empty())
        a.emplace_back();
    return WriteDataTree(a);
}

// Builds the subnode B-tree for one node. An empty list returns 0. The list is taken by value
// because sorting by nid, which the tree requires, must not reorder the caller's vector.
std::uint64_t cNdbWriter::WriteSubnodes(std::vector<cSubnodeRef> p_aEntries)
{
    if (p_aEntries.empty())
        return 0;
    std::sort(p_aEntries.begin(), p_aEntries.end(), [](const cSubnodeRef& a, const cSubnodeRef& b) { return a.nid < b.nid; });
    std::vector<std::pair<std::uint32_t, std::uint64_t>> aLeaves;
    for (std::size_t i = 0; i < p_aEntries.size(); i += kSlBlockFanout) {
        const std::size_t n = std::min(kSlBlockFanout, p_aEntries.size() - i);
        // SLBLOCK header: type 0x02, level 0, entry count, 4 zero bytes. Each 24-byte entry is the
        // nid widened to 64 bits, the data block id and the subnode block id.
        Bytes ab{0x02, 0x00};
        Append16(ab, static_cast<std::uint16_t>(n));
        Append32(ab, 0);
        for (std::size_t k = i; k < i + n; ++k) {
            Append64(ab, p_aEntries[k].nid);
            Append64(ab, p_aEntries[k].bidData);
            Append64(ab, p_aEntries[k].bidSub);
        }
        ++m_oStats.cSlBlocks;
        aLeaves.emplace_back(p_aEntries[i].nid, WriteBlock(ab.data(), ab.size(), true));
    }
    // One leaf is the whole tree. Otherwise a single level-1 SIBLOCK lists each leaf's first nid
    // and block id in 16-byte entries, and more leaves than one SIBLOCK holds are refused.
    if (aLeaves.size() == 1)
        return aLeaves[0].second;
    if (aLeaves.size() > kSiBlockFanout)
        throw std::logic_error("too many subnodes for one SIBLOCK");
    Bytes ab{0x02, 0x01};
    Append16(ab, static_cast<std::uint16_t>(aLeaves.size()));
    Append32(ab, 0);
    for (const auto& [nid, bid] : aLeaves) {
        Append64(ab, nid);
        Append64(ab, bid);
    }
    ++m_oStats.cSiBlocks;
    return WriteBlock(ab.data(), ab.size(), true);
}

// Only records the node; the node B-tree is built in Finish, where a duplicate nid throws.
void cNdbWriter::AddNode(std::uint32_t p_nid, std::uint64_t p_bidData, std::uint64_t p_bidSub, std::uint32_t p_nidParent)
{
    m_aNodes.push_back({p_nid, p_bidData, p_bidSub, p_nidParent});
}

// Builds a B-tree bottom-up in 512-byte pages: 488 bytes of entries, then count, maximum, entry
// size and level, then the trailer. Node leaves hold 15 entries of 32 bytes, block leaves 20 of
// 24. Branches hold 20 entries of key, id and offset. Returns the root's id and offset and sets
// p_nLevels to the depth. Its pages take ids from NextBid but never enter m_aBlocks.
template <class TEntry>
std::pair<std::uint64_t, std::uint64_t> cNdbWriter::WriteBTree(const std::vector<TEntry>& p_aEntries, std::uint8_t p_ptype,
                                                               int& p_nLevels)
{
    const bool bNodes = p_ptype == kPtypeNbt;
    const std::size_t cbEnt = bNodes ? 32 : 24;
    const std::size_t cMax = 488 / cbEnt;
    std::vector<cRef> aLevel;
    std::uint8_t cLevel = 0;
    // The leaves.
    for (std::size_t i = 0; i < p_aEntries.size() || (i == 0 && p_aEntries.empty()); i += cMax) {
        const std::size_t n = std::min(cMax, p_aEntries.size() - i);
        std::array<std::uint8_t, 512> ab{};
        for (std::size_t k = 0; k < n; ++k) {
            std::uint8_t* p = ab.data() + k * cbEnt;
            const TEntry& e = p_aEntries[i + k];
            if constexpr (std::is_same_v<TEntry, cNodeEntry>) {
                Put64(p, e.nid);
                Put64(p + 8, e.bidData);
                Put64(p + 16, e.bidSub);
                Put32(p + 24, e.nidParent);
            } else {
                Put64(p, e.bid);
                Put64(p + 8, e.ib);
                Put16(p + 16, e.cb);
                // Block entries end with the 2-byte count shown and 4 zero bytes; node entries end
                // with 4 zero bytes after the parent nid.
                Put16(p + 18, 2);   // the reference count
            }
        }
        // For example 33 node entries make leaves of 15, 15 and 3.
        ab[488] = static_cast<std::uint8_t>(n);
        ab[489] = static_cast<std::uint8_t>(cMax);
        ab[490] = static_cast<std::uint8_t>(cbEnt);
        ab[491] = 0;
        const std::uint64_t bid = NextBid();
        const std::uint64_t ib = m_oFile.Allocate(512, 512);
        ab[496] = ab[497] = p_ptype;
        Put16(ab.data() + 498, BlockSignature(ib, bid));
        Put32(ab.data() + 500, Crc32(ab.data(), 496));
        Put64(ab.data() + 504, bid);
        m_oFile.Write(ib, ab.data(), 512);
        // A page's key is its first entry's key, and an empty leaf's key is 0. Both trees' entries
        // must therefore already be sorted by key.
        std::uint64_t key = 0;
        if (n > 0) {
            if constexpr (std::is_same_v<TEntry, cNodeEntry>)
                key = p_aEntries[i].nid;
            else
                key = p_aEntries[i].bid;
        }
        aLevel.push_back({key, bid, ib});
        if (p_aEntries.empty())
            break;
    }
    // The branches, up to one root.
    while (aLevel.size() > 1) {
        ++cLevel;
        std::vector<cRef> aUp;
        const std::size_t cMaxBranch = 488 / 24;
        for (std::size_t i = 0; i < aLevel.size(); i += cMaxBranch) {
            const std::size_t n = std::min(cMaxBranch, aLevel.size() - i);
            std::array<std::uint8_t, 512> ab{};
            for (std::size_t k = 0; k < n; ++k) {
                std::uint8_t* p = ab.data() + k * 24;
                Put64(p, aLevel[i + k].key);
                Put64(p + 8, aLevel[i + k].bid);
                Put64(p + 16, aLevel[i + k].ib);
            }
            ab[488] = static_cast<std::uint8_t>(n);
            ab[489] = static_cast<std::uint8_t>(cMaxBranch);
            ab[490] = 24;
            ab[491] = cLevel;
            const std::uint64_t bid = NextBid();
            const std::uint64_t ib = m_oFile.Allocate(512, 512);
            ab[496] = ab[497] = p_ptype;
            Put16(ab.data() + 498, BlockSignature(ib, bid));
            Put32(ab.data() + 500, Crc32(ab.data(), 496));
            Put64(ab.data() + 504, bid);
            m_oFile.Write(ib, ab.data(), 512);
            aUp.push_back({aLevel[i].key, bid, ib});
        }
        aLevel = std::move(aUp);
    }
    p_nLevels = cLevel + 1;
    return {aLevel[0].bid, aLevel[0].ib};
}

// Checks the nodes and then writes, in order: the node B-tree, the block B-tree, the final map
// pages and the header. The header comes last because it needs both roots, the file end and the
// free space. After both trees are written, m_bidNext is the next unused id, which goes into both
// id counters.
cNdbWriter::cStats cNdbWriter::Finish()
{
    std::sort(m_aNodes.begin(), m_aNodes.end(), [](const cNodeEntry& a, const cNodeEntry& b) { return a.nid < b.nid; });
    // The nodes are sorted by nid, so equal nids sit next to each other and one pass finds every
    // duplicate.
    for (std::size_t i = 1; i < m_aNodes.size(); ++i)
        if (m_aNodes[i].nid == m_aNodes[i - 1].nid)
            throw std::logic_error("node written twice");
    // The block B-tree's own pages take block ids that are no blocks, so
    // the blocks are known in full before either tree is written.
    std::sort(m_aBlocks.begin(), m_aBlocks.end(), [](const cBlockEntry& a, const cBlockEntry& b) { return a.bid < b.bid; });
    const auto [bidNbt, ibNbt] = WriteBTree(m_aNodes, kPtypeNbt, m_oStats.nNbtLevels);
    const auto [bidBbt, ibBbt] = WriteBTree(m_aBlocks, kPtypeBbt, m_oStats.nBbtLevels);
    // The stream stays open after Close, so the header can still be written at offset 0.
    m_oFile.Close();

    // The header.
    std::array<std::uint8_t, 564> h{};
    std::memcpy(h.data(), "!BDN", 4);
    Put16(h.data() + 8, 0x4D53);    // "SM"
    Put16(h.data() + 10, 23);       // Unicode
    Put16(h.data() + 12, 19);
    h[14] = h[15] = 0x01;
    Put64(h.data() + 32, m_bidNext);           // bidNextP
    Put32(h.data() + 40, 1);                   // dwUnique
    // rgnid: for each node type, the last node id given out.
    std::array<std::uint32_t, 32> aLast{};
    // For each of the 32 node types, finds the highest nid in use. For example folder nodes 0x122
    // and 0x8022 leave aLast[2] at 0x8022.
    for (const cNodeEntry& n : m_aNodes)
        aLast[n.nid & 0x1F] = std::max(aLast[n.nid & 0x1F], n.nid);
    for (std::uint32_t t = 0; t < 32; ++t)
        Put32(h.data() + 44 + 4 * t, std::max(aLast[t], (0x400u << 5) | t));
    // ROOT
    Put64(h.data() + 184, m_oFile.FileEof());
    Put64(h.data() + 192, m_oFile.LastAMap());
    Put64(h.data() + 200, m_oFile.AMapFree());
    Put64(h.data() + 208, 0);                  // cbPMapFree: the PMaps say all in use
    Put64(h.data() + 216, bidNbt);
    Put64(h.data() + 224, ibNbt);
    Put64(h.data() + 232, bidBbt);
    Put64(h.data() + 240, ibBbt);
    h[248] = 0x02;                             // fAMapValid: VALID_AMAP2
    std::memset(h.data() + 256, 0xFF, 128);    // rgbFM, rgbFP: no longer used
    std::memset(h.data() + 384, 0xFF, 128);
    h[512] = 0x80;
    h[513] = static_cast<std::uint8_t>(m_eEncoding);
    Put64(h.data() + 516, m_bidNext);          // bidNextB
    // Both CRCs are taken after every field they cover is set: 471 bytes from offset 8, and 516
    // bytes from offset 8. Any field added later within those ranges must be set before these two
    // lines.
    Put32(h.data() + 4, Crc32(h.data() + 8, 471));
    Put32(h.data() + 524, Crc32(h.data() + 8, 516));
    m_oFile.Write(0, h.data(), h.size());

    m_oStats.cNodes = m_aNodes.size();
    m_oStats.cBlocks = m_aBlocks.size();
    m_oStats.cbFile = m_oFile.FileEof();
    return m_oStats;
}

// ---------------------------------------------------------------------------
// Heap-on-node.

std::size_t cHeapBuilder::HeaderSize(std::size_t p_iPage)
{
    // Block 0 of a heap starts with the 12-byte heap header. Blocks 8, 136, 264 and so on (i % 128
    // == 8) start with the 66-byte bitmap header. All others start with a 2-byte page header that
    // holds only the map offset.
    if (p_iPage == 0)
        return 12;                 // HNHDR
    if (p_iPage % 128 == 8)
        return 66;                 // HNBITMAPHDR
    return 2;                      // HNPAGEHDR
}

// Appends an item to the last heap block, or to a new block when it would not fit. Returns a heap
// id: block index in bits 16 and up, the 1-based item index in bits 5 to 15, and zero low bits.
// For example the third item of block 1 is (1 << 16) | (3 << 5) = 0x10060.
std::uint32_t cHeapBuilder::Add(const Bytes& p_ab)
{
    if (p_ab.size() > kMaxHeapItem)
        throw std::logic_error("heap item too large");
    auto Fits = [&](const cPage& p, std::size_t iPage) {
        const std::size_t cbItems = HeaderSize(iPage) + p.ab.size() + p_ab.size();
        // The page map needs a 4-byte header and 2 bytes per offset. That is the existing items,
        // the new one, and the closing end offset, hence aib.size() + 2.
        const std::size_t cbMap = 4 + 2 * (p.aib.size() + 2);
        // The item area is padded to even length as Finish pads it. The 2047 cap keeps the item
        // index within the 11 bits that a heap id holds.
        return (cbItems + 1) / 2 * 2 + cbMap <= kMaxBlockData && p.aib.size() < 2047;
    };
    if (m_aPages.empty() || !Fits(m_aPages.back(), m_aPages.size() - 1))
        m_aPages.emplace_back();
    cPage& p = m_aPages.back();
    // Offsets are measured from the block start, header included, which is the form the page map
    // stores.
    p.aib.push_back(static_cast<std::uint16_t>(HeaderSize(m_aPages.size() - 1) + p.ab.size()));
    p.ab.insert(p.ab.end(), p_ab.begin(), p_ab.end());
    return static_cast<std::uint32_t>(((m_aPages.size() - 1) << 16) | (p.aib.size() << 5));
}

// Decodes a heap id as Add built it. For example 0x10060 is block 1, item index 2. Only
// p_ab.size() bytes at the item's position are overwritten and the item's extent is unchanged, so
// the replacement must be the same length.
void cHeapBuilder::Replace(std::uint32_t p_hid, const Bytes& p_ab)
{
    cPage& p = m_aPages.at(p_hid >> 16);
    const std::size_t iItem = ((p_hid >> 5) & 0x7FF) - 1;
    const std::size_t ib = p.aib.at(iItem) - HeaderSize(p_hid >> 16);
    std::copy(p_ab.begin(), p_ab.end(), p.ab.begin() + static_cast<std::ptrdiff_t>(ib));
}

// Turns each page into a block: a zeroed header, the items, a pad byte to even length, then the
// page map (item count, zero free count, start offsets and the end offset). An empty heap still
// yields one block. p_hidUserRoot is what readers start from.
std::vector<Bytes> cHeapBuilder::Finish(std::uint32_t p_hidUserRoot) const
{
    std::vector<Bytes> a;
    std::vector<std::uint8_t> aFill;
    // Maps free bytes to a 4-bit fill level: 0 for 3584 or more, 15 for fewer than 8. For example
    // 1000 free bytes first reach the 768 threshold, giving level 7.
    auto FillLevel = [](std::size_t cbFree) -> std::uint8_t {
        static const std::size_t s_acb[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768, 512, 256, 128, 64, 32, 16, 8};
        for (std::uint8_t i = 0; i < 15; ++i)
            if (cbFree >= s_acb[i])
                return i;
        return 15;
    };
    const std::vector<cPage> aEmpty(1);
    const std::vector<cPage>& aPages = m_aPages.empty() ? aEmpty : m_aPages;
    for (std::size_t i = 0; i < aPages.size(); ++i) {
        const cPage& p = aPages[i];
        const std::size_t cbHeader = HeaderSize(i);
        Bytes ab(cbHeader);
        ab.insert(ab.end(), p.ab.begin(), p.ab.end());
        if (ab.size() % 2)
            ab.push_back(0);
        const auto ibMap = static_cast<std::uint16_t>(ab.size());
        // Every header type begins with the map offset, so block 0 and the bitmap blocks get it
        // here too.
        Put16(ab.data(), ibMap);
        Append16(ab, static_cast<std::uint16_t>(p.aib.size()));
        Append16(ab, 0);
        for (std::uint16_t ib : p.aib)
            Append16(ab, ib);
        // The end offset marks where the last item stops, before the pad byte, so item k's size is
        // offset k+1 minus offset k.
        Append16(ab, static_cast<std::uint16_t>(cbHeader + p.ab.size()));
        // Free space is measured on the finished block, map included.
        aFill.push_back(FillLevel(kMaxBlockData - ab.size()));
        a.push_back(std::move(ab));
    }
    // Headers: the first block's, and the fill levels of the bitmap ones.
    a[0][2] = 0xEC;
    // Byte 3 is the client signature given to the constructor, for example 0xBC for property
    // contexts.
    a[0][3] = m_bClientSig;
    Put32(a[0].data() + 4, p_hidUserRoot);
    // Packs two fill levels per byte, the even one in the low nibble. For example levels 3 then 5
    // give 0x53. Blocks past the last one count as level 0.
    auto Fill = [&](std::uint8_t* p, std::size_t iFirst, std::size_t cLevels) {
        for (std::size_t k = 0; k < cLevels; ++k) {
            const std::uint8_t n = iFirst + k < aFill.size() ? aFill[iFirst + k] : 0;
            p[k / 2] |= static_cast<std::uint8_t>(k % 2 ? n << 4 : n);
        }
    };
    // The first header covers blocks 0 to 7, and each bitmap header covers the 128 blocks starting
    // at its own.
    Fill(a[0].data() + 8, 0, 8);
    for (std::size_t i = 8; i < a.size(); i += 128)
        Fill(a[i].data() + 2, i, 128);
    return a;
}

// Stores a BTree-on-heap built from p_aRecords. The records must already be sorted by key, and
// every key and entry must be exactly p_cbKey and p_cbEnt bytes. Returns the heap id of the 8-byte
// header item: 0xB5, key size, entry size, index depth, root id. With no records the root is 0 and
// the depth 0.
std::uint32_t WriteBth(cHeapBuilder& p_oHeap, std::uint8_t p_cbKey, std::uint8_t p_cbEnt,
                       const std::vector<std::pair<Bytes, Bytes>>& p_aRecords)
{
    // Leaves of as many records as an item holds, then index levels of
    // (first key, heap id) until one item is left.
    std::vector<std::pair<Bytes, std::uint32_t>> aLevel;
    // For example 2-byte keys with 6-byte entries are 8 bytes per record, so a leaf holds
    // kMaxHeapItem / 8 of them.
    const std::size_t cPerLeaf = kMaxHeapItem / (p_cbKey + p_cbEnt);
    for (std::size_t i = 0; i < p_aRecords.size(); i += cPerLeaf) {
        Bytes ab;
        for (std::size_t k = i; k < std::min(p_aRecords.size(), i + cPerLeaf); ++k) {
            ab.insert(ab.end(), p_aRecords[k].first.begin(), p_aRecords[k].first.end());
            ab.insert(ab.end(), p_aRecords[k].second.begin(), p_aRecords[k].second.end());
        }
        aLevel.emplace_back(p_aRecords[i].first, p_oHeap.Add(ab));
    }
    std::uint8_t cLevels = 0;
    // Index records are the key plus a 4-byte heap id, and each index item takes its first child's
    // key.
    const std::size_t cPerIndex = kMaxHeapItem / (p_cbKey + 4u);
    while (aLevel.size() > 1) {
        ++cLevels;
        std::vector<std::pair<Bytes, std::uint32_t>> aUp;
        for (std::size_t i = 0; i < aLevel.size(); i += cPerIndex) {
            Bytes ab;
            for (std::size_t k = i; k < std::min(aLevel.size(), i + cPerIndex); ++k) {
                ab.insert(ab.end(), aLevel[k].first.begin(), aLevel[k].first.end());
                Append32(ab, aLevel[k].second);
            }
            aUp.emplace_back(aLevel[i].first, p_oHeap.Add(ab));
        }
        aLevel = std::move(aUp);
    }
    Bytes abHeader{0xB5, p_cbKey, p_cbEnt, cLevels};
    Append32(abHeader, aLevel.empty() ? 0 : aLevel[0].second);
    return p_oHeap.Add(abHeader);
}

// ---------------------------------------------------------------------------

cValue cValue::Long(std::int32_t p_n) { return {kTypeLong, Le32(static_cast<std::uint32_t>(p_n))}; }
// A bool value is one byte, 1 or 0. As an inline type it is copied into a 4-byte slot whose other
// bytes stay zero.
cValue cValue::Bool(bool p_b) { return {kTypeBool, Bytes{static_cast<std::uint8_t>(p_b ? 1 : 0)}}; }
// The 64-bit time value is stored little-endian, 8 bytes.
cValue cValue::Time(std::uint64_t p_ft)
{
    Bytes ab(8);
    Put64(ab.data(), p_ft);
    return {kTypeTime, ab};
}
// Two's-complement bits are stored little-endian.
cValue cValue::LongLong(std::int64_t p_n)
{
    Bytes ab(8);
    Put64(ab.data(), static_cast<std::uint64_t>(p_n));
    return {kTypeLongLong, ab};
}
// UTF-16LE with no terminator, so an empty string is an empty value.
cValue cValue::String(const std::string& p_s) { return {kTypeUnicode, Utf16(p_s)}; }
cValue cValue::Binary(Bytes p_ab) { return {kTypeBinary, std::move(p_ab)}; }
// Copies the host's representation of the double, which is little-endian on little-endian hosts.
cValue cValue::Double(double p_d)
{
    Bytes ab(8);
    std::memcpy(ab.data(), &p_d, 8);
    return {kTypeDouble, ab};
}
// Layout: count, one 4-byte offset per value measured from the start of this buffer, then the
// values back to back. For example values of 3 and 5 bytes give offsets 12 and 15 and a 20-byte
// buffer.
cValue cValue::Binaries(const std::vector<Bytes>& p_a)
{
    Bytes ab = Le32(static_cast<std::uint32_t>(p_a.size()));
    std::uint32_t ib = static_cast<std::uint32_t>(4 + 4 * p_a.size());
    for (const Bytes& x : p_a) {
        const Bytes abOffset = Le32(ib);
        ab.insert(ab.end(), abOffset.begin(), abOffset.end());
        ib += static_cast<std::uint32_t>(x.size());
    }
    for (const Bytes& x : p_a)
        ab.insert(ab.end(), x.begin(), x.end());
    return {kTypeMultiBinary, ab};
}

cValue cValue::Strings(const std::vector<std::string>& p_a)
{
    // The count, each string's offset from the value's start, the strings.
    Bytes ab = Le32(static_cast<std::uint32_t>(p_a.size()));
    std::vector<Bytes> aText;
    std::uint32_t ib = static_cast<std::uint32_t>(4 + 4 * p_a.size());
    for (const std::string& s : p_a) {
        // Each string is converted once and kept, so its encoded length can advance the next
        // offset before the texts are appended.
        aText.push_back(Utf16(s));
        const Bytes abOffset = Le32(ib);
        ab.insert(ab.end(), abOffset.begin(), abOffset.end());
        ib += static_cast<std::uint32_t>(aText.back().size());
    }
    for (const Bytes& t : aText)
        ab.insert(ab.end(), t.begin(), t.end());
    return {kTypeMultiUnicode, ab};
}

namespace {

// Short, long and bool values fit the 4-byte slot of a property record and are stored in it
// directly. Every other type, 8-byte ones included, goes through StoreValue in a property context.
bool IsInline(std::uint16_t p_wType)
{
    return p_wType == kTypeShort || p_wType == kTypeLong || p_wType == kTypeBool;
}

// A value that does not fit the 4 bytes of a record or cell: a heap item,
// or a subnode when it is larger than a heap item may be.
std::uint32_t StoreValue(cHeapBuilder& p_oHeap, cNdbWriter& p_oNdb, cSubnodeIds& p_oIds,
                         std::vector<cSubnodeRef>& p_aSubnodes, const Bytes& p_ab)
{
    // The result goes into a 4-byte slot. A heap id has zero low 5 bits, while a subnode nid
    // carries kNidTypeLtp there, which tells the two apart. The subnode is added to p_aSubnodes,
    // which the caller must write with its node.
    if (p_ab.size() <= kMaxHeapItem)
        return p_oHeap.Add(p_ab);
    const std::uint32_t nid = p_oIds.Next(kNidTypeLtp);
    p_aSubnodes.push_back({nid, p_oNdb.WriteValue(p_ab), 0});
    return nid;
}

}  // namespace

// Sums each value's payload plus 8 bytes per property. AddMessage uses it as the message size.
std::size_t cPcBuilder::ValueBytes() const
{
    std::size_t cb = 0;
    for (const auto& [w, v] : m_mapProps)
        cb += v.ab.size() + 8;
    return cb;
}

// Each property becomes an 8-byte heap record: a 2-byte id key, then the type and a 4-byte inline
// value or heap/subnode reference. The records go into one BTree-on-heap leaf, in m_mapProps'
// iteration order, in a heap whose client signature is 0xBC. The heap is finished only after every
// value is added, and the subnodes only after StoreValue has appended large values.
cWrittenNode cPcBuilder::Write(cNdbWriter& p_oNdb)
{
    cHeapBuilder oHeap(0xBC);
    std::vector<cSubnodeRef> aSubnodes = m_aExtraSubnodes;
    std::vector<std::pair<Bytes, Bytes>> aRecords;
    for (const auto& [wId, v] : m_mapProps) {
        Bytes abKey(2), abData(6);
        Put16(abKey.data(), wId);
        Put16(abData.data(), v.wType);
        if (IsInline(v.wType)) {
            // Inline values shorter than 4 bytes leave the rest of the slot zero.
            std::copy(v.ab.begin(), v.ab.end(), abData.begin() + 2);
        } else {
            Put32(abData.data() + 2, StoreValue(oHeap, p_oNdb, *m_pIds, aSubnodes, v.ab));
        }
        aRecords.emplace_back(std::move(abKey), std::move(abData));
    }
    // All records must fit one leaf: with 8-byte records that is kMaxHeapItem / 8 properties.
    if (aRecords.size() > kMaxHeapItem / 8)
        throw std::logic_error("too many properties for one BTree-on-heap leaf");
    const std::uint32_t hidBth = WriteBth(oHeap, 2, 6, aRecords);
    cWrittenNode o;
    o.bidData = p_oNdb.WriteDataTree(oHeap.Finish(hidBth));
    o.bidSub = p_oNdb.WriteSubnodes(std::move(aSubnodes));
    return o;
}

// ---------------------------------------------------------------------------
// Table contexts: a row is the 4-byte cells (row id first, then the 8-byte
// and 4-byte columns), the 2-byte, the 1-byte ones, then the cell existence
// bitmap.

namespace {

std::uint8_t CellSize(std::uint16_t p_wType)
{
    switch (p_wType) {
    case kTypeShort: return 2;
    case kTypeBool: return 1;
    case kTypeTime: case kTypeLongLong: return 8;
    default: return 4;   // 4-byte values and the heap ids of variable ones
    }
}

}  // namespace

// Subnode ids come from p_pIds when given, so a table inside a message draws from the message's
// allocator and its nids stay unique there; otherwise they come from the table's own m_oIds. The
// row id and version columns are added, and all columns sorted by tag, which fixes their order in
// the table info.
cTcBuilder::cTcBuilder(std::vector<std::uint32_t> p_aTags, cSubnodeIds* p_pIds) : m_pIds(p_pIds ? p_pIds : &m_oIds)
{
    p_aTags.push_back(0x67F20003);   // the row id
    p_aTags.push_back(0x67F30003);   // the row version
    std::sort(p_aTags.begin(), p_aTags.end());
    for (std::uint32_t tag : p_aTags)
        m_aCols.push_back({tag, 0, CellSize(static_cast<std::uint16_t>(tag)), 0});
    // The row id at 0 with bit 0 and the row version at 4 with bit 1, then
    // the rest by size.
    std::uint16_t ib = 8;
    std::uint8_t iBit = 2;
    for (cCol& c : m_aCols) {
        if (c.tag == 0x67F20003) {
            c.ib = 0;
            c.iBit = 0;
        } else if (c.tag == 0x67F30003) {
            c.ib = 4;
            c.iBit = 1;
        }
    }
    // Cells are laid out from offset 8: 8-byte ones first, so they stay 8-aligned, then 4-, 2- and
    // 1-byte ones. Existence bits follow the same order from bit 2. m_ib4, m_ib2 and m_ib1 record
    // where the 4-, 2- and 1-byte runs end.
    for (std::uint8_t cb : {8, 4, 2, 1}) {
        for (cCol& c : m_aCols) {
            if (c.cb != cb || c.tag == 0x67F20003 || c.tag == 0x67F30003)
                continue;
            c.ib = ib;
            c.iBit = iBit++;
            ib = static_cast<std::uint16_t>(ib + cb);
        }
        if (cb == 4)
            m_ib4 = ib;
        else if (cb == 2)
            m_ib2 = ib;
        else if (cb == 1)
            m_ib1 = ib;
    }
    // For example row id, version, three longs and one bool give longs at 8, 12 and 16, m_ib4 =
    // m_ib2 = 20, the bool at 20, m_ib1 = 21, and one bitmap byte for 6 columns: a 22-byte row.
    m_cbRow = static_cast<std::uint16_t>(m_ib1 + (m_aCols.size() + 7) / 8);
}

// Cells are looked up by property id. A column with no cell leaves its bytes zero and its
// existence bit clear. A cell's type must equal its column's type. The row version is always 1.
void cTcBuilder::AddRow(std::uint32_t p_dwRowId, const std::map<std::uint16_t, cValue>& p_mapCells)
{
    Bytes ab(m_cbRow);
    std::uint8_t* pCeb = ab.data() + m_ib1;
    for (const cCol& c : m_aCols) {
        const auto wId = static_cast<std::uint16_t>(c.tag >> 16);
        const auto wType = static_cast<std::uint16_t>(c.tag);
        if (c.tag == 0x67F20003) {
            Put32(ab.data(), p_dwRowId);
        } else if (c.tag == 0x67F30003) {
            Put32(ab.data() + 4, 1);
        } else {
            const auto it = p_mapCells.find(wId);
            if (it == p_mapCells.end())
                continue;
            if (it->second.wType != wType)
                throw std::logic_error("cell of another type than its column");
            // Variable-size 4-byte cells hold a heap id or subnode nid. 8-byte times and long
            // longs are copied whole into their cells, and at most c.cb bytes of any other value
            // are copied.
            if (c.cb == 4 && !IsInline(wType)) {
                // Without SetNdbForLargeCells only values that fit a heap item are accepted.
                if (!m_pNdbForCells && it->second.ab.size() > kMaxHeapItem)
                    throw std::logic_error("large table cell without a writer for it");
                Put32(ab.data() + c.ib, StoreValue(m_oHeap, *m_pNdbForCells, *m_pIds, m_aSubnodes, it->second.ab));
            } else {
                std::copy_n(it->second.ab.begin(), std::min<std::size_t>(c.cb, it->second.ab.size()), ab.begin() + c.ib);
            }
        }
        // The existence bitmap is filled most significant bit first: bit 9 sets 0x40 in byte 1.
        pCeb[c.iBit / 8] |= static_cast<std::uint8_t>(0x80 >> (c.iBit % 8));
    }
    m_aRows.push_back(std::move(ab));
    m_aRowIds.push_back(p_dwRowId);
}

// Stores everything in one heap: the row index, the rows and, last, the table info, which becomes
// the heap's user root. Rows are discarded after writing, so a table can be written only once.
cWrittenNode cTcBuilder::Write(cNdbWriter& p_oNdb)
{
    if (m_bWritten)
        throw std::logic_error("table written twice");
    m_bWritten = true;
    // The row index: row id to row number, by row id.
    std::vector<std::pair<Bytes, Bytes>> aIndex;
    for (std::size_t i = 0; i < m_aRowIds.size(); ++i)
        aIndex.emplace_back(Le32(m_aRowIds[i]), Le32(static_cast<std::uint32_t>(i)));
    // Sorts by row id as an unsigned number by comparing the little-endian bytes from the top. For
    // example 0xFF sorts before 0x100, since reversed they read 00 00 00 FF and 00 00 01 00.
    std::sort(aIndex.begin(), aIndex.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.rbegin(), a.first.rend(), b.first.rbegin(), b.first.rend());
    });
    const std::uint32_t hidIndex = WriteBth(m_oHeap, 4, 4, aIndex);
    // The row matrix: a heap item, or a subnode whose blocks each hold as
    // many whole rows as fit.
    std::uint32_t hnidRows = 0;
    // Rows that fit a heap item go into the heap. Otherwise each block holds kMaxBlockData /
    // m_cbRow whole rows, so no row is split across blocks, and the blocks are stored in a
    // subnode. With no rows the reference stays 0.
    const std::size_t cbAll = m_aRows.size() * m_cbRow;
    if (!m_aRows.empty() && cbAll <= kMaxHeapItem) {
        Bytes ab;
        for (const Bytes& r : m_aRows)
            ab.insert(ab.end(), r.begin(), r.end());
        hnidRows = m_oHeap.Add(ab);
    } else if (!m_aRows.empty()) {
        const std::size_t cPerBlock = kMaxBlockData / m_cbRow;
        std::vector<Bytes> aBlocks;
        for (std::size_t i = 0; i < m_aRows.size(); i += cPerBlock) {
            Bytes ab;
            for (std::size_t k = i; k < std::min(m_aRows.size(), i + cPerBlock); ++k)
                ab.insert(ab.end(), m_aRows[k].begin(), m_aRows[k].end());
            aBlocks.push_back(std::move(ab));
        }
        hnidRows = m_pIds->Next(kNidTypeLtp);
        m_aSubnodes.push_back({hnidRows, p_oNdb.WriteDataTree(aBlocks), 0});
    }
    m_aRows.clear();
    m_aRows.shrink_to_fit();
    // TCINFO
    Bytes abInfo{0x7C, static_cast<std::uint8_t>(m_aCols.size())};
    Append16(abInfo, m_ib4);
    Append16(abInfo, m_ib2);
    Append16(abInfo, m_ib1);
    Append16(abInfo, m_cbRow);
    Append32(abInfo, hidIndex);
    Append32(abInfo, hnidRows);
    Append32(abInfo, 0);   // hidIndex: no longer used
    for (const cCol& c : m_aCols) {
        Append32(abInfo, c.tag);
        Append16(abInfo, c.ib);
        abInfo.push_back(c.cb);
        abInfo.push_back(c.iBit);
    }
    const std::uint32_t hidInfo = m_oHeap.Add(abInfo);
    cWrittenNode o;
    // The subnodes include the row matrix and any large cells stored by AddRow.
    o.bidData = p_oNdb.WriteDataTree(m_oHeap.Finish(hidInfo));
    o.bidSub = p_oNdb.WriteSubnodes(m_aSubnodes);
    return o;
}

// ---------------------------------------------------------------------------
// The messaging layer.

namespace {

// Each tag is the property id in the high 16 bits and the type in the low 16. The same lists serve
// the tables in folders and messages and the empty templates from WriteTemplates.
const std::vector<std::uint32_t>& HierarchyColumns()
{
    static const std::vector<std::uint32_t> s_a = {0x30010000 | kTypeUnicode, 0x36020000 | kTypeLong,
                                                   0x36030000 | kTypeLong,    0x360A0000 | kTypeBool,
                                                   0x36130000 | kTypeUnicode, 0x66350000 | kTypeLong,
                                                   0x66360000 | kTypeLong};
    return s_a;
}

const std::vector<std::uint32_t>& ContentsColumns()
{
    static const std::vector<std::uint32_t> s_a = {
        0x00170000 | kTypeLong,    0x001A0000 | kTypeUnicode, 0x00360000 | kTypeLong,    0x00370000 | kTypeUnicode,
        0x00390000 | kTypeTime,    0x00420000 | kTypeUnicode, 0x00570000 | kTypeBool,    0x00580000 | kTypeBool,
        0x00700000 | kTypeUnicode, 0x0E030000 | kTypeUnicode, 0x0E040000 | kTypeUnicode, 0x0E060000 | kTypeTime,
        0x0E070000 | kTypeLong,    0x0E080000 | kTypeLong,    0x0E170000 | kTypeLong,    0x30080000 | kTypeTime};
    return s_a;
}

const std::vector<std::uint32_t>& AssocColumns()
{
    static const std::vector<std::uint32_t> s_a = {0x001A0000 | kTypeUnicode, 0x00370000 | kTypeUnicode,
                                                   0x0E070000 | kTypeLong, 0x0E080000 | kTypeLong,
                                                   0x30080000 | kTypeTime};
    return s_a;
}

const std::vector<std::uint32_t>& RecipientColumns()
{
    static const std::vector<std::uint32_t> s_a = {0x0C150000 | kTypeLong,    0x0E0F0000 | kTypeBool,
                                                   0x0FFE0000 | kTypeLong,    0x30010000 | kTypeUnicode,
                                                   0x30020000 | kTypeUnicode, 0x30030000 | kTypeUnicode,
                                                   0x39000000 | kTypeLong,    0x39FE0000 | kTypeUnicode,
                                                   0x3A400000 | kTypeBool};
    return s_a;
}

const std::vector<std::uint32_t>& AttachmentColumns()
{
    static const std::vector<std::uint32_t> s_a = {0x0E200000 | kTypeLong, 0x37040000 | kTypeUnicode,
                                                   0x37050000 | kTypeLong, 0x370B0000 | kTypeLong};
    return s_a;
}

// PSETID_Common, where the current version name lives.
constexpr std::array<std::uint8_t, 16> kPsetidCommon = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// The numeric name NamedId seeds its map with, at kIdCurrentVersionName.
constexpr std::uint32_t kLidCurrentVersionName = 0x8554;

// Layout: 4 zero flag bytes, the 16-byte store record key, then the 4-byte nid little-endian.
Bytes EntryId(const std::array<std::uint8_t, 16>& p_abStore, std::uint32_t p_nid)
{
    // Flags, the store's record key, the node id.
    Bytes ab(24, 0);
    std::copy(p_abStore.begin(), p_abStore.end(), ab.begin() + 4);
    Put32(ab.data() + 20, p_nid);
    return ab;
}

// The extension runs from the last dot, dot included: "a.tar.gz" gives ".gz". A name without a dot
// gives an empty string.
std::string Extension(const std::string& p_sName)
{
    const auto i = p_sName.rfind('.');
    return i == std::string::npos ? std::string() : p_sName.substr(i);
}

}  // namespace

// The record key depends only on the display name: a CRC of the name with a fixed seed, then
// sixteen linear congruential steps, each giving one byte from bits 16 to 23. The four built-in
// folders are seeded here, with the root as its own parent, so AddFolder can attach to them at
// once.
cPstWriter::cPstWriter(const std::string& p_sPath, const std::string& p_sDisplayName, eEncoding p_eEncoding)
    : m_oNdb(p_sPath, p_eEncoding), m_sDisplayName(p_sDisplayName)
{
    // The store's record key: a fixed pattern mixed with the name, so that
    // two stores of different names differ.
    std::uint32_t dw = Crc32(reinterpret_cast<const std::uint8_t*>(p_sDisplayName.data()), p_sDisplayName.size(), 0x5A17C0DE);
    for (std::size_t i = 0; i < 16; ++i) {
        dw = dw * 1103515245u + 12345u;
        m_abRecordKey[i] = static_cast<std::uint8_t>(dw >> 16);
    }
    m_mapFolders[kNidRootFolder] = {kNidRootFolder, kNidRootFolder, "", "", {kNidIpmSubtree, kNidSearchRoot}, {}};
    m_mapFolders[kNidIpmSubtree] = {kNidIpmSubtree, kNidRootFolder, "Top of Personal Folders", "", {kNidDeletedItems}, {}};
    m_mapFolders[kNidSearchRoot] = {kNidSearchRoot, kNidRootFolder, "Search Root", "", {}, {}};
    m_mapFolders[kNidDeletedItems] = {kNidDeletedItems, kNidIpmSubtree, "Deleted Items", "IPF.Note", {}, {}};
}

// The parent must already exist. New folders get nids in creation order, with the index in the
// upper bits and the folder type in the low 5. The child is appended to the parent's list, whose
// order becomes the order of its hierarchy table rows.
std::uint32_t cPstWriter::AddFolder(std::uint32_t p_nidParent, const std::string& p_sName, const std::string& p_sClass)
{
    auto it = m_mapFolders.find(p_nidParent);
    if (it == m_mapFolders.end())
        throw std::logic_error("no such parent folder");
    const std::uint32_t nid = (m_nNextFolder++ << 5) | kNidTypeFolder;
    it->second.aChildren.push_back(nid);
    m_mapFolders[nid] = {nid, p_nidParent, p_sName, p_sClass, {}, {}};
    return nid;
}

// The folder joins the new parent's child list and takes it as its parent. The old parent's list
// still holds it, so it appears in both hierarchy tables while its node names only the new parent.
void cPstWriter::ListAlsoUnder(std::uint32_t p_nidFolder, std::uint32_t p_nidNewParent)
{
    auto itFolder = m_mapFolders.find(p_nidFolder);
    auto itParent = m_mapFolders.find(p_nidNewParent);
    if (itFolder == m_mapFolders.end() || itParent == m_mapFolders.end())
        throw std::logic_error("no such folder");
    itParent->second.aChildren.push_back(p_nidFolder);
    itFolder->second.nidParent = p_nidNewParent;
}

// Writes the attachment's property context and returns its block ids; the caller picks the nid and
// lists the node. p_oIds is the message's allocator, so large values inside the attachment get
// subnode ids that cannot clash with the message's own.
cWrittenNode cPstWriter::WriteAttachment(const cAttachmentSpec& p_o, cSubnodeIds& p_oIds)
{
    cPcBuilder pc(&p_oIds);
    const auto cb = static_cast<std::int32_t>(p_o.abData.size());
    pc.Set(0x0E20, cValue::Long(cb));
    pc.Set(0x3701, cValue::Binary(p_o.abData));
    pc.Set(0x3703, cValue::String(Extension(p_o.sFileName)));
    pc.Set(0x3704, cValue::String(p_o.sFileName));
    pc.Set(0x3705, cValue::Long(1));     // by value
    pc.Set(0x3707, cValue::String(p_o.sFileName));
    pc.Set(0x370B, cValue::Long(-1));
    pc.Set(0x370E, cValue::String("application/octet-stream"));
    pc.Set(0x3712, cValue::String(""));
    if (p_o.bContactPhoto)
        pc.Set(0x7FFF, cValue::Bool(true));
    return pc.Write(m_oNdb);
}

// Writes the message's blocks right away: properties, recipient table, attachments and their
// table. It keeps only a summary row for the folder's contents table, which WriteFolder writes
// during Finish. Messages must therefore be added before Finish. Nids follow call order.
std::uint32_t cPstWriter::AddMessage(std::uint32_t p_nidFolder, const cMessageSpec& p_m)
{
    auto it = m_mapFolders.find(p_nidFolder);
    if (it == m_mapFolders.end())
        throw std::logic_error("no such folder");
    const std::uint32_t nid = (m_nNextMessage++ << 5) | kNidTypeMessage;
    cPcBuilder pc;
    const bool bAttachments = !p_m.aAttachments.empty();
    const std::int32_t nFlags = 0x01 | (bAttachments ? 0x10 : 0);   // read, has attachments
    std::string sTo, sCc;
    for (const cRecipientSpec& r : p_m.aRecipients) {
        // The target is chosen before type 3 is skipped: type 2 goes to the Cc list, type 3 to
        // neither, every other type to the To list. For example two To recipients "A" and "B" give
        // "A; B".
        std::string& s = r.nType == 2 ? sCc : sTo;
        if (r.nType == 3)
            continue;
        s += (s.empty() ? "" : "; ") + r.sName;
    }
    pc.Set(0x0017, cValue::Long(1));
    pc.Set(0x001A, cValue::String(p_m.sClass));
    pc.Set(0x0036, cValue::Long(0));
    pc.Set(0x0037, cValue::String(p_m.sSubject));
    pc.Set(0x0039, cValue::Time(p_m.ftSubmit));
    pc.Set(0x0042, cValue::String(p_m.sSenderName));
    pc.Set(0x0064, cValue::String("SMTP"));
    pc.Set(0x0065, cValue::String(p_m.sSenderAddress));
    pc.Set(0x0070, cValue::String(p_m.sSubject));
    pc.Set(0x0C1A, cValue::String(p_m.sSenderName));
    pc.Set(0x0C1E, cValue::String("SMTP"));
    pc.Set(0x0C1F, cValue::String(p_m.sSenderAddress));
    pc.Set(0x0E03, cValue::String(sCc));
    pc.Set(0x0E04, cValue::String(sTo));
    pc.Set(0x0E06, cValue::Time(p_m.ftDelivery));
    pc.Set(0x0E07, cValue::Long(nFlags));
    pc.Set(0x0E17, cValue::Long(0));
    pc.Set(0x0E1B, cValue::Bool(bAttachments));
    pc.Set(0x3007, cValue::Time(p_m.ftDelivery));
    pc.Set(0x3008, cValue::Time(p_m.ftDelivery));
    pc.Set(0x3FDE, cValue::Long(65001));   // the HTML's code page: UTF-8
    pc.Set(0x3FFD, cValue::Long(65001));
    pc.Set(kIdCurrentVersionName, cValue::String("16.0"));
    for (const auto& [wId, v] : p_m.mapExtra)
        pc.Set(wId, v);
    for (const cNamedValue& n : p_m.aNamed)
        pc.Set(NamedId(n.guid, n.lid), n.v);
    if (p_m.osBody)
        pc.Set(0x1000, cValue::String(*p_m.osBody));
    if (p_m.osHtml)
        pc.Set(0x1013, cValue::Binary(Bytes(p_m.osHtml->begin(), p_m.osHtml->end())));
    if (p_m.osRtf) {
        pc.Set(0x1009, cValue::Binary(CompressRtf(*p_m.osRtf)));
        pc.Set(0x0E1F, cValue::Bool(true));   // the RTF is in step with the body
    }
    // The size is measured before the recipient table and attachments; only the attachments' data
    // bytes are added to it below.
    std::size_t cbSize = pc.ValueBytes();

    // Recipients.
    cTcBuilder tcRecipients(RecipientColumns(), &pc.Ids());
    tcRecipients.SetNdbForLargeCells(&m_oNdb);
    for (std::size_t i = 0; i < p_m.aRecipients.size(); ++i) {
        const cRecipientSpec& r = p_m.aRecipients[i];
        // A recipient's row id is its index in the list.
        tcRecipients.AddRow(static_cast<std::uint32_t>(i),
                            {{0x0C15, cValue::Long(r.nType)}, {0x0E0F, cValue::Bool(true)}, {0x0FFE, cValue::Long(6)},
                             {0x3001, cValue::String(r.sName)}, {0x3002, cValue::String("SMTP")},
                             {0x3003, cValue::String(r.sAddress)}, {0x3900, cValue::Long(0)},
                             {0x39FE, cValue::String(r.sAddress)}, {0x3A40, cValue::Bool(false)}});
    }
    const cWrittenNode oRecipients = tcRecipients.Write(m_oNdb);
    pc.AddSubnode({kNidRecipientTable, oRecipients.bidData, oRecipients.bidSub});

    // Attachments: each a subnode with its own properties, listed in the
    // attachment table.
    if (bAttachments) {
        cTcBuilder tcAttachments(AttachmentColumns(), &pc.Ids());
        tcAttachments.SetNdbForLargeCells(&m_oNdb);
        for (std::size_t i = 0; i < p_m.aAttachments.size(); ++i) {
            const cAttachmentSpec& a = p_m.aAttachments[i];
            // The attachment's nid is taken before its properties are written, so any large values
            // inside it get later ids. The same nid is its attachment table row id.
            const std::uint32_t nidAttachment = pc.Ids().Next(kNidTypeAttachment);
            const cWrittenNode o = WriteAttachment(a, pc.Ids());
            pc.AddSubnode({nidAttachment, o.bidData, o.bidSub});
            tcAttachments.AddRow(nidAttachment, {{0x0E20, cValue::Long(static_cast<std::int32_t>(a.abData.size()))},
                                                 {0x3704, cValue::String(a.sFileName)},
                                                 {0x3705, cValue::Long(1)},
                                                 {0x370B, cValue::Long(-1)}});
            cbSize += a.abData.size();
        }
        const cWrittenNode oTable = tcAttachments.Write(m_oNdb);
        pc.AddSubnode({kNidAttachmentTable, oTable.bidData, oTable.bidSub});
    }
    // Set after every other value is counted, and clamped to the largest positive 32-bit value.
    // The same number goes into the contents row.
    pc.Set(0x0E08, cValue::Long(static_cast<std::int32_t>(std::min<std::size_t>(cbSize, 0x7FFFFFFF))));
    const cWrittenNode o = pc.Write(m_oNdb);
    m_oNdb.AddNode(nid, o.bidData, o.bidSub, p_nidFolder);

    std::string sSender = p_m.sSenderName;
    it->second.aRows.push_back({nid, p_m.sSubject, std::move(sSender), sTo, p_m.ftDelivery, p_m.ftSubmit,
                                static_cast<std::int32_t>(std::min<std::size_t>(cbSize, 0x7FFFFFFF)), nFlags});
    return nid;
}

void cPstWriter::WriteFolder(const cFolder& p_f)
{
    // The folder's three tables share its index with the type bits replaced. For example folder
    // 0x8022 has tables 0x802D, 0x802E and 0x802F.
    const std::uint32_t nBase = p_f.nid & ~0x1Fu;
    // The hierarchy table: a row per child folder.
    cTcBuilder tcHierarchy(HierarchyColumns());
    tcHierarchy.SetNdbForLargeCells(&m_oNdb);
    for (std::uint32_t nidChild : p_f.aChildren) {
        // Every child listed must still be in the map, as at() throws otherwise; Finish clears the
        // map only after all folders are written.
        const cFolder& c = m_mapFolders.at(nidChild);
        std::map<std::uint16_t, cValue> cells{{0x3001, cValue::String(c.sName)},
                                              {0x3602, cValue::Long(static_cast<std::int32_t>(c.aRows.size()))},
                                              {0x3603, cValue::Long(0)},
                                              {0x360A, cValue::Bool(!c.aChildren.empty())},
                                              {0x6635, cValue::Long(0)},
                                              {0x6636, cValue::Long(0)}};
        if (!c.sClass.empty())
            cells.emplace(0x3613, cValue::String(c.sClass));
        tcHierarchy.AddRow(nidChild, cells);
    }
    const cWrittenNode oHierarchy = tcHierarchy.Write(m_oNdb);
    m_oNdb.AddNode(nBase | kNidTypeHierarchy, oHierarchy.bidData, oHierarchy.bidSub, 0);

    // The contents table: a row per message.
    cTcBuilder tcContents(ContentsColumns());
    tcContents.SetNdbForLargeCells(&m_oNdb);
    for (const cRow& r : p_f.aRows) {
        // Each row's message class is the same fixed string whatever the message's own class was.
        tcContents.AddRow(r.nid, {{0x0017, cValue::Long(1)},
                                  {0x001A, cValue::String("IPM.Note")},
                                  {0x0036, cValue::Long(0)},
                                  {0x0037, cValue::String(r.sSubject)},
                                  {0x0039, cValue::Time(r.ftSubmit)},
                                  {0x0042, cValue::String(r.sSender)},
                                  {0x0057, cValue::Bool(true)},
                                  {0x0058, cValue::Bool(false)},
                                  {0x0070, cValue::String(r.sSubject)},
                                  {0x0E04, cValue::String(r.sTo)},
                                  {0x0E06, cValue::Time(r.ftDelivery)},
                                  {0x0E07, cValue::Long(r.nFlags)},
                                  {0x0E08, cValue::Long(r.nSize)},
                                  {0x0E17, cValue::Long(0)},
                                  {0x3008, cValue::Time(r.ftDelivery)}});
    }
    const cWrittenNode oContents = tcContents.Write(m_oNdb);
    m_oNdb.AddNode(nBase | kNidTypeContents, oContents.bidData, oContents.bidSub, 0);

    // The associated contents table is always written with no rows.
    cTcBuilder tcAssoc(AssocColumns());
    const cWrittenNode oAssoc = tcAssoc.Write(m_oNdb);
    m_oNdb.AddNode(nBase | kNidTypeAssoc, oAssoc.bidData, oAssoc.bidSub, 0);

    cPcBuilder pc;
    pc.Set(0x3001, cValue::String(p_f.sName));
    pc.Set(0x3602, cValue::Long(static_cast<std::int32_t>(p_f.aRows.size())));
    pc.Set(0x3603, cValue::Long(0));
    pc.Set(0x360A, cValue::Bool(!p_f.aChildren.empty()));
    pc.Set(0x3617, cValue::Long(0));
    if (!p_f.sClass.empty())
        pc.Set(0x3613, cValue::String(p_f.sClass));
    const cWrittenNode o = pc.Write(m_oNdb);
    // The folder's own node is written last and takes its stored parent, which ListAlsoUnder may
    // have changed.
    m_oNdb.AddNode(p_f.nid, o.bidData, o.bidSub, p_f.nidParent);
}

void cPstWriter::WriteStore()
{
    // The entry ids stored here embed this store's record key, so they point to folders within
    // this file.
    cPcBuilder pc;
    pc.Set(0x0FF9, cValue::Binary(Bytes(m_abRecordKey.begin(), m_abRecordKey.end())));
    pc.Set(0x3001, cValue::String(m_sDisplayName));
    pc.Set(0x35DF, cValue::Long(0x89));   // valid folders: subtree, wastebasket, finder
    pc.Set(0x35E0, cValue::Binary(EntryId(m_abRecordKey, kNidIpmSubtree)));
    pc.Set(0x35E3, cValue::Binary(EntryId(m_abRecordKey, kNidDeletedItems)));
    pc.Set(0x35E7, cValue::Binary(EntryId(m_abRecordKey, kNidSearchRoot)));
    pc.Set(0x6633, cValue::Bool(true));
    pc.Set(0x66FA, cValue::Long(0x000D0F0D));
    pc.Set(0x67FF, cValue::Long(0));      // no password
    const cWrittenNode o = pc.Write(m_oNdb);
    m_oNdb.AddNode(kNidMessageStore, o.bidData, o.bidSub, 0);
}

// Returns the property id for a numeric named property. The current version name is always seeded
// first. New pairs get 0x8000 plus the map's current size in first-use order, so with only the
// seed present the next new pair gets 0x8001. Repeated pairs return their existing id.
std::uint16_t cPstWriter::NamedId(const std::array<std::uint8_t, 16>& p_guid, std::uint32_t p_lid)
{
    if (m_mapNamed.empty())
        m_mapNamed[{kPsetidCommon, kLidCurrentVersionName}] = kIdCurrentVersionName;
    const auto key = std::make_pair(p_guid, p_lid);
    auto it = m_mapNamed.find(key);
    if (it != m_mapNamed.end())
        return it->second;
    const auto wId = static_cast<std::uint16_t>(0x8000 + m_mapNamed.size());
    m_mapNamed[key] = wId;
    return wId;
}

void cPstWriter::WriteNameMap()
{
    // Numeric names only: the current version name in PSETID_Common (id
    // 0x8000), then those the messages use. Each set is in the GUID stream
    // (index 3 onward: 1 and 2 stand for PS_MAPI and PS_PUBLIC_STRINGS);
    // each entry is in the entry stream and in its hash bucket.
    NamedId(kPsetidCommon, kLidCurrentVersionName);
    const std::uint32_t nBuckets = 251;
    static constexpr std::array<std::uint8_t, 16> kPsMapi = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    static constexpr std::array<std::uint8_t, 16> kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    std::vector<std::array<std::uint8_t, 16>> aGuids;
    std::vector<std::pair<std::uint16_t, std::pair<std::array<std::uint8_t, 16>, std::uint32_t>>> aById;
    for (const auto& [key, wId] : m_mapNamed)
        aById.push_back({wId, key});
    // Sorting by id makes each entry's place in the entry stream equal its id minus 0x8000, which
    // the 2-byte index written below repeats.
    std::sort(aById.begin(), aById.end());
    Bytes abGuids, abEntries;
    std::map<std::uint32_t, Bytes> mapBuckets;
    for (const auto& [wId, key] : aById) {
        std::uint16_t wGuidIndex;
        if (key.first == kPsMapi) {
            wGuidIndex = 1;
        } else if (key.first == kPsPublicStrings) {
            wGuidIndex = 2;
        } else {
            auto itGuid = std::find(aGuids.begin(), aGuids.end(), key.first);
            if (itGuid == aGuids.end()) {
                aGuids.push_back(key.first);
                abGuids.insert(abGuids.end(), key.first.begin(), key.first.end());
                itGuid = aGuids.end() - 1;
            }
            // Other sets are numbered from 3 in the order of their first entry. With the seed
            // first, PSETID_Common takes index 3.
            wGuidIndex = static_cast<std::uint16_t>(3 + (itGuid - aGuids.begin()));
        }
        Bytes abEntry;
        Append32(abEntry, key.second);
        const auto wGuid = static_cast<std::uint16_t>(wGuidIndex << 1);   // numeric (N = 0)
        Append16(abEntry, wGuid);
        Append16(abEntry, static_cast<std::uint16_t>(wId - 0x8000));
        abEntries.insert(abEntries.end(), abEntry.begin(), abEntry.end());
        // Each entry is copied into its hash bucket. For example lid 0x8554 with wGuid 6 hashes to
        // (0x8552) % 251 = 245, stored as property 0x10F5.
        Bytes& abBucket = mapBuckets[(key.second ^ wGuid) % nBuckets];
        abBucket.insert(abBucket.end(), abEntry.begin(), abEntry.end());
    }
    cPcBuilder pc;
    pc.Set(0x0001, cValue::Long(static_cast<std::int32_t>(nBuckets)));
    pc.Set(0x0002, cValue::Binary(abGuids));
    pc.Set(0x0003, cValue::Binary(abEntries));
    // Empty, as no string names are written.
    pc.Set(0x0004, cValue::Binary({}));
    for (const auto& [nHash, abBucket] : mapBuckets)
        pc.Set(static_cast<std::uint16_t>(0x1000 + nHash), cValue::Binary(abBucket));
    const cWrittenNode o = pc.Write(m_oNdb);
    m_oNdb.AddNode(kNidNameToIdMap, o.bidData, o.bidSub, 0);
}

// Each list gets an empty table node at its template nid. The recipient and attachment nids are
// the same ones used as subnode nids inside messages, but these are top-level nodes in the node
// B-tree.
void cPstWriter::WriteTemplates()
{
    const std::pair<std::uint32_t, const std::vector<std::uint32_t>*> a[] = {
        {kNidHierarchyTemplate, &HierarchyColumns()},
        {kNidContentsTemplate, &ContentsColumns()},
        {kNidAssocTemplate, &AssocColumns()},
        {kNidRecipientTable, &RecipientColumns()},
        {kNidAttachmentTable, &AttachmentColumns()},
    };
    for (const auto& [nid, pCols] : a) {
        cTcBuilder tc(*pCols);
        const cWrittenNode o = tc.Write(m_oNdb);
        m_oNdb.AddNode(nid, o.bidData, o.bidSub, 0);
    }
}

// Everything else is written in this order: store properties, name map, templates, then folders.
// The name map comes after all messages so every named id is known. Folders come after messages so
// their contents rows are complete. The node and block B-trees and the header come last, in
// m_oNdb.Finish.
cNdbWriter::cStats cPstWriter::Finish()
{
    if (m_bFinished)
        throw std::logic_error("store finished twice");
    m_bFinished = true;
    WriteStore();
    WriteNameMap();
    WriteTemplates();
    for (const auto& [nid, f] : m_mapFolders)
        WriteFolder(f);
    // The folder rows are no longer needed once written; a second Finish throws before touching
    // them.
    m_mapFolders.clear();
    return m_oNdb.Finish();
}

}  // namespace qm::pstgen
