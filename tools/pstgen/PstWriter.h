// Writes Unicode Outlook data files (.pst, version 23, 512-byte pages) of
// any size, as a stream: blocks go to the file as they are made, and only
// the B-tree entries (some 40 bytes per node and per block) and the folder
// tables' rows stay in memory until the end.
//
// Layers, from the bottom:
//   cPstFileOut   the file: space in 64-byte units inside the allocation
//                 map intervals, the AMap/PMap/FMap/FPMap pages, holes
//   cNdbWriter    blocks with trailers (encoded), XBLOCK/XXBLOCK data trees,
//                 SLBLOCK/SIBLOCK subnode trees, the node and block
//                 B-trees and the header
//   cHeapBuilder  a heap-on-node; cPcBuilder and cTcBuilder put property
//                 and table contexts on it, with BTrees-on-heap
//   cPstWriter    the store: folders, messages with recipients, bodies and
//                 attachments, the name-to-id map
//
// Portable C++20, the standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::pstgen {

using Bytes = std::vector<std::uint8_t>;

// Checksums and block encoding of the format.
std::uint32_t Crc32(const std::uint8_t* p_pb, std::size_t p_cb, std::uint32_t p_dwCrc = 0);
std::uint16_t BlockSignature(std::uint64_t p_ib, std::uint64_t p_bid);
void PermuteEncode(std::uint8_t* p_pb, std::size_t p_cb);

// UTF-8 text as UTF-16LE bytes, without a terminator.
Bytes Utf16(const std::string& p_sUtf8);

// A compressed RTF stream (the LZFu form, with literal runs only) of p_sRtf.
Bytes CompressRtf(const std::string& p_sRtf);

// Limits that the format sets.
constexpr std::size_t kMaxBlockData = 8176;     // a block's data, its trailer aside
constexpr std::size_t kMaxHeapItem = 3580;      // larger values go to subnodes
constexpr std::size_t kXBlockFanout = (kMaxBlockData - 8) / 8;     // 1021
constexpr std::size_t kSlBlockFanout = (kMaxBlockData - 8) / 24;   // 340
constexpr std::size_t kSiBlockFanout = (kMaxBlockData - 8) / 16;   // 510

// ---------------------------------------------------------------------------
// The file and its allocation maps.

class cPstFileOut {
public:
    explicit cPstFileOut(const std::string& p_sPath);
    // Space for p_cb bytes (a multiple of 64) at a multiple of p_cbAlign,
    // never across the map pages that start each allocation interval.
    std::uint64_t Allocate(std::size_t p_cb, std::size_t p_cbAlign);
    void Write(std::uint64_t p_ib, const std::uint8_t* p_pb, std::size_t p_cb);
    // Leaves everything up to p_ib unallocated (a hole in a sparse file);
    // the allocation maps of the intervals skipped are still written.
    void SkipTo(std::uint64_t p_ib);
    // Writes the maps of the last interval; the file ends with it.
    void Close();

    std::uint64_t FileEof() const { return m_ibEof; }
    std::uint64_t LastAMap() const { return m_ibLastAMap; }
    std::uint64_t AMapFree() const { return m_cbAMapFree; }
    std::uint64_t Cursor() const { return m_ibNext; }

    static constexpr std::uint64_t kFirstAMap = 0x4400;
    static constexpr std::uint64_t kInterval = 496 * 8 * 64;   // 253,952 bytes

private:
    static std::uint64_t IntervalStart(std::uint64_t p_i) { return kFirstAMap + p_i * kInterval; }
    static unsigned MapPages(std::uint64_t p_i);
    void OpenInterval(std::uint64_t p_i);
    void CloseInterval();
    void WriteMapPage(std::uint64_t p_ib, std::uint8_t p_ptype, const std::uint8_t* p_ab496);
    void Mark(std::uint64_t p_ib, std::size_t p_cb);

    std::fstream m_os;
    std::uint64_t m_iInterval = 0;
    std::uint64_t m_ibNext = 0;
    std::array<std::uint8_t, 496> m_abMap{};
    std::uint64_t m_ibEof = 0, m_ibLastAMap = 0, m_cbAMapFree = 0;
    bool m_bClosed = false;
};

// ---------------------------------------------------------------------------
// The node database.

enum class eEncoding : std::uint8_t { None = 0, Permute = 1 };

struct cSubnodeRef {
    std::uint32_t nid = 0;
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
};

class cNdbWriter {
public:
    cNdbWriter(const std::string& p_sPath, eEncoding p_eEncoding);

    // One block; data blocks are encoded, internal ones (XBLOCK and the
    // subnode blocks) are not.
    std::uint64_t WriteBlock(const std::uint8_t* p_pb, std::size_t p_cb, bool p_bInternal);
    // The blocks of one value or heap as a data tree: the block itself, or
    // an XBLOCK over them, or an XXBLOCK over XBLOCKs. 0 for no blocks.
    std::uint64_t WriteDataTree(const std::vector<Bytes>& p_aBlocks);
    // p_ab cut into blocks of at most kMaxBlockData bytes.
    std::uint64_t WriteValue(const Bytes& p_ab);
    // A subnode tree over these entries (any order): one SLBLOCK, or an
    // SIBLOCK over several. 0 for none.
    std::uint64_t WriteSubnodes(std::vector<cSubnodeRef> p_aEntries);

    void AddNode(std::uint32_t p_nid, std::uint64_t p_bidData, std::uint64_t p_bidSub, std::uint32_t p_nidParent);
    void SkipTo(std::uint64_t p_ib) { m_oFile.SkipTo(p_ib); }
    std::uint64_t Cursor() const { return m_oFile.Cursor(); }

    // The B-trees, the allocation maps of the last interval, the header.
    struct cStats {
        std::size_t cNodes = 0, cBlocks = 0;
        int nNbtLevels = 0, nBbtLevels = 0;
        std::size_t cXBlocks = 0, cXXBlocks = 0, cSlBlocks = 0, cSiBlocks = 0;
        std::uint64_t cbFile = 0;
    };
    cStats Finish();

private:
    struct cBlockEntry { std::uint64_t bid, ib; std::uint16_t cb; };
    struct cNodeEntry { std::uint32_t nid; std::uint64_t bidData, bidSub; std::uint32_t nidParent; };
    struct cRef { std::uint64_t key, bid, ib; };
    // Writes one B-tree bottom-up; the root's reference.
    template <class TEntry>
    std::pair<std::uint64_t, std::uint64_t> WriteBTree(const std::vector<TEntry>& p_aEntries, std::uint8_t p_ptype,
                                                       int& p_nLevels);
    std::uint64_t NextBid() { const std::uint64_t bid = m_bidNext; m_bidNext += 4; return bid; }

    cPstFileOut m_oFile;
    eEncoding m_eEncoding;
    std::uint64_t m_bidNext = 0x100;
    std::vector<cBlockEntry> m_aBlocks;
    std::vector<cNodeEntry> m_aNodes;
    cStats m_oStats;
};

// ---------------------------------------------------------------------------
// Heap-on-node, BTree-on-heap, property and table contexts.

class cHeapBuilder {
public:
    explicit cHeapBuilder(std::uint8_t p_bClientSig) : m_bClientSig(p_bClientSig) {}
    // A new item (at most kMaxHeapItem bytes); its heap id.
    std::uint32_t Add(const Bytes& p_ab);
    // Replaces an item's bytes by as many others.
    void Replace(std::uint32_t p_hid, const Bytes& p_ab);
    // The heap's blocks, p_hidUserRoot in the first one's header.
    std::vector<Bytes> Finish(std::uint32_t p_hidUserRoot) const;

private:
    struct cPage { Bytes ab; std::vector<std::uint16_t> aib; };
    static std::size_t HeaderSize(std::size_t p_iPage);
    std::uint8_t m_bClientSig;
    std::vector<cPage> m_aPages;
};

// Records of one BTree-on-heap, sorted by key; the header's heap id.
std::uint32_t WriteBth(cHeapBuilder& p_oHeap, std::uint8_t p_cbKey, std::uint8_t p_cbEnt,
                       const std::vector<std::pair<Bytes, Bytes>>& p_aRecords);

// A value as a property or a table cell holds it.
struct cValue {
    std::uint16_t wType = 0;
    Bytes ab;
    static cValue Long(std::int32_t p_n);
    static cValue Bool(bool p_b);
    static cValue Time(std::uint64_t p_ft);
    static cValue LongLong(std::int64_t p_n);
    static cValue String(const std::string& p_sUtf8);
    static cValue Binary(Bytes p_ab);
    static cValue Double(double p_d);
    static cValue Strings(const std::vector<std::string>& p_aUtf8);   // multi-valued Unicode
    static cValue Binaries(const std::vector<Bytes>& p_a);             // multi-valued binary
};

enum : std::uint16_t {
    kTypeShort = 0x0002, kTypeLong = 0x0003, kTypeBool = 0x000B, kTypeLongLong = 0x0014,
    kTypeUnicode = 0x001F, kTypeTime = 0x0040, kTypeBinary = 0x0102, kTypeDouble = 0x0005,
    kTypeMultiUnicode = 0x101F, kTypeMultiBinary = 0x1102,
};

// A node's data and its subnodes, written.
struct cWrittenNode {
    std::uint64_t bidData = 0;
    std::uint64_t bidSub = 0;
};

// Subnode ids of one node, for the values and row matrices it keeps there.
class cSubnodeIds {
public:
    std::uint32_t Next(std::uint32_t p_nType) { return (m_nIndex++ << 5) | p_nType; }

private:
    std::uint32_t m_nIndex = 0x40;
};

// p_pIds: the subnode ids to draw from, shared by every context of one
// message (its properties, tables and attachments), so that no two subnodes
// anywhere in the message's subnode tree share an id; readers such as
// readpst look nested subnodes up in one list.
class cPcBuilder {
public:
    explicit cPcBuilder(cSubnodeIds* p_pIds = nullptr) : m_pIds(p_pIds ? p_pIds : &m_oIds) {}
    void Set(std::uint16_t p_wId, cValue p_v) { m_mapProps[p_wId] = std::move(p_v); }
    // Further subnodes of the node (attachments, tables of a message).
    void AddSubnode(const cSubnodeRef& p_o) { m_aExtraSubnodes.push_back(p_o); }
    cSubnodeIds& Ids() { return *m_pIds; }
    // The heap's data tree and the subnode tree.
    cWrittenNode Write(cNdbWriter& p_oNdb);
    std::size_t ValueBytes() const;

private:
    std::map<std::uint16_t, cValue> m_mapProps;
    std::vector<cSubnodeRef> m_aExtraSubnodes;
    cSubnodeIds m_oIds;
    cSubnodeIds* m_pIds;
};

class cTcBuilder {
public:
    // The columns besides the row id and row version, each a property tag.
    explicit cTcBuilder(std::vector<std::uint32_t> p_aTags, cSubnodeIds* p_pIds = nullptr);
    // One row; cells absent from p_mapCells stay empty.
    void AddRow(std::uint32_t p_dwRowId, const std::map<std::uint16_t, cValue>& p_mapCells);
    std::size_t RowCount() const { return m_aRowIds.size(); }
    cWrittenNode Write(cNdbWriter& p_oNdb);

private:
    struct cCol { std::uint32_t tag; std::uint16_t ib; std::uint8_t cb; std::uint8_t iBit; };
    std::vector<cCol> m_aCols;
    std::uint16_t m_ib4 = 0, m_ib2 = 0, m_ib1 = 0, m_cbRow = 0;
    cHeapBuilder m_oHeap{0x7C};
    cSubnodeIds m_oIds;
    cSubnodeIds* m_pIds;
    std::vector<cSubnodeRef> m_aSubnodes;
    std::vector<Bytes> m_aRows;
    std::vector<std::uint32_t> m_aRowIds;
    cNdbWriter* m_pNdbForCells = nullptr;
    bool m_bWritten = false;

public:
    // Cells too large for the heap go to subnodes, written at once.
    void SetNdbForLargeCells(cNdbWriter* p_p) { m_pNdbForCells = p_p; }
};

// ---------------------------------------------------------------------------
// The messaging layer.

struct cRecipientSpec {
    std::string sName, sAddress;
    std::int32_t nType = 1;   // 1 to, 2 cc, 3 bcc
};

struct cAttachmentSpec {
    std::string sFileName;
    Bytes abData;
    bool bContactPhoto = false;   // a contact's picture (PR_ATTACHMENT_CONTACTPHOTO)
};

// A named property of a message: its property set, its number, its value.
struct cNamedValue {
    std::array<std::uint8_t, 16> guid{};
    std::uint32_t lid = 0;
    cValue v;
};

struct cMessageSpec {
    std::string sClass = "IPM.Note";
    // Further properties, and named ones (the writer maps their ids).
    std::map<std::uint16_t, cValue> mapExtra;
    std::vector<cNamedValue> aNamed;
    std::string sSubject;
    std::string sSenderName, sSenderAddress;
    std::vector<cRecipientSpec> aRecipients;
    std::uint64_t ftDelivery = 0, ftSubmit = 0;   // FILETIMEs
    std::optional<std::string> osBody, osHtml, osRtf;
    std::vector<cAttachmentSpec> aAttachments;
};

class cPstWriter {
public:
    cPstWriter(const std::string& p_sPath, const std::string& p_sDisplayName, eEncoding p_eEncoding = eEncoding::Permute);

    // The top of the folders a user sees (the IPM subtree); Deleted Items
    // is made below it.
    std::uint32_t TopFolder() const { return kNidIpmSubtree; }
    std::uint32_t DeletedItems() const { return kNidDeletedItems; }
    std::uint32_t AddFolder(std::uint32_t p_nidParent, const std::string& p_sName, const std::string& p_sClass = "IPF.Note");
    // A damaged hierarchy, for the reader's checks: p_nidFolder is listed
    // under p_nidNewParent as well, and its node names p_nidNewParent as
    // its parent (it stays listed under its first parent).
    void ListAlsoUnder(std::uint32_t p_nidFolder, std::uint32_t p_nidNewParent);
    std::uint32_t AddMessage(std::uint32_t p_nidFolder, const cMessageSpec& p_oMessage);
    // Everything after this lies at or past p_ib in the file.
    void SkipTo(std::uint64_t p_ib) { m_oNdb.SkipTo(p_ib); }
    std::uint64_t Cursor() const { return m_oNdb.Cursor(); }
    cNdbWriter::cStats Finish();

    static constexpr std::uint32_t kNidIpmSubtree = 0x8022;
    static constexpr std::uint32_t kNidSearchRoot = 0x8042;
    static constexpr std::uint32_t kNidDeletedItems = 0x8062;

private:
    struct cRow {   // what a folder's contents table shows of a message
        std::uint32_t nid;
        std::string sSubject, sSender, sTo;
        std::uint64_t ftDelivery, ftSubmit;
        std::int32_t nSize, nFlags;
    };
    struct cFolder {
        std::uint32_t nid, nidParent;
        std::string sName, sClass;
        std::vector<std::uint32_t> aChildren;
        std::vector<cRow> aRows;
    };
    void WriteStore();
    void WriteNameMap();
    void WriteTemplates();
    void WriteFolder(const cFolder& p_oFolder);
    cWrittenNode WriteAttachment(const cAttachmentSpec& p_o, cSubnodeIds& p_oIds);

    cNdbWriter m_oNdb;
    std::string m_sDisplayName;
    std::array<std::uint8_t, 16> m_abRecordKey{};
    std::map<std::uint32_t, cFolder> m_mapFolders;
    std::uint32_t m_nNextFolder = 0x404;
    std::uint32_t m_nNextMessage = 0x10000;
    // The named properties mapped so far, by set and number, with their ids
    // (the first, 0x8000, is the one every message has).
    std::map<std::pair<std::array<std::uint8_t, 16>, std::uint32_t>, std::uint16_t> m_mapNamed;
    std::uint16_t NamedId(const std::array<std::uint8_t, 16>& p_guid, std::uint32_t p_lid);
    bool m_bFinished = false;
};

// Property ids of the named properties the writer maps (0x8000 upward).
constexpr std::uint16_t kIdCurrentVersionName = 0x8000;

}  // namespace qm::pstgen
