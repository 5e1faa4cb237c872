// The portable reader of saved messages on the shared sample files (when
// they are there) and on damaged copies of them: what it reads, and that a
// damaged file is an error that says why, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "platform/mailstore/msg/MsgRead.h"

namespace {

namespace fs = std::filesystem;

const fs::path kShared = fs::path(QM_SHARED_DIR) / "testdata" / "msg";

std::shared_ptr<qm::pst::Bytes> ReadAll(const fs::path& p_path) {
    std::ifstream in(p_path, std::ios::binary);
    return std::make_shared<qm::pst::Bytes>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

qm::pst::cMessage Read(std::shared_ptr<qm::pst::Bytes> p_bytes) {
    const auto root = qm::msg::OpenCompoundFile(std::move(p_bytes));
    return qm::pst::cMessage(qm::msg::ReadMsgFile(*root), {});
}

TEST(MsgRead, SampleFilesReadAsTheirWritersMeantThem) {
    if (!fs::exists(kShared / "tika" / "testMSG.msg")) GTEST_SKIP() << "no shared test data";
    // Expected values as olefile reads the same streams (check_msg_peers.py
    // compares every file; these pin a few that show each kind of part).
    const qm::pst::cMessage plain = Read(ReadAll(kShared / "tika" / "testMSG.msg"));
    EXPECT_EQ(plain.Subject(), "MIME registry use cases");
    EXPECT_EQ(plain.SenderAddress(), "jukka.zitting@gmail.com");
    EXPECT_FALSE(plain.Body().empty());
    EXPECT_FALSE(plain.Recipients().empty());

    const qm::pst::cMessage withMessage = Read(ReadAll(kShared / "tika" / "testMSG_att_msg.msg"));
    bool embedded = false;
    for (const auto& attachment : withMessage.Attachments()) {
        if (!attachment.bEmbeddedMessage) continue;
        embedded = true;
        EXPECT_FALSE(withMessage.EmbeddedMessage(attachment).Subject().empty());
    }
    EXPECT_TRUE(embedded);

    const qm::pst::cMessage chinese = Read(ReadAll(kShared / "tika" / "testMSG_chinese.msg"));
    EXPECT_FALSE(chinese.Subject().empty());

    // An OLE object: this reader cannot write its storage out as a file, and
    // says so; the system's structured storage can (test_MsgFileStore).
    const qm::pst::cMessage ole = Read(ReadAll(kShared / "aspose-net" / "MSG_file_with_RTF_Formatting.msg"));
    const auto attachments = ole.Attachments();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].sFileName, "OLE Package");
    try {
        (void)ole.AttachmentData(attachments[0]);
        ADD_FAILURE() << "an OLE object read as bytes";
    } catch (const qm::pst::cPstError& error) {
        EXPECT_NE(std::string(error.what()).find("OLE object"), std::string::npos) << error.what();
    }
}

// Damaged copies of a real file: each must throw cPstError with a reason, or
// read (a change the reader cannot tell); none may crash or run on.
TEST(MsgRead, DamagedFilesFailWithAReason) {
    if (!fs::exists(kShared / "tika" / "testMSG_att_msg.msg")) GTEST_SKIP() << "no shared test data";
    const auto whole = ReadAll(kShared / "tika" / "testMSG_att_msg.msg");
    struct Damage {
        const char* name;
        std::function<void(qm::pst::Bytes&)> apply;
        bool mustFail;
    };
    const Damage cases[] = {
        {"not a compound file", [](qm::pst::Bytes& b) { b[0] = 'X'; }, true},
        {"cut to its header", [](qm::pst::Bytes& b) { b.resize(512); }, true},
        {"cut in half", [](qm::pst::Bytes& b) { b.resize(b.size() / 2); }, true},
        {"a sector size the format lacks", [](qm::pst::Bytes& b) { b[0x1E] = 20; }, true},
        {"more table sectors than the file has", [](qm::pst::Bytes& b) { b[0x2F] = 0x7F; }, true},
        {"the directory starts past the end", [](qm::pst::Bytes& b) { b[0x33] = 0x7F; }, true},
        {"the sector table points every sector at the first",
         [](qm::pst::Bytes& b) {
             const std::uint32_t fat = b[0x4C] | b[0x4D] << 8;
             for (std::size_t i = 0; i < 512; i += 4) {
                 const std::size_t at = (fat + 1) * 512 + i;
                 if (at + 4 <= b.size()) b[at] = b[at + 1] = b[at + 2] = b[at + 3] = 0;
             }
         },
         true},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = std::make_shared<qm::pst::Bytes>(*whole);
        c.apply(*bytes);
        try {
            const qm::pst::cMessage message = Read(bytes);
            (void)message.Body();
            for (const auto& attachment : message.Attachments()) {
                if (attachment.bEmbeddedMessage) (void)message.EmbeddedMessage(attachment);
            }
            EXPECT_FALSE(c.mustFail) << "read without an error";
        } catch (const qm::pst::cPstError& error) {
            EXPECT_STRNE(error.what(), "");
        }
    }
}

TEST(MsgRead, PropertyStreamsAreNamedAfterIdAndType) {
    EXPECT_EQ(qm::msg::PropertyStreamName(0x0037, 0x001F), "__substg1.0_0037001F");
    EXPECT_EQ(qm::msg::PropertyStreamName(0x3701, 0x000D), "__substg1.0_3701000D");
    const qm::pst::Bytes header = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_TRUE(qm::msg::LooksLikeCompoundFile(header.data(), header.size()));
    EXPECT_FALSE(qm::msg::LooksLikeCompoundFile(header.data(), 7));
}

}  // namespace
