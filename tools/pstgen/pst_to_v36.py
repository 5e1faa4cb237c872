#!/usr/bin/python3
"""Rewrites a Unicode Outlook data file (format version 23) in the layout of
version 36, the one newer offline caches use: 4 KiB B-tree pages, blocks
aligned to 512 bytes behind 24-byte trailers, and data blocks stored
deflated. Nodes, block ids and the bytes every block holds stay the same, so
a reader must find exactly the same folders and messages in both files.

    pst_to_v36.py IN.pst OUT.pst [--deflate all|alternate|none]

Data blocks are deflated (all of them, every other one, or none), their
bytes as the file's encoding left them: readers inflate a block first and
then decode it.
Internal blocks (data and subnode trees) are never deflated. The allocation
maps are not written; the header says they are not valid, as a writer does
while it has not rebuilt them.
"""
import os
import struct
import sys
import zlib

PAGE_OLD, PAGE_NEW = 512, 4096
META_OLD, META_NEW = 488, 4056        # where a page's entry counts lie
TRAILER_OLD, TRAILER_NEW = 496, 4072  # where a page's trailer lies
BLOCK_ALIGN, BLOCK_TRAILER = 512, 24
FIRST_FREE = 0x4400 + PAGE_NEW        # leave room where the first map lies
NBT, BBT = 0x81, 0x80


def crc(data):
    """The format's CRC-32 (no initial or final inversion)."""
    return ~zlib.crc32(data, 0xFFFFFFFF) & 0xFFFFFFFF


def sig(ib, bid):
    v = ib ^ bid
    return ((v >> 16) ^ v) & 0xFFFF


class Source:
    def __init__(self, path):
        self.f = open(path, "rb")
        head = self.f.read(564)
        if head[:4] != b"!BDN" or struct.unpack_from("<H", head, 10)[0] != 23:
            raise SystemExit(path + ": not a Unicode (version 23) data file")
        self.head = bytearray(head)
        self.crypt = head[513]
        self.nbt_root = struct.unpack_from("<QQ", head, 216)
        self.bbt_root = struct.unpack_from("<QQ", head, 232)

    def read(self, ib, cb):
        self.f.seek(ib)
        return self.f.read(cb)

    def leaves(self, root, ptype):
        """Every leaf entry of a B-tree, as (raw entry bytes, entry size)."""
        out = []
        stack = [root]
        while stack:
            bid, ib = stack.pop()
            page = self.read(ib, PAGE_OLD)
            assert page[TRAILER_OLD] == ptype, "page type"
            cent, _, cbent, level = page[META_OLD], page[META_OLD + 1], page[META_OLD + 2], page[META_OLD + 3]
            for i in range(cent):
                e = page[i * cbent:(i + 1) * cbent]
                if level == 0:
                    out.append(e)
                else:
                    stack.append(struct.unpack_from("<QQ", e, 8))
        return out


class Output:
    def __init__(self, path):
        self.f = open(path, "wb")
        self.end = FIRST_FREE
        self.next_page_bid = 0x7F000000

    def put(self, ib, data):
        self.f.seek(ib)
        self.f.write(data)
        self.end = max(self.end, ib + len(data))

    def block(self, bid, stored, inflated_size):
        cb = len(stored)
        total = (cb + BLOCK_TRAILER + BLOCK_ALIGN - 1) // BLOCK_ALIGN * BLOCK_ALIGN
        ib = self.end
        out = bytearray(total)
        out[:cb] = stored
        t = total - BLOCK_TRAILER
        struct.pack_into("<HHIQ", out, t, cb, sig(ib, bid), crc(stored), bid)
        struct.pack_into("<H", out, t + 18, inflated_size)
        self.put(ib, out)
        return ib

    def page(self, entries, cbent, level, ptype):
        ib = (self.end + PAGE_NEW - 1) // PAGE_NEW * PAGE_NEW
        bid = self.next_page_bid
        self.next_page_bid += 4
        out = bytearray(PAGE_NEW)
        for i, e in enumerate(entries):
            out[i * cbent:(i + 1) * cbent] = e
        struct.pack_into("<HHBB", out, META_NEW, len(entries), META_NEW // cbent, cbent, level)
        out[TRAILER_NEW] = out[TRAILER_NEW + 1] = ptype
        struct.pack_into("<HIQ", out, TRAILER_NEW + 2, sig(ib, bid), crc(bytes(out[:TRAILER_NEW])), bid)
        self.put(ib, out)
        return bid, ib

    def tree(self, leaves, cbent, ptype, key):
        """Writes a B-tree over sorted leaf entries; gives the root's (bid, ib)."""
        level, entries, size = 0, sorted(leaves, key=key), cbent
        while True:
            per_page = META_NEW // size
            pages = []
            for i in range(0, max(len(entries), 1), per_page):
                chunk = entries[i:i + per_page]
                bid, ib = self.page(chunk, size, level, ptype)
                pages.append(struct.pack("<QQQ", key(chunk[0]) if chunk else 0, bid, ib))
            if len(pages) == 1:
                return struct.unpack_from("<QQ", pages[0], 8)
            entries, size, level = pages, 24, level + 1
            key = lambda e: struct.unpack_from("<Q", e, 0)[0]


NID_TYPE_LTP = 0x1F  # a subnode that holds one property's value, not a heap


def multi_block_heaps(src, blocks):
    """The nodes and subnodes whose heap spans more than one block. Their
    heap item ids name the block in bits the version 36 layout uses
    otherwise, so such a file cannot be rewritten by copying its blocks."""
    found = []

    def data_is_tree(bid):
        return bid != 0 and bid & 2

    def walk_subnodes(bid, depth=0):
        if bid == 0 or depth > 4 or bid & ~1 not in blocks:
            return
        ib, cb = blocks[bid & ~1]
        data = src.read(ib, cb)
        level, count = data[1], struct.unpack_from("<H", data, 2)[0]
        for i in range(count):
            if level == 0:
                nid, bid_data, bid_sub = struct.unpack_from("<QQQ", data, 8 + 24 * i)
                if nid & 0x1F != NID_TYPE_LTP and data_is_tree(bid_data):
                    found.append(nid & 0xFFFFFFFF)
                walk_subnodes(bid_sub, depth + 1)
            else:
                walk_subnodes(struct.unpack_from("<QQ", data, 8 + 16 * i)[1], depth + 1)

    for e in src.leaves(src.nbt_root, NBT):
        nid, bid_data, bid_sub = struct.unpack_from("<QQQ", e, 0)
        if data_is_tree(bid_data):
            found.append(nid & 0xFFFFFFFF)
        walk_subnodes(bid_sub)
    return found


def convert(src_path, dst_path, deflate="alternate"):
    src = Source(src_path)
    blocks = {}
    for e in src.leaves(src.bbt_root, BBT):
        bid, ib, cb = struct.unpack_from("<QQH", e, 0)
        blocks[bid & ~1] = (ib, cb)
    heaps = multi_block_heaps(src, blocks)
    if heaps:
        raise ValueError(f"{len(heaps)} heap(s) of more than one block (node {heaps[0]:#x} ...): "
                         "their item ids would need rewriting")
    out = Output(dst_path)
    bbt_out = []
    for n, e in enumerate(sorted(src.leaves(src.bbt_root, BBT), key=lambda e: struct.unpack_from("<Q", e, 0)[0])):
        bid, ib, cb, cref = struct.unpack_from("<QQHH", e, 0)
        stored = src.read(ib, cb)
        inflated = cb
        internal = bid & 2
        wanted = deflate == "all" or (deflate == "alternate" and n % 2 == 0)
        if not internal and wanted:
            # The block's bytes as the file's encoding leaves them: a reader
            # inflates first and decodes after.
            stored = zlib.compress(stored, 6)
        new_ib = out.block(bid, stored, inflated)
        bbt_out.append(struct.pack("<QQHHHH", bid, new_ib, len(stored), inflated, cref, 0))
    nbt_out = src.leaves(src.nbt_root, NBT)
    nbt_root = out.tree(nbt_out, 32, NBT, lambda e: struct.unpack_from("<I", e, 0)[0])
    bbt_root = out.tree(bbt_out, 24, BBT, lambda e: struct.unpack_from("<Q", e, 0)[0] & ~1)
    eof = (out.end + PAGE_NEW - 1) // PAGE_NEW * PAGE_NEW
    head = src.head
    struct.pack_into("<H", head, 10, 36)
    struct.pack_into("<Q", head, 184, eof)          # ibFileEof
    struct.pack_into("<Q", head, 192, 0x4400)       # ibAMapLast
    struct.pack_into("<QQ", head, 200, 0, 0)        # cbAMapFree, cbPMapFree
    struct.pack_into("<QQ", head, 216, *nbt_root)
    struct.pack_into("<QQ", head, 232, *bbt_root)
    head[248] = 0                                   # fAMapValid: the maps are not valid
    struct.pack_into("<I", head, 4, crc(bytes(head[8:8 + 471])))
    struct.pack_into("<I", head, 524, crc(bytes(head[8:8 + 516])))
    out.put(0, bytes(head))
    out.f.truncate(eof)
    out.f.close()


if __name__ == "__main__":
    args = sys.argv[1:]
    mode = "alternate"
    if "--deflate" in args:
        i = args.index("--deflate")
        mode = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2 or mode not in ("all", "alternate", "none"):
        raise SystemExit(__doc__)
    convert(args[0], args[1], mode)
