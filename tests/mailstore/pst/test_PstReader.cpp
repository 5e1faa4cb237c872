// The Outlook data file reader: hand-made files for the node database's
// edge cases, compressed RTF, and every sample file of the shared test data.
#include "platform/mailstore/pst/Pst.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
// block B-tree, each part as the format lays it out.
class cPstBuilder {
public:
    eCrypt m_eCrypt = eCrypt::Permute;

    void AddBlock(std::uint64_t p_bid, Bytes p_abData)
    {
        const std::uint64_t ib = m_abFile.size();
        const std::size_t cb = p_abData.size();
        if ((p_bid & 2) == 0)
            CryptBlock(m_eCrypt, p_abData.data(), cb, p_bid, true);
        const std::size_t cbTotal = (cb + 16 + 63) & ~std::size_t(63);
        Bytes ab(cbTotal);
        std::copy(p_abData.begin(), p_abData.end(), ab.begin());
        const std::size_t ibTrailer = cbTotal - 16;
        Put16(ab, ibTrailer, static_cast<std::uint16_t>(cb));
        Put16(ab, ibTrailer + 2, ComputeSig(ib, p_bid));
        Put32(ab, ibTrailer + 4, ComputeCrc(ab.data(), cb));
        Put64(ab, ibTrailer + 8, p_bid);
        m_abFile.insert(m_abFile.end(), ab.begin(), ab.end());
        m_aBlocks.push_back({p_bid, ib, static_cast<std::uint16_t>(cb)});
    }
    void AddNode(std::uint32_t p_nid, std::uint64_t p_bidData, std::uint64_t p_bidSub = 0)
    {
        m_aNodes.push_back({p_nid, p_bidData, p_bidSub});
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
        const std::uint64_t ibNbt = m_abFile.size();
        Bytes abNbt(512);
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
            }
            FinishPage(abNbt, m_aNodes.size(), 32, 0, 0x81, 0x1000, ibNbt);
        }
        m_abFile.insert(m_abFile.end(), abNbt.begin(), abNbt.end());
        const std::uint64_t ibBbt = m_abFile.size();
        Bytes abBbt(512);
        for (std::size_t i = 0; i < m_aBlocks.size(); ++i) {
            Put64(abBbt, i * 24, m_aBlocks[i].bid);
            Put64(abBbt, i * 24 + 8, m_aBlocks[i].ib);
            Put16(abBbt, i * 24 + 16, m_aBlocks[i].cb);
            Put16(abBbt, i * 24 + 18, 2);
        }
        FinishPage(abBbt, m_aBlocks.size(), 24, 0, 0x80, 0x1004, ibBbt);
        m_abFile.insert(m_abFile.end(), abBbt.begin(), abBbt.end());

        Bytes& h = m_abFile;
        std::copy_n("!BDN", 4, h.begin());
        Put16(h, 8, 0x4D53);
        Put16(h, 10, 23);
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
    static void FinishPage(Bytes& p_ab, std::size_t p_cEnt, std::uint8_t p_cbEnt, std::uint8_t p_cLevel, std::uint8_t p_ptype,
                           std::uint64_t p_bid, std::uint64_t p_ib)
    {
        p_ab[488] = static_cast<std::uint8_t>(p_cEnt);
        p_ab[489] = static_cast<std::uint8_t>(488 / p_cbEnt);
        p_ab[490] = p_cbEnt;
        p_ab[491] = p_cLevel;
        p_ab[496] = p_ab[497] = p_ptype;
        Put16(p_ab, 498, ComputeSig(p_ib, p_bid));
        Put32(p_ab, 500, ComputeCrc(p_ab.data(), 496));
        Put64(p_ab, 504, p_bid);
    }

    struct cBlock { std::uint64_t bid, ib; std::uint16_t cb; };
    struct cNode { std::uint32_t nid; std::uint64_t bidData, bidSub; };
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
        {"4 KiB page version", [](Bytes& ab) { ab[10] = 36; }, "4 KiB pages", true},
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

Bytes Concat(const std::vector<Bytes>& p_aParts)
{
    Bytes ab;
    for (const Bytes& part : p_aParts)
        ab.insert(ab.end(), part.begin(), part.end());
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
    const std::uint32_t nidLarge = 0x8001;
    const Bytes abRecords = Concat({PcRecord(0x0037, kPtUnicode, Hid(3)), PcRecord(0x0E08, kPtLong, 1234),
                                    PcRecord(0x0E1B, kPtBoolean, 1), PcRecord(0x1000, kPtUnicode, nidLarge),
                                    PcRecord(0x3A54, kPtUnicode | kPtMultiValued, Hid(4)), PcRecord(0x3001, kPtString8, Hid(5))});
    const Bytes abString8 = {'c', 'a', 'f', 0xE9, 0};
    const Bytes abHeap = MakeHeapBlock(0xBC, {abHeader, abRecords, Utf16(u"Hello \u00e9"), abMulti, abString8}, Hid(1));
    // The large value spans two blocks under an XBLOCK.
    const Bytes abLargeA = Utf16(std::u16string(4000, u'x')), abLargeB = Utf16(u"yz");
    Bytes abSl(8 + 24);
    abSl[0] = 0x02;
    Put16(abSl, 2, 1);
    Put64(abSl, 8, nidLarge);
    Put64(abSl, 16, 0x122);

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
        Bytes ab(8 + 24 * p_aNids.size());
        ab[0] = 0x02;
        Put16(ab, 2, static_cast<std::uint16_t>(p_aNids.size()));
        for (std::size_t i = 0; i < p_aNids.size(); ++i) {
            Put64(ab, 8 + 24 * i, p_aNids[i]);
            Put64(ab, 16 + 24 * i, 0x104);
        }
        return ab;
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
    // Every message of a file, with the messages embedded in its attachments.
    auto ForEachMessage = [](cPstFile& p_oFile, const std::function<void(const cMessage&, bool)>& p_fn) {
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
    };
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
