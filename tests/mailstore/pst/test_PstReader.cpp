// The Outlook data file reader: hand-made files for the node database's
// edge cases, compressed RTF, and every sample file of the shared test data.
#include "platform/mailstore/pst/Pst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <zlib.h>

using namespace qm::pst;

namespace {

void Put16(Bytes& p_ab, std::size_t p_ib, std::uint16_t p_w)
{
    p_ab[p_ib] = static_cast<std::uint8_t>(p_w);
    p_ab[p_ib + 1] = static_cast<std::uint8_t>(p_w >> 8);
}
void Put32(Bytes& p_ab, std::size_t p_ib, std::uint32_t p_dw)
{
    for (int i = 0; i < 4; ++i)
        p_ab[p_ib + i] = static_cast<std::uint8_t>(p_dw >> (8 * i));
}
void Put64(Bytes& p_ab, std::size_t p_ib, std::uint64_t p_qw)
{
    Put32(p_ab, p_ib, static_cast<std::uint32_t>(p_qw));
    Put32(p_ab, p_ib + 4, static_cast<std::uint32_t>(p_qw >> 32));
}

// Writes a small Unicode file: a header, blocks, and a one-page node and
// block B-tree, each part as the format lays it out. With m_bLargePages it
// writes the version 36 layout: 4 KiB pages, blocks aligned to 512 bytes
// with 24-byte trailers, and data blocks that may be stored deflated.
class cPstBuilder {
public:
    eCrypt m_eCrypt = eCrypt::Permute;
    bool m_bLargePages = false;
    // Damage for the compressed blocks: a size other than the true inflated
    // one, in the block B-tree and the trailer; a deflate stream cut short
    // (the CRC still matches the bytes written).
    std::optional<std::uint16_t> m_oClaimedInflatedSize;
    bool m_bCutDeflateStream = false;
    // Puts the node B-tree's leaf under a branch page whose one key carries
    // these bits above the node id (a key is 8 bytes, a node id 4).
    std::optional<std::uint32_t> m_oNbtBranchKeyHigh;

    // p_bCompress: store the block deflated (version 36 only), as a writer
    // does where that saves space; the encoded bytes are deflated.
    void AddBlock(std::uint64_t p_bid, Bytes p_abData, bool p_bCompress = false)
    {
        const std::uint64_t ib = m_abFile.size();
        auto cbInflated = static_cast<std::uint16_t>(p_abData.size());
        if ((p_bid & 2) == 0)
            CryptBlock(m_eCrypt, p_abData.data(), p_abData.size(), p_bid, true);
        if (p_bCompress) {
            uLongf cbDeflated = compressBound(static_cast<uLong>(p_abData.size()));
            Bytes abDeflated(cbDeflated);
            compress2(abDeflated.data(), &cbDeflated, p_abData.data(), static_cast<uLong>(p_abData.size()), 6);
            abDeflated.resize(m_bCutDeflateStream ? cbDeflated / 2 : cbDeflated);
            cbInflated = m_oClaimedInflatedSize.value_or(cbInflated);
            p_abData = abDeflated;
        }
        const std::size_t cb = p_abData.size();
        const std::size_t cbTrailer = m_bLargePages ? 24 : 16, cbAlign = m_bLargePages ? 512 : 64;
        const std::size_t cbTotal = (cb + cbTrailer + cbAlign - 1) / cbAlign * cbAlign;
        Bytes ab(cbTotal);
        std::copy(p_abData.begin(), p_abData.end(), ab.begin());
        const std::size_t ibTrailer = cbTotal - cbTrailer;
        Put16(ab, ibTrailer, static_cast<std::uint16_t>(cb));
        Put16(ab, ibTrailer + 2, ComputeSig(ib, p_bid));
        Put32(ab, ibTrailer + 4, ComputeCrc(ab.data(), cb));
        Put64(ab, ibTrailer + 8, p_bid);
        if (m_bLargePages)
            Put16(ab, ibTrailer + 18, cbInflated);
        m_abFile.insert(m_abFile.end(), ab.begin(), ab.end());
        m_aBlocks.push_back({p_bid, ib, static_cast<std::uint16_t>(cb), cbInflated});
    }
    void AddNode(std::uint32_t p_nid, std::uint64_t p_bidData, std::uint64_t p_bidSub = 0, std::uint32_t p_nidParent = 0)
    {
        m_aNodes.push_back({p_nid, p_bidData, p_bidSub, p_nidParent});
    }
    // An XBLOCK over the given data blocks.
    void AddXBlock(std::uint64_t p_bid, const std::vector<std::uint64_t>& p_aChildren, std::uint32_t p_lcbTotal)
    {
        Bytes ab(8 + 8 * p_aChildren.size());
        ab[0] = 0x01;
        ab[1] = 1;
        Put16(ab, 2, static_cast<std::uint16_t>(p_aChildren.size()));
        Put32(ab, 4, p_lcbTotal);
        for (std::size_t i = 0; i < p_aChildren.size(); ++i)
            Put64(ab, 8 + 8 * i, p_aChildren[i]);
        AddBlock(p_bid, ab);
    }

    // Lays out the pages and the header. p_bNbtCycle makes the node B-tree's
    // root an intermediate page that points at itself.
    Bytes Finish(bool p_bNbtCycle = false)
    {
        std::uint64_t ibNbt = m_abFile.size();
        Bytes abNbt(PageSize());
        if (p_bNbtCycle) {
            Put64(abNbt, 0, 0);
            Put64(abNbt, 8, 0x1000);    // bid of the page itself
            Put64(abNbt, 16, ibNbt);
            FinishPage(abNbt, 1, 24, 1, 0x81, 0x1000, ibNbt);
        } else {
            for (std::size_t i = 0; i < m_aNodes.size(); ++i) {
                Put64(abNbt, i * 32, m_aNodes[i].nid);
                Put64(abNbt, i * 32 + 8, m_aNodes[i].bidData);
                Put64(abNbt, i * 32 + 16, m_aNodes[i].bidSub);
                Put32(abNbt, i * 32 + 24, m_aNodes[i].nidParent);
            }
            FinishPage(abNbt, m_aNodes.size(), 32, 0, 0x81, m_oNbtBranchKeyHigh ? 0x1008 : 0x1000, ibNbt);
        }
        m_abFile.insert(m_abFile.end(), abNbt.begin(), abNbt.end());
        if (m_oNbtBranchKeyHigh) {
            const std::uint64_t ibBranch = m_abFile.size();
            Bytes abBranch(PageSize());
            Put64(abBranch, 0, (std::uint64_t{*m_oNbtBranchKeyHigh} << 32) | (m_aNodes.empty() ? 0 : m_aNodes[0].nid));
            Put64(abBranch, 8, 0x1008);
            Put64(abBranch, 16, ibNbt);
            FinishPage(abBranch, 1, 24, 1, 0x81, 0x1000, ibBranch);
            m_abFile.insert(m_abFile.end(), abBranch.begin(), abBranch.end());
            ibNbt = ibBranch;
        }
        const std::uint64_t ibBbt = m_abFile.size();
        Bytes abBbt(PageSize());
        for (std::size_t i = 0; i < m_aBlocks.size(); ++i) {
            Put64(abBbt, i * 24, m_aBlocks[i].bid);
            Put64(abBbt, i * 24 + 8, m_aBlocks[i].ib);
            Put16(abBbt, i * 24 + 16, m_aBlocks[i].cb);
            // The 4 KiB layout keeps the inflated size before the count.
            Put16(abBbt, i * 24 + 18, m_bLargePages ? m_aBlocks[i].cbInflated : 2);
            if (m_bLargePages)
                Put16(abBbt, i * 24 + 20, 2);
        }
        FinishPage(abBbt, m_aBlocks.size(), 24, 0, 0x80, 0x1004, ibBbt);
        m_abFile.insert(m_abFile.end(), abBbt.begin(), abBbt.end());

        Bytes& h = m_abFile;
        std::copy_n("!BDN", 4, h.begin());
        Put16(h, 8, 0x4D53);
        Put16(h, 10, m_bLargePages ? 36 : 23);
        Put16(h, 12, 19);
        h[14] = h[15] = 1;
        Put64(h, 184, m_abFile.size());
        Put64(h, 216, 0x1000);
        Put64(h, 224, ibNbt);
        Put64(h, 232, 0x1004);
        Put64(h, 240, ibBbt);
        h[512] = 0x80;
        h[513] = static_cast<std::uint8_t>(m_eCrypt);
        Put32(h, 4, ComputeCrc(h.data() + 8, 471));
        Put32(h, 524, ComputeCrc(h.data() + 8, 516));
        return m_abFile;
    }

private:
    std::size_t PageSize() const { return m_bLargePages ? 4096 : 512; }

    void FinishPage(Bytes& p_ab, std::size_t p_cEnt, std::uint8_t p_cbEnt, std::uint8_t p_cLevel, std::uint8_t p_ptype,
                    std::uint64_t p_bid, std::uint64_t p_ib) const
    {
        if (m_bLargePages) {
            Put16(p_ab, 4056, static_cast<std::uint16_t>(p_cEnt));
            Put16(p_ab, 4058, static_cast<std::uint16_t>(4056 / p_cbEnt));
            p_ab[4060] = p_cbEnt;
            p_ab[4061] = p_cLevel;
        } else {
            p_ab[488] = static_cast<std::uint8_t>(p_cEnt);
            p_ab[489] = static_cast<std::uint8_t>(488 / p_cbEnt);
            p_ab[490] = p_cbEnt;
            p_ab[491] = p_cLevel;
        }
        const std::size_t ibTrailer = m_bLargePages ? 4072 : 496;
        p_ab[ibTrailer] = p_ab[ibTrailer + 1] = p_ptype;
        Put16(p_ab, ibTrailer + 2, ComputeSig(p_ib, p_bid));
        Put32(p_ab, ibTrailer + 4, ComputeCrc(p_ab.data(), ibTrailer));
        Put64(p_ab, ibTrailer + 8, p_bid);
    }

    struct cBlock { std::uint64_t bid, ib; std::uint16_t cb, cbInflated; };
    struct cNode { std::uint32_t nid; std::uint64_t bidData, bidSub; std::uint32_t nidParent; };
    Bytes m_abFile = Bytes(1024);
    std::vector<cBlock> m_aBlocks;
    std::vector<cNode> m_aNodes;
};

Bytes Pattern(std::size_t p_cb, std::uint8_t p_bSeed)
{
    Bytes ab(p_cb);
    for (std::size_t i = 0; i < p_cb; ++i)
        ab[i] = static_cast<std::uint8_t>(p_bSeed + i * 7 + (i >> 8));
    return ab;
}

Bytes Concat(const std::vector<Bytes>& p_aParts)
{
    Bytes ab;
    for (const Bytes& part : p_aParts)
        ab.insert(ab.end(), part.begin(), part.end());
    return ab;
}

// A subnode leaf block (SLBLOCK): each subnode's id and its data block.
Bytes SubnodeLeafBlock(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& p_aSubnodes)
{
    Bytes ab(8 + 24 * p_aSubnodes.size());
    ab[0] = 0x02;
    Put16(ab, 2, static_cast<std::uint16_t>(p_aSubnodes.size()));
    for (std::size_t i = 0; i < p_aSubnodes.size(); ++i) {
        Put64(ab, 8 + 24 * i, p_aSubnodes[i].first);
        Put64(ab, 16 + 24 * i, p_aSubnodes[i].second);
    }
    return ab;
}

void ExpectError(const std::function<void()>& p_fn, const std::string& p_sPart)
{
    try {
        p_fn();
        ADD_FAILURE() << "no error; expected one with \"" << p_sPart << "\"";
    } catch (const cPstError& e) {
        EXPECT_NE(std::string(e.what()).find(p_sPart), std::string::npos) << e.what();
    }
}

}  // namespace

TEST(PstEncoding, EncodingsRoundTripAndChangeTheBytes)
{
    const Bytes abPlain = Pattern(700, 3);
    for (eCrypt e : {eCrypt::Permute, eCrypt::Cyclic}) {
        Bytes ab = abPlain;
        CryptBlock(e, ab.data(), ab.size(), 0x1234568, true);
        EXPECT_NE(ab, abPlain);
        Bytes abOtherKey = abPlain;
        CryptBlock(e, abOtherKey.data(), abOtherKey.size(), 0x99990004, true);
        // Only the cyclic encoding depends on the block id.
        EXPECT_EQ(e == eCrypt::Cyclic, abOtherKey != ab);
        CryptBlock(e, ab.data(), ab.size(), 0x1234568, false);
        EXPECT_EQ(ab, abPlain);
    }
}

TEST(PstNdb, ReadsBlocksAndNodesInEveryEncoding)
{
    for (eCrypt e : {eCrypt::None, eCrypt::Permute, eCrypt::Cyclic}) {
        cPstBuilder b;
        b.m_eCrypt = e;
        b.AddBlock(0x104, Pattern(300, 1));
        b.AddNode(0x21, 0x104);
        cNdb ndb(cByteSource::FromBuffer(b.Finish()));
        EXPECT_EQ(ndb.Crypt(), e);
        EXPECT_TRUE(ndb.IsUnicode());
        const auto oNode = ndb.FindNode(0x21);
        ASSERT_TRUE(oNode);
        EXPECT_EQ(oNode->bidData, 0x104u);
        EXPECT_FALSE(ndb.FindNode(0x22));
        EXPECT_EQ(ndb.ReadBlock(0x104), Pattern(300, 1)) << static_cast<int>(e);
        // A reference with the reserved low bit set finds the same block.
        EXPECT_EQ(ndb.ReadBlock(0x105), Pattern(300, 1));
        ExpectError([&] { ndb.ReadBlock(0x108); }, "not in the block B-tree");
    }
}

TEST(PstNdb, XBlockTreesJoinTheirLeavesAndCheckTheTotal)
{
    cPstBuilder b;
    b.AddBlock(0x104, Pattern(8000, 1));
    b.AddBlock(0x108, Pattern(8000, 2));
    b.AddBlock(0x10C, Pattern(100, 3));
    b.AddXBlock(0x112, {0x104, 0x108, 0x10C}, 16100);
    b.AddXBlock(0x116, {0x104, 0x108}, 99999);   // a wrong total
    b.AddXBlock(0x11A, {0x11A}, 8);              // lists itself as data
    cNdb ndb(cByteSource::FromBuffer(b.Finish()));
    const auto aLeaves = ndb.ReadDataTree(0x112);
    ASSERT_EQ(aLeaves.size(), 3u);
    EXPECT_EQ(aLeaves[1], Pattern(8000, 2));
    EXPECT_EQ(ndb.ReadDataConcatenated(0x112).size(), 16100u);
    ExpectError([&] { ndb.ReadDataTree(0x116); }, "header says 99999");
    ExpectError([&] { ndb.ReadDataTree(0x11A); }, "internal block");
}

// Version 36 files: the same trees on 4 KiB pages, blocks of more than
// 8 KiB, and data blocks stored deflated, inflated to the size the block
// B-tree gives, in every encoding (a deflated block holds the encoded
// bytes: inflated, it is decoded like a stored one).
TEST(PstNdb, FourKiBPageFilesReadStoredAndDeflatedBlocks)
{
    for (eCrypt e : {eCrypt::None, eCrypt::Permute, eCrypt::Cyclic}) {
        SCOPED_TRACE(static_cast<int>(e));
        cPstBuilder b;
        b.m_bLargePages = true;
        b.m_eCrypt = e;
        b.AddBlock(0x104, Pattern(30000, 1), true);
        b.AddBlock(0x108, Pattern(300, 2));
        b.AddBlock(0x10C, Pattern(20000, 3), true);
        b.AddXBlock(0x112, {0x104, 0x10C, 0x108}, 50300);
        // More nodes than a 512-byte page holds.
        for (std::uint32_t i = 0; i < 120; ++i)
            b.AddNode(0x21 + 32 * i, 0x108);
        const Bytes abFile = b.Finish();
        cNdb ndb(cByteSource::FromBuffer(abFile));
        EXPECT_TRUE(ndb.HasLargePages());
        EXPECT_TRUE(ndb.IsUnicode());
        EXPECT_EQ(ndb.ReadBlock(0x104), Pattern(30000, 1));
        EXPECT_EQ(ndb.ReadBlock(0x108), Pattern(300, 2));
        EXPECT_EQ(ndb.ReadDataConcatenated(0x112), Concat({Pattern(30000, 1), Pattern(20000, 3), Pattern(300, 2)}));
        const auto oLast = ndb.FindNode(0x21 + 32 * 119);
        ASSERT_TRUE(oLast);
        EXPECT_EQ(oLast->bidData, 0x108u);
        // The deflated blocks take less room than their data (the cyclic
        // encoding leaves deflate little to find).
        if (e != eCrypt::Cyclic) {
            EXPECT_LT(abFile.size(), 50300u);
        }
    }
}

TEST(PstNdb, ACompressedBlockThatDoesNotInflateToItsSizeIsAnError)
{
    struct cCase {
        const char* pszName;
        std::optional<std::uint16_t> oClaim;
        bool bCut;
    } const aCases[] = {
        {"claims more than it holds", 30100, false},
        {"claims less than it holds", 29000, false},
        {"stream cut short", std::nullopt, true},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        cPstBuilder b;
        b.m_bLargePages = true;
        b.m_oClaimedInflatedSize = c.oClaim;
        b.m_bCutDeflateStream = c.bCut;
        b.AddBlock(0x104, Pattern(30000, 1), true);
        cNdb ndb(cByteSource::FromBuffer(b.Finish()));
        ExpectError([&] { ndb.ReadBlock(0x104); }, "does not inflate to");
    }
}

TEST(PstNdb, DamageGivesAClearError)
{
    cPstBuilder b;
    b.AddBlock(0x104, Pattern(300, 1));
    b.AddNode(0x21, 0x104);
    const Bytes abGood = b.Finish();
    const std::size_t ibBlock = 1024;

    struct cCase {
        const char* pszName;
        std::function<void(Bytes&)> fnDamage;
        const char* pszError;
        bool bOnOpen;
    };
    const cCase aCases[] = {
        {"header byte", [](Bytes& ab) { ab[100] ^= 1; }, "header is damaged", true},
        {"signature", [](Bytes& ab) { ab[0] = 'X'; }, "no !BDN", true},
        {"block byte", [=](Bytes& ab) { ab[ibBlock + 10] ^= 0x40; }, "CRC mismatch", false},
        {"B-tree page byte", [](Bytes& ab) { ab[ab.size() - 512 + 3] ^= 1; }, "CRC mismatch", false},
        {"short file", [](Bytes& ab) { ab.resize(300); }, "too short", true},
        {"unknown version",
         [](Bytes& ab) {
             ab[10] = 30;
             Put32(ab, 4, ComputeCrc(ab.data() + 8, 471));
             Put32(ab, 524, ComputeCrc(ab.data() + 8, 516));
         },
         "unknown file format version 30", true},
        {"unknown encoding",
         [](Bytes& ab) {
             ab[513] = 7;
             Put32(ab, 4, ComputeCrc(ab.data() + 8, 471));
             Put32(ab, 524, ComputeCrc(ab.data() + 8, 516));
         },
         "unknown data encoding", true},
        // The block's entry in the block B-tree points near the end.
        {"block past the end",
         [](Bytes& ab) {
             const std::size_t ibPage = ab.size() - 512;
             Put64(ab, ibPage + 8, ab.size() - 64);
             Put32(ab, ibPage + 500, ComputeCrc(ab.data() + ibPage, 496));
         },
         "runs past the end", false},
        {"block size too big",
         [](Bytes& ab) {
             const std::size_t ibPage = ab.size() - 512;
             Put16(ab, ibPage + 16, 9000);
             Put32(ab, ibPage + 500, ComputeCrc(ab.data() + ibPage, 496));
         },
         "more than a block holds", false},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Bytes ab = abGood;
        c.fnDamage(ab);
        if (c.bOnOpen) {
            ExpectError([&] { cNdb ndb(cByteSource::FromBuffer(ab)); }, c.pszError);
        } else {
            cNdb ndb(cByteSource::FromBuffer(ab));
            ExpectError([&] { ndb.ReadBlock(0x104); }, c.pszError);
        }
    }
}

// Both B-tree roots on one page: the page the node B-tree read is checked
// again when the block B-tree asks for it (its type and id differ), not
// taken from the cache as it stands.
TEST(PstNdb, APageReadForOneTreeIsCheckedAgainForTheOther)
{
    cPstBuilder b;
    b.AddBlock(0x104, Pattern(300, 1));
    b.AddNode(0x21, 0x104);
    Bytes ab = b.Finish();
    std::copy_n(ab.begin() + 224, 8, ab.begin() + 240);
    Put32(ab, 4, ComputeCrc(ab.data() + 8, 471));
    Put32(ab, 524, ComputeCrc(ab.data() + 8, 516));
    cNdb ndb(cByteSource::FromBuffer(ab));
    ASSERT_TRUE(ndb.FindNode(0x21));
    ExpectError([&] { ndb.ReadBlock(0x104); }, "has type 0x81, expected 0x80");
}

// A node id is 4 bytes; the branch keys of the node B-tree keep 8, and
// what stands above the id is not part of the key.
TEST(PstNdb, NodeBranchKeysAreComparedOnTheNodeIdsBits)
{
    for (std::uint32_t dwHigh : {0u, 0xDEADBEEFu}) {
        SCOPED_TRACE(dwHigh);
        cPstBuilder b;
        b.m_oNbtBranchKeyHigh = dwHigh;
        b.AddBlock(0x104, Pattern(300, 1));
        b.AddNode(0x21, 0x104);
        b.AddNode(0x42, 0x104);
        cNdb ndb(cByteSource::FromBuffer(b.Finish()));
        for (std::uint32_t nid : {0x21u, 0x42u}) {
            const auto oNode = ndb.FindNode(nid);
            ASSERT_TRUE(oNode) << nid;
            EXPECT_EQ(oNode->bidData, 0x104u);
        }
        EXPECT_FALSE(ndb.FindNode(0x20));
    }
}

TEST(PstNdb, BTreeCycleStops)
{
    cPstBuilder b;
    b.AddBlock(0x104, Pattern(30, 1));
    cNdb ndb(cByteSource::FromBuffer(b.Finish(true)));
    ExpectError([&] { ndb.FindNode(0x21); }, "cycle");
}

TEST(PstRtf, DecompressesAndChecksTheCrc)
{
    // A stream that compresses "{\rtf1\ansi\ansicpg1252\pard hello world}\r\n".
    const Bytes abCompressed = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7,
                                0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20,
                                0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f,
                                0xa0};
    EXPECT_EQ(DecompressRtf(abCompressed), "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");

    Bytes abBad = abCompressed;
    abBad[30] ^= 1;
    ExpectError([&] { DecompressRtf(abBad); }, "CRC mismatch");
    ExpectError([&] { DecompressRtf(Bytes(abCompressed.begin(), abCompressed.begin() + 30)); }, "declares");
    ExpectError([&] { DecompressRtf(Bytes(10)); }, "shorter than its header");

    Bytes abMela = {0, 0, 0, 0, 3, 0, 0, 0, 'M', 'E', 'L', 'A', 0, 0, 0, 0, 'a', 'b', 'c'};
    abMela[0] = 15;
    EXPECT_EQ(DecompressRtf(abMela), "abc");
    abMela[4] = 9;
    ExpectError([&] { DecompressRtf(abMela); }, "shorter than it declares");
}

namespace {

// One heap block: the header, the items in order, the page map.
Bytes MakeHeapBlock(std::uint8_t p_bClientSig, const std::vector<Bytes>& p_aItems, std::uint32_t p_hidUserRoot)
{
    Bytes ab(12);
    ab[2] = 0xEC;
    ab[3] = p_bClientSig;
    Put32(ab, 4, p_hidUserRoot);
    std::vector<std::uint16_t> aib{12};
    for (const Bytes& item : p_aItems) {
        ab.insert(ab.end(), item.begin(), item.end());
        aib.push_back(static_cast<std::uint16_t>(ab.size()));
    }
    if (ab.size() % 2)
        ab.push_back(0);
    Put16(ab, 0, static_cast<std::uint16_t>(ab.size()));
    Bytes abMap(4 + 2 * aib.size());
    Put16(abMap, 0, static_cast<std::uint16_t>(p_aItems.size()));
    for (std::size_t i = 0; i < aib.size(); ++i)
        Put16(abMap, 4 + 2 * i, aib[i]);
    ab.insert(ab.end(), abMap.begin(), abMap.end());
    return ab;
}

constexpr std::uint32_t Hid(std::uint32_t p_iItem) { return p_iItem << 5; }

Bytes Utf16(const std::u16string& p_s)
{
    Bytes ab;
    for (char16_t c : p_s) {
        ab.push_back(static_cast<std::uint8_t>(c));
        ab.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return ab;
}

Bytes PcRecord(std::uint16_t p_wId, std::uint16_t p_wType, std::uint32_t p_dwValue)
{
    Bytes ab(8);
    Put16(ab, 0, p_wId);
    Put16(ab, 2, p_wType);
    Put32(ab, 4, p_dwValue);
    return ab;
}


}  // namespace

TEST(PstLtp, PropertyContextReadsInlineHeapMultiValuedAndSubnodeValues)
{
    // A multi-valued string: count, offsets, then the UTF-16 values.
    Bytes abMulti(12);
    Put32(abMulti, 0, 2);
    Put32(abMulti, 4, 12);
    Put32(abMulti, 8, 16);
    const Bytes abAb = Utf16(u"ab"), abC = Utf16(u"c");
    abMulti.insert(abMulti.end(), abAb.begin(), abAb.end());
    abMulti.insert(abMulti.end(), abC.begin(), abC.end());
    const Bytes abBth = {0xB5, 2, 6, 0, 0, 0, 0, 0};
    Bytes abHeader = abBth;
    Put32(abHeader, 4, Hid(2));
    const std::uint32_t nidLarge = 0x8001, nidLost = 0x8041;
    const Bytes abRecords = Concat({PcRecord(0x0037, kPtUnicode, Hid(3)), PcRecord(0x0E08, kPtLong, 1234),
                                    PcRecord(0x0E1B, kPtBoolean, 1), PcRecord(0x1000, kPtUnicode, nidLarge),
                                    PcRecord(0x3A54, kPtUnicode | kPtMultiValued, Hid(4)), PcRecord(0x3001, kPtString8, Hid(5)),
                                    PcRecord(0x3701, kPtBinary, nidLost)});
    const Bytes abString8 = {'c', 'a', 'f', 0xE9, 0};
    const Bytes abHeap = MakeHeapBlock(0xBC, {abHeader, abRecords, Utf16(u"Hello \u00e9"), abMulti, abString8}, Hid(1));
    // The large value spans two blocks under an XBLOCK.
    const Bytes abLargeA = Utf16(std::u16string(4000, u'x')), abLargeB = Utf16(u"yz");
    // The last value's subnode names a block the file lacks.
    const Bytes abSl = SubnodeLeafBlock({{nidLarge, 0x122}, {nidLost, 0x200}});

    cPstBuilder b;
    b.m_eCrypt = eCrypt::Cyclic;
    b.AddBlock(0x104, abHeap);
    b.AddBlock(0x108, abLargeA);
    b.AddBlock(0x10C, abLargeB);
    b.AddXBlock(0x122, {0x108, 0x10C}, static_cast<std::uint32_t>(abLargeA.size() + abLargeB.size()));
    b.AddBlock(0x126, abSl);
    b.AddNode(0x21, 0x104, 0x126);
    cNdb ndb(cByteSource::FromBuffer(b.Finish()));
    const cPropertyContext pc(cNodeData::FromNode(ndb, 0x21));

    ASSERT_TRUE(pc.Find(0x0037));
    EXPECT_EQ(pc.Find(0x0037)->AsString(), "Hello \xc3\xa9");
    EXPECT_EQ(pc.Find(0x0E08)->AsInteger(), 1234);
    EXPECT_TRUE(pc.Find(0x0E1B)->AsBool());
    const std::string sLarge = pc.Find(0x1000)->AsString();
    EXPECT_EQ(sLarge.size(), 4002u);
    EXPECT_EQ(sLarge.substr(3998), "xxyz");
    const auto aValues = pc.Find(0x3A54)->Values();
    ASSERT_EQ(aValues.size(), 2u);
    EXPECT_EQ(aValues[0].AsString(), "ab");
    EXPECT_EQ(aValues[1].AsString(), "c");

    // A value that is there but cannot be read is left out of the rest;
    // asked for itself, it says why, where a value the node lacks is none.
    EXPECT_EQ(pc.Find(0x3701), nullptr);
    ExpectError([&] { pc.FindReadable(0x3701); }, "not in the block B-tree");
    EXPECT_EQ(pc.FindReadable(0x3702).wType, 0);
    EXPECT_EQ(pc.FindReadable(0x0E08).AsInteger(), 1234);

    // 8-bit text: through the code page callback when there is one,
    // Latin-1 when it is not UTF-8 and there is none.
    const cPropValue& v8 = *pc.Find(0x3001);
    EXPECT_EQ(v8.AsString(1252), "caf\xc3\xa9");
    std::uint32_t nSeenCodePage = 0;
    const CodePageDecoder fn = [&](std::uint32_t p_n, std::string_view p_s) -> std::optional<std::string> {
        nSeenCodePage = p_n;
        return "decoded:" + std::string(p_s.substr(0, 3));
    };
    EXPECT_EQ(v8.AsString(1250, fn), "decoded:caf");
    EXPECT_EQ(nSeenCodePage, 1250u);
}

TEST(PstLtp, DamagedHeapItemsGiveErrors)
{
    const Bytes abGood = MakeHeapBlock(0xBC, {Bytes(8, 1), Bytes(4, 2)}, Hid(1));
    const cHeap heap({abGood});
    EXPECT_EQ(heap.ItemCopy(Hid(2)), Bytes(4, 2));
    ExpectError([&] { heap.Item(Hid(3)); }, "not allocated");
    ExpectError([&] { heap.Item(Hid(1) | 1); }, "not a heap id");
    ExpectError([&] { heap.Item(Hid(1) | (1u << 16)); }, "block the heap lacks");
    Bytes abBadMap = abGood;
    Put16(abBadMap, 0, 0xFFF0);
    ExpectError([&] { cHeap({abBadMap}).Item(Hid(1)); }, "page map outside");
    Bytes abBadBounds = abGood;
    Put16(abBadBounds, abGood.size() - 2, 0x7FFF);   // the end of item 2 past the map
    ExpectError([&] { cHeap({abBadBounds}).Item(Hid(2)); }, "bad bounds");
    Bytes abBadSig = abGood;
    abBadSig[2] = 0;
    ExpectError([&] { cHeap h({abBadSig}); }, "bad signature");
    // A BTree-on-heap whose header is not one.
    ExpectError([&] { ReadBth(heap, Hid(1)); }, "header is missing or bad");
}

// Item ids of the 4 KiB layout carry a 14-bit index and a 13-bit block
// number; the other layouts 11 and 16 bits. The same id names different
// items in the two.
TEST(PstLtp, HeapItemIdsOfEachLayout)
{
    std::vector<Bytes> aFirst(2100);
    for (std::size_t i = 0; i < aFirst.size(); ++i)
        aFirst[i] = Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    const Bytes abFirst = MakeHeapBlock(0x7C, aFirst, Hid(1));
    const Bytes abSecond = MakeHeapBlock(0x7C, {Bytes{0xAA}, Bytes{0xBB}, Bytes{0xCC}}, 0);
    const cHeap narrow({abFirst, abSecond}, false), wide({abFirst, abSecond}, true);
    struct cCase {
        std::uint32_t hid;
        const cHeap* pHeap;
        Bytes abItem;
    } const aCases[] = {
        {Hid(3), &narrow, {2, 0}},
        {Hid(3), &wide, {2, 0}},
        {Hid(2) | (1u << 16), &narrow, {0xBB}},
        {Hid(2) | (1u << 19), &wide, {0xBB}},
        // Item 2050 of the first block: only the 4 KiB layout can name it;
        // read the other way, the id means item 2 of the second block.
        {Hid(2050), &wide, {0x01, 0x08}},
        {Hid(2050), &narrow, {0xBB}},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hid << (c.pHeap == &wide ? " wide" : " narrow"));
        EXPECT_EQ(c.pHeap->ItemCopy(c.hid), c.abItem);
    }
}

TEST(PstLtp, BTreeOnHeapThatListsItsItemsAgainStops)
{
    // Eight levels of an index item that lists itself 50 times: walked
    // naively it would visit 50^8 records.
    Bytes abIndex;
    for (int i = 0; i < 50; ++i)
        abIndex.insert(abIndex.end(), {static_cast<std::uint8_t>(i), 0, 0x40, 0, 0, 0});
    const Bytes abHeader = {0xB5, 2, 6, 8, 0x40, 0, 0, 0};
    const cHeap heap({MakeHeapBlock(0xBC, {abHeader, abIndex}, Hid(1))});
    ExpectError([&] { ReadBth(heap, Hid(1)); }, "more than once");
}

TEST(PstNdb, SubnodeTreesOfTwoLevelsAndTheirCycles)
{
    auto SlBlock = [](std::vector<std::uint32_t> p_aNids) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> aSubnodes;
        for (std::uint32_t nid : p_aNids)
            aSubnodes.emplace_back(nid, 0x104);
        return SubnodeLeafBlock(aSubnodes);
    };
    auto SiBlock = [](std::vector<std::uint64_t> p_aBids) {
        Bytes ab(8 + 16 * p_aBids.size());
        ab[0] = 0x02;
        ab[1] = 1;
        Put16(ab, 2, static_cast<std::uint16_t>(p_aBids.size()));
        for (std::size_t i = 0; i < p_aBids.size(); ++i)
            Put64(ab, 16 + 16 * i, p_aBids[i]);
        return ab;
    };
    cPstBuilder b;
    b.AddBlock(0x104, Pattern(10, 1));
    b.AddBlock(0x10A, SlBlock({0x41, 0x61}));
    b.AddBlock(0x10E, SlBlock({0x81}));
    b.AddBlock(0x112, SiBlock({0x10A, 0x10E}));
    b.AddBlock(0x116, SiBlock({0x116}));   // lists itself
    cNdb ndb(cByteSource::FromBuffer(b.Finish()));
    const SubnodeMap map = ndb.ReadSubnodes(0x112);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count(0x81), 1u);
    EXPECT_EQ(map.at(0x61).bidData, 0x104u);
    ExpectError([&] { ndb.ReadSubnodes(0x116); }, "wrong level");
    ExpectError([&] { ndb.ReadSubnodes(0x104); }, "not an internal block");
}

// ---------------------------------------------------------------------------
// The shared sample files.

namespace {

const std::filesystem::path& SampleFolder()
{
    static const std::filesystem::path s_path = std::filesystem::path(QM_SHARED_DIR) / "testdata" / "pst";
    return s_path;
}

std::string Sample(const char* p_pszName)
{
    return (SampleFolder() / p_pszName).string();
}

#define SKIP_WITHOUT_SAMPLES()                                              \
    if (!std::filesystem::is_directory(SampleFolder()))                     \
        GTEST_SKIP() << "no sample files at " << SampleFolder().string()

std::uint32_t FindFolder(cPstFile& p_oFile, const std::string& p_sName)
{
    std::vector<std::uint32_t> aStack{p_oFile.RootFolder()};
    while (!aStack.empty()) {
        const std::uint32_t nid = aStack.back();
        aStack.pop_back();
        if (p_oFile.Folder(nid).sName == p_sName)
            return nid;
        for (std::uint32_t n : p_oFile.SubFolders(nid))
            aStack.push_back(n);
    }
    return 0;
}

// Every message of a file, with the messages embedded in its attachments
// (the flag says which).
void ForEachMessage(cPstFile& p_oFile, const std::function<void(const cMessage&, bool)>& p_fn)
{
    std::vector<std::uint32_t> aStack{p_oFile.RootFolder()};
    while (!aStack.empty()) {
        const std::uint32_t nid = aStack.back();
        aStack.pop_back();
        for (std::uint32_t n : p_oFile.SubFolders(nid))
            aStack.push_back(n);
        for (std::uint32_t nidMessage : p_oFile.Messages(nid)) {
            const cMessage m = p_oFile.Message(nidMessage);
            p_fn(m, false);
            for (const cAttachment& a : m.Attachments())
                if (a.bEmbeddedMessage)
                    p_fn(m.EmbeddedMessage(a), true);
        }
    }
}

}  // namespace

TEST(PstSamples, EverySampleOpensOrSaysWhyNot)
{
    SKIP_WITHOUT_SAMPLES();
    int cFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SampleFolder())) {
        const auto sExt = entry.path().extension().string();
        if (sExt != ".pst" && sExt != ".ost")
            continue;
        ++cFiles;
        SCOPED_TRACE(entry.path().string());
        if (entry.path().filename() == "Outlook__AddingBulkMessagesWithImprovedPerformance.pst") {
            ExpectError([&] { cPstFile::Open(entry.path().string()); }, "header is damaged");
            continue;
        }
        auto oFile = cPstFile::Open(entry.path().string());
        // Walk the whole tree: every folder and message reads.
        std::vector<std::uint32_t> aStack{oFile->RootFolder()};
        int cFolders = 0;
        while (!aStack.empty() && cFolders < 1000) {
            const std::uint32_t nid = aStack.back();
            aStack.pop_back();
            ++cFolders;
            const cFolderInfo o = oFile->Folder(nid);
            const auto aMessages = oFile->Messages(nid);
            EXPECT_EQ(static_cast<std::size_t>(o.nContentCount), aMessages.size()) << o.sName;
            for (std::uint32_t nidMessage : aMessages) {
                const cMessage m = oFile->Message(nidMessage);
                m.Subject();
                m.Recipients();
                m.Attachments();
            }
            for (std::uint32_t n : oFile->SubFolders(nid))
                aStack.push_back(n);
        }
        EXPECT_GE(cFolders, 2);
    }
    EXPECT_EQ(cFiles, 31);   // the shared test data holds 31 .pst and .ost files
}

TEST(PstSamples, ReadsAUnicodeMessageWithRecipientAndAttachment)
{
    SKIP_WITHOUT_SAMPLES();
    auto oFile = cPstFile::Open(Sample("pstsdk/sample1.pst"));
    EXPECT_EQ(oFile->DisplayName(), "sample1");
    EXPECT_EQ(oFile->RecordKey().size(), 16u);
    const std::uint32_t nidFolder = FindFolder(*oFile, "Sample1");
    ASSERT_NE(nidFolder, 0u);
    const auto aMessages = oFile->Messages(nidFolder);
    ASSERT_EQ(aMessages.size(), 1u);
    const cMessage m = oFile->Message(aMessages[0]);
    EXPECT_EQ(m.Subject(), "Here is a sample message");
    EXPECT_EQ(m.SenderName(), "Terry Mahaffey");
    // Mar 15, 2010 17:12:07.9515197 UTC and 17:12:05 UTC, as FILETIMEs.
    EXPECT_EQ(m.DeliveryTime(), 129131467279515197u);
    EXPECT_EQ(m.SubmitTime(), 129131467250000000u);
    EXPECT_EQ(m.Body().rfind("With a sample attachment. It\xe2\x80\x99s my daughter", 0), 0u) << m.Body();
    const auto aRecipients = m.Recipients();
    ASSERT_EQ(aRecipients.size(), 1u);
    EXPECT_EQ(aRecipients[0].sAddress, "terrymah@microsoft.com");
    EXPECT_EQ(aRecipients[0].nType, 1);
    const auto aAttachments = m.Attachments();
    ASSERT_EQ(aAttachments.size(), 1u);
    EXPECT_EQ(aAttachments[0].sFileName, "leah_thumper.jpg");
    EXPECT_EQ(aAttachments[0].nMethod, 1);
    const Bytes abJpeg = m.AttachmentData(aAttachments[0]);
    ASSERT_GT(abJpeg.size(), 90000u);
    EXPECT_EQ(abJpeg[0], 0xFF);   // a JPEG file's start-of-image marker
    EXPECT_EQ(abJpeg[1], 0xD8);
    ExpectError([&] { m.EmbeddedMessage(aAttachments[0]); }, "no embedded message");
}

TEST(PstSamples, EmbeddedMessagesAndBrokenRtfBodies)
{
    SKIP_WITHOUT_SAMPLES();
    auto oEmbedded = cPstFile::Open(Sample("pstsdk/submessage.pst"));
    std::vector<std::string> asSubjects;
    ForEachMessage(*oEmbedded, [&](const cMessage& m, bool p_bEmbedded) {
        if (p_bEmbedded)
            asSubjects.push_back(m.Subject());
    });
    EXPECT_EQ(asSubjects, std::vector<std::string>{"This is an embedded message"});

    // This store's writer declared its uncompressed RTF 12 bytes longer
    // than it is, in 8 messages and 5 embedded ones; the other bodies of
    // those messages still read.
    auto oBroken = cPstFile::Open(Sample("aspose-net/Outlook__passwordprotectedPST.pst"));
    int cBroken = 0, cBrokenEmbedded = 0, cGood = 0;
    ForEachMessage(*oBroken, [&](const cMessage& m, bool p_bEmbedded) {
        if (!m.HasRtf())
            return;
        try {
            m.Rtf();
            ++cGood;
        } catch (const cPstError& e) {
            EXPECT_NE(std::string(e.what()).find("shorter than it declares"), std::string::npos) << e.what();
            (p_bEmbedded ? cBrokenEmbedded : cBroken) += 1;
            EXPECT_FALSE(m.Body().empty() && m.Html().empty()) << m.Subject();
        }
    });
    EXPECT_EQ(cBroken, 8);
    EXPECT_EQ(cBrokenEmbedded, 5);
    EXPECT_GE(cGood, 1);
}

TEST(PstSamples, OleObjectAttachmentsReadAsTheirCompoundFiles)
{
    SKIP_WITHOUT_SAMPLES();
    // The newsletter's pictures are OLE objects (attach method 6): their
    // data is a compound file of its own in a subnode, as readpst writes
    // them out (21,504 bytes for most).
    auto oFile = cPstFile::Open(Sample("aspose-net/Outlook__SampleOstFile.ost"));
    std::vector<std::size_t> aSizes;
    ForEachMessage(*oFile, [&](const cMessage& m, bool) {
        for (const cAttachment& a : m.Attachments()) {
            if (a.nMethod != 6)
                continue;
            const Bytes ab = m.AttachmentData(a);
            ASSERT_GE(ab.size(), 512u) << m.Subject() << ": " << a.sFileName;
            EXPECT_EQ(ab.size() % 512, 0u) << a.sFileName;
            EXPECT_EQ(std::vector<std::uint8_t>(ab.begin(), ab.begin() + 4),
                      (std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0})) << a.sFileName;
            aSizes.push_back(ab.size());
        }
    });
    ASSERT_FALSE(aSizes.empty());
    EXPECT_NE(std::find(aSizes.begin(), aSizes.end(), 21504u), aSizes.end());
}

TEST(PstSamples, ReadsAnAnsiFile)
{
    SKIP_WITHOUT_SAMPLES();
    auto oFile = cPstFile::Open(Sample("pstsdk/test_ansi.pst"));
    EXPECT_FALSE(oFile->Ndb().IsUnicode());
    const std::uint32_t nidFolder = FindFolder(*oFile, "Folder");
    ASSERT_NE(nidFolder, 0u);
    const auto aMessages = oFile->Messages(nidFolder);
    ASSERT_EQ(aMessages.size(), 1u);
    EXPECT_EQ(oFile->Message(aMessages[0]).Subject(), "Post");
}

TEST(PstSamples, CompressedRtfBodiesDecompress)
{
    SKIP_WITHOUT_SAMPLES();
    auto oFile = cPstFile::Open(Sample("tika/testPST_variousBodyTypes.pst"));
    int cRtf = 0;
    std::vector<std::uint32_t> aStack{oFile->RootFolder()};
    while (!aStack.empty()) {
        const std::uint32_t nid = aStack.back();
        aStack.pop_back();
        for (std::uint32_t n : oFile->SubFolders(nid))
            aStack.push_back(n);
        for (std::uint32_t nidMessage : oFile->Messages(nid)) {
            const cMessage m = oFile->Message(nidMessage);
            if (!m.HasRtf())
                continue;
            ++cRtf;
            EXPECT_EQ(m.Rtf().rfind("{\\rtf1", 0), 0u) << m.Subject();
        }
    }
    EXPECT_GT(cRtf, 0);
}

TEST(PstSamples, TruncatedFilesGiveErrors)
{
    SKIP_WITHOUT_SAMPLES();
    std::ifstream in(Sample("pstsdk/sample1.pst"), std::ios::binary);
    const Bytes abFull((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(abFull.size(), 100000u);
    for (std::size_t cb : {std::size_t(100), std::size_t(600), std::size_t(20000), abFull.size() / 2}) {
        SCOPED_TRACE(cb);
        const Bytes ab(abFull.begin(), abFull.begin() + static_cast<std::ptrdiff_t>(cb));
        EXPECT_THROW(
            {
                cPstFile oFile(cByteSource::FromBuffer(ab));
                for (std::uint32_t n : oFile.SubFolders(oFile.RootFolder()))
                    for (std::uint32_t m : oFile.Messages(n))
                        oFile.Message(m).Attachments();
            },
            cPstError);
    }
}

// ---------------------------------------------------------------------------
// Named properties.

namespace {

constexpr Guid kPsetidCommon = MakeGuid(0x00062008, 0, 0, 0xC000000000000046);
constexpr Guid kPsetidTask = MakeGuid(0x00062003, 0, 0, 0xC000000000000046);

// A store with the given name-to-id map node (0x61) beside an empty
// message store object: enough for cPstFile to open it.
Bytes FileWithNameMap(const std::vector<Bytes>& p_aMapItems, const Bytes& p_abMapRecords, std::uint8_t p_bClientSig = 0xBC)
{
    const Bytes abEmptyBth = {0xB5, 2, 6, 0, 0, 0, 0, 0};
    Bytes abHeader = abEmptyBth;
    Put32(abHeader, 4, Hid(2));
    std::vector<Bytes> aItems{abHeader, p_abMapRecords};
    aItems.insert(aItems.end(), p_aMapItems.begin(), p_aMapItems.end());
    cPstBuilder b;
    b.AddBlock(0x104, MakeHeapBlock(0xBC, {abEmptyBth}, Hid(1)));
    b.AddBlock(0x108, MakeHeapBlock(p_bClientSig, aItems, Hid(1)));
    b.AddNode(NID_MESSAGE_STORE, 0x104);
    b.AddNode(NID_NAME_TO_ID_MAP, 0x108);
    return b.Finish();
}

Bytes NameEntry(std::uint32_t p_dwKey, std::uint16_t p_wGuid, bool p_bString, std::uint16_t p_wIndex)
{
    Bytes ab(8);
    Put32(ab, 0, p_dwKey);
    Put16(ab, 4, static_cast<std::uint16_t>((p_wGuid << 1) | (p_bString ? 1 : 0)));
    Put16(ab, 6, p_wIndex);
    return ab;
}

Bytes NameString(const std::u16string& p_s)
{
    const Bytes abText = Utf16(p_s);
    Bytes ab((4 + abText.size() + 3) & ~std::size_t(3));
    Put32(ab, 0, static_cast<std::uint32_t>(abText.size()));
    std::copy(abText.begin(), abText.end(), ab.begin() + 4);
    return ab;
}

}  // namespace

TEST(PstNames, HandBuiltMapResolvesBothWaysAndSkipsBadEntries)
{
    const Guid guidOwn = MakeGuid(0x11223344, 0x5566, 0x7788, 0x99AABBCCDDEEFF00);
    const Bytes abGuids(guidOwn.begin(), guidOwn.end());
    const Bytes abStrings = Concat({NameString(u"Keywords"), NameString(u"x-\u00e9t\u00e9")});
    const Bytes abEntries = Concat({
        NameEntry(0x8580, 3, false, 0),    // 0x8000: the first set of the GUID stream
        NameEntry(0, 2, true, 1),          // 0x8001: "Keywords" of the public strings
        NameEntry(0x0001, 1, false, 2),    // 0x8002: the MAPI set
        NameEntry(20, 3, true, 3),         // 0x8003: the second name
        NameEntry(0x1234, 4, false, 4),    // a set the GUID stream lacks
        NameEntry(0x400, 2, true, 5),      // a name past the string stream
        NameEntry(36, 2, true, 6),         // a name whose length runs past it
        NameEntry(0x9999, 3, false, 0),    // 0x8000 again: the first entry stands
        NameEntry(0x55, 3, false, 0x7FFF), // no property id
    });
    const Bytes abRecords = Concat({PcRecord(0x0002, kPtBinary, Hid(3)), PcRecord(0x0003, kPtBinary, Hid(4)),
                                    PcRecord(0x0004, kPtBinary, Hid(5))});
    // After the two names, a record whose byte count overruns the stream.
    const Bytes abStringStream = Concat({abStrings, Bytes{0xFF, 0xFF, 0, 0}});
    cPstFile oFile(cByteSource::FromBuffer(FileWithNameMap({abGuids, abEntries, abStringStream}, abRecords)));

    struct cCase {
        std::uint16_t wId;
        Guid guid;
        std::optional<std::uint32_t> lid;
        const char* pszName;
    };
    const cCase aCases[] = {
        {0x8000, guidOwn, 0x8580, nullptr},
        {0x8001, kPsPublicStrings, std::nullopt, "Keywords"},
        {0x8002, kPsMapi, 0x0001, nullptr},
        {0x8003, guidOwn, std::nullopt, "x-\xc3\xa9t\xc3\xa9"},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.wId);
        const auto o = oFile.NamedProperty(c.wId);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->guid, c.guid);
        EXPECT_EQ(o->lid, c.lid);
        EXPECT_EQ(o->IsString(), c.pszName != nullptr);
        if (c.pszName) {
            EXPECT_EQ(o->sName, c.pszName);
            EXPECT_EQ(oFile.FindNamedProperty(c.guid, std::string(c.pszName)), c.wId);
        } else {
            EXPECT_EQ(oFile.FindNamedProperty(c.guid, *c.lid), c.wId);
        }
    }
    for (std::uint16_t wId : {0x8004, 0x8005, 0x8006, 0x0037, 0xFFFF})
        EXPECT_FALSE(oFile.NamedProperty(wId)) << wId;
    // The entry that repeated 0x8000 gave no second way in; names compare exactly.
    EXPECT_FALSE(oFile.FindNamedProperty(guidOwn, std::uint32_t(0x9999)));
    EXPECT_FALSE(oFile.FindNamedProperty(kPsPublicStrings, std::uint32_t(0x8580)));
    EXPECT_FALSE(oFile.FindNamedProperty(kPsPublicStrings, std::string("keywords")));
}

TEST(PstNames, DamagedMapNamesNothingAndTheStoreStillReads)
{
    const Bytes abEntries = NameEntry(0x8580, 1, false, 0);
    const Bytes abGood = PcRecord(0x0003, kPtBinary, Hid(3));
    struct cCase {
        const char* pszName;
        Bytes abFile;
    };
    Bytes abNoNode;
    {
        cPstBuilder b;
        b.AddBlock(0x104, MakeHeapBlock(0xBC, {Bytes{0xB5, 2, 6, 0, 0, 0, 0, 0}}, Hid(1)));
        b.AddNode(NID_MESSAGE_STORE, 0x104);
        abNoNode = b.Finish();
    }
    const cCase aCases[] = {
        {"no map node", abNoNode},
        {"a table instead of a property context", FileWithNameMap({abEntries}, abGood, 0x7C)},
        {"no entry stream", FileWithNameMap({abEntries}, PcRecord(0x0002, kPtBinary, Hid(3)))},
        {"entry stream of the wrong type", FileWithNameMap({abEntries}, PcRecord(0x0003, kPtLong, 5))},
        {"entry stream in a missing heap item", FileWithNameMap({abEntries}, PcRecord(0x0003, kPtBinary, Hid(9)))},
        {"records cut short", FileWithNameMap({abEntries}, Bytes(abGood.begin(), abGood.begin() + 5))},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        cPstFile oFile(cByteSource::FromBuffer(c.abFile));
        EXPECT_FALSE(oFile.NamedProperty(0x8000));
        EXPECT_FALSE(oFile.FindNamedProperty(kPsMapi, std::uint32_t(0x8580)));
        EXPECT_EQ(oFile.RootFolder(), NID_ROOT_FOLDER);
    }
    // The same map, intact, names the property: the cases above fail for
    // their damage alone.
    cPstFile oGood(cByteSource::FromBuffer(FileWithNameMap({abEntries}, abGood)));
    ASSERT_TRUE(oGood.NamedProperty(0x8000));
    EXPECT_EQ(oGood.NamedProperty(0x8000)->lid, 0x8580u);
}

TEST(PstSamples, NamedPropertiesAsThePeersShowThem)
{
    SKIP_WITHOUT_SAMPLES();
    // pffexport -d lists these for the sample message: 0x800D maps to
    // 0x8580, 0x8012 to "Keywords", 0x8019 to 0x8104.
    auto oFile = cPstFile::Open(Sample("pstsdk/sample1.pst"));
    const auto oAccount = oFile->NamedProperty(0x800D);
    ASSERT_TRUE(oAccount);
    EXPECT_EQ(oAccount->guid, kPsetidCommon);
    EXPECT_EQ(oAccount->lid, 0x8580u);
    const auto oKeywords = oFile->NamedProperty(0x8012);
    ASSERT_TRUE(oKeywords);
    EXPECT_EQ(oKeywords->guid, kPsPublicStrings);
    EXPECT_EQ(oKeywords->sName, "Keywords");
    EXPECT_EQ(oFile->FindNamedProperty(kPsetidTask, std::uint32_t(0x8104)), 0x8019);
    // The account name of the sample message, through its mapped id.
    const std::uint32_t nidFolder = FindFolder(*oFile, "Sample1");
    ASSERT_NE(nidFolder, 0u);
    const auto oId = oFile->FindNamedProperty(kPsetidCommon, std::uint32_t(0x8580));
    ASSERT_TRUE(oId);
    EXPECT_EQ(oFile->Message(oFile->Messages(nidFolder).at(0)).String(*oId), "terrymah@microsoft.com");

    // An 8-bit file has its map too; Outlook starts every file with the
    // same first entries.
    auto oAnsi = cPstFile::Open(Sample("pstsdk/test_ansi.pst"));
    EXPECT_EQ(oAnsi->FindNamedProperty(kPsetidCommon, std::uint32_t(0x8580)), 0x800D);
    EXPECT_EQ(oAnsi->FindNamedProperty(kPsPublicStrings, std::string("Keywords")), 0x8012);
}

// ---------------------------------------------------------------------------
// HTML encapsulated in RTF.

namespace {

const char s_szHead[] = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                        "{\\f1\\fnil\\fcharset204 Cyr;}}{\\colortbl\\red0\\green0\\blue0;}\\uc1\\pard\\plain\\f0 ";

std::string Encapsulated(const std::string& p_sBody)
{
    return s_szHead + p_sBody + "}";
}

// Shows which code page each run of 8-bit text went through.
std::optional<std::string> TaggingDecoder(std::uint32_t p_nCodePage, std::string_view p_s)
{
    std::string s = "[" + std::to_string(p_nCodePage) + ":";
    for (unsigned char c : p_s) {
        char ac[4];
        std::snprintf(ac, sizeof(ac), c >= 0x80 ? "%02X" : "%c", c);
        s += ac;
    }
    return s + "]";
}

}  // namespace

TEST(PstRtfHtml, DeEncapsulatesTagsTextAndEscapes)
{
    struct cCase {
        const char* pszName;
        std::string sBody;
        std::string sHtml;
    };
    const cCase aCases[] = {
        {"tags and the text between them",
         "{\\*\\htmltag19 <html>}{\\*\\htmltag64}{\\*\\htmltag96 <p class=\"x\">}Hello {\\*\\htmltag84 <b>}world"
         "{\\*\\htmltag92 </b>}{\\*\\htmltag27 </html>}",
         "<html><p class=\"x\">Hello <b>world</b></html>"},
        {"RTF-only parts are left out, also across groups",
         "{\\*\\htmltag4 <p>}{\\htmlrtf \\b \\htmlrtf0 kept{\\*\\htmltag4 </p>}}\\htmlrtf {\\i left out}\\par\\htmlrtf0 "
         "{\\htmlrtf dropped}after",
         "<p>kept</p>after"},
        {"line breaks, tabs and escaped braces inside a tag",
         "{\\*\\htmltag4 <style>\\par p \\{color:red\\}\\tab\\\\x\\par</style>}", "<style>\r\np {color:red}\t\\x\r\n</style>"},
        {"line breaks between the tags", "a\\par b\\line c\\tab d", "a\r\nb\r\nc\td"},
        {"symbols and Unicode escapes with their fallbacks",
         "\\lquote x\\rquote \\~\\emdash \\u8364?\\uc2\\u8230..\\uc1\\u-10179?\\u-8704?",
         "\xe2\x80\x98x\xe2\x80\x99\xc2\xa0\xe2\x80\x94\xe2\x82\xac\xe2\x80\xa6\xf0\x9f\x98\x80"},
        {"8-bit escapes in the document's code page", "caf\\'e9 {\\*\\htmltag4 <i title=\"na\\'efve\">}",
         "caf\xc3\xa9 <i title=\"na\xc3\xafve\">"},
        {"tags of a web archive and other destinations are skipped",
         "{\\*\\mhtmltag84 <img src=\"cid:1\">}{\\*\\htmltag84 <img src=\"a.png\">}{\\*\\unknown x}"
         "{\\*\\bkmkstart y}{\\field{\\*\\fldinst HYPERLINK z}{\\fldrslt shown}}",
         "<img src=\"a.png\">shown"},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const auto o = HtmlFromRtf(Encapsulated(c.sBody));
        ASSERT_TRUE(o);
        EXPECT_EQ(*o, c.sHtml);
    }
}

TEST(PstRtfHtml, EscapedBytesGoThroughTheDecoderInTheirCodePage)
{
    // Inside tags the document's code page; between them that of the
    // selected font's character set (font 1 is Cyrillic).
    const std::string sRtf =
        Encapsulated("{\\*\\htmltag4 <p \\'e9>}\\'e9\\'e8{\\f1 \\'c0\\'c1}\\u1046?{\\*\\htmltag4 </p>\\par}");
    EXPECT_EQ(HtmlFromRtf(sRtf, TaggingDecoder), "[1252:<p E9>E9E8][1251:C0C1]\xd0\x96[1252:</p>\r\n]");
    std::string sOtherDefault = sRtf;
    sOtherDefault.replace(sOtherDefault.find("ansicpg1252"), 11, "ansicpg1250");
    EXPECT_EQ(HtmlFromRtf(sOtherDefault, TaggingDecoder), "[1250:<p E9>E9E8][1251:C0C1]\xd0\x96[1250:</p>\r\n]");
}

TEST(PstRtfHtml, OtherRtfGivesNothing)
{
    const char* const apszNotHtml[] = {
        "",
        "hello",
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Hello\\par}",
        "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0{\\*\\htmltag64}\\pard Hello\\par}",
        // The marker after text: not a document made from HTML.
        "{\\rtf1\\ansi Hello \\fromhtml1 {\\*\\htmltag4 <p>}}",
        // The marker inside a group of the body, not in the header.
        "{\\rtf1\\ansi{\\fromhtml1}{\\*\\htmltag4 <p>}}",
        "{\\rtf1\\ansi\\fromhtml0 {\\*\\htmltag4 <p>}}",
    };
    for (const char* psz : apszNotHtml)
        EXPECT_FALSE(HtmlFromRtf(psz)) << psz;
}

TEST(PstRtfHtml, InputCutAnywhereReadsSafely)
{
    const std::string sRtf = Encapsulated(
        "{\\*\\htmltag19 <html>}{\\*\\htmltag4 <p a=\"\\{\\}\">}Hello\\htmlrtf \\par\\htmlrtf0 {\\*\\htmltag4 <br>\\par}"
        "caf\\'e9\\tab{\\*\\htmltag27 </html>}");
    const std::string sFull = HtmlFromRtf(sRtf).value();
    ASSERT_EQ(sFull, "<html><p a=\"{}\">Hello<br>\r\ncaf\xc3\xa9\t</html>");
    const std::size_t ibMarker = sRtf.find("\\fromhtml1") + 10;
    for (std::size_t cb = 0; cb <= sRtf.size(); ++cb) {
        const auto o = HtmlFromRtf(sRtf.substr(0, cb));
        ASSERT_EQ(o.has_value(), cb >= ibMarker) << cb;
        // A cut inside a control word may leave another word (\pard cut
        // to \par); cut after a group, the HTML is that of the whole up to there.
        if (o && cb > 0 && sRtf[cb - 1] == '}') {
            EXPECT_EQ(sFull.rfind(*o, 0), 0u) << cb << ": " << ::testing::PrintToString(*o);
        }
    }
    // Unbalanced braces and a stray escape at the end do no harm.
    EXPECT_EQ(HtmlFromRtf(std::string(s_szHead) + "}}}x{{{\\"), "");
}

namespace {

// A message node with the given bodies: PR_HTML when p_psHtml is set, and
// PR_RTF_COMPRESSED holding p_sRtf stored without compression (p_cbSlack
// bytes more declared than held makes it broken).
Bytes FileWithBodies(const std::string& p_sRtf, const std::string* p_psHtml, std::uint32_t p_cbSlack = 0)
{
    Bytes abRtf(16);
    Put32(abRtf, 0, static_cast<std::uint32_t>(p_sRtf.size() + 12));
    Put32(abRtf, 4, static_cast<std::uint32_t>(p_sRtf.size() + p_cbSlack));
    std::copy_n("MELA", 4, abRtf.begin() + 8);
    abRtf.insert(abRtf.end(), p_sRtf.begin(), p_sRtf.end());
    Bytes abHeader = {0xB5, 2, 6, 0, 0, 0, 0, 0};
    Put32(abHeader, 4, Hid(2));
    std::vector<Bytes> aRecords{PcRecord(0x1000, kPtUnicode, Hid(3)), PcRecord(0x1009, kPtBinary, Hid(4))};
    std::vector<Bytes> aItems{abHeader, Bytes(), Utf16(u"plain body"), abRtf};
    if (p_psHtml) {
        aRecords.push_back(PcRecord(0x1013, kPtBinary, Hid(5)));
        aItems.emplace_back(p_psHtml->begin(), p_psHtml->end());
    }
    aItems[1] = Concat(aRecords);
    cPstBuilder b;
    b.AddBlock(0x104, MakeHeapBlock(0xBC, {Bytes{0xB5, 2, 6, 0, 0, 0, 0, 0}}, Hid(1)));
    b.AddBlock(0x108, MakeHeapBlock(0xBC, aItems, Hid(1)));
    b.AddNode(NID_MESSAGE_STORE, 0x104);
    b.AddNode(0x200024, 0x108);
    return b.Finish();
}

}  // namespace

TEST(PstRtfHtml, MessageHtmlFallsBackToTheRtfBody)
{
    const std::string sEncapsulated = Encapsulated("{\\*\\htmltag4 <p>}from RTF{\\*\\htmltag4 </p>}");
    const std::string sPlainRtf = "{\\rtf1\\ansi\\pard plain RTF\\par}";
    const std::string sStored = "<p>stored</p>";
    struct cCase {
        const char* pszName;
        std::string sRtf;
        const std::string* psHtml;
        std::uint32_t cbSlack;
        std::string sExpected;
    };
    const cCase aCases[] = {
        {"no PR_HTML, HTML in the RTF", sEncapsulated, nullptr, 0, "<p>from RTF</p>"},
        {"PR_HTML wins", sEncapsulated, &sStored, 0, sStored},
        {"no PR_HTML, plain RTF", sPlainRtf, nullptr, 0, ""},
        {"no PR_HTML, broken RTF", sEncapsulated, nullptr, 12, ""},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        cPstFile oFile(cByteSource::FromBuffer(FileWithBodies(c.sRtf, c.psHtml, c.cbSlack)));
        const cMessage m = oFile.Message(0x200024);
        EXPECT_EQ(m.Html(), c.sExpected);
        EXPECT_EQ(m.Body(), "plain body");
    }
}

namespace {

// A table context's heap block: 1 the table's header, 2 and 3 its row index
// (by row id, the first four bytes of a row), 4 the rows, then p_aItems
// from heap item 5 on. Every column is 4 bytes wide; a row is its cells
// followed by one byte of cell-exists bits.
Bytes TableBlock(const std::vector<std::pair<std::uint32_t, std::uint16_t>>& p_aColumns, const std::vector<Bytes>& p_aRows,
                 const std::vector<Bytes>& p_aItems = {}, const std::vector<std::uint32_t>& p_aBadIndexRows = {})
{
    const std::uint16_t cbCells = static_cast<std::uint16_t>(4 * p_aColumns.size());
    Bytes abInfo(22);
    abInfo[0] = 0x7C;
    abInfo[1] = static_cast<std::uint8_t>(p_aColumns.size());
    Put16(abInfo, 2, cbCells);
    Put16(abInfo, 4, cbCells);
    Put16(abInfo, 6, cbCells);
    Put16(abInfo, 8, static_cast<std::uint16_t>(cbCells + 1));
    Put32(abInfo, 10, Hid(2));
    Put32(abInfo, 14, Hid(4));
    for (std::size_t i = 0; i < p_aColumns.size(); ++i) {
        Bytes ab(8);
        Put32(ab, 0, p_aColumns[i].first);
        Put16(ab, 4, p_aColumns[i].second);
        ab[6] = 4;
        ab[7] = static_cast<std::uint8_t>(p_aColumns[i].second / 4);
        abInfo = Concat({abInfo, ab});
    }
    Bytes abIndexHeader{0xB5, 4, 4, 0, 0, 0, 0, 0};
    Put32(abIndexHeader, 4, Hid(3));
    Bytes abIndex(8 * (p_aRows.size() + p_aBadIndexRows.size())), abMatrix;
    for (std::size_t i = 0; i < p_aRows.size(); ++i) {
        std::copy_n(p_aRows[i].begin(), 4, abIndex.begin() + static_cast<std::ptrdiff_t>(8 * i));
        Put32(abIndex, 8 * i + 4, static_cast<std::uint32_t>(i));
        Bytes abRow = p_aRows[i];
        abRow.resize(cbCells);
        abRow.push_back(static_cast<std::uint8_t>(0xFF00 >> p_aColumns.size()));
        abMatrix = Concat({abMatrix, abRow});
    }
    // Index entries that point at rows the matrix does not hold.
    for (std::size_t i = 0; i < p_aBadIndexRows.size(); ++i) {
        const std::size_t ib = 8 * (p_aRows.size() + i);
        Put32(abIndex, ib, 0x7FFF0000u + static_cast<std::uint32_t>(i));
        Put32(abIndex, ib + 4, p_aBadIndexRows[i]);
    }
    std::vector<Bytes> aItems{abInfo, abIndexHeader, abIndex, abMatrix};
    aItems.insert(aItems.end(), p_aItems.begin(), p_aItems.end());
    return MakeHeapBlock(0x7C, aItems, Hid(1));
}

Bytes Row(std::initializer_list<std::uint32_t> p_aCells)
{
    Bytes ab(4 * p_aCells.size());
    std::size_t i = 0;
    for (std::uint32_t dw : p_aCells)
        Put32(ab, 4 * i++, dw);
    return ab;
}

}  // namespace

// A hierarchy table lists the folder's children; a damaged one may list the
// folder itself, another folder's child (or its own parent: a cycle) or a
// row twice. Only folders whose node names this folder as parent are its
// children, each once; a row whose node is missing is kept (reading it
// then says why).
TEST(PstMessaging, SubfoldersAreTheFoldersWhoseParentIsThisFolder)
{
    constexpr std::uint32_t nidRoot = NID_ROOT_FOLDER, nidA = 0x8022, nidB = 0x8042, nidGone = 0x8062;
    auto Hierarchy = [](std::initializer_list<std::uint32_t> p_aNids) {
        std::vector<Bytes> aRows;
        for (std::uint32_t nid : p_aNids)
            aRows.push_back(Row({nid}));
        return TableBlock({{0x67F20003, 0}}, aRows);
    };
    cPstBuilder b;
    b.AddBlock(0x104, MakeHeapBlock(0xBC, {Bytes{0xB5, 2, 6, 0, 0, 0, 0, 0}}, Hid(1)));
    b.AddBlock(0x108, Hierarchy({nidA, nidB, nidA, nidRoot, nidGone}));
    b.AddBlock(0x10C, Hierarchy({nidRoot, nidB}));
    b.AddNode(NID_MESSAGE_STORE, 0x104);
    b.AddNode(nidRoot, 0x104, 0, nidRoot);
    b.AddNode((nidRoot & ~0x1Fu) | 0x0D, 0x108);
    b.AddNode(nidA, 0x104, 0, nidRoot);
    b.AddNode((nidA & ~0x1Fu) | 0x0D, 0x10C);
    b.AddNode(nidB, 0x104, 0, nidA);
    cPstFile oFile(cByteSource::FromBuffer(b.Finish()));
    EXPECT_EQ(oFile.SubFolders(nidRoot), (std::vector<std::uint32_t>{nidA, nidGone}));
    EXPECT_EQ(oFile.SubFolders(nidA), (std::vector<std::uint32_t>{nidB}));
    EXPECT_TRUE(oFile.SubFolders(nidB).empty());
}

// One bad entry in a table's row index (pointing past the rows) loses that
// entry only: the folder's other messages are still listed, and the table
// says how many entries it left out.
TEST(PstMessaging, ABadRowIndexEntryLosesOnlyItself)
{
    constexpr std::uint32_t nidFolder = 0x8022;
    cPstBuilder b;
    b.AddBlock(0x104, MakeHeapBlock(0xBC, {Bytes{0xB5, 2, 6, 0, 0, 0, 0, 0}}, Hid(1)));
    b.AddBlock(0x108, TableBlock({{0x67F20003, 0}}, {Row({0x200024}), Row({0x200044}), Row({0x200064})}, {}, {7, 3}));
    b.AddNode(NID_MESSAGE_STORE, 0x104);
    b.AddNode(nidFolder, 0x104, 0, NID_ROOT_FOLDER);
    b.AddNode((nidFolder & ~0x1Fu) | 0x0E, 0x108);
    cPstFile oFile(cByteSource::FromBuffer(b.Finish()));
    EXPECT_EQ(oFile.Messages(nidFolder), (std::vector<std::uint32_t>{0x200024, 0x200044, 0x200064}));
    const cTableContext oTc(cNodeData::FromNode(oFile.Ndb(), (nidFolder & ~0x1Fu) | 0x0E));
    EXPECT_EQ(oTc.RowCount(), 3u);
    EXPECT_EQ(oTc.SkippedIndexEntries(), 2u);
    // The folder's listing says so too, for the export to report.
    std::size_t cSkipped = 0;
    EXPECT_EQ(oFile.MessageRows(nidFolder, &cSkipped).size(), 3u);
    EXPECT_EQ(cSkipped, 2u);
}

// A recipient's type carries flag bits above its kind (a resent or an
// already submitted recipient): the kind is the low four bits, and the
// flags do not lose the recipient.
TEST(PstMessaging, RecipientTypesKeepTheirKindUnderFlagBits)
{
    struct cRecipientRow {
        std::uint32_t dwType;
        std::u16string sName;
        std::int32_t nKind;
    };
    const cRecipientRow aRows[] = {
        {0x10000001, u"Ann", 1}, {0x80000002, u"Bob", 2}, {3, u"Cy", 3}, {0x90000001, u"Dee", 1}, {0, u"Eve", 0}};
    const std::size_t cRows = std::size(aRows);
    // The recipient table: row id, type and name (heap items from 5 on).
    std::vector<Bytes> aTableRows, aNames;
    for (std::size_t i = 0; i < cRows; ++i) {
        aTableRows.push_back(Row({static_cast<std::uint32_t>(i + 1), aRows[i].dwType, Hid(static_cast<std::uint32_t>(5 + i))}));
        aNames.push_back(Utf16(aRows[i].sName));
    }

    cPstBuilder b;
    const Bytes abEmptyPc = MakeHeapBlock(0xBC, {Bytes{0xB5, 2, 6, 0, 0, 0, 0, 0}}, Hid(1));
    b.AddBlock(0x104, abEmptyPc);
    b.AddBlock(0x108, abEmptyPc);
    b.AddBlock(0x10C, TableBlock({{0x0C150003, 4}, {0x3001001F, 8}, {0x67F20003, 0}}, aTableRows, aNames));
    b.AddBlock(0x112, SubnodeLeafBlock({{NID_RECIPIENT_TABLE, 0x10C}}));
    b.AddNode(NID_MESSAGE_STORE, 0x104);
    b.AddNode(0x200024, 0x108, 0x112);
    cPstFile oFile(cByteSource::FromBuffer(b.Finish()));
    const auto aRecipients = oFile.Message(0x200024).Recipients();
    ASSERT_EQ(aRecipients.size(), cRows);
    for (std::size_t i = 0; i < cRows; ++i) {
        EXPECT_EQ(aRecipients[i].sName, std::string(aRows[i].sName.begin(), aRows[i].sName.end())) << i;
        EXPECT_EQ(aRecipients[i].nType, aRows[i].nKind) << i;
    }
}

TEST(PstSamples, HtmlFromRtfBodiesOfTheSamples)
{
    SKIP_WITHOUT_SAMPLES();
    // These messages keep their HTML only inside the RTF body (so does a
    // meeting request of the offline file); the peers give no HTML for them (pffexport writes the RTF as it is,
    // readpst attaches it).
    struct cCase {
        const char* pszFile;
        const char* pszSubject;
        const char* pszStart;
        const char* pszPart;
        const char* pszEnd;
    };
    const cCase aCases[] = {
        {"aspose-net/Outlook__SampleOstFile.ost", "Bonusspelet", "<HTML><HEAD></HEAD>\r\n<BODY dir=ltr>",
         "<DIV>Hur r\xc3\xa4ttar jag detta</DIV>\r\n<DIV>MVH</DIV>", "</BODY></HTML>\r\n"},
        {"aspose-net/Outlook__passwordprotectedPST.pst", "Message with Attachments", "<html xmlns:v=",
         "<meta name=Generator content=\"Microsoft Word 14\">",
         "<p class=MsoNormal><o:p>&nbsp;</o:p></p></div></body></html>"},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszFile);
        auto oFile = cPstFile::Open(Sample(c.pszFile));
        std::vector<std::string> asHtml;
        std::vector<std::uint32_t> aStack{oFile->RootFolder()};
        while (!aStack.empty()) {
            const std::uint32_t nid = aStack.back();
            aStack.pop_back();
            for (std::uint32_t n : oFile->SubFolders(nid))
                aStack.push_back(n);
            for (std::uint32_t nidMessage : oFile->Messages(nid)) {
                const cMessage m = oFile->Message(nidMessage);
                if (m.Subject() == c.pszSubject) {
                    EXPECT_EQ(m.Props().Find(0x1013), nullptr);
                    asHtml.push_back(m.Html());
                }
            }
        }
        ASSERT_EQ(asHtml.size(), 1u);
        const std::string& s = asHtml[0];
        EXPECT_EQ(s.rfind(c.pszStart, 0), 0u) << s.substr(0, 200);
        EXPECT_NE(s.find(c.pszPart), std::string::npos);
        ASSERT_GE(s.size(), std::strlen(c.pszEnd));
        EXPECT_EQ(s.substr(s.size() - std::strlen(c.pszEnd)), c.pszEnd);
    }
}

// ---------------------------------------------------------------------------
// The text of an RTF body.

namespace {

const char s_szPlainHead[] = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                             "{\\f1\\fnil\\fcharset204 Cyr;}}{\\colortbl;\\red255\\green0\\blue0;}"
                             "{\\stylesheet{\\s0 Normal;}}{\\info{\\author Somebody}}\\pard\\plain\\f0 ";

std::string PlainRtf(const std::string& p_sBody)
{
    return s_szPlainHead + p_sBody + "}";
}

}  // namespace

TEST(PstRtfText, ShowsWhatAReaderShows)
{
    struct cCase {
        const char* pszName;
        std::string sRtf;
        std::string sText;
    };
    const cCase aCases[] = {
        {"paragraphs, lines, sections and pages; \\pard alone is no break",
         PlainRtf("one\\par two\\line three\\sect four\\page five\\pard six"), "one\r\ntwo\r\nthree\r\nfour\r\nfivesix"},
        {"table cells and rows", PlainRtf("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row c\\cell d\\cell\\row end"),
         "a\tb\t\r\nc\td\t\r\nend"},
        {"tabs, symbol words and control symbols",
         PlainRtf("\\tab x\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~y\\_z\\-w\\{\\}\\\\"),
         "\tx\xe2\x80\x94\xe2\x80\x93\xe2\x80\xa2\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xc2\xa0y\xe2\x80\x91zw{}\\"},
        {"Unicode escapes skip their fallbacks, \\ucN per group, an escaped byte counts as one",
         PlainRtf("\\u8364?a\\uc2\\u8230..b{\\uc0\\u228 c}\\u-10179??\\u-8704??{\\uc1\\u233\\'e9d}"),
         "\xe2\x82\xac" "a\xe2\x80\xa6" "b\xc3\xa4" "c\xf0\x9f\x98\x80\xc3\xa9" "d"},
        {"nested groups keep their text; tables, pictures, objects and ignorable destinations lose theirs",
         PlainRtf("a{b{\\i c}d}{\\*\\unknown x{y}}{\\header h}{\\footerl f}{\\pict\\pngblip 89504e47}"
                  "{\\object\\objemb{\\*\\objdata 0102}}{\\*\\bkmkstart m}e"),
         "abcde"},
        {"a field shows its result, not its instruction",
         PlainRtf("see {\\field{\\*\\fldinst{HYPERLINK \"http://example.invalid/\"}}{\\fldrslt{\\ul here}}} and "
                  "{\\field{\\fldinst PAGE}{\\fldrslt 3}}"),
         "see here and 3"},
        {"hidden text", PlainRtf("a{\\v hidden}b\\v c\\v0 d\\v e\\plain f"), "abdf"},
        {"binary data may hold braces", PlainRtf("a{\\pict\\bin3 }{\\}b\\par"), "ab\r\n"},
        {"encapsulated HTML: its RTF rendering without the markup",
         Encapsulated("{\\*\\htmltag19 <html>}{\\*\\htmltag96 <div>}\\htmlrtf {\\htmlrtf0 Hello {\\*\\htmltag84 &amp;}"
                      "\\htmlrtf &\\htmlrtf0  you{\\*\\htmltag72}\\htmlrtf\\par}\\htmlrtf0 {\\*\\htmltag104 </div>}"
                      "{\\*\\mhtmltag84 <img src=\"cid:1\">}{\\*\\htmltag27 </html>}"),
         "Hello & you\r\n"},
        {"leading white space before the document", "\r\n {\\rtf1 x}", "x"},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(TextFromRtf(c.sRtf), c.sText);
    }
}

TEST(PstRtfText, EscapedBytesGoThroughTheDecoderInTheirCodePage)
{
    // The document's code page, then that of the selected font's character
    // set (font 1 is Cyrillic) or of its explicit \cpg.
    EXPECT_EQ(TextFromRtf(PlainRtf("caf\\'e9 {\\f1 \\'c0\\'c1\\par}\\u1046?"), TaggingDecoder),
              "[1252:cafE9 ][1251:C0C1\r\n]\xd0\x96");
    EXPECT_EQ(TextFromRtf("{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 A;}{\\f2\\fcharset0\\cpg950 B;}}\\f0 \\'e9{\\f2 \\'a4\\'40}}",
                          TaggingDecoder),
              "[1250:E9][950:A4@]");
    // Without a decoder, bytes that are no UTF-8 read as Latin-1.
    EXPECT_EQ(TextFromRtf(PlainRtf("caf\\'e9")), "caf\xc3\xa9");
}

TEST(PstRtfText, OddInputReadsSafely)
{
    // What is no RTF document has no text we could name the encoding of.
    for (const char* psz : {"", "hello", "rtf1 hello", "{\\rt"})
        EXPECT_EQ(TextFromRtf(psz), "") << psz;
    // Unbalanced braces, a stray escape and a binary run longer than the
    // input stop where the input does.
    EXPECT_EQ(TextFromRtf(PlainRtf("a") + "}}}x{{{\\"), "a");
    EXPECT_EQ(TextFromRtf(std::string(s_szPlainHead) + "a\\bin99 xyz"), "a");
    // Groups nested too deep are left out whole, their escaped braces
    // included, and the text around them stays.
    const std::string sDeep(300, '{');
    const std::string sDeepEnd(300, '}');
    EXPECT_EQ(TextFromRtf(PlainRtf("a{\\v " + sDeep + "d\\}e" + sDeepEnd + "hidden}b\\par")), "ab\r\n");
    EXPECT_EQ(TextFromRtf(PlainRtf("a" + std::string(100000, '{') + "x")), "a");

    // Cut anywhere; cut after a group, the text is that of the whole up to there.
    const std::string sRtf = PlainRtf("one\\par {\\b two}\\tab {\\field{\\*\\fldinst X}{\\fldrslt three}}"
                                      "{\\*\\bkmkend m}caf\\'e9{\\uc1\\u8364?}\\line end");
    const std::string sFull = TextFromRtf(sRtf);
    ASSERT_EQ(sFull, "one\r\ntwo\tthreecaf\xc3\xa9\xe2\x82\xac\r\nend");
    for (std::size_t cb = 0; cb <= sRtf.size(); ++cb) {
        const std::string s = TextFromRtf(sRtf.substr(0, cb));
        if (cb > 0 && sRtf[cb - 1] == '}') {
            EXPECT_EQ(sFull.rfind(s, 0), 0u) << cb << ": " << ::testing::PrintToString(s);
        }
    }
}

TEST(PstSamples, TextOfBodiesKeptOnlyAsRtf)
{
    SKIP_WITHOUT_SAMPLES();
    // Neither peer gives plain text for these messages (pffexport writes
    // Message.rtf, readpst attaches rtf-body.rtf), so the sentences below
    // come from reading the decompressed RTF by eye.
    auto oFile = cPstFile::Open(Sample("aspose-net/Outlook__SampleOstFile.ost"));
    // The server that wrote this file keeps an empty body as this document alone.
    const std::string sEmptyEnd = "{\\*\\bkmkstart BM_BEGIN}\\pard\\plain\\f0}";
    int cRtfOnly = 0, cEmpty = 0;
    std::map<std::string, std::string> mapTextBySubject;
    std::vector<std::uint32_t> aStack{oFile->RootFolder()};
    while (!aStack.empty()) {
        const std::uint32_t nid = aStack.back();
        aStack.pop_back();
        for (std::uint32_t n : oFile->SubFolders(nid))
            aStack.push_back(n);
        for (std::uint32_t nidMessage : oFile->Messages(nid)) {
            const cMessage m = oFile->Message(nidMessage);
            if (!m.HasRtf() || !m.Body().empty() || m.Props().Find(0x1013) != nullptr)
                continue;
            ++cRtfOnly;
            const std::string sRtf = m.Rtf();
            const std::string sText = TextFromRtf(sRtf, oFile->Decoder());
            std::string sTrimmed = sRtf;
            while (!sTrimmed.empty() && (sTrimmed.back() == '\r' || sTrimmed.back() == '\n'))
                sTrimmed.pop_back();
            const bool bEmptyDocument = sTrimmed.size() >= sEmptyEnd.size() &&
                                        sTrimmed.compare(sTrimmed.size() - sEmptyEnd.size(), sEmptyEnd.size(), sEmptyEnd) == 0;
            EXPECT_EQ(sText.empty(), bEmptyDocument) << m.Subject() << ": " << sText.substr(0, 200);
            cEmpty += bEmptyDocument ? 1 : 0;
            mapTextBySubject[m.Subject()] = sText;
        }
    }
    EXPECT_EQ(cRtfOnly, 70);
    EXPECT_EQ(cEmpty, 57);
    struct cCase {
        const char* pszSubject;
        const char* pszPart;
    };
    const cCase aCases[] = {
        {"RTF newsletter copy",
         "Celebrating 10,000 customers\r\n\r\n\r\n\r\nWe are rapidly reaching 10,000 customers, a milestone that we want to "
         "celebrate."},
        {"RTF newsletter copy", "Technical Article \xe2\x80\x93 Integrating Aspose.Slides for SSRS with SharePoint\r\n"},
        {"Modification Resolution", "Local subject: {SU:05 - test email - single meeting request}\r\n"},
        {"Synchronization Log: ", "Synchronizing Mailbox 'Saqib Razzaq'\r\n"},
        // Encapsulated HTML: the "+" is an entity in the markup and a
        // character in the RTF rendering.
        {"05 - test email - single meeting request",
         "(GMT+05:00) Islamabad, Karachi\r\nWhere: meeting request\r\n\r\n*~*~*~*~*~*~*~*~*~*\r\n\r\ntest email\r\n"},
        {"Bonusspelet", "Hur r\xc3\xa4ttar jag detta\r\nMVH\r\nRolf\r\n"},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(c.pszSubject);
        const auto it = mapTextBySubject.find(c.pszSubject);
        ASSERT_NE(it, mapTextBySubject.end());
        EXPECT_NE(it->second.find(c.pszPart), std::string::npos) << it->second.substr(0, 400);
        // No markup, field instruction or font name leaks into the text.
        for (const char* pszLeak : {"\\", "HYPERLINK", "<DIV", "Times New Roman", "htmltag"})
            EXPECT_EQ(it->second.find(pszLeak), std::string::npos) << pszLeak;
    }
}
