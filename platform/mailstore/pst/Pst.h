// Reads Outlook data files (.pst, .ost) straight from the bytes on disk, in
// three layers: the node database (header, B-trees, blocks, subnodes), the
// lists, tables and properties built on it (heap-on-node, BTree-on-heap,
// property and table contexts), and the messaging view (store, folders,
// messages). Portable: no Windows headers, only the standard library.
//
// Every read is bounds-checked. Whatever the file holds, the reader either
// answers or throws cPstError with a text that says what is wrong and
// where; it never reads outside its buffers and never loops for ever.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qm::pst {

using Bytes = std::vector<std::uint8_t>;

class cPstError : public std::runtime_error {
public:
    explicit cPstError(const std::string& p_sText) : std::runtime_error(p_sText) {}
};

// Where the bytes come from: a file on disk or a buffer (tests, fuzzing).
class cByteSource {
public:
    virtual ~cByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly p_cb bytes at p_ib or throws cPstError.
    virtual void Read(std::uint64_t p_ib, void* p_pv, std::size_t p_cb) = 0;

    static std::unique_ptr<cByteSource> FromFile(const std::string& p_sPath);
    static std::unique_ptr<cByteSource> FromBuffer(Bytes p_abData);
};

// Appends one code point as UTF-8 (the reader's text is UTF-8 throughout).
void AppendUtf8(std::string& p_s, std::uint32_t p_cp);

// ---------------------------------------------------------------------------
// Checksums and the data block encodings.

std::uint32_t ComputeCrc(const std::uint8_t* p_pb, std::size_t p_cb, std::uint32_t p_dwCrc = 0);
std::uint16_t ComputeSig(std::uint64_t p_ib, std::uint64_t p_bid);

enum class eCrypt : std::uint8_t { None = 0, Permute = 1, Cyclic = 2 };
// Encodes (p_bEncode) or decodes a data block in place. Cyclic takes the
// low 32 bits of the block id as its key.
void CryptBlock(eCrypt p_eCrypt, std::uint8_t* p_pb, std::size_t p_cb, std::uint64_t p_bid, bool p_bEncode);

// ---------------------------------------------------------------------------
// The node database.

constexpr std::uint32_t NID_MESSAGE_STORE = 0x21;
constexpr std::uint32_t NID_NAME_TO_ID_MAP = 0x61;
constexpr std::uint32_t NID_ROOT_FOLDER = 0x122;
constexpr std::uint32_t NID_RECIPIENT_TABLE = 0x692;
constexpr std::uint32_t NID_ATTACHMENT_TABLE = 0x671;

inline std::uint32_t NidType(std::uint32_t p_nid) { return p_nid & 0x1F; }

struct cNodeEntry {
    std::uint32_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
    std::uint32_t nidParent = 0;
};

struct cSubnode {
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
};
using SubnodeMap = std::map<std::uint32_t, cSubnode>;

class cNdb {
public:
    // p_bCheckCrc false skips the CRC checks, so that a fuzzer's changes
    // reach the structures behind them; readers always check.
    explicit cNdb(std::unique_ptr<cByteSource> p_oSource, bool p_bCheckCrc = true);

    bool IsUnicode() const { return m_bUnicode; }
    bool IsOst() const { return m_bOst; }
    // Version 36/37 files: 4 KiB B-tree pages, blocks of up to 64 KiB that
    // may be compressed.
    bool HasLargePages() const { return m_oLayout.cbPage == 4096; }
    eCrypt Crypt() const { return m_eCrypt; }
    std::uint16_t Version() const { return m_wVer; }
    std::uint64_t FileSize() const { return m_cbFile; }

    // The node of a node id, or nothing when the node B-tree lacks it.
    std::optional<cNodeEntry> FindNode(std::uint32_t p_nid);
    // One block, checked (size, trailer, CRC) and decoded.
    Bytes ReadBlock(std::uint64_t p_bid);
    // The leaf data blocks of a data tree, in order (a single data block
    // gives one leaf; XBLOCK/XXBLOCK trees give their leaves). bid 0: none.
    std::vector<Bytes> ReadDataTree(std::uint64_t p_bid);
    Bytes ReadDataConcatenated(std::uint64_t p_bid);
    // Every subnode of a subnode tree (SLBLOCK/SIBLOCK). bid 0: none.
    SubnodeMap ReadSubnodes(std::uint64_t p_bid);

    // Where the parts of pages and blocks lie: the three layouts differ in
    // page size, in where a page's entry counts and trailer are, and in the
    // size and alignment of a block's trailer.
    struct cLayout {
        std::size_t cbPage;
        std::size_t ibPageMeta;      // cEnt, cEntMax, cbEnt, cLevel
        bool bWideEntryCounts;       // cEnt and cEntMax take two bytes each
        std::size_t ibPageTrailer;   // the page CRC covers the bytes before it
        std::size_t cbBlockTrailer;
        std::size_t cbBlockAlign;
        std::size_t cbBlockMax;      // trailer and padding included
    };

private:
    // cbInflated: what a compressed block holds once inflated (equal to cb
    // for a block stored as it is).
    struct cBlockRef { std::uint64_t ib = 0; std::uint16_t cb = 0; std::uint16_t cbInflated = 0; };
    Bytes ReadPage(std::uint64_t p_ib, std::uint64_t p_bid, std::uint8_t p_ptype);
    static Bytes Inflate(std::uint64_t p_bid, const Bytes& p_abDeflated, std::size_t p_cbInflated);
    // One B-tree (node or block) from its root down to the leaf entry that
    // matches: the leaf page and the entry's offset in it, or nothing.
    struct cTree;
    std::optional<std::pair<Bytes, std::size_t>> FindLeafEntry(const cTree& p_oTree, std::uint64_t p_key);
    std::optional<cBlockRef> FindBlock(std::uint64_t p_bid);
    // One walk over a data tree: the leaves so far, their total, what the
    // root states, and every block named on the way.
    struct cLeafWalk {
        std::uint64_t bidRoot = 0;
        std::uint64_t cbStated = UINT64_MAX;
        std::uint64_t cbTotal = 0;
        std::vector<Bytes> aLeaves;
        std::set<std::uint64_t> setSeen;
    };
    void CollectLeaves(std::uint64_t p_bid, int p_nDepth, cLeafWalk& p_oWalk);
    void CollectSubnodes(std::uint64_t p_bid, int p_nDepth, SubnodeMap& p_mapOut);

    std::unique_ptr<cByteSource> m_oSource;
    bool m_bCheckCrc = true;
    std::uint64_t m_cbFile = 0;
    bool m_bUnicode = true;
    bool m_bOst = false;
    std::uint16_t m_wVer = 0;
    eCrypt m_eCrypt = eCrypt::None;
    cLayout m_oLayout{};
    std::uint64_t m_bidNbtRoot = 0, m_ibNbtRoot = 0;
    std::uint64_t m_bidBbtRoot = 0, m_ibBbtRoot = 0;
    // Pages read and checked, by offset, id (without its flag bit) and type:
    // a page asked for with another id or type is read and checked again.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint8_t>, Bytes> m_mapPageCache;
};

// ---------------------------------------------------------------------------
// Lists, tables and properties.

// Property types as the files store them (named apart from the MAPI
// headers' PT_ macros, which a Windows caller may include).
enum : std::uint16_t {
    kPtShort = 0x0002, kPtLong = 0x0003, kPtFloat = 0x0004, kPtDouble = 0x0005,
    kPtCurrency = 0x0006, kPtAppTime = 0x0007, kPtError = 0x000A, kPtBoolean = 0x000B,
    kPtObject = 0x000D, kPtLongLong = 0x0014, kPtString8 = 0x001E, kPtUnicode = 0x001F,
    kPtSysTime = 0x0040, kPtClsid = 0x0048, kPtBinary = 0x0102, kPtMultiValued = 0x1000,
};

// Turns 8-bit text of a code page into UTF-8; nothing when it cannot.
using CodePageDecoder = std::function<std::optional<std::string>(std::uint32_t p_nCodePage, std::string_view p_sBytes)>;

struct cPropValue {
    std::uint16_t wType = 0;
    Bytes data;      // the value's bytes as stored (little-endian)

    std::optional<std::int64_t> AsInteger() const;  // short, long, long long, boolean, error, systime
    bool AsBool() const;
    // Unicode strings as UTF-8; 8-bit strings through p_fnDecode with
    // p_nCodePage (UTF-8 when valid, else Latin-1 without a decoder).
    std::string AsString(std::uint32_t p_nCodePage = 0, const CodePageDecoder& p_fnDecode = {}) const;
    // Multi-valued: the single values.
    std::vector<cPropValue> Values() const;
};

// 8-bit text of a code page as UTF-8, the way 8-bit string properties read:
// through p_fnDecode when there is one and it answers, else kept when it is
// UTF-8 (or p_nCodePage says so), else taken as Latin-1.
std::string DecodeText(std::uint32_t p_nCodePage, std::string_view p_sBytes, const CodePageDecoder& p_fnDecode = {});

// A heap-on-node: the items of a node's data blocks.
class cHeap {
public:
    // p_bWideIndex: item ids of the 4 KiB layout, whose blocks hold more
    // items (a 14-bit index and a 13-bit block number, where the other
    // layouts have 11 and 16 bits).
    explicit cHeap(std::vector<Bytes> p_aBlocks, bool p_bWideIndex = false);
    std::uint8_t ClientSig() const { return m_bClientSig; }
    std::uint32_t UserRoot() const { return m_hidUserRoot; }
    // The bytes of one item; hid 0 is the empty item.
    std::pair<const std::uint8_t*, std::size_t> Item(std::uint32_t p_hid) const;
    Bytes ItemCopy(std::uint32_t p_hid) const;
    std::size_t TotalSize() const;

private:
    std::vector<Bytes> m_aBlocks;
    bool m_bWideIndex = false;
    std::uint8_t m_bClientSig = 0;
    std::uint32_t m_hidUserRoot = 0;
};

// A BTree-on-heap: every (key, data) record in key order.
std::vector<std::pair<Bytes, Bytes>> ReadBth(const cHeap& p_oHeap, std::uint32_t p_hidHeader,
                                             std::uint8_t* p_pcbKey = nullptr, std::uint8_t* p_pcbEnt = nullptr);

// A node with its subnodes, as the LTP layer reads it.
struct cNodeData {
    cNdb* pNdb = nullptr;
    std::uint64_t bidData = 0;   // the root of the node's data tree
    // (embedded messages are told apart by it)
    std::vector<Bytes> aBlocks;
    SubnodeMap mapSubnodes;
    static cNodeData FromNode(cNdb& p_oNdb, std::uint32_t p_nid);
    static cNodeData FromSubnode(cNdb& p_oNdb, const SubnodeMap& p_mapParent, std::uint32_t p_nid);
};

// The properties of a node. Opening one reads its heap and the type and
// place of each value; a value is read when it is first asked for (a body or
// an attachment's data is read only by whoever needs it) and kept. A value
// whose heap item or subnode cannot be read is missing, so that one damaged
// body does not hide the subject; FindReadable tells such a value from one
// the node does not have.
using PropertyMap = std::map<std::uint16_t, cPropValue>;

class cPropertyContext {
public:
    explicit cPropertyContext(cNodeData p_oNode);
    // Values read whole from elsewhere (a saved message file); p_idData
    // stands for the node's data root, which no two of them share.
    cPropertyContext(PropertyMap p_mapProps, std::uint64_t p_idData);
    // Whether the node has the property (its value is not read).
    bool Has(std::uint16_t p_wId) const { return m_mapPlaces.count(p_wId) != 0; }
    const cPropValue* Find(std::uint16_t p_wId) const;
    // The value, or one of type 0 when the node has none; throws cPstError
    // (saying why) when the node has the value but it cannot be read.
    const cPropValue& FindReadable(std::uint16_t p_wId) const;
    const SubnodeMap& Subnodes() const { return m_oNode.mapSubnodes; }
    cNdb& Ndb() const { return *m_oNode.pNdb; }
    std::uint64_t DataBid() const { return m_oNode.bidData; }

private:
    // Where a value is: its type, and the value itself (four bytes or less)
    // or the heap item or subnode that holds it.
    struct cPlace {
        std::uint16_t wType = 0;
        std::uint32_t dwValue = 0;
    };
    // Reads a value into the kept ones, or notes why it cannot be read.
    void Resolve(std::uint16_t p_wId, const cPlace& p_oPlace) const;

    cNodeData m_oNode;
    std::unique_ptr<cHeap> m_oHeap;
    std::map<std::uint16_t, cPlace> m_mapPlaces;
    mutable std::map<std::uint16_t, cPropValue> m_mapProps;
    mutable std::map<std::uint16_t, std::string> m_mapUnreadable;
};

struct cColumn {
    std::uint32_t tag = 0;   // property id << 16 | type
    std::uint16_t ibData = 0;
    std::uint8_t cbData = 0;
    std::uint8_t iBit = 0;
};

// The rows of a table node, in the order of its row index.
class cTableContext {
public:
    explicit cTableContext(cNodeData p_oNode);
    const std::vector<cColumn>& Columns() const { return m_aColumns; }
    std::size_t RowCount() const { return m_cRows; }
    std::uint32_t RowId(std::size_t p_iRow) const;
    // The cell of a column (by property id); nothing when the row has none.
    std::optional<cPropValue> Cell(std::size_t p_iRow, std::uint16_t p_wId) const;
    // Entries of the row index that pointed past the rows and were left out.
    std::size_t SkippedIndexEntries() const { return m_cSkippedIndexEntries; }

private:
    cNodeData m_oNode;
    std::vector<cColumn> m_aColumns;
    std::uint16_t m_cbRow = 0;
    std::uint16_t m_ibCeb = 0;
    std::unique_ptr<cHeap> m_oHeap;
    // The rows in row-index order, m_cbRow bytes each, one after another.
    Bytes m_abRows;
    std::size_t m_cRows = 0;
    const std::uint8_t* Row(std::size_t p_iRow) const;
    std::size_t m_cSkippedIndexEntries = 0;
};

// Resolves an HNID (heap item or subnode) of a node to its bytes.
Bytes ReadHnid(const cHeap& p_oHeap, const cNodeData& p_oNode, std::uint32_t p_hnid);

// ---------------------------------------------------------------------------
// Compressed RTF.

// Decompresses a PR_RTF_COMPRESSED value (output cut at its declared size);
// throws cPstError on a bad header, a CRC mismatch or a cut-off reference.
std::string DecompressRtf(const Bytes& p_abCompressed);

// The HTML that an RTF body carries encapsulated (an RTF document marked
// \fromhtml1 in its header), as UTF-8; nothing for any other RTF. The
// escaped bytes are text of the RTF's code page (\ansicpg, or the selected
// font's \fcharset outside tags) and go through p_fnDecode as 8-bit string
// properties do. Input that breaks off gives the HTML up to that point.
std::optional<std::string> HtmlFromRtf(const std::string& p_sRtf, const CodePageDecoder& p_fnDecode = {});

// The text an RTF document shows, as UTF-8: paragraphs, lines, sections,
// pages and table rows end in "\r\n", tabs and table cells give "\t", the
// symbol words and \uN give their characters, escaped bytes go through
// p_fnDecode in their code page as in HtmlFromRtf. Fonts, colours, styles,
// pictures, objects, headers and footers, field instructions (a field's
// result stays), hidden text and every ignorable destination are left out;
// so is the markup of encapsulated HTML, whose RTF rendering is the text.
// Input that breaks off gives the text up to that point; input that is no
// RTF document (it does not start "{\rtf") gives "", since its bytes are of
// no known kind.
std::string TextFromRtf(const std::string& p_sRtf, const CodePageDecoder& p_fnDecode = {});

// ---------------------------------------------------------------------------
// Named properties.

// A GUID as its 16 bytes lie in the file (and in a Windows GUID structure):
// the first three fields little-endian, the last eight bytes in order.
using Guid = std::array<std::uint8_t, 16>;
// p_qwData4: the last eight bytes as written in the GUID's text form.
constexpr Guid MakeGuid(std::uint32_t p_dwData1, std::uint16_t p_wData2, std::uint16_t p_wData3, std::uint64_t p_qwData4)
{
    Guid g{};
    for (int i = 0; i < 4; ++i)
        g[i] = static_cast<std::uint8_t>(p_dwData1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        g[4 + i] = static_cast<std::uint8_t>(p_wData2 >> (8 * i));
        g[6 + i] = static_cast<std::uint8_t>(p_wData3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        g[8 + i] = static_cast<std::uint8_t>(p_qwData4 >> (8 * (7 - i)));
    return g;
}
constexpr Guid kPsMapi = MakeGuid(0x00020328, 0, 0, 0xC000000000000046);
constexpr Guid kPsPublicStrings = MakeGuid(0x00020329, 0, 0, 0xC000000000000046);

// What a property id of 0x8000 and above stands for in one file: a property
// set and either a numeric id (LID) or a name.
struct cNamedProperty {
    Guid guid{};
    std::optional<std::uint32_t> lid;   // set for a numeric name
    std::string sName;                  // UTF-8, for a string name
    bool IsString() const { return !lid.has_value(); }
};

// ---------------------------------------------------------------------------
// The messaging layer.

struct cRecipient {
    std::int32_t nType = 0;   // 1 to, 2 cc, 3 bcc
    std::string sName;
    std::string sAddress;
    std::string sAddressType;
    std::int32_t nFlags = 0;        // PR_RECIPIENT_FLAGS: 2 marks a meeting's organizer
    std::int32_t nTrackStatus = 0;  // a meeting's response: 2 tentative, 3 accepted, 4 declined
};

struct cAttachment {
    std::uint32_t nid = 0;
    std::int32_t nMethod = 0;  // 1 by value, 5 embedded message
    std::string sFileName;
    std::uint64_t cbSize = 0;
    bool bEmbeddedMessage = false;
};

class cPstFile;

// A message read whole from a saved message file: its properties, each
// recipient's and attachment's, and the messages attached to it. Whatever
// could not be read is left out, and what is left out of an attachment
// says why.
struct cLooseMessage {
    PropertyMap props;
    std::vector<PropertyMap> recipients;
    struct cLooseAttachment {
        PropertyMap props;
        std::shared_ptr<const cLooseMessage> embedded;
        std::string sUnreadable;  // why its data or message cannot be read; "" when it can
    };
    std::vector<cLooseAttachment> attachments;
    // The named properties of the file (ids 0x8000 and above).
    std::map<std::uint16_t, cNamedProperty> names;
};

class cMessage {
public:
    cMessage(cPstFile& p_oFile, std::uint32_t p_nid);
    // A message held in a node's data and subnodes (an embedded message).
    cMessage(cPstFile& p_oFile, cNodeData p_oNode);
    // A message read whole from a saved message file; its 8-bit strings go
    // through p_fnDecode.
    cMessage(std::shared_ptr<const cLooseMessage> p_oLoose, CodePageDecoder p_fnDecode);
    std::uint32_t Nid() const { return m_nid; }   // 0 for an embedded message
    // The root block of the message's data: no two messages share it.
    std::uint64_t DataBid() const { return m_oPc->DataBid(); }
    const cPropertyContext& Props() const { return *m_oPc; }
    std::string String(std::uint16_t p_wId) const;   // "" when missing
    std::optional<std::int64_t> Integer(std::uint16_t p_wId) const;

    std::string Subject() const;          // without the prefix marker
    std::string SenderName() const { return String(0x0C1A); }
    std::string SenderAddress() const { return String(0x0C1F); }
    std::string DisplayTo() const { return String(0x0E04); }
    std::string DisplayCc() const { return String(0x0E03); }
    std::string DisplayBcc() const { return String(0x0E02); }
    // Times are FILETIMEs (100 ns since 1601-01-01 UTC); 0 when missing.
    std::uint64_t DeliveryTime() const { return static_cast<std::uint64_t>(Integer(0x0E06).value_or(0)); }
    std::uint64_t SubmitTime() const { return static_cast<std::uint64_t>(Integer(0x0039).value_or(0)); }
    // What Outlook shows as "Received": the delivery time.
    std::uint64_t ReceiptTime() const { return DeliveryTime(); }
    std::uint64_t CreationTime() const { return static_cast<std::uint64_t>(Integer(0x3007).value_or(0)); }
    std::string Body() const { return String(0x1000); }
    // PR_HTML as stored (its bytes, in the charset the HTML declares);
    // without it, the HTML that an RTF body carries (HtmlFromRtf, UTF-8);
    // "" when there is neither, or the RTF body is broken.
    std::string Html() const;
    std::string TransportHeaders() const { return String(0x007D); }
    // The decompressed RTF body; throws cPstError when it is broken.
    std::string Rtf() const;
    bool HasRtf() const { return m_oPc->Find(0x1009) != nullptr; }
    std::uint32_t CodePage() const;

    std::vector<cRecipient> Recipients() const;
    std::vector<cAttachment> Attachments() const;
    // The bytes of an attachment by value (PR_ATTACH_DATA_BIN), or of an OLE
    // object's compound file (PR_ATTACH_DATA_OBJ of attach method 6).
    Bytes AttachmentData(const cAttachment& p_oAttachment) const;
    // The message of an embedded-message attachment; throws cPstError for
    // any other attachment.
    cMessage EmbeddedMessage(const cAttachment& p_oAttachment) const;
    // An attachment's own properties (type, content id, flags).
    std::unique_ptr<cPropertyContext> AttachmentProps(const cAttachment& p_oAttachment) const;
    // What a named property id of this message stands for.
    std::optional<cNamedProperty> NamedProperty(std::uint16_t p_wId) const;
    // The property id that a name has in this message's file or saved
    // message, if the file names it at all.
    std::optional<std::uint16_t> FindNamedProperty(const Guid& p_guid, std::uint32_t p_lid) const;
    std::optional<std::uint16_t> FindNamedProperty(const Guid& p_guid, const std::string& p_sName) const;
    const CodePageDecoder& Decoder() const;

private:
    const cLooseMessage::cLooseAttachment& LooseAttachment(const cAttachment& p_oAttachment) const;

    cPstFile* m_pFile = nullptr;  // null for a loose message
    std::shared_ptr<const cLooseMessage> m_oLoose;
    CodePageDecoder m_fnDecode;
    std::uint32_t m_nid = 0;
    std::unique_ptr<cPropertyContext> m_oPc;
};

// A row of a folder's contents table: the message's node and the delivery
// time the row holds (0 when it holds none).
struct cMessageRow {
    std::uint32_t nid = 0;
    std::uint64_t deliveryTime = 0;
};

struct cFolderInfo {
    std::uint32_t nid = 0;
    std::string sName;
    std::int32_t nContentCount = 0;
    std::string sContainerClass;
};

class cPstFile {
public:
    explicit cPstFile(std::unique_ptr<cByteSource> p_oSource, bool p_bCheckCrc = true);
    static std::unique_ptr<cPstFile> Open(const std::string& p_sPath);

    cNdb& Ndb() { return m_oNdb; }
    std::string DisplayName() const { return m_sDisplayName; }
    Bytes RecordKey() const { return m_abRecordKey; }
    // The folder Outlook shows as the store: the top of the IPM subtree.
    std::uint32_t RootFolder() const { return m_nidIpmSubtree; }

    cFolderInfo Folder(std::uint32_t p_nid);
    std::vector<std::uint32_t> SubFolders(std::uint32_t p_nidFolder);
    std::vector<std::uint32_t> Messages(std::uint32_t p_nidFolder);
    // The rows of a folder's contents table, in the table's order.
    // p_pSkipped (when given) is set to the number of row index entries
    // of the folder's contents table that were left out (damaged ones).
    std::vector<cMessageRow> MessageRows(std::uint32_t p_nidFolder, std::size_t* p_pSkipped = nullptr);
    cMessage Message(std::uint32_t p_nid) { return cMessage(*this, p_nid); }

    void SetCodePageDecoder(CodePageDecoder p_fn) { m_fnDecode = std::move(p_fn); }
    const CodePageDecoder& Decoder() const { return m_fnDecode; }

    // The file's name-to-id map, read on first use. Ids below 0x8000, ids
    // the map lacks, and every id of a map that cannot be read give nothing.
    std::optional<cNamedProperty> NamedProperty(std::uint16_t p_wId);
    // The property id this file gives a named property, if it has one.
    std::optional<std::uint16_t> FindNamedProperty(const Guid& p_guid, std::uint32_t p_lid);
    std::optional<std::uint16_t> FindNamedProperty(const Guid& p_guid, const std::string& p_sName);

private:
    std::vector<std::uint32_t> TableRowIds(std::uint32_t p_nid);
    std::uint32_t FindIpmSubtreeByName();
    void LoadNameMap();

    cNdb m_oNdb;
    std::string m_sDisplayName;
    Bytes m_abRecordKey;
    std::uint32_t m_nidIpmSubtree = 0;
    CodePageDecoder m_fnDecode;
    bool m_bNameMapLoaded = false;
    std::map<std::uint16_t, cNamedProperty> m_mapNames;
    std::map<std::pair<Guid, std::uint32_t>, std::uint16_t> m_mapIdsByLid;
    std::map<std::pair<Guid, std::string>, std::uint16_t> m_mapIdsByName;
};

}  // namespace qm::pst
