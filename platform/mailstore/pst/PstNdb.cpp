// The node database of an Outlook data file: header, node and block
// B-trees, blocks and their trees, subnodes.
#include "platform/mailstore/pst/Pst.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <set>

#include <zlib.h>

namespace qm::pst {

namespace {

#include "platform/mailstore/pst/PstCryptTables.inc"

// Writes the value as lowercase hex digits with a 0x prefix and no leading zeros, building the
// string from the lowest nibble up; the do-while makes 0 come out as "0x0", and 0x1F is built as
// "f", then "1f", giving "0x1f".
std::string Hex(std::uint64_t p_n)
{
    static const char s_acDigits[] = "0123456789abcdef";
    std::string sOut;
    do {
        sOut.insert(sOut.begin(), s_acDigits[p_n & 0xF]);
        p_n >>= 4;
    } while (p_n != 0);
    return "0x" + sOut;
}

// Little-endian reads: Get16 on the bytes 0x34 0x12 gives 0x1234, and Get64 joins two such 32-bit
// reads with the first as the low half.
std::uint16_t Get16(const std::uint8_t* p_pb) { return static_cast<std::uint16_t>(p_pb[0] | (p_pb[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p_pb)
{
    return static_cast<std::uint32_t>(p_pb[0]) | (static_cast<std::uint32_t>(p_pb[1]) << 8) |
           (static_cast<std::uint32_t>(p_pb[2]) << 16) | (static_cast<std::uint32_t>(p_pb[3]) << 24);
}
std::uint64_t Get64(const std::uint8_t* p_pb)
{
    return static_cast<std::uint64_t>(Get32(p_pb)) | (static_cast<std::uint64_t>(Get32(p_pb + 4)) << 32);
}

// Block ids carry a reserved low bit that writers do not always clear.
std::uint64_t BidKey(std::uint64_t p_bid) { return p_bid & ~std::uint64_t(1); }
// A set 2 bit marks a block that ReadBlock leaves undecoded and that CollectLeaves and
// CollectSubnodes parse as a tree block rather than as data.
bool IsInternalBid(std::uint64_t p_bid) { return (p_bid & 2) != 0; }

// FindLeafEntry reads at most 17 pages (depths 0 to 16) before it gives up on a tree.
constexpr int kMaxTreeDepth = 16;

constexpr cNdb::cLayout kAnsiLayout{512, 496, false, 500, 12, 64, 8192};
constexpr cNdb::cLayout kUnicodeLayout{512, 488, false, 496, 16, 64, 8192};
constexpr cNdb::cLayout k4kLayout{4096, 4056, true, 4072, 24, 512, 65536};

class cFileSource : public cByteSource {
public:
    // The size is taken once, by seeking to the end, and every later Read is checked against it.
    explicit cFileSource(const std::string& p_sPath) : m_stream(p_sPath, std::ios::binary)
    {
        if (!m_stream)
            throw cPstError("cannot open the file " + p_sPath);
        m_stream.seekg(0, std::ios::end);
        m_cb = static_cast<std::uint64_t>(m_stream.tellg());
    }
    std::uint64_t Size() const override { return m_cb; }
    void Read(std::uint64_t p_ib, void* p_pv, std::size_t p_cb) override
    {
        // Testing p_ib > m_cb first keeps m_cb - p_ib from wrapping, so a huge offset or length is
        // refused rather than passed to the stream.
        if (p_ib > m_cb || p_cb > m_cb - p_ib)
            throw cPstError("read of " + std::to_string(p_cb) + " bytes at " + Hex(p_ib) + " runs past the end of the file");
        // An earlier read that hit the end leaves the stream's fail flags set, and the seek would
        // then do nothing; clearing them first lets each Read stand alone.
        m_stream.clear();
        m_stream.seekg(static_cast<std::streamoff>(p_ib));
        m_stream.read(static_cast<char*>(p_pv), static_cast<std::streamsize>(p_cb));
        if (static_cast<std::size_t>(m_stream.gcount()) != p_cb)
            throw cPstError("read error at " + Hex(p_ib));
    }

private:
    std::ifstream m_stream;
    std::uint64_t m_cb = 0;
};

class cBufferSource : public cByteSource {
public:
    explicit cBufferSource(Bytes p_abData) : m_abData(std::move(p_abData)) {}
    std::uint64_t Size() const override { return m_abData.size(); }
    void Read(std::uint64_t p_ib, void* p_pv, std::size_t p_cb) override
    {
        // Same overflow-proof bounds test as the file source: the offset is checked before it is
        // subtracted.
        if (p_ib > m_abData.size() || p_cb > m_abData.size() - p_ib)
            throw cPstError("read of " + std::to_string(p_cb) + " bytes at " + Hex(p_ib) + " runs past the end of the file");
        // memcpy is skipped for a zero-length read, since data() of an empty vector may be null.
        if (p_cb != 0)
            std::memcpy(p_pv, m_abData.data() + p_ib, p_cb);
    }

private:
    Bytes m_abData;
};

}  // namespace

std::unique_ptr<cByteSource> cByteSource::FromFile(const std::string& p_sPath)
{
    // Throws cPstError straight away if the file cannot be opened.
    return std::make_unique<cFileSource>(p_sPath);
}

std::unique_ptr<cByteSource> cByteSource::FromBuffer(Bytes p_abData)
{
    return std::make_unique<cBufferSource>(std::move(p_abData));
}

// Table-driven CRC-32 over the reflected polynomial 0xEDB88320, processed one byte at a time; no
// inversion is applied before or after, so the result depends only on the seed the caller passes
// in p_dwCrc.
std::uint32_t ComputeCrc(const std::uint8_t* p_pb, std::size_t p_cb, std::uint32_t p_dwCrc)
{
    // The table is built once, on first call; static initialisation makes that build run only once
    // even with several threads.
    static const auto s_adwTable = [] {
        std::array<std::uint32_t, 256> adw{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t dw = i;
            for (int k = 0; k < 8; ++k)
                dw = (dw & 1) ? (dw >> 1) ^ 0xEDB88320u : dw >> 1;
            adw[i] = dw;
        }
        return adw;
    }();
    for (std::size_t i = 0; i < p_cb; ++i)
        p_dwCrc = s_adwTable[(p_dwCrc ^ p_pb[i]) & 0xFF] ^ (p_dwCrc >> 8);
    return p_dwCrc;
}

std::uint16_t ComputeSig(std::uint64_t p_ib, std::uint64_t p_bid)
{
    // Folds the 32 low bits of ib XOR bid into 16: if ib ^ bid is 0x00012345, the result is 0x0001
    // ^ 0x2345 = 0x2344.
    p_ib ^= p_bid;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(p_ib >> 16) ^ static_cast<std::uint16_t>(p_ib));
}

void CryptBlock(eCrypt p_eCrypt, std::uint8_t* p_pb, std::size_t p_cb, std::uint64_t p_bid, bool p_bEncode)
{
    // Permute ignores the bid: encoding maps each byte through s_abR, decoding through s_abI. Any
    // eCrypt other than Permute or Cyclic leaves the bytes as they are.
    if (p_eCrypt == eCrypt::Permute) {
        const std::uint8_t* pTable = p_bEncode ? s_abR : s_abI;
        for (std::size_t i = 0; i < p_cb; ++i)
            p_pb[i] = pTable[p_pb[i]];
    } else if (p_eCrypt == eCrypt::Cyclic) {
        // Symmetric: the same steps encode and decode.
        const auto dwKey = static_cast<std::uint32_t>(p_bid);
        // The 16-bit running key folds the bid's low 32 bits: bid 0x00010002 gives w = 0x0002 ^
        // 0x0001 = 0x0003, and w then grows by one for each byte, so equal bytes at different
        // positions come out differently.
        auto w = static_cast<std::uint16_t>(dwKey ^ (dwKey >> 16));
        for (std::size_t i = 0; i < p_cb; ++i) {
            std::uint8_t b = p_pb[i];
            b = static_cast<std::uint8_t>(b + static_cast<std::uint8_t>(w));
            b = s_abR[b];
            b = static_cast<std::uint8_t>(b + static_cast<std::uint8_t>(w >> 8));
            b = s_abS[b];
            b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(w >> 8));
            b = s_abI[b];
            b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(w));
            p_pb[i] = b;
            w = static_cast<std::uint16_t>(w + 1);
        }
    }
}

// ---------------------------------------------------------------------------

cNdb::cNdb(std::unique_ptr<cByteSource> p_oSource, bool p_bCheckCrc)
    : m_oSource(std::move(p_oSource)), m_bCheckCrc(p_bCheckCrc)
{
    // Every file must hold at least 512 bytes; the Unicode branch below also requires 564, the
    // size of the buffer.
    m_cbFile = m_oSource->Size();
    if (m_cbFile < 512)
        throw cPstError("the file is too short to be an Outlook data file");
    // The buffer is zeroed and only min(564, file size) bytes are read into it, so a file of 512
    // to 563 bytes leaves the tail as zeros; only the ANSI branch may go on with such a file.
    std::uint8_t ab[564] = {};
    m_oSource->Read(0, ab, std::min<std::uint64_t>(sizeof(ab), m_cbFile));
    if (std::memcmp(ab, "!BDN", 4) != 0)
        throw cPstError("not an Outlook data file (no !BDN signature)");
    const std::uint16_t wMagicClient = Get16(ab + 8);
    if (wMagicClient != 0x4D53 && wMagicClient != 0x4F53)
        throw cPstError("unknown client signature " + Hex(wMagicClient) + " in the file header");
    // 0x4F53 marks the file as an OST; the other accepted value, 0x4D53, leaves m_bOst false.
    m_bOst = wMagicClient == 0x4F53;
    m_wVer = Get16(ab + 10);
    // The version alone picks the layout, and with it the page, trailer and block sizes every
    // later read relies on; only versions 14 and 15 clear m_bUnicode here.
    if (m_wVer == 14 || m_wVer == 15) {
        m_bUnicode = false;
        m_oLayout = kAnsiLayout;
    } else if (m_wVer == 23) {
        m_oLayout = kUnicodeLayout;
    } else if (m_wVer == 36 || m_wVer == 37) {
        m_oLayout = k4kLayout;
    } else {
        throw cPstError("unknown file format version " + std::to_string(m_wVer));
    }
    // The partial CRC covers the 471 bytes after the first eight.
    if (m_bCheckCrc && ComputeCrc(ab + 8, 471) != Get32(ab + 4))
        throw cPstError("the file header is damaged (CRC mismatch)");
    std::uint8_t bCrypt = 0;
    if (m_bUnicode) {
        if (m_cbFile < 564)
            throw cPstError("the file is too short for its header");
        if (m_bCheckCrc && ComputeCrc(ab + 8, 516) != Get32(ab + 524))
            throw cPstError("the file header is damaged (full CRC mismatch)");
        // Unicode headers keep the node and block B-tree roots as 64-bit bid/offset pairs at 216
        // to 247; the ANSI branch reads 32-bit pairs at 184 to 199.
        m_bidNbtRoot = Get64(ab + 216);
        m_ibNbtRoot = Get64(ab + 224);
        m_bidBbtRoot = Get64(ab + 232);
        m_ibBbtRoot = Get64(ab + 240);
        bCrypt = ab[513];
    } else {
        m_bidNbtRoot = Get32(ab + 184);
        m_ibNbtRoot = Get32(ab + 188);
        m_bidBbtRoot = Get32(ab + 192);
        m_ibBbtRoot = Get32(ab + 196);
        bCrypt = ab[461];
    }
    // Only the values 0, 1 and 2 are accepted, so the cast to eCrypt always names a known
    // encoding.
    if (bCrypt > 2)
        throw cPstError("unknown data encoding " + std::to_string(bCrypt));
    m_eCrypt = static_cast<eCrypt>(bCrypt);
}

Bytes cNdb::ReadPage(std::uint64_t p_ib, std::uint64_t p_bid, std::uint8_t p_ptype)
{
    // The key masks the bid's reserved bit, so the same page asked for with or without that bit is
    // read from the file only once.
    const auto key = std::make_tuple(p_ib, BidKey(p_bid), p_ptype);
    auto it = m_mapPageCache.find(key);
    if (it != m_mapPageCache.end())
        return it->second;
    const std::size_t cbPage = m_oLayout.cbPage;
    // Bounds test ordered as in the byte sources, so a page offset near the top of the range
    // cannot wrap past the file size.
    if (p_ib > m_cbFile || cbPage > m_cbFile - p_ib)
        throw cPstError("B-tree page at " + Hex(p_ib) + " lies past the end of the file");
    Bytes ab(cbPage);
    m_oSource->Read(p_ib, ab.data(), cbPage);
    // Unicode trailers: ptype, ptypeRepeat, wSig, dwCRC, bid; ANSI: ... bid, dwCRC.
    const std::uint8_t* pTrailer = ab.data() + m_oLayout.ibPageTrailer;
    // Both type bytes must equal the page type asked for, which catches a root or child offset
    // that lands on the wrong kind of page.
    if (pTrailer[0] != p_ptype || pTrailer[1] != p_ptype)
        throw cPstError("B-tree page at " + Hex(p_ib) + " has type " + Hex(pTrailer[0]) + ", expected " + Hex(p_ptype));
    const std::uint32_t dwCrc = m_bUnicode ? Get32(pTrailer + 4) : Get32(pTrailer + 8);
    const std::uint64_t bid = m_bUnicode ? Get64(pTrailer + 8) : Get32(pTrailer + 4);
    // The CRC covers everything before the trailer, and the bid in the trailer must match the one
    // that led here.
    if (m_bCheckCrc && ComputeCrc(ab.data(), m_oLayout.ibPageTrailer) != dwCrc)
        throw cPstError("B-tree page at " + Hex(p_ib) + " is damaged (CRC mismatch)");
    if (BidKey(bid) != BidKey(p_bid))
        throw cPstError("B-tree page at " + Hex(p_ib) + " carries id " + Hex(bid) + ", expected " + Hex(p_bid));
    // The cache is dropped whole once it passes 4096 pages, which keeps memory bounded without
    // tracking use; pages are handed out as copies, so clearing it never invalidates a caller's
    // data.
    if (m_mapPageCache.size() > 4096)
        m_mapPageCache.clear();
    m_mapPageCache.emplace(key, ab);
    return ab;
}

namespace {

// cEnt is the entry count, cbEnt the stride between entries and cLevel the page's height, 0 being
// a leaf.
struct cPageHead {
    unsigned cEnt = 0, cbEnt = 0, cLevel = 0;
};

cPageHead PageHead(const Bytes& p_ab, const cNdb::cLayout& p_oLayout, unsigned p_cbLeafEnt, unsigned p_cbBranchEnt,
                   std::uint64_t p_ib)
{
    const std::uint8_t* p = p_ab.data() + p_oLayout.ibPageMeta;
    // Wide layouts keep a 16-bit count at the metadata offset, with stride and level at +4 and +5;
    // the others keep a byte count at +0, stride at +2, level at +3.
    cPageHead o = p_oLayout.bWideEntryCounts ? cPageHead{Get16(p), p[4], p[5]} : cPageHead{p[0], p[2], p[3]};
    const unsigned cbExpected = o.cLevel == 0 ? p_cbLeafEnt : p_cbBranchEnt;
    // The stride may exceed the expected entry size but not fall short of it, and all entries
    // together must end before the metadata, so no entry read below can run past the page.
    if (o.cbEnt < cbExpected || std::size_t{o.cEnt} * o.cbEnt > p_oLayout.ibPageMeta)
        throw cPstError("B-tree page at " + Hex(p_ib) + " has a bad entry layout");
    return o;
}

}  // namespace

// What tells the two B-trees apart: where the root is, the page type, the
// size of a leaf entry, and how an entry's key is compared (block ids are
// compared without their internal flag bit; node ids are 4 bytes even where
// the entry keeps 8).
struct cNdb::cTree {
    // szName only feeds error messages.
    const char* szName;
    std::uint64_t bidRoot, ibRoot;
    std::uint8_t ptype;
    unsigned cbLeaf;
    // fnBranchKey is applied to branch entry keys and fnLeafKey to leaf entry keys before they are
    // compared with the key sought.
    std::uint64_t (*fnBranchKey)(std::uint64_t);
    std::uint64_t (*fnLeafKey)(std::uint64_t);
};

std::optional<std::pair<Bytes, std::size_t>> cNdb::FindLeafEntry(const cTree& p_oTree, std::uint64_t p_key)
{
    // Branch entries are key, child bid, child offset: 4+4+4 bytes in ANSI files, 8+8+8 in
    // Unicode.
    const unsigned cbKey = m_bUnicode ? 8 : 4;
    const unsigned cbBranch = m_bUnicode ? 24 : 12;
    const auto entryKey = [this](const std::uint8_t* p) -> std::uint64_t { return m_bUnicode ? Get64(p) : Get32(p); };
    std::uint64_t bid = p_oTree.bidRoot, ib = p_oTree.ibRoot;
    // -1 accepts whatever level the root has; after that each page must sit one level below its
    // parent.
    int nExpectedLevel = -1;
    for (int nDepth = 0;; ++nDepth) {
        if (nDepth > kMaxTreeDepth)
            throw cPstError(std::string("the ") + p_oTree.szName + " B-tree is too deep (a cycle?)");
        Bytes ab = ReadPage(ib, bid, p_oTree.ptype);
        const cPageHead o = PageHead(ab, m_oLayout, p_oTree.cbLeaf, cbBranch, ib);
        // Each step down must lower the level by one: this also stops cycles.
        if (nExpectedLevel >= 0 && static_cast<int>(o.cLevel) != nExpectedLevel)
            throw cPstError(std::string("the ") + p_oTree.szName + " B-tree page at " + Hex(ib) +
                            " has the wrong level (a cycle?)");
        if (o.cLevel == 0) {
            // Leaves are scanned linearly for an exact key match; the result is the whole page
            // plus the byte offset of the entry in it.
            for (unsigned i = 0; i < o.cEnt; ++i) {
                if (p_oTree.fnLeafKey(entryKey(ab.data() + i * o.cbEnt)) == p_key)
                    return std::make_pair(std::move(ab), std::size_t{i} * o.cbEnt);
            }
            return std::nullopt;
        }
        bool bFound = false;
        // Walking backwards, the first entry whose key is not above p_key is the child that covers
        // it: with keys 0x10, 0x40, 0x90 and p_key 0x50, entry 0x40 is followed.
        for (unsigned i = o.cEnt; i-- > 0;) {
            const std::uint8_t* p = ab.data() + i * o.cbEnt;
            if (p_oTree.fnBranchKey(entryKey(p)) <= p_key) {
                bid = m_bUnicode ? Get64(p + cbKey) : Get32(p + cbKey);
                ib = m_bUnicode ? Get64(p + cbKey + 8) : Get32(p + cbKey + 4);
                bFound = true;
                break;
            }
        }
        // A key below the page's first entry is covered by no child, so it is reported as absent
        // rather than as an error.
        if (!bFound)
            return std::nullopt;
        nExpectedLevel = static_cast<int>(o.cLevel) - 1;
    }
}

namespace {

// Keeps only the low 32 bits, so a node id compares equal whether its entry stores it in 4 bytes
// or 8.
std::uint64_t NodeId(std::uint64_t p_key) { return static_cast<std::uint32_t>(p_key); }

}  // namespace

std::optional<cNodeEntry> cNdb::FindNode(std::uint32_t p_nid)
{
    const cTree oTree{"node", m_bidNbtRoot, m_ibNbtRoot, 0x81, m_bUnicode ? 32u : 16u, NodeId, NodeId};
    const auto oFound = FindLeafEntry(oTree, p_nid);
    if (!oFound)
        return std::nullopt;
    const std::uint8_t* p = oFound->first.data() + oFound->second;
    cNodeEntry e;
    e.nid = p_nid;
    // Node leaf entries are nid, data bid, subnode bid, parent nid: 8-byte fields at 0, 8, 16 and
    // a 4-byte parent at 24 in Unicode files, 4-byte fields at 0, 4, 8, 12 in ANSI files.
    if (m_bUnicode) {
        e.bidData = Get64(p + 8);
        e.bidSub = Get64(p + 16);
        e.nidParent = Get32(p + 24);
    } else {
        e.bidData = Get32(p + 4);
        e.bidSub = Get32(p + 8);
        e.nidParent = Get32(p + 12);
    }
    return e;
}

std::optional<cNdb::cBlockRef> cNdb::FindBlock(std::uint64_t p_bid)
{
    const cTree oTree{"block", m_bidBbtRoot, m_ibBbtRoot, 0x80, m_bUnicode ? 24u : 12u, BidKey, BidKey};
    // The lookup masks the reserved bit on both sides, so the caller may pass either form of the
    // bid.
    const auto oFound = FindLeafEntry(oTree, BidKey(p_bid));
    if (!oFound)
        return std::nullopt;
    const std::uint8_t* p = oFound->first.data() + oFound->second;
    cBlockRef r;
    // Block leaf entries give the file offset right after the bid, then the 16-bit stored size.
    r.ib = m_bUnicode ? Get64(p + 8) : Get32(p + 4);
    r.cb = Get16(p + (m_bUnicode ? 16 : 8));
    // Only the 4 KiB layout keeps the inflated size (where the others keep
    // the reference count).
    r.cbInflated = HasLargePages() && Get16(p + 18) != 0 ? Get16(p + 18) : r.cb;
    return r;
}

Bytes cNdb::ReadBlock(std::uint64_t p_bid)
{
    const auto oRef = FindBlock(p_bid);
    if (!oRef)
        throw cPstError("block " + Hex(p_bid) + " is not in the block B-tree");
    const std::size_t cbTrailer = m_oLayout.cbBlockTrailer;
    if (oRef->cb > m_oLayout.cbBlockMax - cbTrailer)
        throw cPstError("block " + Hex(p_bid) + " claims " + std::to_string(oRef->cb) + " bytes, more than a block holds");
    const std::size_t cbAlign = m_oLayout.cbBlockAlign;
    // The block and its trailer fill a whole number of alignment units, with the trailer at the
    // very end: a 100-byte block with a 16-byte trailer and 64-byte alignment spans
    // (100+16+63)/64*64 = 128 bytes.
    const std::size_t cbTotal = (oRef->cb + cbTrailer + cbAlign - 1) / cbAlign * cbAlign;
    if (oRef->ib > m_cbFile || cbTotal > m_cbFile - oRef->ib)
        throw cPstError("block " + Hex(p_bid) + " at " + Hex(oRef->ib) + " runs past the end of the file");
    Bytes ab(cbTotal);
    m_oSource->Read(oRef->ib, ab.data(), cbTotal);
    // Trailer: cb, wSig, then dwCRC and bid (Unicode) or bid and dwCRC
    // (ANSI); the 4 KiB layout adds two unknown bytes, cbInflated and four
    // padding bytes.
    const std::uint8_t* pTrailer = ab.data() + cbTotal - cbTrailer;
    const std::uint16_t cb = Get16(pTrailer);
    const std::uint32_t dwCrc = m_bUnicode ? Get32(pTrailer + 4) : Get32(pTrailer + 8);
    const std::uint64_t bid = m_bUnicode ? Get64(pTrailer + 8) : Get32(pTrailer + 4);
    // The trailer's size must agree with the B-tree's, so the trailer found at the end of the
    // rounded span really belongs to this block.
    if (cb != oRef->cb)
        throw cPstError("block " + Hex(p_bid) + " has size " + std::to_string(cb) + " in its trailer, " +
                        std::to_string(oRef->cb) + " in the block B-tree");
    if (BidKey(bid) != BidKey(p_bid))
        throw cPstError("block at " + Hex(oRef->ib) + " carries id " + Hex(bid) + ", expected " + Hex(p_bid));
    // Only the cb data bytes are covered by the CRC; the padding between them and the trailer is
    // not.
    if (m_bCheckCrc && ComputeCrc(ab.data(), cb) != dwCrc)
        throw cPstError("block " + Hex(p_bid) + " is damaged (CRC mismatch)");
    // Padding and trailer are dropped, so callers see just the stored bytes.
    ab.resize(cb);
    if (oRef->cbInflated != cb) {
        if (HasLargePages() && Get16(pTrailer + 18) != oRef->cbInflated)
            throw cPstError("block " + Hex(p_bid) + " has inflated size " + std::to_string(Get16(pTrailer + 18)) +
                            " in its trailer, " + std::to_string(oRef->cbInflated) + " in the block B-tree");
        // A compressed block holds the deflated bytes of the encoded
        // block: inflated, it is decoded like any other (as the other
        // readers of these files do).
        ab = Inflate(p_bid, ab, oRef->cbInflated);
    }
    // Decoding uses the bid from the trailer, which matches p_bid apart from the reserved bit;
    // internal blocks are never encoded and are returned as read.
    if (!IsInternalBid(p_bid))
        CryptBlock(m_eCrypt, ab.data(), ab.size(), bid, false);
    return ab;
}

Bytes cNdb::Inflate(std::uint64_t p_bid, const Bytes& p_abDeflated, std::size_t p_cbInflated)
{
    Bytes abOut(p_cbInflated);
    uLongf cbOut = static_cast<uLongf>(abOut.size());
    uLong cbIn = static_cast<uLong>(p_abDeflated.size());
    // uncompress2 updates cbIn to the bytes it consumed; demanding both the exact output size and
    // all of the input refuses streams that stop short or carry trailing bytes.
    const int nResult = uncompress2(abOut.data(), &cbOut, p_abDeflated.data(), &cbIn);
    if (nResult != Z_OK || cbOut != p_cbInflated || cbIn != p_abDeflated.size())
        throw cPstError("compressed block " + Hex(p_bid) + " does not inflate to the " + std::to_string(p_cbInflated) +
                        " bytes the block B-tree gives");
    return abOut;
}

void cNdb::CollectLeaves(std::uint64_t p_bid, int p_nDepth, cLeafWalk& p_oWalk)
{
    // Each block of a tree has its own place in the file and its own place
    // in the stream: a tree that names a block again (or an XBLOCK again)
    // would have its bytes copied as often as it is named.
    if (!p_oWalk.setSeen.insert(BidKey(p_bid)).second)
        throw cPstError("data tree " + Hex(p_oWalk.bidRoot) + " names block " + Hex(p_bid) + " more than once");
    Bytes ab = ReadBlock(p_bid);
    if (!IsInternalBid(p_bid)) {
        // A tree that holds more than its root states, or more blocks than
        // fit in the file, is refused before its bytes pile up. (Deflate
        // packs at most about 1032 bytes into one.)
        p_oWalk.cbTotal += ab.size();
        // Non-internal blocks are leaves and are kept in tree order. Compressed leaves may inflate
        // past the file size, so the large-page limit allows up to 1032 times the file; the leaf
        // count is also capped at one per 64 bytes of file.
        const std::uint64_t cbMost = HasLargePages() ? m_cbFile * 1032 : m_cbFile;
        if (p_oWalk.cbTotal > p_oWalk.cbStated)
            throw cPstError("data tree " + Hex(p_oWalk.bidRoot) + " holds more than the " +
                            std::to_string(p_oWalk.cbStated) + " bytes its header states");
        if (p_oWalk.cbTotal > cbMost || p_oWalk.aLeaves.size() >= m_cbFile / 64)
            throw cPstError("data tree " + Hex(p_oWalk.bidRoot) + " is larger than the file");
        p_oWalk.aLeaves.push_back(std::move(ab));
        return;
    }
    // Tree blocks start with 0x01, a level byte, a 16-bit entry count and a 32-bit total size,
    // then the child bids from byte 8 on.
    if (ab.size() < 8 || ab[0] != 0x01)
        throw cPstError("block " + Hex(p_bid) + " is not a data tree block");
    const unsigned cLevel = ab[1];
    // An XXBLOCK (level 2) holds XBLOCKs (level 1), which hold data blocks.
    if (cLevel < 1 || cLevel > 2 || (p_nDepth >= 0 && static_cast<int>(cLevel) != p_nDepth))
        throw cPstError("data tree block " + Hex(p_bid) + " has the wrong level");
    const unsigned cEnt = Get16(ab.data() + 2);
    const std::size_t cbBid = m_bUnicode ? 8 : 4;
    // cEnt is at most 65535 and cbBid at most 8, so this product cannot overflow before it is
    // compared.
    if (8 + cEnt * cbBid > ab.size())
        throw cPstError("data tree block " + Hex(p_bid) + " lists more entries than it holds");
    for (unsigned i = 0; i < cEnt; ++i) {
        const std::uint8_t* p = ab.data() + 8 + i * cbBid;
        const std::uint64_t bidChild = m_bUnicode ? Get64(p) : Get32(p);
        if (cLevel == 1 && IsInternalBid(bidChild))
            throw cPstError("data tree block " + Hex(p_bid) + " points to an internal block as data");
        if (cLevel == 2 && !IsInternalBid(bidChild))
            throw cPstError("data tree block " + Hex(p_bid) + " points to a data block as an XBLOCK");
        // Each child must sit exactly one level lower: XXBLOCK children must be XBLOCKs, and
        // XBLOCK children must be data blocks, passed depth 0.
        CollectLeaves(bidChild, static_cast<int>(cLevel) - 1, p_oWalk);
    }
}

std::vector<Bytes> cNdb::ReadDataTree(std::uint64_t p_bid)
{
    // A zero bid names no data and yields no leaves.
    if (p_bid == 0)
        return {};
    cLeafWalk oWalk;
    oWalk.bidRoot = p_bid;
    if (IsInternalBid(p_bid)) {
        // The root tells the total size: the leaves are held to it as they
        // are read, and it is checked against them at the end.
        const Bytes abRoot = ReadBlock(p_bid);
        if (abRoot.size() < 8 || abRoot[0] != 0x01)
            throw cPstError("block " + Hex(p_bid) + " is not a data tree block");
        oWalk.cbStated = Get32(abRoot.data() + 4);
        // The root's own level is passed as the expected depth, so it accepts itself; a root with
        // a bad level or entry count is still refused inside CollectLeaves.
        CollectLeaves(p_bid, abRoot[1], oWalk);
        if (oWalk.cbTotal != oWalk.cbStated)
            throw cPstError("data tree " + Hex(p_bid) + " holds " + std::to_string(oWalk.cbTotal) +
                            " bytes, its header says " + std::to_string(oWalk.cbStated));
    } else {
        // A plain data block is its own single leaf.
        CollectLeaves(p_bid, 0, oWalk);
    }
    return std::move(oWalk.aLeaves);
}

Bytes cNdb::ReadDataConcatenated(std::uint64_t p_bid)
{
    Bytes abOut;
    // Leaves are joined in the order the tree lists them.
    for (const Bytes& ab : ReadDataTree(p_bid))
        abOut.insert(abOut.end(), ab.begin(), ab.end());
    return abOut;
}

void cNdb::CollectSubnodes(std::uint64_t p_bid, int p_nDepth, SubnodeMap& p_mapOut)
{
    if (!IsInternalBid(p_bid))
        throw cPstError("subnode tree block " + Hex(p_bid) + " is not an internal block");
    const Bytes ab = ReadBlock(p_bid);
    // Subnode tree blocks start with 0x02, a level byte (0 or 1) and a 16-bit count; Unicode files
    // then pad the header to 8 bytes.
    if (ab.size() < 4 || ab[0] != 0x02)
        throw cPstError("block " + Hex(p_bid) + " is not a subnode tree block");
    const unsigned cLevel = ab[1];
    if (cLevel > 1 || (p_nDepth >= 0 && static_cast<int>(cLevel) != p_nDepth))
        throw cPstError("subnode tree block " + Hex(p_bid) + " has the wrong level");
    const unsigned cEnt = Get16(ab.data() + 2);
    const std::size_t cbHead = m_bUnicode ? 8 : 4;
    // Leaf entries hold nid, data bid and subnode bid; level 1 entries hold a nid key and the bid
    // of a leaf block.
    const std::size_t cbEnt = cLevel == 0 ? (m_bUnicode ? 24 : 12) : (m_bUnicode ? 16 : 8);
    if (cbHead + cEnt * cbEnt > ab.size())
        throw cPstError("subnode tree block " + Hex(p_bid) + " lists more entries than it holds");
    for (unsigned i = 0; i < cEnt; ++i) {
        const std::uint8_t* p = ab.data() + cbHead + i * cbEnt;
        if (cLevel == 0) {
            const auto nid = static_cast<std::uint32_t>(m_bUnicode ? Get64(p) : Get32(p));
            cSubnode o;
            o.bidData = m_bUnicode ? Get64(p + 8) : Get32(p + 4);
            o.bidSub = m_bUnicode ? Get64(p + 16) : Get32(p + 8);
            // A nid seen twice keeps the entry read last.
            p_mapOut[nid] = o;
        } else {
            // Children are forced to level 0, so the walk goes at most one block below the root
            // and cannot loop.
            CollectSubnodes(m_bUnicode ? Get64(p + 8) : Get32(p + 4), 0, p_mapOut);
        }
    }
}

SubnodeMap cNdb::ReadSubnodes(std::uint64_t p_bid)
{
    SubnodeMap map;
    // A zero bid means no subnodes; -1 lets the root be either level.
    if (p_bid != 0)
        CollectSubnodes(p_bid, -1, map);
    return map;
}

}  // namespace qm::pst
