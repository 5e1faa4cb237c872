// The compound file format read from its bytes: header, sector allocation
// table (found through the header's list and its continuation sectors),
// directory, mini stream. Every chain is followed at most as many steps as
// the file has sectors, every directory walk visits each entry at most once,
// and a stream's stated size is held against the sectors its chain has, so
// that damaged bytes give an error and never a loop or a huge allocation.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/mailstore/msg/MsgRead.h"

namespace qm::msg {
namespace {

using pst::Bytes;
using pst::cPstError;

// The eight bytes every compound file begins with; the constructor and LooksLikeCompoundFile both
// compare the file's start against them.
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Sector numbers above kMaxRegular are markers, not places in the file: kEndOfChain stops a chain
// and kFreeSector, met in the list of table sectors, ends that list too early.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// What a directory entry's left, right or child holds when it has none.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
// The header itself lists the first 109 table sectors at 0x4C: 0x4C + 109 * 4 = 512, so they fill
// the header to its end.
constexpr std::size_t kHeaderDifat = 109;
constexpr std::size_t kEntrySize = 128;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One 128-byte directory entry. left and right are its siblings in its storage's tree and child is
// the top of its own tree; start is its first sector, in the mini stream when cbSize is under the
// cutoff and in the file otherwise.
struct cDirEntry {
    std::string sName;
    std::uint8_t bType = 0;  // 1 storage, 2 stream, 5 root
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = 0;
    std::uint64_t cbSize = 0;
};

class cCompoundFile {
public:
    // The steps run in an order: ReadChain needs the sector table, the directory needs ReadChain,
    // and small streams need the mini table and mini stream, so any damage throws cPstError before
    // the object exists.
    explicit cCompoundFile(std::shared_ptr<const Bytes> p_abFile) : m_abFile(std::move(p_abFile)) {
        const Bytes& f = *m_abFile;
        // The header fields read below lie within the first 512 bytes, so a shorter file is
        // refused before any of them are read.
        if (f.size() < 512 || std::memcmp(f.data(), kSignature, 8) != 0)
            throw cPstError("the file is not a compound file (its signature is missing)");
        const std::uint16_t shift = Get16(&f[0x1E]);
        if (shift != 9 && shift != 12)
            throw cPstError("the compound file's sector size (2^" + std::to_string(shift) + ") is not one the format has");
        // Shift 9 gives 512-byte sectors, shift 12 gives 4096-byte ones.
        m_cbSector = std::size_t{1} << shift;
        const std::uint16_t miniShift = Get16(&f[0x20]);
        if (miniShift != 6)
            throw cPstError("the compound file's mini sector size (2^" + std::to_string(miniShift) + ") is not 64 bytes");
        m_cbCutoff = Get32(&f[0x38]);
        if (m_cbCutoff != 4096)
            throw cPstError("the compound file's mini stream cutoff (" + std::to_string(m_cbCutoff) + ") is not 4096");
        // The sectors after the header's own sector-sized block, a partial last one counted; for
        // 512-byte sectors a 1512-byte file has (1512 - 1) / 512 = 2. Every chain walk is bounded
        // by this count.
        m_cSectors = f.size() > m_cbSector ? (f.size() - m_cbSector + m_cbSector - 1) / m_cbSector : 0;
        ReadFat();
        ReadDirectory(Get32(&f[0x30]));
        // ReadDirectory throws on an empty directory, so entry 0 is always there.
        const cDirEntry& root = m_aEntries.at(0);
        if (root.bType != 5) throw cPstError("the compound file's first directory entry is not its root");
        m_abMiniFat = ReadChain(Get32(&f[0x3C]), UINT64_MAX, "the mini sector table");
        // The root entry's start and size describe the mini stream; with size 0 it stays empty and
        // every small stream then fails to read.
        if (root.cbSize > 0) m_abMiniStream = ReadChain(root.start, root.cbSize, "the mini stream");
        CheckTree();
    }

    const cDirEntry& Entry(std::uint32_t p_id) const {
        if (p_id >= m_aEntries.size()) throw cPstError("a directory entry names entry " + std::to_string(p_id) + ", which the directory lacks");
        return m_aEntries[p_id];
    }

    // The entries directly inside a storage, from its red-black tree.
    std::vector<std::uint32_t> Children(std::uint32_t p_idStorage) const {
        std::vector<std::uint32_t> out;
        std::set<std::uint32_t> seen;
        std::vector<std::uint32_t> pending{Entry(p_idStorage).child};
        while (!pending.empty()) {
            const std::uint32_t id = pending.back();
            pending.pop_back();
            if (id == kNoStream) continue;
            if (!seen.insert(id).second) throw cPstError("the compound file's directory names an entry twice");
            const cDirEntry& e = Entry(id);
            if (e.bType == 1 || e.bType == 2) out.push_back(id);
            pending.push_back(e.left);
            pending.push_back(e.right);
        }
        return out;
    }

    // Streams of 4096 bytes or more are read through the sector table; smaller ones through the
    // mini table.
    Bytes ReadStream(const cDirEntry& p_entry) const {
        const std::string what = "the stream \"" + p_entry.sName + "\"";
        if (p_entry.cbSize == 0) return {};
        if (p_entry.cbSize >= m_cbCutoff) return ReadChain(p_entry.start, p_entry.cbSize, what);
        // Small streams lie in the mini stream, in 64-byte sectors.
        Bytes out;
        std::uint32_t sector = p_entry.start;
        const std::size_t cMini = m_abMiniFat.size() / 4;
        // A 150-byte stream takes three mini sectors: 64, 64, then 22 bytes. A start or next
        // number of kEndOfChain is at least cMini and throws, as does a chain longer than the
        // table.
        for (std::size_t steps = 0; out.size() < p_entry.cbSize; ++steps) {
            if (sector >= cMini || steps > cMini) throw cPstError(what + " runs past the mini sector table");
            // Mini sector n lies at byte n * 64 of the mini stream.
            const std::uint64_t at = static_cast<std::uint64_t>(sector) * 64;
            if (at + 64 > m_abMiniStream.size()) throw cPstError(what + " lies past the end of the mini stream");
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(64, p_entry.cbSize - out.size()));
            out.insert(out.end(), m_abMiniStream.begin() + static_cast<std::ptrdiff_t>(at),
                       m_abMiniStream.begin() + static_cast<std::ptrdiff_t>(at + take));
            sector = Get32(&m_abMiniFat[sector * 4u]);
        }
        return out;
    }

private:
    // Sector n lies at (n + 1) * sector size, since the header takes the first block: sector 0 is
    // at 512 or 4096. Marker numbers are refused with the rest.
    const std::uint8_t* Sector(std::uint32_t p_n, const std::string& p_sWhat) const {
        const std::uint64_t at = (static_cast<std::uint64_t>(p_n) + 1) * m_cbSector;
        if (p_n > kMaxRegular || at + m_cbSector > m_abFile->size())
            throw cPstError(p_sWhat + " names sector " + std::to_string(p_n) + ", past the end of the file");
        return m_abFile->data() + at;
    }

    // The table's sector numbers come first from the header, then from a chain of list sectors
    // starting at 0x44. Each list sector holds sector size / 4 - 1 numbers (127 for 512 bytes)
    // and, in its last slot, the next list sector.
    void ReadFat() {
        const Bytes& f = *m_abFile;
        const std::uint32_t cFat = Get32(&f[0x2C]);
        // Besides bounding the loop, this caps the reserve below at the file's own size.
        if (cFat > m_cSectors) throw cPstError("the compound file states more table sectors than it has sectors");
        std::vector<std::uint32_t> fatSectors;
        for (std::size_t i = 0; i < kHeaderDifat && fatSectors.size() < cFat; ++i) fatSectors.push_back(Get32(&f[0x4C + 4 * i]));
        std::uint32_t difat = Get32(&f[0x44]);
        const std::size_t perDifat = m_cbSector / 4 - 1;
        for (std::size_t steps = 0; fatSectors.size() < cFat; ++steps) {
            if (difat == kEndOfChain || difat == kFreeSector || steps > m_cSectors)
                throw cPstError("the compound file's list of table sectors ends before the table does");
            const std::uint8_t* s = Sector(difat, "the list of table sectors");
            for (std::size_t i = 0; i < perDifat && fatSectors.size() < cFat; ++i) fatSectors.push_back(Get32(s + 4 * i));
            difat = Get32(s + 4 * perDifat);
        }
        m_abFat.reserve(static_cast<std::size_t>(cFat) * m_cbSector);
        for (std::uint32_t n : fatSectors) {
            const std::uint8_t* s = Sector(n, "the sector table");
            m_abFat.insert(m_abFat.end(), s, s + m_cbSector);
        }
    }

    // Four bytes per sector in the table; a number past its end throws.
    std::uint32_t Next(std::uint32_t p_sector, const std::string& p_sWhat) const {
        if (static_cast<std::uint64_t>(p_sector) * 4 + 4 > m_abFat.size())
            throw cPstError(p_sWhat + " names sector " + std::to_string(p_sector) + ", which the sector table lacks");
        return Get32(&m_abFat[p_sector * 4u]);
    }

    // A chain's sectors, cut to p_cbSize (UINT64_MAX: the whole chain). A
    // chain shorter than p_cbSize is an error.
    Bytes ReadChain(std::uint32_t p_start, std::uint64_t p_cbSize, const std::string& p_sWhat) const {
        Bytes out;
        if (p_cbSize != UINT64_MAX) {
            // Checked before reserving, so a damaged size cannot ask for a huge allocation.
            if (p_cbSize > m_abFile->size()) throw cPstError(p_sWhat + " is stated larger than the whole file");
            out.reserve(static_cast<std::size_t>(p_cbSize));
        }
        std::uint32_t sector = p_start;
        for (std::size_t steps = 0; sector != kEndOfChain && out.size() < p_cbSize; ++steps) {
            // A chain with more steps than the file has sectors must revisit one.
            if (steps > m_cSectors) throw cPstError(p_sWhat + "'s chain of sectors runs in a circle");
            const std::uint8_t* s = Sector(sector, p_sWhat);
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(m_cbSector, p_cbSize - out.size()));
            out.insert(out.end(), s, s + take);
            sector = Next(sector, p_sWhat);
        }
        if (p_cbSize != UINT64_MAX && out.size() < p_cbSize)
            throw cPstError(p_sWhat + " is cut off: its sectors hold " + std::to_string(out.size()) + " of its " +
                            std::to_string(p_cbSize) + " bytes");
        return out;
    }

    // Every entry belongs to one storage at most: a storage reached twice
    // (or inside itself) would make a message whose parts multiply.
    void CheckTree() const {
        std::set<std::uint32_t> seen{0};
        std::vector<std::uint32_t> storages{0};
        while (!storages.empty()) {
            const std::uint32_t id = storages.back();
            storages.pop_back();
            for (std::uint32_t child : Children(id)) {
                if (!seen.insert(child).second) throw cPstError("the compound file's directory names an entry in two places");
                if (Entry(child).bType == 1) storages.push_back(child);
            }
        }
    }

    // Only whole 128-byte entries are taken; a partial one at the end is ignored.
    void ReadDirectory(std::uint32_t p_start) {
        const Bytes dir = ReadChain(p_start, UINT64_MAX, "the directory");
        const bool v3 = m_cbSector == 512;
        for (std::size_t at = 0; at + kEntrySize <= dir.size(); at += kEntrySize) {
            const std::uint8_t* p = &dir[at];
            cDirEntry e;
            e.bType = p[66];
            // The stored length counts bytes, terminator included, and is capped at the name
            // field's 64 bytes; reading stops early at a zero character.
            const std::size_t cbName = std::min<std::size_t>(Get16(p + 64), 64);
            for (std::size_t i = 0; i + 1 < cbName; i += 2) {
                std::uint32_t c = Get16(p + i);
                if (c == 0) break;
                // Names are UTF-16; a pair of surrogates makes one character.
                if (c >= 0xD800 && c < 0xDC00 && i + 3 < cbName) {
                    const std::uint32_t low = Get16(p + i + 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        i += 2;
                    }
                }
                pst::AppendUtf8(e.sName, c);
            }
            e.left = Get32(p + 68);
            e.right = Get32(p + 72);
            e.child = Get32(p + 76);
            e.start = Get32(p + 116);
            // Version 3 files (512-byte sectors) use only the low 32 bits of the size.
            e.cbSize = v3 ? Get32(p + 120) : (static_cast<std::uint64_t>(Get32(p + 120)) | (static_cast<std::uint64_t>(Get32(p + 124)) << 32));
            m_aEntries.push_back(std::move(e));
        }
        if (m_aEntries.empty()) throw cPstError("the compound file's directory is empty");
    }

    std::shared_ptr<const Bytes> m_abFile;
    std::size_t m_cbSector = 512;
    std::uint32_t m_cbCutoff = 4096;
    std::uint64_t m_cSectors = 0;
    Bytes m_abFat, m_abMiniFat, m_abMiniStream;
    std::vector<cDirEntry> m_aEntries;
};

// One storage seen through its entry id; the shared_ptr keeps the parsed file alive as long as any
// storage opened from it.
class cCfbStorage : public cStorageReader {
public:
    cCfbStorage(std::shared_ptr<const cCompoundFile> p_oFile, std::uint32_t p_id) : m_oFile(std::move(p_oFile)), m_id(p_id) {}

    // Sizes are given for streams only; storages report 0.
    std::vector<cEntry> Entries() const override {
        std::vector<cEntry> out;
        for (std::uint32_t id : m_oFile->Children(m_id)) {
            const cDirEntry& e = m_oFile->Entry(id);
            out.push_back({e.sName, e.bType == 1, e.bType == 2 ? e.cbSize : 0});
        }
        return out;
    }

    // A missing name gives nullopt; a stream that is there but damaged throws.
    std::optional<Bytes> ReadStream(const std::string& p_sName) const override {
        const auto id = Find(p_sName, 2);
        if (!id) return std::nullopt;
        return m_oFile->ReadStream(m_oFile->Entry(*id));
    }

    std::unique_ptr<cStorageReader> OpenStorage(const std::string& p_sName) const override {
        const auto id = Find(p_sName, 1);
        if (!id) return nullptr;
        return std::make_unique<cCfbStorage>(m_oFile, *id);
    }

private:
    // Names compare without regard to case, as the format says (ASCII
    // letters are enough for the names a message file uses).
    std::optional<std::uint32_t> Find(const std::string& p_sName, std::uint8_t p_bType) const {
        auto lower = [](std::string s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return s;
        };
        const std::string wanted = lower(p_sName);
        for (std::uint32_t id : m_oFile->Children(m_id)) {
            const cDirEntry& e = m_oFile->Entry(id);
            if (e.bType == p_bType && lower(e.sName) == wanted) return id;
        }
        return std::nullopt;
    }

    std::shared_ptr<const cCompoundFile> m_oFile;
    std::uint32_t m_id = 0;
};

}  // namespace

// Only the signature is checked; the constructor checks the rest of the header.
bool LooksLikeCompoundFile(const std::uint8_t* p_pb, std::size_t p_cb) {
    return p_cb >= 8 && std::memcmp(p_pb, kSignature, 8) == 0;
}

std::unique_ptr<cStorageReader> OpenCompoundFile(std::shared_ptr<const pst::Bytes> p_abFile) {
    if (!p_abFile) throw cPstError("no file");
    // The root is always entry 0, as the constructor checks.
    return std::make_unique<cCfbStorage>(std::make_shared<const cCompoundFile>(std::move(p_abFile)), 0);
}

}  // namespace qm::msg
