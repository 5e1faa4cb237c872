// Data files whose own counts would drive the reader's memory: each is read
// under an allocation guard that refuses any allocation past a limit, so a
// reader that asks for more than the stream's stated size allows fails
// here at once (with std::bad_alloc) instead of taking the machine's memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/mailstore/pst/Pst.h"
#include "tests/mailstore/pst/HostileDataFile.h"

// --- the allocation guard ----------------------------------------------------
// Every operator new of this program counts its bytes; while a guard is
// armed, an allocation that would bring the bytes held past the guard's
// limit is refused.
namespace {

std::atomic<long long> g_lBytesHeld{0};
std::atomic<long long> g_lLimit{-1};  // -1: no guard

void* Allocate(std::size_t p_cb, bool p_bThrow) {
    const long long limit = g_lLimit.load();
    const long long held = g_lBytesHeld.fetch_add(static_cast<long long>(p_cb)) + static_cast<long long>(p_cb);
    void* p = nullptr;
    if (limit < 0 || held <= limit) p = std::malloc(p_cb + 16);
    if (!p) {
        g_lBytesHeld.fetch_sub(static_cast<long long>(p_cb));
        if (p_bThrow) throw std::bad_alloc();
        return nullptr;
    }
    *static_cast<std::size_t*>(p) = p_cb;
    return static_cast<char*>(p) + 16;
}

void Release(void* p_p) noexcept {
    if (!p_p) return;
    void* p = static_cast<char*>(p_p) - 16;
    g_lBytesHeld.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(p)));
    std::free(p);
}

// Arms the guard for its lifetime: at most p_cbMore bytes more than are
// held when it is made.
class AllocationGuard {
public:
    explicit AllocationGuard(long long p_cbMore) { g_lLimit = g_lBytesHeld.load() + p_cbMore; }
    ~AllocationGuard() { g_lLimit = -1; }
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
};

}  // namespace

void* operator new(std::size_t p_cb) { return Allocate(p_cb, true); }
void* operator new[](std::size_t p_cb) { return Allocate(p_cb, true); }
void* operator new(std::size_t p_cb, const std::nothrow_t&) noexcept { return Allocate(p_cb, false); }
void* operator new[](std::size_t p_cb, const std::nothrow_t&) noexcept { return Allocate(p_cb, false); }
void operator delete(void* p_p) noexcept { Release(p_p); }
void operator delete[](void* p_p) noexcept { Release(p_p); }
void operator delete(void* p_p, std::size_t) noexcept { Release(p_p); }
void operator delete[](void* p_p, std::size_t) noexcept { Release(p_p); }
void operator delete(void* p_p, const std::nothrow_t&) noexcept { Release(p_p); }
void operator delete[](void* p_p, const std::nothrow_t&) noexcept { Release(p_p); }

namespace {

using qm::pst::Bytes;
using qmtest::HostileDataFile;

constexpr long long kMiB = 1 << 20;
constexpr uint16_t kBlock = 65532;  // inflated bytes of each large block

// What a run under the guard came to: the error text, or "" when it read.
template <class F>
std::string UnderGuard(long long p_cbLimit, F p_fn) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    {
        AllocationGuard guard(p_cbLimit);
        try {
            p_fn();
        } catch (const qm::pst::cPstError& e) {
            error = e.what();
        } catch (const std::bad_alloc&) {
            error = "bad_alloc: the reader asked for more than the limit";
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "a guard against hangs";
    return error;
}

// Keeps the compiler from leaving out an allocation whose bytes are unused.
void KeepAllocation(const Bytes& p_bytes) { asm volatile("" : : "r"(p_bytes.data()) : "memory"); }

TEST(PstHostile, TheGuardRefusesWhatPassesItsLimit) {
    std::string error = UnderGuard(kMiB, [] { KeepAllocation(Bytes(2 * kMiB)); });
    EXPECT_NE(error.find("bad_alloc"), std::string::npos);
    error = UnderGuard(kMiB, [] { KeepAllocation(Bytes(kMiB / 2)); });
    EXPECT_EQ(error, "");
}

// Data trees in the 4 KiB layout whose leaves are large deflated blocks
// (65,532 zero bytes in a few hundred bytes of the file).
struct TreeCase {
    const char* name;
    int distinctBlocks;   // deflated blocks of their own
    int timesNamed;       // how often the XBLOCK names each
    uint32_t cbStated;    // the total the XBLOCK states
    size_t cbFileAtLeast;
    long long cbLimit;
    const char* expectedError;  // part of the reader's text; "" when it reads
};

TEST(PstHostile, DataTreesHoldNoMoreThanTheyStateAndNameEachBlockOnce) {
    const TreeCase cases[] = {
        // One block named 8,188 times (what one XBLOCK holds) in a file of
        // 1 MB: half a gigabyte as it was read.
        {"one block named 8188 times", 1, 8188, 8188u * kBlock, 1 << 20, 64 * kMiB, "more than once"},
        {"one block named twice", 1, 2, 2u * kBlock, 0, 64 * kMiB, "more than once"},
        // 150 blocks of their own under a root that states one block's
        // worth: the reader stops at the second.
        {"more blocks than the stated size", 150, 1, kBlock, 0, 2 * kMiB, "bytes its header states"},
        {"the stated size, met", 20, 1, 20u * kBlock, 0, 4 * kMiB, ""},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostileDataFile f;
        const Bytes zeros(kBlock, 0);
        std::vector<uint64_t> leaves;
        for (int i = 0; i < c.distinctBlocks; ++i) {
            const uint64_t bid = f.NewDataBid();
            f.AddDeflatedBlock(bid, zeros);
            for (int k = 0; k < c.timesNamed; ++k) leaves.push_back(bid);
        }
        const uint64_t bidRoot = f.NewInternalBid();
        f.AddXBlock(bidRoot, leaves, c.cbStated);
        qm::pst::cNdb ndb(qm::pst::cByteSource::FromBuffer(f.Finish(c.cbFileAtLeast)));
        size_t cbRead = 0;
        const std::string error = UnderGuard(c.cbLimit, [&] {
            for (const Bytes& leaf : ndb.ReadDataTree(bidRoot)) cbRead += leaf.size();
        });
        if (*c.expectedError) {
            EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(cbRead, c.cbStated);
        }
    }
}

// A table of 4-byte rows over a matrix of 128 deflated blocks (8 MB): the
// reader keeps the rows its index names, never a piece of memory per row
// of the matrix.
TEST(PstHostile, ATableOfTinyRowsKeepsOnlyTheRowsItsIndexNames) {
    constexpr int kBlocks = 128;
    constexpr uint32_t kRowsPerBlock = kBlock / 4;
    struct IndexEntry { uint32_t row, rowId; };
    const IndexEntry index[] = {{0, 0x11111111}, {5 * kRowsPerBlock + 7, 0xCAFEF00D}, {kBlocks * kRowsPerBlock - 1, 0x2222}};

    HostileDataFile f;
    std::vector<Bytes> matrix(kBlocks, Bytes(kBlock, 0));
    for (const IndexEntry& e : index)
        HostileDataFile::Put32(matrix[e.row / kRowsPerBlock].data() + (e.row % kRowsPerBlock) * 4, e.rowId);
    std::vector<uint64_t> leaves;
    for (const Bytes& block : matrix) {
        leaves.push_back(f.NewDataBid());
        f.AddDeflatedBlock(leaves.back(), block);
    }
    const uint64_t bidMatrix = f.NewInternalBid();
    f.AddXBlock(bidMatrix, leaves, kBlocks * uint32_t{kBlock});
    constexpr uint32_t kMatrixNid = 0x3F;
    const uint64_t bidSub = f.NewInternalBid();
    f.AddSubnodeBlock(bidSub, kMatrixNid, bidMatrix);

    // The heap: the table's header (item 1), its row index's header (2)
    // and records (3), then the page map.
    Bytes tcinfo(30, 0);
    tcinfo[0] = 0x7C;
    tcinfo[1] = 1;  // one column: the row id
    HostileDataFile::Put16(tcinfo.data() + 2, 3);
    HostileDataFile::Put16(tcinfo.data() + 4, 3);
    HostileDataFile::Put16(tcinfo.data() + 6, 3);   // the cell-existence bitmap
    HostileDataFile::Put16(tcinfo.data() + 8, 4);   // the row size
    HostileDataFile::Put32(tcinfo.data() + 10, 2 << 5);
    HostileDataFile::Put32(tcinfo.data() + 14, kMatrixNid);
    HostileDataFile::Put32(tcinfo.data() + 22, 0x67F20003);
    tcinfo[28] = 4;
    const Bytes bthHeader{0xB5, 4, 4, 0, 3 << 5, 0, 0, 0};
    Bytes records;
    for (const IndexEntry& e : index) {
        records.resize(records.size() + 8);
        HostileDataFile::Put32(records.data() + records.size() - 8, e.rowId);
        HostileDataFile::Put32(records.data() + records.size() - 4, e.row);
    }
    Bytes heap(12, 0);
    heap[2] = 0xEC;
    heap[3] = 0x7C;
    HostileDataFile::Put32(heap.data() + 4, 1 << 5);
    std::vector<uint16_t> starts;
    for (const Bytes* item : std::initializer_list<const Bytes*>{&tcinfo, &bthHeader, &records}) {
        starts.push_back(static_cast<uint16_t>(heap.size()));
        heap.insert(heap.end(), item->begin(), item->end());
    }
    starts.push_back(static_cast<uint16_t>(heap.size()));
    HostileDataFile::Put16(heap.data(), static_cast<uint16_t>(heap.size()));
    heap.resize(heap.size() + 4 + 2 * starts.size());
    HostileDataFile::Put16(heap.data() + starts.back(), 3);
    for (size_t i = 0; i < starts.size(); ++i) HostileDataFile::Put16(heap.data() + starts.back() + 4 + 2 * i, starts[i]);
    const uint64_t bidHeap = f.NewDataBid();
    f.AddBlock(bidHeap, heap);
    constexpr uint32_t kTableNid = 0x12E;
    f.AddNode(kTableNid, bidHeap, bidSub);

    qm::pst::cNdb ndb(qm::pst::cByteSource::FromBuffer(f.Finish()));
    std::vector<uint32_t> rowIds;
    // The matrix itself is 8 MB; a vector per 4-byte row was some 100 MB.
    const std::string error = UnderGuard(24 * kMiB, [&] {
        const qm::pst::cTableContext table(qm::pst::cNodeData::FromNode(ndb, kTableNid));
        for (size_t i = 0; i < table.RowCount(); ++i) rowIds.push_back(table.RowId(i));
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(rowIds, (std::vector<uint32_t>{0x11111111, 0xCAFEF00D, 0x2222}));
}

// A compressed RTF body that states a raw size of 16 bytes and holds
// references enough for megabytes: its output stops at the stated size.
TEST(PstHostile, CompressedRtfStopsAtItsStatedRawSize) {
    Bytes data;
    size_t iWrite = 207;  // where the dictionary's next byte goes
    for (int k = 0; k < 20000; ++k) {
        data.push_back(0xFF);  // eight references
        for (int i = 0; i < 8; ++i) {
            // Never the write position itself, which would end the stream.
            const uint16_t w = static_cast<uint16_t>((((iWrite + 1) % 4096) << 4) | 15);
            data.push_back(static_cast<uint8_t>(w >> 8));
            data.push_back(static_cast<uint8_t>(w));
            iWrite = (iWrite + 17) % 4096;
        }
    }
    Bytes value(16);
    HostileDataFile::Put32(value.data(), static_cast<uint32_t>(12 + data.size()));
    HostileDataFile::Put32(value.data() + 4, 16);
    HostileDataFile::Put32(value.data() + 8, 0x75465A4C);
    HostileDataFile::Put32(value.data() + 12, qm::pst::ComputeCrc(data.data(), data.size()));
    value.insert(value.end(), data.begin(), data.end());
    std::string rtf;
    const std::string error = UnderGuard(kMiB / 4, [&] { rtf = qm::pst::DecompressRtf(value); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(rtf.size(), 16u);
}

}  // namespace
