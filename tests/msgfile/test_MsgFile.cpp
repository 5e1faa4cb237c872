// The .msg writer, read back through the system's structured storage: the
// storages and streams, the property entries and their sizes, the UTF-16
// strings byte for byte, attached messages nested inside each other, and
// what a failed save leaves behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <cstring>
#include <map>
#include <set>

#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"
#include "tests/msgfile/MsgSamples.h"
#include "tests/support/TempFolder.h"

namespace {

using qm::msgfile::kBcc;
using qm::msgfile::kCc;
using qm::msgfile::kTo;
using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;

// --- Reading a written file back ---

struct StorageNode {
    CLSID clsid{};
    std::map<std::string, std::string> streams;
    std::map<std::string, StorageNode> storages;
};

std::string ReadStream(IStorage* p_pStorage, const wchar_t* p_sName) {
    IStream* stream = nullptr;
    if (FAILED(p_pStorage->OpenStream(p_sName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
        ADD_FAILURE() << "cannot open stream " << qm::Narrow(p_sName);
        return "";
    }
    std::string bytes;
    char buffer[65536];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    stream->Release();
    return bytes;
}

StorageNode LoadStorage(IStorage* p_pStorage) {
    StorageNode node;
    STATSTG self{};
    if (SUCCEEDED(p_pStorage->Stat(&self, STATFLAG_NONAME))) node.clsid = self.clsid;
    IEnumSTATSTG* items = nullptr;
    if (FAILED(p_pStorage->EnumElements(0, nullptr, 0, &items))) return node;
    STATSTG item{};
    while (items->Next(1, &item, nullptr) == S_OK) {
        const std::string name = qm::Narrow(item.pwcsName);
        if (item.type == STGTY_STREAM) {
            node.streams[name] = ReadStream(p_pStorage, item.pwcsName);
        } else if (item.type == STGTY_STORAGE) {
            IStorage* child = nullptr;
            if (SUCCEEDED(p_pStorage->OpenStorage(item.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                                  &child))) {
                node.storages[name] = LoadStorage(child);
                child->Release();
            } else {
                ADD_FAILURE() << "cannot open storage " << name;
            }
        }
        CoTaskMemFree(item.pwcsName);
    }
    items->Release();
    return node;
}

StorageNode LoadFile(const std::string& p_sPath) {
    IStorage* root = nullptr;
    const HRESULT hr =
        StgOpenStorageEx(qm::LongPathW(p_sPath).c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, STGFMT_STORAGE, 0, nullptr,
                         nullptr, IID_IStorage, reinterpret_cast<void**>(&root));
    if (FAILED(hr)) {
        ADD_FAILURE() << "StgOpenStorageEx failed: " << std::hex << hr;
        return {};
    }
    StorageNode node = LoadStorage(root);
    root->Release();
    return node;
}

struct Entry {
    uint32_t flags = 0;
    std::string value;  // the 8 value bytes
    uint32_t Low() const { return Le32(0); }
    uint32_t High() const { return Le32(4); }
    uint64_t Whole() const { return Low() | (static_cast<uint64_t>(High()) << 32); }
    uint32_t Le32(size_t p_lAt) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value[p_lAt + i]);
        return v;
    }
};

std::map<uint32_t, Entry> Entries(const std::string& p_sStream, size_t p_lHeader) {
    std::map<uint32_t, Entry> entries;
    EXPECT_GE(p_sStream.size(), p_lHeader);
    EXPECT_EQ((p_sStream.size() - p_lHeader) % 16, 0u) << "property stream of " << p_sStream.size() << " bytes";
    for (size_t at = p_lHeader; at + 16 <= p_sStream.size(); at += 16) {
        Entry entry;
        entry.value = p_sStream.substr(at + 8, 8);
        Entry raw;
        raw.value = p_sStream.substr(at, 8);
        entry.flags = raw.High();
        EXPECT_TRUE(entries.emplace(raw.Low(), entry).second) << "tag twice: " << std::hex << raw.Low();
    }
    return entries;
}

// UTF-16LE bytes written out by hand from a UTF-16 literal, independent of
// the converter the writer uses.
std::string U16(std::u16string_view p_sText) {
    std::string out;
    for (char16_t unit : p_sText) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// The same through the system's converter, for texts too long to spell out.
std::string SystemUtf16(const std::string& p_sText) {
    if (p_sText.empty()) return "";
    const int units = MultiByteToWideChar(CP_UTF8, 0, p_sText.data(), static_cast<int>(p_sText.size()), nullptr, 0);
    std::string out(static_cast<size_t>(units) * 2, '\0');
    MultiByteToWideChar(CP_UTF8, 0, p_sText.data(), static_cast<int>(p_sText.size()),
                        reinterpret_cast<wchar_t*>(out.data()), units);
    return out;
}

std::string Le(uint64_t p_lValue) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((p_lValue >> (8 * i)) & 0xFF));
    return out;
}

std::string Hex(uint32_t p_lTag) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", p_lTag);
    return text;
}

std::string StreamName(uint32_t p_lTag) { return "__substg1.0_" + Hex(p_lTag); }

// Outlook's files mark what the store computes as only readable (2);
// everything else is readable and writable (6).
uint32_t OutlookFlags(uint32_t p_lTag) {
    static const std::set<uint32_t> kComputed = {0x0E1D001F, 0x0E04001F, 0x0E03001F, 0x0E02001F, 0x0E1B000B,
                                                 0x340D0003, 0x30070040, 0x30080040, 0x0E210003};
    return kComputed.count(p_lTag) ? 2 : 6;
}

// A string property: its stream holds the UTF-16 bytes without terminator,
// its entry the stream length plus two.
void ExpectText(const StorageNode& p_node, const std::map<uint32_t, Entry>& p_entries, uint32_t p_lTag,
                const std::string& p_sBytes) {
    SCOPED_TRACE("tag " + Hex(p_lTag));
    const auto entry = p_entries.find(p_lTag);
    ASSERT_NE(entry, p_entries.end());
    EXPECT_EQ(entry->second.flags, OutlookFlags(p_lTag));
    EXPECT_EQ(entry->second.Low(), p_sBytes.size() + 2);
    EXPECT_EQ(entry->second.High(), 0u) << "reserved";
    const auto stream = p_node.streams.find(StreamName(p_lTag));
    ASSERT_NE(stream, p_node.streams.end());
    EXPECT_EQ(stream->second, p_sBytes);
}

void ExpectBinary(const StorageNode& p_node, const std::map<uint32_t, Entry>& p_entries, uint32_t p_lTag,
                  const std::string& p_sBytes) {
    SCOPED_TRACE("tag " + Hex(p_lTag));
    const auto entry = p_entries.find(p_lTag);
    ASSERT_NE(entry, p_entries.end());
    EXPECT_EQ(entry->second.Low(), p_sBytes.size());
    const auto stream = p_node.streams.find(StreamName(p_lTag));
    ASSERT_NE(stream, p_node.streams.end());
    EXPECT_TRUE(stream->second == p_sBytes)
        << "stream of " << stream->second.size() << " bytes, expected " << p_sBytes.size();
}

void ExpectFixed(const std::map<uint32_t, Entry>& p_entries, uint32_t p_lTag, uint64_t p_lValue,
                 uint32_t p_lFlags = 0) {
    SCOPED_TRACE("tag " + Hex(p_lTag));
    const auto entry = p_entries.find(p_lTag);
    ASSERT_NE(entry, p_entries.end());
    EXPECT_EQ(entry->second.value, Le(p_lValue));
    EXPECT_EQ(entry->second.flags, p_lFlags ? p_lFlags : OutlookFlags(p_lTag));
}

// Every variable-length entry has its stream with the right size, and every
// property stream beside it has its entry.
void ExpectStreamsMatchEntries(const StorageNode& p_node, size_t p_lHeader) {
    const auto entries = Entries(p_node.streams.at("__properties_version1.0"), p_lHeader);
    for (const auto& [tag, entry] : entries) {
        const uint16_t type = tag & 0xFFFF;
        if (type != 0x001F && type != 0x0102) continue;
        const auto stream = p_node.streams.find(StreamName(tag));
        ASSERT_NE(stream, p_node.streams.end()) << Hex(tag);
        EXPECT_EQ(entry.Low(), stream->second.size() + (type == 0x001F ? 2 : 0)) << Hex(tag);
    }
    for (const auto& [name, bytes] : p_node.streams) {
        if (name == "__properties_version1.0") continue;
        ASSERT_EQ(name.rfind("__substg1.0_", 0), 0u) << name;
        EXPECT_EQ(entries.count(std::stoul(name.substr(12), nullptr, 16)), 1u) << name << " has no entry";
    }
}

std::string StorageName(const char* p_sKind, unsigned p_lIndex) {
    char text[48];
    std::snprintf(text, sizeof text, "__%s_version1.0_#%08X", p_sKind, p_lIndex);
    return text;
}

bool SameClsid(const CLSID& p_a, const CLSID& p_b) { return std::memcmp(&p_a, &p_b, sizeof(CLSID)) == 0; }

std::set<std::string> FolderListing(const std::string& p_sFolder) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(qm::LongPathW(p_sFolder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = qm::Narrow(found.cFileName);
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

MsgContent Unicode() {
    MsgContent content;
    content.subject = "RE: Grüße 日本 😀";
    content.senderName = "Zoë Ångström";
    content.senderAddress = "zoe@example.org";
    content.recipients = {
        {"Ann", "ann@example.org", kTo}, {"Bob", "bob@example.org", kTo}, {"Chen 陈", "chen@example.cn", kCc}};
    content.displayTo = "Ann; Bob";
    content.displayCc = "Chen 陈";
    content.sentTime = 1000000000;
    content.receivedTime = 0;
    content.plainBody = "Zeile 1\r\nשלום 😀\r\n";
    content.htmlBody = "<p>Zeile 1</p><p dir=\"rtl\">שלום 😀</p>";
    content.transportHeaders = "Subject: =?UTF-8?Q?RE=3A_Gr=C3=BC=C3=9Fe?=\r\nX-Test: 1\r\n";
    content.internetMessageId = "<id.1@example.org>";
    content.attachments.push_back({"logo.png", "image/png", "logo@x", true, std::string("\x89PNG\r\n\x1a\n\0\0", 10)});
    return content;
}

class MsgFileTest : public ::testing::Test {
protected:
    // Writes p_content and reads the file back.
    StorageNode WriteAndLoad(const MsgContent& p_content, const std::string& p_sName = "message.msg") {
        const std::string path = m_temp.Join(p_sName);
        std::string error;
        const HRESULT hr = qm::msgfile::WriteMsgFile(path, p_content, &error);
        EXPECT_EQ(hr, S_OK) << error;
        EXPECT_TRUE(error.empty()) << error;
        return LoadFile(path);
    }

    qmtest::TempFolder m_temp;
};

// --- The layout ---

TEST_F(MsgFileTest, RootHoldsPropertiesNameMapAndOneStorageForEachRecipientAndAttachment) {
    MsgContent content = Unicode();
    content.attachments.push_back({"a.txt", "text/plain", "", false, "a"});
    const StorageNode root = WriteAndLoad(content);

    const CLSID kMessage = {0x00020D0B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    EXPECT_TRUE(SameClsid(root.clsid, kMessage));

    std::set<std::string> storages;
    for (const auto& [name, node] : root.storages) storages.insert(name);
    const std::set<std::string> expected = {"__nameid_version1.0",    StorageName("recip", 0),
                                            StorageName("recip", 1),  StorageName("recip", 2),
                                            StorageName("attach", 0), StorageName("attach", 1)};
    EXPECT_EQ(storages, expected);

    // The named-property map: three empty streams, nothing else.
    const auto& nameId = root.storages.at("__nameid_version1.0");
    const std::map<std::string, std::string> kEmptyMap = {
        {"__substg1.0_00020102", ""}, {"__substg1.0_00030102", ""}, {"__substg1.0_00040102", ""}};
    EXPECT_EQ(nameId.streams, kEmptyMap);
    EXPECT_TRUE(nameId.storages.empty());

    // Top-level header: reserved, next recipient id, next attachment id,
    // recipient count, attachment count, reserved.
    const std::string& properties = root.streams.at("__properties_version1.0");
    const std::string kHeader =
        std::string(8, '\0') + std::string("\3\0\0\0\2\0\0\0\3\0\0\0\2\0\0\0", 16) + std::string(8, '\0');
    EXPECT_EQ(properties.substr(0, 32), kHeader);
    ExpectStreamsMatchEntries(root, 32);
    for (const auto& [name, node] : root.storages) {
        if (name == "__nameid_version1.0") continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(node.streams.at("__properties_version1.0").substr(0, 8), std::string(8, '\0'));
        EXPECT_TRUE(node.storages.empty());
        ExpectStreamsMatchEntries(node, 8);
    }
}

// --- The message's properties ---

TEST_F(MsgFileTest, MessagePropertiesHoldTheContentAsUnicode) {
    const MsgContent content = Unicode();
    const StorageNode root = WriteAndLoad(content);
    const auto entries = Entries(root.streams.at("__properties_version1.0"), 32);

    struct TextCase {
        uint32_t tag;
        std::u16string value;
    };
    const TextCase kTexts[] = {
        {0x001A001F, u"IPM.Note"},
        {0x0037001F, u"RE: Grüße 日本 😀"},
        {0x003D001F, u"RE: "},
        {0x0E1D001F, u"Grüße 日本 😀"},
        {0x0070001F, u"Grüße 日本 😀"},
        {0x0C1A001F, u"Zoë Ångström"},
        {0x0C1E001F, u"SMTP"},
        {0x0C1F001F, u"zoe@example.org"},
        {0x0042001F, u"Zoë Ångström"},
        {0x0064001F, u"SMTP"},
        {0x0065001F, u"zoe@example.org"},
        {0x0E04001F, u"Ann; Bob"},
        {0x0E03001F, u"Chen 陈"},
        {0x0E02001F, u""},
        {0x1000001F, u"Zeile 1\r\nשלום 😀\r\n"},
        {0x007D001F, u"Subject: =?UTF-8?Q?RE=3A_Gr=C3=BC=C3=9Fe?=\r\nX-Test: 1\r\n"},
        {0x1035001F, u"<id.1@example.org>"},
    };
    for (const auto& text : kTexts) ExpectText(root, entries, text.tag, U16(text.value));

    // The HTML body as its UTF-8 bytes, marked as code page 65001.
    ExpectBinary(root, entries, 0x10130102, content.htmlBody);

    struct FixedCase {
        uint32_t tag;
        uint64_t value;
    };
    const FixedCase kFixed[] = {
        {0x3FDE0003, 65001},               // internet code page
        {0x0E070003, 0x11},                // read, has attachments
        {0x0E1B000B, 1},                   // has attachments
        {0x00390040, 126444736000000000},  // sent: 2001-09-09 01:46:40 UTC
        {0x0E060040, 116444736000000000},  // received: 1970-01-01 00:00:00 UTC
    };
    for (const auto& fixed : kFixed) ExpectFixed(entries, fixed.tag, fixed.value);

    // Readers take strings as Unicode only when the store says it can hold them.
    ASSERT_TRUE(entries.count(0x340D0003));
    EXPECT_TRUE(entries.at(0x340D0003).Low() & 0x00040000);
    // Unknown times are left out rather than written as a made-up date.
    EXPECT_EQ(entries.count(0x30070040), 0u);
    EXPECT_EQ(entries.count(0x30080040), 0u);
    // No string property in the old 8-bit form.
    for (const auto& [tag, entry] : entries) EXPECT_NE(tag & 0xFFFF, 0x001Eu) << Hex(tag);
}

TEST_F(MsgFileTest, OutlooksDefaultsFillWhatTheContentLeavesOpen) {
    MsgContent content;
    content.subject = "Plain from HTML";
    content.senderAddress = "only@example.org";  // no name: the address shows
    content.recipients = {
        {"", "nameless@example.org", kTo}, {"Bea", "bea@example.org", kBcc}, {"Cy", "cy@example.org", kTo}};
    content.htmlBody = "<html><body><p>First</p>Second&amp;third</body></html>";
    content.attachments.push_back({"", "", "", false, "xyz"});
    content.attachments.push_back({"", "image/png", "", false, "png"});
    const StorageNode root = WriteAndLoad(content);
    const auto entries = Entries(root.streams.at("__properties_version1.0"), 32);

    ExpectText(root, entries, 0x0C1A001F, U16(u"only@example.org"));
    ExpectText(root, entries, 0x0E04001F, U16(u"nameless@example.org; Cy"));
    ExpectText(root, entries, 0x0E03001F, U16(u""));
    ExpectText(root, entries, 0x0E02001F, U16(u"Bea"));
    ExpectText(root, entries, 0x003D001F, U16(u""));
    ExpectText(root, entries, 0x0E1D001F, U16(u"Plain from HTML"));
    // The plain body is the HTML's text, without its markup.
    const std::string body = root.streams.at(StreamName(0x1000001F));
    EXPECT_NE(body.find(U16(u"First")), std::string::npos);
    EXPECT_NE(body.find(U16(u"Second&third")), std::string::npos);
    EXPECT_EQ(body.find(U16(u"<")), std::string::npos);
    EXPECT_EQ(body.find(U16(u"&amp;")), std::string::npos);

    // Attachments without a name or a type.
    const auto& first = root.storages.at(StorageName("attach", 0));
    const auto firstEntries = Entries(first.streams.at("__properties_version1.0"), 8);
    ExpectText(first, firstEntries, 0x3707001F, U16(u"Untitled attachment 00001.dat"));
    ExpectText(first, firstEntries, 0x370E001F, U16(u"application/octet-stream"));
    const auto& second = root.storages.at(StorageName("attach", 1));
    const auto secondEntries = Entries(second.streams.at("__properties_version1.0"), 8);
    ExpectText(second, secondEntries, 0x3707001F, U16(u"Untitled attachment 00002.png"));
    ExpectText(second, secondEntries, 0x3704001F, U16(u"UNTITL~1.PNG"));
    ExpectText(second, secondEntries, 0x3703001F, U16(u".png"));

    // A recipient without a name shows the address.
    const auto& nameless = root.storages.at(StorageName("recip", 0));
    ExpectText(nameless, Entries(nameless.streams.at("__properties_version1.0"), 8), 0x3001001F,
               U16(u"nameless@example.org"));
}

// --- Recipients and attachments ---

TEST_F(MsgFileTest, EachRecipientStorageHoldsItsOwnProperties) {
    const MsgContent content = Unicode();
    const StorageNode root = WriteAndLoad(content);
    struct RecipientCase {
        std::u16string name;
        std::u16string address;
        uint32_t type;
    };
    const RecipientCase kRecipients[] = {
        {u"Ann", u"ann@example.org", 1}, {u"Bob", u"bob@example.org", 1}, {u"Chen 陈", u"chen@example.cn", 2}};
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& node = root.storages.at(StorageName("recip", i));
        const auto entries = Entries(node.streams.at("__properties_version1.0"), 8);
        ExpectFixed(entries, 0x0C150003, kRecipients[i].type);
        ExpectFixed(entries, 0x30000003, i);  // row id
        ExpectText(node, entries, 0x3001001F, U16(kRecipients[i].name));
        ExpectText(node, entries, 0x3003001F, U16(kRecipients[i].address));
        ExpectText(node, entries, 0x39FE001F, U16(kRecipients[i].address));
        ExpectText(node, entries, 0x3002001F, U16(u"SMTP"));
        // The one-off entry id names the person, the address type and the
        // address, each as a terminated UTF-16 string.
        const std::string entryId = node.streams.at(StreamName(0x0FFF0102));
        const std::string kOneOffProvider("\x81\x2B\x1F\xA4\xBE\xA3\x10\x19\x9D\x6E\x00\xDD\x01\x0F\x54\x02", 16);
        EXPECT_EQ(entryId.substr(0, 4), std::string(4, '\0'));
        EXPECT_EQ(entryId.substr(4, 16), kOneOffProvider);
        const std::string zero(2, '\0');
        EXPECT_EQ(entryId.substr(24),
                  U16(kRecipients[i].name) + zero + U16(u"SMTP") + zero + U16(kRecipients[i].address) + zero);
    }
}

TEST_F(MsgFileTest, AttachmentStoragesHoldDataNamesAndInlineMarks) {
    MsgContent content;
    content.htmlBody = "<img src=\"cid:logo@x\">";
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>(i * 7));  // beyond the small-stream limit
    content.attachments.push_back({"logo.png", "image/png", "logo@x", true, std::string("\x89PNG\0\0", 6)});
    content.attachments.push_back({"Quarterly report März.xlsx", "application/vnd.ms-excel", "", false, binary});
    const StorageNode root = WriteAndLoad(content);

    struct AttachmentCase {
        std::u16string longName, shortName, extension, mediaType;
        const std::string* data;
        bool isInline;
    };
    const std::string png("\x89PNG\0\0", 6);
    const AttachmentCase kAttachments[] = {
        {u"logo.png", u"LOGO.PNG", u".png", u"image/png", &png, true},
        {u"Quarterly report März.xlsx", u"QUARTE~1.XLS", u".xlsx", u"application/vnd.ms-excel", &binary, false},
    };
    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& expected = kAttachments[i];
        const auto& node = root.storages.at(StorageName("attach", i));
        const auto entries = Entries(node.streams.at("__properties_version1.0"), 8);
        ExpectFixed(entries, 0x37050003, 1, 7);           // by value; mandatory
        ExpectFixed(entries, 0x370B0003, 0xFFFFFFFF, 7);  // no rendering position; mandatory
        ExpectFixed(entries, 0x0E210003, i);
        ExpectFixed(entries, 0x7FFE000B, expected.isInline ? 1 : 0);
        ExpectFixed(entries, 0x37140003, expected.isInline ? 4 : 0);
        ExpectBinary(node, entries, 0x37010102, *expected.data);
        ExpectText(node, entries, 0x3707001F, U16(expected.longName));
        ExpectText(node, entries, 0x3001001F, U16(expected.longName));
        ExpectText(node, entries, 0x3704001F, U16(expected.shortName));
        ExpectText(node, entries, 0x3703001F, U16(expected.extension));
        ExpectText(node, entries, 0x370E001F, U16(expected.mediaType));
        if (expected.isInline) {
            ExpectText(node, entries, 0x3712001F, U16(u"logo@x"));
        } else {
            EXPECT_EQ(entries.count(0x3712001F), 0u);
        }
    }
}

// --- The pieces on their own ---

TEST(MsgFileSubject, SplitTakesOneToThreeLettersBeforeColonAndBlank) {
    struct Case {
        const char* subject;
        const char* prefix;
    };
    const Case kCases[] = {
        {"RE: Lunch", "RE: "},   {"FW: Lunch", "FW: "}, {"Re: re: Lunch", "Re: "},
        {"AW: Grüße", "AW: "},   {"Ynt: x", "Ynt: "},   {"Отв: Привет", "Отв: "},
        {"RE: ", "RE: "},        {"Lunch", ""},         {"", ""},
        {"RE:Lunch", ""},                              // no blank after the colon
        {"FWDX: Lunch", ""},                           // four letters
        {"R2: Lunch", ""},                             // digit
        {"Re : Lunch", ""},                            // blank before the colon
        {"!!: Lunch", ""},                             // punctuation
        {": Lunch", ""},                               // no letter
        {"Tip: 10:30", "Tip: "}, {"Time: 10:30", ""},  // four letters again
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.subject);
        const auto parts = qm::msgfile::SplitSubject(c.subject);
        EXPECT_EQ(parts.prefix, c.prefix);
        EXPECT_EQ(parts.prefix + parts.normalized, c.subject);
    }
}

TEST_F(MsgFileTest, HtmlIsStoredAsUtf8AndSaysSo) {
    MsgContent content;
    content.subject = "Caf\xc3\xa9";
    content.htmlBody = "<meta charset=windows-1252><p>Caf\xc3\xa9</p>";
    const StorageNode root = WriteAndLoad(content);
    const auto entries = Entries(root.streams.at("__properties_version1.0"), 32);
    ExpectBinary(root, entries, 0x10130102, "<meta charset=utf-8><p>Caf\xc3\xa9</p>");
    EXPECT_EQ(entries.count(0x10090102), 0u);  // no RTF body given, none written
}

// An RTF body travels as the store kept it; without HTML it is the
// formatted body and in step with the plain one.
TEST_F(MsgFileTest, RtfBodyIsWrittenAsGiven) {
    const std::string rtf("\x2d\x00\x00\x00\x2b\x00\x00\x00LZFu\xf1\xc5\xc7\xa7", 16);
    for (bool withHtml : {false, true}) {
        SCOPED_TRACE(withHtml);
        MsgContent content;
        content.subject = "Formatted";
        content.plainBody = "Text";
        if (withHtml) content.htmlBody = "<p>Text</p>";
        content.rtfCompressed = rtf;
        const StorageNode root = WriteAndLoad(content);
        const auto entries = Entries(root.streams.at("__properties_version1.0"), 32);
        ExpectBinary(root, entries, 0x10090102, rtf);
        ExpectFixed(entries, 0x0E1F000B, withHtml ? 0 : 1);
    }
}

TEST(MsgFileHtml, DeclaredCharsetsBecomeUtf8) {
    const struct {
        const char* html;
        const char* want;  // "" when the HTML stays as it is
    } cases[] = {
        {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head><body>x</body></html>",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>x</body></html>"},
        {"<META CHARSET='ISO-8859-1'><p>x", "<META CHARSET='utf-8'><p>x"},
        {"<meta charset = koi8-r /><meta name=x>", "<meta charset = utf-8 /><meta name=x>"},
        {"<meta charset=\"utf-8\"><body>x</body>", ""},
        {"<p>no declaration</p>", ""},
        // Only the head's declarations: the body's text stays the message's.
        {"<body><meta charset=latin1>charset=x</body>", ""},
        {"<meta charset=", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const std::optional<std::string> declared = qm::msgfile::HtmlDeclaredAsUtf8(c.html);
        if (*c.want) {
            ASSERT_TRUE(declared);
            EXPECT_EQ(*declared, c.want);
        } else {
            EXPECT_FALSE(declared);
        }
    }
}

TEST(MsgFileShortName, MakesAnEightThreeName) {
    struct Case {
        const char* longName;
        int tail;
        const char* shortName;
    };
    const Case kCases[] = {
        {"logo.png", 1, "LOGO.PNG"},
        {"README", 1, "README"},
        {"Quarterly report.xlsx", 1, "QUARTE~1.XLS"},
        {"Quarterly report.xlsx", 2, "QUARTE~2.XLS"},
        {"Quarterly report.xlsx", 12, "QUART~12.XLS"},
        {"a.bin", 2, "A~2.BIN"},
        {"my.file.name.txt", 1, "MYFILE~1.TXT"},
        {"a b.txt", 1, "AB~1.TXT"},
        {"日本.txt", 1, "ATTACH~1.TXT"},
        {"Grüße.doc", 1, "GRE~1.DOC"},
        {"12345678.abc", 1, "12345678.ABC"},
        {"123456789.abc", 1, "123456~1.ABC"},
        {"", 1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.longName);
        EXPECT_EQ(qm::msgfile::ShortFileName(c.longName, c.tail), c.shortName);
    }
}

TEST_F(MsgFileTest, AttachmentsWithTheSameShortNameGetDifferentTails) {
    struct Case {
        std::vector<const char*> longNames;
        std::vector<std::u16string> shortNames;
    };
    const Case kCases[] = {
        {{"Quarterly report.xlsx", "Quarterly reports.xlsx"}, {u"QUARTE~1.XLS", u"QUARTE~2.XLS"}},
        // Names that fit 8.3 as they are: the same name twice (every reply
        // chain's "image001.png") once hung the writer.
        {{"a.bin", "a.bin", "A.BIN"}, {u"A.BIN", u"A~2.BIN", u"A~3.BIN"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.longNames.front());
        MsgContent content;
        for (const char* name : c.longNames) content.attachments.push_back({name, "", "", false, name});
        const StorageNode root = WriteAndLoad(content);
        for (unsigned i = 0; i < c.longNames.size(); ++i) {
            const auto& node = root.storages.at(StorageName("attach", i));
            EXPECT_EQ(node.streams.at(StreamName(0x3704001F)), U16(c.shortNames[i]));
            EXPECT_EQ(node.streams.at(StreamName(0x3707001F)), SystemUtf16(c.longNames[i]));
        }
    }
}

// --- Every sample of the table ---

// One message's storage against its content: the counts in the header
// (p_lHeader bytes long), one storage per recipient and attachment, the
// subject, each attachment's bytes, and each attached message in turn.
void ExpectMessageMatches(const StorageNode& p_node, const MsgContent& p_content, size_t p_lHeader) {
    const std::string& properties = p_node.streams.at("__properties_version1.0");
    ASSERT_GE(properties.size(), p_lHeader);
    Entry counts;
    counts.value = properties.substr(16, 8);
    EXPECT_EQ(counts.Low(), p_content.recipients.size());
    EXPECT_EQ(counts.High(), p_content.attachments.size());
    const size_t nameId = p_lHeader == 32 ? 1 : 0;
    EXPECT_EQ(p_node.storages.size(), nameId + p_content.recipients.size() + p_content.attachments.size());
    EXPECT_EQ(p_node.streams.at(StreamName(0x0037001F)), SystemUtf16(p_content.subject));
    ExpectStreamsMatchEntries(p_node, p_lHeader);
    for (unsigned i = 0; i < p_content.attachments.size(); ++i) {
        SCOPED_TRACE("attachment " + std::to_string(i));
        const auto& node = p_node.storages.at(StorageName("attach", i));
        const auto& attachment = p_content.attachments[i];
        if (attachment.embedded) {
            ASSERT_EQ(node.storages.count(StreamName(0x3701000D)), 1u);
            ExpectMessageMatches(node.storages.at(StreamName(0x3701000D)), *attachment.embedded, 24);
        } else {
            EXPECT_TRUE(node.streams.at(StreamName(0x37010102)) == attachment.data);
        }
    }
}

TEST_F(MsgFileTest, EverySampleReadsBackWithItsCountsSubjectAndAttachmentBytes) {
    bool embedded = false;
    for (const auto& sample : qmtest::MsgSamples()) {
        SCOPED_TRACE(sample.fileName);
        const StorageNode root = WriteAndLoad(sample.content, sample.fileName);
        ExpectMessageMatches(root, sample.content, 32);
        for (const auto& attachment : sample.content.attachments) embedded = embedded || attachment.embedded;
    }
    EXPECT_TRUE(embedded) << "no sample holds an attached message";
}

// --- Attached messages ---

// A message forwarded as an attachment, which carries one more forwarded
// message: each with its own recipients and a file.
MsgContent Forwarded() {
    MsgContent inner;
    inner.subject = "Grüße 日本";
    inner.senderName = "Dana";
    inner.senderAddress = "dana@example.de";
    inner.recipients = {{"Erik", "erik@example.se", kTo}};
    inner.plainBody = "innermost";
    inner.attachments.push_back({"inner.txt", "text/plain", "", false, "inner bytes"});

    MsgContent middle;
    middle.subject = "FW: Grüße 日本";
    middle.recipients = {{"Bob", "bob@example.org", kTo}, {"Cy", "cy@example.org", kCc}};
    middle.plainBody = "middle";
    middle.attachments.push_back({"middle.bin", "application/octet-stream", "", false, std::string("m\0m", 3)});
    // What a by-value attachment would carry is not written for a message.
    middle.attachments.push_back(
        {"ignored.eml", "message/rfc822", "", false, "not written", std::make_shared<const MsgContent>(inner)});

    MsgContent outer;
    outer.subject = "FW: FW: Grüße 日本";
    outer.recipients = {{"Gina", "gina@example.net", kTo}};
    outer.attachments.push_back({"", "", "", false, "", std::make_shared<const MsgContent>(middle)});
    return outer;
}

// The attachment storage of an attached message, and the message's storage.
void ExpectEmbeddedAttachment(const StorageNode& p_attachment, unsigned p_lNumber, const std::u16string& p_sName) {
    const auto entries = Entries(p_attachment.streams.at("__properties_version1.0"), 8);
    ExpectFixed(entries, 0x37050003, 5, 7);  // an embedded message; mandatory
    ExpectFixed(entries, 0x0E210003, p_lNumber);
    // The object entry holds no size, and no stream stands beside it.
    ExpectFixed(entries, 0x3701000D, 0x00000001FFFFFFFFull, 6);
    EXPECT_EQ(p_attachment.streams.count(StreamName(0x37010102)), 0u);
    ExpectText(p_attachment, entries, 0x3001001F, U16(p_sName));
    ExpectText(p_attachment, entries, 0x3704001F, U16(p_sName));
    // Outlook writes no long name, extension, media type or size for it.
    for (uint32_t tag : {0x3707001Fu, 0x3703001Fu, 0x370E001Fu, 0x0E200003u}) {
        EXPECT_EQ(entries.count(tag), 0u) << Hex(tag);
    }
    ExpectStreamsMatchEntries(p_attachment, 8);
    std::set<std::string> storages;
    for (const auto& [name, node] : p_attachment.storages) storages.insert(name);
    EXPECT_EQ(storages, std::set<std::string>{StreamName(0x3701000D)});
}

TEST_F(MsgFileTest, AttachedMessagesAreEmbeddedMessageStoragesNestedInTheirAttachments) {
    const StorageNode root = WriteAndLoad(Forwarded());
    ASSERT_EQ(root.storages.count(StorageName("attach", 0)), 1u);
    const auto& outerAttachment = root.storages.at(StorageName("attach", 0));
    ExpectEmbeddedAttachment(outerAttachment, 0, u"FW: Grüße 日本");
    const StorageNode& middle = outerAttachment.storages.at(StreamName(0x3701000D));

    // The attached message: a 24-byte header with its own counts, its own
    // recipients and attachments, no class and no mapping storage (the
    // root's serves the whole file).
    const std::string kMiddleHeader = std::string(8, '\0') + std::string("\2\0\0\0\2\0\0\0\2\0\0\0\2\0\0\0", 16);
    const std::string& properties = middle.streams.at("__properties_version1.0");
    EXPECT_EQ(properties.substr(0, 24), kMiddleHeader);
    ExpectStreamsMatchEntries(middle, 24);
    EXPECT_TRUE(SameClsid(middle.clsid, CLSID_NULL));
    std::set<std::string> storages;
    for (const auto& [name, node] : middle.storages) storages.insert(name);
    EXPECT_EQ(storages, (std::set<std::string>{StorageName("recip", 0), StorageName("recip", 1),
                                               StorageName("attach", 0), StorageName("attach", 1)}));
    const auto entries = Entries(properties, 24);
    ExpectText(middle, entries, 0x0037001F, U16(u"FW: Grüße 日本"));
    ExpectText(middle, entries, 0x0E04001F, U16(u"Bob"));
    ExpectText(middle, entries, 0x0E03001F, U16(u"Cy"));
    ExpectText(middle, entries, 0x1000001F, U16(u"middle"));
    ExpectFixed(entries, 0x0E070003, 0x11);  // read, has attachments
    const auto& cy = middle.storages.at(StorageName("recip", 1));
    const auto cyEntries = Entries(cy.streams.at("__properties_version1.0"), 8);
    ExpectText(cy, cyEntries, 0x3003001F, U16(u"cy@example.org"));
    ExpectFixed(cyEntries, 0x0C150003, 2);
    const auto& file = middle.storages.at(StorageName("attach", 0));
    const auto fileEntries = Entries(file.streams.at("__properties_version1.0"), 8);
    ExpectFixed(fileEntries, 0x37050003, 1, 7);
    ExpectBinary(file, fileEntries, 0x37010102, std::string("m\0m", 3));

    // One level further down, the same again.
    const auto& middleAttachment = middle.storages.at(StorageName("attach", 1));
    ExpectEmbeddedAttachment(middleAttachment, 1, u"Grüße 日本");
    const StorageNode& inner = middleAttachment.storages.at(StreamName(0x3701000D));
    const std::string kInnerHeader = std::string(8, '\0') + std::string("\1\0\0\0\1\0\0\0\1\0\0\0\1\0\0\0", 16);
    EXPECT_EQ(inner.streams.at("__properties_version1.0").substr(0, 24), kInnerHeader);
    ExpectStreamsMatchEntries(inner, 24);
    EXPECT_EQ(inner.storages.count("__nameid_version1.0"), 0u);
    EXPECT_EQ(inner.storages.at(StorageName("recip", 0)).streams.at(StreamName(0x3003001F)), U16(u"erik@example.se"));
    EXPECT_EQ(inner.storages.at(StorageName("attach", 0)).streams.at(StreamName(0x37010102)), "inner bytes");
    EXPECT_EQ(inner.streams.at(StreamName(0x1000001F)), U16(u"innermost"));
}

TEST_F(MsgFileTest, AttachedMessageWithoutSubjectGetsAnUntitledName) {
    MsgContent content;
    content.attachments.push_back({"a.txt", "text/plain", "", false, "a"});
    content.attachments.push_back({"", "", "", false, "", std::make_shared<const MsgContent>()});
    const StorageNode root = WriteAndLoad(content);
    const auto& attachment = root.storages.at(StorageName("attach", 1));
    ExpectEmbeddedAttachment(attachment, 1, u"Untitled attachment 00002");
    EXPECT_EQ(attachment.storages.at(StreamName(0x3701000D)).streams.at(StreamName(0x0037001F)), "");
}

// A chain of p_lDepth messages, each attached to the one before; returns
// the outermost.
MsgContent Chain(int p_lDepth) {
    MsgContent message;
    message.subject = "level " + std::to_string(p_lDepth);
    for (int level = p_lDepth - 1; level >= 0; --level) {
        MsgContent outer;
        outer.subject = "level " + std::to_string(level);
        outer.attachments.push_back({"", "", "", false, "", std::make_shared<const MsgContent>(std::move(message))});
        message = std::move(outer);
    }
    return message;
}

TEST_F(MsgFileTest, AttachedMessagesNestUpTo32Deep) {
    ASSERT_EQ(qm::msgfile::kMaxEmbeddingDepth, 32);
    const StorageNode root = WriteAndLoad(Chain(32));
    const StorageNode* node = &root;
    int depth = 0;
    while (node->storages.count(StorageName("attach", 0))) {
        node = &node->storages.at(StorageName("attach", 0)).storages.at(StreamName(0x3701000D));
        ++depth;
        EXPECT_EQ(node->streams.at(StreamName(0x0037001F)), SystemUtf16("level " + std::to_string(depth)));
    }
    EXPECT_EQ(depth, 32);
}

TEST_F(MsgFileTest, ContentTheFileCannotHoldFailsBeforeAnythingIsWritten) {
    // A message that contains itself, as a damaged data file could make it.
    auto self = std::make_shared<MsgContent>();
    self->subject = "myself";
    self->attachments.push_back({"", "", "", false, "", self});
    MsgContent holdsSelf;
    holdsSelf.attachments.push_back({"", "", "", false, "", self});

    MsgContent crowded;
    crowded.recipients.resize(2049, {"Many", "many@example.org", kTo});
    MsgContent holdsCrowded = Chain(3);
    holdsCrowded.attachments.push_back({"", "", "", false, "", std::make_shared<const MsgContent>(crowded)});

    struct Case {
        const char* what;
        const MsgContent* content;
        const char* errorPart;
    };
    const MsgContent tooDeep = Chain(33);
    const Case kCases[] = {
        {"nested 33 deep", &tooDeep, "nested"},
        {"contains itself", &holdsSelf, "nested"},
        {"too many recipients in an attached message", &holdsCrowded, "2048 recipients"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_temp.Join("refused.msg");
        std::string error;
        EXPECT_EQ(qm::msgfile::WriteMsgFile(path, *c.content, &error), E_INVALIDARG);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_FALSE(qm::FileExists(path));
    }
    EXPECT_TRUE(FolderListing(m_temp.Text()).empty());
    self->attachments.clear();  // lets the message go
}

// --- Where the file goes, and what a failure leaves ---

TEST_F(MsgFileTest, UnicodeNameInALongPathReplacesAnExistingFile) {
    std::string folder = m_temp.Text();
    for (int i = 0; i < 8; ++i) folder += "\\Ordner Nummer " + std::to_string(i) + " mit langem Namen 日本";
    ASSERT_TRUE(qm::CreateFolderTree(folder));
    const std::string path = folder + "\\Grüße 日本 😀 שלום.msg";
    ASSERT_GT(path.size(), 300u);
    HANDLE old = CreateFileW(qm::LongPathW(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(old, "not a message", 13, &written, nullptr);
    CloseHandle(old);

    std::string error;
    ASSERT_EQ(qm::msgfile::WriteMsgFile(path, Unicode(), &error), S_OK) << error;
    EXPECT_EQ(StgIsStorageFile(qm::LongPathW(path).c_str()), S_OK);
    const StorageNode root = LoadFile(path);
    EXPECT_EQ(root.streams.at(StreamName(0x0037001F)), U16(u"RE: Grüße 日本 😀"));
    // Only the message is left in the folder: no temporary file.
    EXPECT_EQ(FolderListing(folder), std::set<std::string>{"Grüße 日本 😀 שלום.msg"});
}

TEST_F(MsgFileTest, WithoutReplaceAnExistingFileIsKept) {
    const std::string path = m_temp.Join("taken.msg");
    qmtest::WriteFile(std::filesystem::u8path(path), "not a message");
    std::string error;
    EXPECT_EQ(qm::msgfile::WriteMsgFile(path, Unicode(), &error, false), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(qmtest::ReadFile(std::filesystem::u8path(path)), "not a message");
    EXPECT_EQ(FolderListing(m_temp.Text()), std::set<std::string>{"taken.msg"});  // no temporary file left
}

TEST_F(MsgFileTest, FailedSaveReturnsAnErrorAndLeavesNothingBehind) {
    const std::string subfolder = m_temp.Join("a folder");
    ASSERT_TRUE(qm::CreateFolderTree(subfolder));
    struct Case {
        const char* what;
        std::string path;
    };
    const Case kCases[] = {
        {"folder does not exist", m_temp.Join("missing\\message.msg")},
        {"path is a folder", subfolder},
        {"no file name", subfolder + "\\"},
        {"empty path", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const HRESULT hr = qm::msgfile::WriteMsgFile(c.path, Unicode(), &error);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(qm::FileExists(c.path));
    }
    EXPECT_TRUE(qm::FolderExists(subfolder));
    EXPECT_TRUE(FolderListing(subfolder).empty());
    EXPECT_EQ(FolderListing(m_temp.Text()), std::set<std::string>{"a folder"});
}

TEST_F(MsgFileTest, ATargetThatCannotBeReplacedKeepsItsContents) {
    const std::string oldContents = "the old message, whole";
    struct Case {
        const char* what;
        bool holdOpen;
        bool readOnly;
    };
    const Case kCases[] = {{"held open by another handle", true, false}, {"read-only", false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_temp.Join(std::string(c.what) + ".msg");
        qmtest::WriteFile(qm::LongPathW(path), oldContents);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdOpen) {
            held = CreateFileW(qm::LongPathW(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(qm::LongPathW(path).c_str(), FILE_ATTRIBUTE_READONLY));
        }

        std::string error;
        const HRESULT hr = qm::msgfile::WriteMsgFile(path, Unicode(), &error);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(error.empty());

        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetFileAttributesW(qm::LongPathW(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(qmtest::ReadFile(qm::LongPathW(path)) == oldContents) << "the file was replaced";
    }
    // No temporary file stayed behind.
    EXPECT_EQ(FolderListing(m_temp.Text()),
              (std::set<std::string>{"held open by another handle.msg", "read-only.msg"}));
}

}  // namespace
