// The Outlook data file writer of tools/pstgen, read back by our reader:
// values across the data tree kinds, subnode trees of one and two levels,
// tables over many blocks, compressed RTF, text beyond the BMP.
#include "platform/mailstore/pst/Pst.h"
#include "tools/pstgen/PstWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace pg = qm::pstgen;
using namespace qm::pst;

namespace {

// A file in the temporary folder, removed when done.
class cTempFile {
public:
    cTempFile()
    {
        static std::atomic<int> s_n{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("pstgen-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(s_n++) + ".pst");
    }
    ~cTempFile() { std::filesystem::remove(m_path); }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

pg::Bytes Pattern(std::size_t p_cb, std::uint32_t p_nSeed)
{
    pg::Bytes ab(p_cb);
    std::uint32_t x = p_nSeed * 2654435761u + 1;
    for (auto& b : ab) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return ab;
}

pg::cMessageSpec Message(const std::string& p_sSubject)
{
    pg::cMessageSpec m;
    m.sSubject = p_sSubject;
    m.sSenderName = "Sender Name";
    m.sSenderAddress = "sender@example.com";
    m.aRecipients.push_back({"To Someone", "to@example.org", 1});
    m.ftDelivery = 132223104900000000u;
    m.ftSubmit = 132223104000000000u;
    m.osBody = "body of " + p_sSubject;
    return m;
}

std::uint32_t OnlyFolder(cPstFile& p_oFile)
{
    for (std::uint32_t nid : p_oFile.SubFolders(p_oFile.RootFolder()))
        if (p_oFile.Folder(nid).sName == "F")
            return nid;
    return 0;
}

}  // namespace

// One attachment of each size, in each encoding: its bytes come back, over
// the data tree the size calls for (a heap item, one block, an XBLOCK, an
// XXBLOCK), whose leaves hold at most a block's data each.
TEST(PstWriter, ValuesOfEverySizeReadBack)
{
    const std::size_t cbBlock = pg::kMaxBlockData;
    struct cCase {
        std::size_t cb;
        pg::eEncoding e;
        std::size_t cLeaves;   // 0: kept in the heap
    };
    const cCase aCases[] = {
        {1, pg::eEncoding::Permute, 0},
        {pg::kMaxHeapItem, pg::eEncoding::Permute, 0},
        {pg::kMaxHeapItem + 1, pg::eEncoding::None, 1},
        {cbBlock, pg::eEncoding::Permute, 1},
        {cbBlock + 1, pg::eEncoding::Permute, 2},
        {cbBlock * pg::kXBlockFanout, pg::eEncoding::None, pg::kXBlockFanout},
        {cbBlock * pg::kXBlockFanout + 1, pg::eEncoding::Permute, pg::kXBlockFanout + 1},
    };
    for (const cCase& c : aCases) {
        SCOPED_TRACE(std::to_string(c.cb) + (c.e == pg::eEncoding::None ? " plain" : " permuted"));
        cTempFile file;
        {
            pg::cPstWriter w(file.Path(), "store", c.e);
            pg::cMessageSpec m = Message("with attachment");
            m.aAttachments.push_back({"data.bin", Pattern(c.cb, static_cast<std::uint32_t>(c.cb))});
            w.AddMessage(w.AddFolder(w.TopFolder(), "F"), m);
            w.Finish();
        }
        auto oFile = cPstFile::Open(file.Path());
        EXPECT_EQ(oFile->Ndb().Crypt(), c.e == pg::eEncoding::None ? eCrypt::None : eCrypt::Permute);
        const auto aMessages = oFile->Messages(OnlyFolder(*oFile));
        ASSERT_EQ(aMessages.size(), 1u);
        const cMessage msg = oFile->Message(aMessages[0]);
        const auto aAttachments = msg.Attachments();
        ASSERT_EQ(aAttachments.size(), 1u);
        EXPECT_EQ(aAttachments[0].sFileName, "data.bin");
        EXPECT_EQ(aAttachments[0].cbSize, c.cb);
        EXPECT_TRUE(msg.AttachmentData(aAttachments[0]) == Pattern(c.cb, static_cast<std::uint32_t>(c.cb)));
        // The attachment's own subnodes hold the value when it is too large
        // for the heap: count the leaves of its data tree.
        const SubnodeMap& mapMessage = msg.Props().Subnodes();
        const auto it = mapMessage.find(aAttachments[0].nid);
        ASSERT_NE(it, mapMessage.end());
        const SubnodeMap mapAttachment = oFile->Ndb().ReadSubnodes(it->second.bidSub);
        if (c.cLeaves == 0) {
            EXPECT_TRUE(mapAttachment.empty());
        } else {
            ASSERT_EQ(mapAttachment.size(), 1u);
            const auto aLeaves = oFile->Ndb().ReadDataTree(mapAttachment.begin()->second.bidData);
            EXPECT_EQ(aLeaves.size(), c.cLeaves);
            for (const Bytes& leaf : aLeaves)
                EXPECT_LE(leaf.size(), cbBlock);
        }
    }
}

// A message's subnodes: up to 340 fit one SLBLOCK, more take an SIBLOCK
// over several; every attachment is found either way, in order.
TEST(PstWriter, SubnodeTreesOfOneAndTwoLevels)
{
    for (std::size_t cAttachments : {1u, 337u, 338u, 700u}) {
        SCOPED_TRACE(cAttachments);
        cTempFile file;
        {
            pg::cPstWriter w(file.Path(), "store");
            pg::cMessageSpec m = Message("many");
            for (std::size_t i = 0; i < cAttachments; ++i)
                m.aAttachments.push_back({"a" + std::to_string(i) + ".txt", Pattern(10 + i % 7, static_cast<std::uint32_t>(i))});
            w.AddMessage(w.AddFolder(w.TopFolder(), "F"), m);
            w.Finish();
        }
        auto oFile = cPstFile::Open(file.Path());
        const auto aMessages = oFile->Messages(OnlyFolder(*oFile));
        ASSERT_EQ(aMessages.size(), 1u);
        const cMessage msg = oFile->Message(aMessages[0]);
        const auto aAttachments = msg.Attachments();
        ASSERT_EQ(aAttachments.size(), cAttachments);
        for (std::size_t i = 0; i < cAttachments; i += 97) {
            EXPECT_EQ(aAttachments[i].sFileName, "a" + std::to_string(i) + ".txt");
            EXPECT_TRUE(msg.AttachmentData(aAttachments[i]) == Pattern(10 + i % 7, static_cast<std::uint32_t>(i)));
        }
        // The recipient and attachment tables are subnodes too.
        EXPECT_GE(msg.Props().Subnodes().size(), cAttachments + 2);
        EXPECT_EQ(msg.Recipients().size(), 1u);
    }
}

// A folder of thousands of messages: its contents table's rows span many
// blocks and its row index several heap items; every message is listed once,
// with the subject it was written with, and the folder counts them.
TEST(PstWriter, LargeContentsTablesListEveryMessage)
{
    for (std::size_t cMessages : {0u, 1u, 150u, 3000u}) {
        SCOPED_TRACE(cMessages);
        cTempFile file;
        std::vector<std::uint32_t> aWritten;
        {
            pg::cPstWriter w(file.Path(), "store");
            const std::uint32_t nidFolder = w.AddFolder(w.TopFolder(), "F");
            for (std::size_t i = 0; i < cMessages; ++i)
                aWritten.push_back(w.AddMessage(nidFolder, Message("m" + std::to_string(i))));
            w.Finish();
        }
        auto oFile = cPstFile::Open(file.Path());
        const std::uint32_t nidFolder = OnlyFolder(*oFile);
        EXPECT_EQ(oFile->Folder(nidFolder).nContentCount, static_cast<std::int32_t>(cMessages));
        const auto aMessages = oFile->Messages(nidFolder);
        EXPECT_EQ(aMessages, aWritten);
        for (std::size_t i = 0; i < aMessages.size(); i += 331) {
            const cMessage m = oFile->Message(aMessages[i]);
            EXPECT_EQ(m.Subject(), "m" + std::to_string(i));
            EXPECT_EQ(m.SenderName(), "Sender Name");
            EXPECT_EQ(m.DeliveryTime(), 132223104900000000u);
        }
    }
}

// Folders nested below each other come back as the same tree.
TEST(PstWriter, NestedFolders)
{
    cTempFile file;
    {
        pg::cPstWriter w(file.Path(), "store");
        std::uint32_t nid = w.TopFolder();
        for (int i = 0; i < 5; ++i)
            nid = w.AddFolder(nid, "Level " + std::to_string(i));
        w.AddMessage(nid, Message("deep"));
        w.Finish();
    }
    auto oFile = cPstFile::Open(file.Path());
    std::uint32_t nid = oFile->RootFolder();
    for (int i = 0; i < 5; ++i) {
        std::uint32_t nidNext = 0;
        for (std::uint32_t n : oFile->SubFolders(nid))
            if (oFile->Folder(n).sName == "Level " + std::to_string(i))
                nidNext = n;
        ASSERT_NE(nidNext, 0u) << i;
        nid = nidNext;
    }
    const auto aMessages = oFile->Messages(nid);
    ASSERT_EQ(aMessages.size(), 1u);
    EXPECT_EQ(oFile->Message(aMessages[0]).Subject(), "deep");
}

// The compressed RTF stream: literal runs of eight and the end marker, at
// every length around a run's end.
TEST(PstWriter, CompressedRtfDecompresses)
{
    for (std::size_t cb : {0u, 1u, 7u, 8u, 9u, 16u, 4095u, 4096u, 4097u, 20000u}) {
        std::string s;
        for (std::size_t i = 0; i < cb; ++i)
            s += static_cast<char>("{\\rtf1 abc}\r\n"[i % 13]);
        EXPECT_EQ(DecompressRtf(pg::CompressRtf(s)), s) << cb;
    }
}

// Text as UTF-16: beyond the BMP through surrogate pairs; the bodies and
// the store's name come back as written.
TEST(PstWriter, TextAndBodiesReadBack)
{
    cTempFile file;
    const std::string sSubject = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 end";
    {
        pg::cPstWriter w(file.Path(), "My store \xc3\xa5");
        pg::cMessageSpec m = Message(sSubject);
        m.osBody = std::string(20000, 'x') + "\xc3\xa9";
        m.osHtml = "<html><body>\xc3\xa9</body></html>";
        m.osRtf = "{\\rtf1\\ansi hello\\par}";
        w.AddMessage(w.AddFolder(w.TopFolder(), "F"), m);
        w.Finish();
    }
    auto oFile = cPstFile::Open(file.Path());
    EXPECT_EQ(oFile->DisplayName(), "My store \xc3\xa5");
    const auto aMessages = oFile->Messages(OnlyFolder(*oFile));
    ASSERT_EQ(aMessages.size(), 1u);
    const cMessage m = oFile->Message(aMessages[0]);
    EXPECT_EQ(m.Subject(), sSubject);
    EXPECT_EQ(m.Body(), std::string(20000, 'x') + "\xc3\xa9");
    EXPECT_EQ(m.Html(), "<html><body>\xc3\xa9</body></html>");
    EXPECT_EQ(m.Rtf(), "{\\rtf1\\ansi hello\\par}");
    EXPECT_EQ(m.DisplayTo(), "To Someone");
    const auto o = oFile->NamedProperty(pg::kIdCurrentVersionName);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->lid, 0x8554u);
}
