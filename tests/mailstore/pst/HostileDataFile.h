#pragma once
// Small data files in the 4 KiB-page layout, built block by block, so that
// a test can give the reader structures no writer would make: a data tree
// that names one block many times, a table of 4-byte rows over a large
// matrix. One leaf page holds each B-tree (up to 169 blocks and 127 nodes).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/mailstore/pst/Pst.h"

namespace qmtest {

class HostileDataFile {
public:
    using Bytes = qm::pst::Bytes;

    // Block ids: data blocks step by 4, internal ones have bit 1 set.
    uint64_t NewDataBid() { return m_bidNext += 4; }
    uint64_t NewInternalBid() { return (m_bidNext += 4) | 2; }

    // A block stored as it is.
    void AddBlock(uint64_t p_bid, const Bytes& p_data) { AddStored(p_bid, p_data, p_data.size()); }
    // A block stored deflated; the reader inflates it to p_data.
    void AddDeflatedBlock(uint64_t p_bid, const Bytes& p_data) {
        uLongf cb = compressBound(static_cast<uLong>(p_data.size()));
        Bytes stored(cb);
        if (compress2(stored.data(), &cb, p_data.data(), static_cast<uLong>(p_data.size()), 9) != Z_OK)
            throw std::runtime_error("deflate failed");
        stored.resize(cb);
        AddStored(p_bid, stored, p_data.size());
    }
    // An XBLOCK over data blocks, with the total it states.
    void AddXBlock(uint64_t p_bid, const std::vector<uint64_t>& p_children, uint32_t p_cbStated) {
        Bytes ab(8 + 8 * p_children.size());
        ab[0] = 0x01;
        ab[1] = 0x01;
        Put16(ab.data() + 2, static_cast<uint16_t>(p_children.size()));
        Put32(ab.data() + 4, p_cbStated);
        for (size_t i = 0; i < p_children.size(); ++i) Put64(ab.data() + 8 + 8 * i, p_children[i]);
        AddBlock(p_bid, ab);
    }
    // An SLBLOCK: its subnodes' ids, data and subnode trees.
    struct Subnode { uint32_t nid; uint64_t bidData, bidSub; };
    void AddSubnodeBlock(uint64_t p_bid, const std::vector<Subnode>& p_subnodes) {
        Bytes ab(8 + 24 * p_subnodes.size());
        ab[0] = 0x02;
        Put16(ab.data() + 2, static_cast<uint16_t>(p_subnodes.size()));
        for (size_t i = 0; i < p_subnodes.size(); ++i) {
            Put64(ab.data() + 8 + 24 * i, p_subnodes[i].nid);
            Put64(ab.data() + 16 + 24 * i, p_subnodes[i].bidData);
            Put64(ab.data() + 24 + 24 * i, p_subnodes[i].bidSub);
        }
        AddBlock(p_bid, ab);
    }
    void AddSubnodeBlock(uint64_t p_bid, uint32_t p_nid, uint64_t p_bidData) { AddSubnodeBlock(p_bid, {{p_nid, p_bidData, 0}}); }

    // One heap-on-node block over p_items (heap ids 1 << 5, 2 << 5, ...).
    static Bytes Heap(uint8_t p_bClientSig, uint32_t p_hidUserRoot, const std::vector<Bytes>& p_items) {
        Bytes heap(12, 0);
        heap[2] = 0xEC;
        heap[3] = p_bClientSig;
        Put32(heap.data() + 4, p_hidUserRoot);
        std::vector<uint16_t> starts;
        for (const Bytes& item : p_items) {
            starts.push_back(static_cast<uint16_t>(heap.size()));
            heap.insert(heap.end(), item.begin(), item.end());
        }
        const size_t ibMap = heap.size();
        starts.push_back(static_cast<uint16_t>(ibMap));
        Put16(heap.data(), static_cast<uint16_t>(ibMap));
        heap.resize(ibMap + 4 + 2 * starts.size());
        Put16(heap.data() + ibMap, static_cast<uint16_t>(p_items.size()));
        for (size_t i = 0; i < starts.size(); ++i) Put16(heap.data() + ibMap + 4 + 2 * i, starts[i]);
        return heap;
    }
    // A property context's heap: each property's id, type and value (the
    // value itself up to four bytes, else a heap id among p_values, which
    // follow the two items of the BTree-on-heap: the first is 3 << 5).
    struct Prop { uint16_t id, type; uint32_t value; };
    static Bytes PropertyHeap(const std::vector<Prop>& p_props, const std::vector<Bytes>& p_values = {}) {
        Bytes records;
        for (const Prop& prop : p_props) {
            records.resize(records.size() + 8);
            uint8_t* r = records.data() + records.size() - 8;
            Put16(r, prop.id);
            Put16(r + 2, prop.type);
            Put32(r + 4, prop.value);
        }
        std::vector<Bytes> items{Bytes{0xB5, 2, 6, 0, 2 << 5, 0, 0, 0}, records};
        items.insert(items.end(), p_values.begin(), p_values.end());
        return Heap(0xBC, 1 << 5, items);
    }
    void AddNode(uint32_t p_nid, uint64_t p_bidData, uint64_t p_bidSub, uint32_t p_nidParent = 0) {
        m_nodes.push_back({p_nid, p_bidData, p_bidSub, p_nidParent});
    }
    // The whole file, p_cbAtLeast bytes or more (zeros after its end).
    Bytes Finish(size_t p_cbAtLeast = 0) {
        if (m_blocks.size() > 169 || m_nodes.size() > 126) throw std::logic_error("too many entries for one page");
        Bytes file = m_data;
        const uint64_t ibBbt = Align(file.size(), 4096);
        file.resize(ibBbt + 2 * 4096);
        Bytes bbt(4096, 0);
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            uint8_t* p = bbt.data() + 24 * i;
            Put64(p, m_blocks[i].bid);
            Put64(p + 8, m_blocks[i].ib);
            Put16(p + 16, m_blocks[i].cb);
            Put16(p + 18, m_blocks[i].cbInflated == m_blocks[i].cb ? 0 : m_blocks[i].cbInflated);
        }
        WritePage(bbt, m_blocks.size(), 24, 0x80, kBbtBid);
        std::memcpy(file.data() + ibBbt, bbt.data(), 4096);
        Bytes nbt(4096, 0);
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            uint8_t* p = nbt.data() + 32 * i;
            Put64(p, m_nodes[i].nid);
            Put64(p + 8, m_nodes[i].bidData);
            Put64(p + 16, m_nodes[i].bidSub);
            Put32(p + 24, m_nodes[i].nidParent);
        }
        WritePage(nbt, m_nodes.size(), 32, 0x81, kNbtBid);
        std::memcpy(file.data() + ibBbt + 4096, nbt.data(), 4096);
        if (file.size() < p_cbAtLeast) file.resize(p_cbAtLeast);
        uint8_t* h = file.data();
        std::memcpy(h, "!BDN", 4);
        Put16(h + 8, 0x4D53);
        Put16(h + 10, 36);
        Put64(h + 216, kNbtBid);
        Put64(h + 224, ibBbt + 4096);
        Put64(h + 232, kBbtBid);
        Put64(h + 240, ibBbt);
        h[513] = 0;  // no encoding
        Put32(h + 4, qm::pst::ComputeCrc(h + 8, 471));
        Put32(h + 524, qm::pst::ComputeCrc(h + 8, 516));
        return file;
    }

    static void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
    static void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
    static void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

private:
    static constexpr uint64_t kBbtBid = 0x10, kNbtBid = 0x14;
    struct Block { uint64_t bid, ib; uint16_t cb, cbInflated; };
    struct Node { uint32_t nid; uint64_t bidData, bidSub; uint32_t nidParent; };

    static uint64_t Align(uint64_t p_n, uint64_t p_to) { return (p_n + p_to - 1) / p_to * p_to; }

    void AddStored(uint64_t p_bid, const Bytes& p_stored, size_t p_cbInflated) {
        if (p_stored.size() > 65512 || p_cbInflated > 65535) throw std::logic_error("block too large");
        const uint64_t ib = m_data.size();
        const size_t cbTotal = Align(p_stored.size() + 24, 512);
        m_data.resize(ib + cbTotal);
        std::memcpy(m_data.data() + ib, p_stored.data(), p_stored.size());
        uint8_t* t = m_data.data() + ib + cbTotal - 24;
        Put16(t, static_cast<uint16_t>(p_stored.size()));
        Put16(t + 2, qm::pst::ComputeSig(ib, p_bid));
        Put32(t + 4, qm::pst::ComputeCrc(p_stored.data(), p_stored.size()));
        Put64(t + 8, p_bid);
        Put16(t + 18, static_cast<uint16_t>(p_cbInflated));
        m_blocks.push_back({p_bid, ib, static_cast<uint16_t>(p_stored.size()), static_cast<uint16_t>(p_cbInflated)});
    }
    static void WritePage(Bytes& p_page, size_t p_cEnt, uint8_t p_cbEnt, uint8_t p_ptype, uint64_t p_bid) {
        uint8_t* m = p_page.data() + 4056;
        Put16(m, static_cast<uint16_t>(p_cEnt));
        Put16(m + 2, static_cast<uint16_t>(4056 / p_cbEnt));
        m[4] = p_cbEnt;
        m[5] = 0;  // a leaf
        uint8_t* t = p_page.data() + 4072;
        t[0] = t[1] = p_ptype;
        Put32(t + 4, qm::pst::ComputeCrc(p_page.data(), 4072));
        Put64(t + 8, p_bid);
    }

    Bytes m_data = Bytes(0x4400, 0);  // the header and room after it
    uint64_t m_bidNext = 0x100;
    std::vector<Block> m_blocks;
    std::vector<Node> m_nodes;
};

}  // namespace qmtest
