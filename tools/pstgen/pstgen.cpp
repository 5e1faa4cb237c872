// pstgen: writes a Unicode Outlook data file of any size, with a manifest
// of what it holds, for testing and benchmarking readers.
//
//   pstgen OUT.pst [--folders F] [--messages N] [--big-folder N]
//          [--attachment-bytes N,N,...] [--many-attachments N] [--body-bytes N]
//          [--seed S] [--offset-past-4gb] [--no-encoding] [--manifest OUT.json]
//
// --folders F        folders besides "Big Folder" and "Deleted Items",
//                    nested three deep (Folder NN / Sub NN / Leaf NN)
// --messages N       messages in all, "Big Folder"'s among them
// --big-folder N     messages in "Big Folder"
// --attachment-bytes large attachments, one message each (comma list)
// --many-attachments one message with this many small attachments
// --body-bytes N     the usual plain body's size (every 500th is 30 KB)
// --offset-past-4gb  writes the second half of the messages, the folder
//                    tables and the B-trees past the 4 GiB mark, leaving
//                    a hole (a sparse file) before them
// --no-encoding      data blocks as they are, not permuted
// --items            also folders Calendar, Contacts, Tasks, Notes and Inbox
//                    with appointments (daily, weekly with exceptions,
//                    monthly on the nth weekday, yearly, all-day, across two
//                    time zones), a meeting request, a contact with every
//                    field, a task and a note; the manifest's "items" say
//                    what a calendar or address book must find in each
//
// The manifest (JSON) lists every folder by its path below the top of the
// store, and per message its subject, sender, the SHA-256 of each body and
// its attachments (file name, size, SHA-256).
#include "platform/mailstore/pst/JsonText.h"
#include "tools/pstgen/PstWriter.h"
#include "tools/pstgen/Sha256.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace qm::pstgen;
using qm::pst::Json;

namespace {

#include "tools/pstgen/PstgenItems.inc"

// ---------------------------------------------------------------------------

class cRandom {
public:
    explicit cRandom(std::uint64_t p_n) : m_n(p_n) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_n += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t m_n;
};

const char* const s_apszFirst[] = {"Alice", "Bruno", "Chloé", "Dmitri", "Eve", "Farah", "Gustav", "Hana",
                                    "Ivan", "Jürgen", "Kofi", "Łukasz", "Mei", "Nadia", "Oscar", "Zoë"};
const char* const s_apszLast[] = {"Andersen", "Bauer", "Castillo", "Dubois", "Eriksson", "Fischer", "García", "Hughes",
                                   "Ito", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Novak", "O'Brien", "Ångström"};
const char* const s_apszWords[] = {"quarterly", "report", "meeting", "budget", "review", "draft", "invoice", "schedule",
                                    "project", "update", "minutes", "agenda", "travel", "plan", "summary", "notes",
                                    "café", "résumé", "naïve", "Zürich", "request", "approval", "offer", "contract"};

std::string Words(cRandom& r, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += s_apszWords[r.Below(std::size(s_apszWords))];
    }
    return s;
}

std::string AsciiOnly(const std::string& s)
{
    std::string t;
    for (char c : s)
        t += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
    return t;
}

std::string Text(cRandom& r, std::size_t cb)
{
    std::string s;
    while (s.size() < cb) {
        s += Words(r, 12);
        s += ".\r\n";
    }
    return s;
}

struct cOptions {
    std::string sOut, sManifest;
    std::size_t cFolders = 20, cMessages = 100, cBig = 0, cBodyBytes = 1500, cManyAttachments = 0;
    std::vector<std::size_t> aBigAttachments;
    std::uint64_t nSeed = 1;
    bool bPast4Gb = false, bNoEncoding = false, bItems = false;
};

int Usage()
{
    std::cerr << "usage: pstgen OUT.pst [--folders F] [--messages N] [--big-folder N] [--attachment-bytes N,N,...]\n"
                 "       [--many-attachments N] [--body-bytes N] [--seed S] [--offset-past-4gb] [--no-encoding]\n"
                 "       [--manifest OUT.json] [--items]\n";
    return 2;
}

struct cFolderOut {
    std::string sPath;
    std::uint32_t nid = 0;
    std::ostringstream osMessages;
    std::size_t cMessages = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    cOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto Value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--folders")
                o.cFolders = std::stoul(Value());
            else if (a == "--messages")
                o.cMessages = std::stoul(Value());
            else if (a == "--big-folder")
                o.cBig = std::stoul(Value());
            else if (a == "--body-bytes")
                o.cBodyBytes = std::stoul(Value());
            else if (a == "--many-attachments")
                o.cManyAttachments = std::stoul(Value());
            else if (a == "--seed")
                o.nSeed = std::stoull(Value());
            else if (a == "--manifest")
                o.sManifest = Value();
            else if (a == "--offset-past-4gb")
                o.bPast4Gb = true;
            else if (a == "--no-encoding")
                o.bNoEncoding = true;
            else if (a == "--items")
                o.bItems = true;
            else if (a == "--attachment-bytes") {
                std::stringstream ss(Value());
                std::string part;
                while (std::getline(ss, part, ','))
                    if (!part.empty())
                        o.aBigAttachments.push_back(std::stoul(part));
            } else if (!a.empty() && a[0] != '-' && o.sOut.empty())
                o.sOut = a;
            else
                return Usage();
        } catch (const std::exception& e) {
            std::cerr << "pstgen: " << e.what() << "\n";
            return Usage();
        }
    }
    if (o.sOut.empty())
        return Usage();
    if (o.cBig > o.cMessages)
        o.cMessages = o.cBig;

    const auto tStart = std::chrono::steady_clock::now();
    cRandom r(o.nSeed);
    cPstWriter w(o.sOut, "pstgen " + std::to_string(o.nSeed), o.bNoEncoding ? eEncoding::None : eEncoding::Permute);

    // The folders: Deleted Items, Big Folder, then Folder / Sub / Leaf.
    std::vector<cFolderOut> aFolders(2);
    aFolders[0].sPath = "/Deleted Items";
    aFolders[0].nid = w.DeletedItems();
    aFolders[1].sPath = "/Big Folder";
    aFolders[1].nid = w.AddFolder(w.TopFolder(), "Big Folder");
    std::size_t iLast[3] = {0, 0, 0};
    for (std::size_t i = 0; i < o.cFolders; ++i) {
        const int nDepth = static_cast<int>(i % 3);
        static const char* const s_apszKind[] = {"Folder", "Sub", "Leaf"};
        char ac[32];
        std::snprintf(ac, sizeof(ac), "%s %02zu", s_apszKind[nDepth], i + 1);
        cFolderOut f;
        const std::uint32_t nidParent = nDepth == 0 ? w.TopFolder() : aFolders[iLast[nDepth - 1]].nid;
        const std::string sParent = nDepth == 0 ? std::string() : aFolders[iLast[nDepth - 1]].sPath;
        f.sPath = sParent + "/" + ac;
        f.nid = w.AddFolder(nidParent, ac);
        iLast[nDepth] = aFolders.size();
        aFolders.push_back(std::move(f));
    }

    // Which messages carry the large attachments and the many small ones:
    // spread over the run, so that some lie past the hole too.
    std::vector<std::size_t> aiBig;
    for (std::size_t k = 0; k < o.aBigAttachments.size(); ++k)
        aiBig.push_back((k * 2 + 1) * o.cMessages / (o.aBigAttachments.size() * 2 + 1));
    const std::size_t iMany = o.cManyAttachments ? o.cMessages / 3 : SIZE_MAX;
    const std::size_t cSmall = o.cMessages - o.cBig;
    std::size_t iSmall = 0, iBigDone = 0;
    const std::uint64_t ft2020 = 132223104000000000ull;
    std::uint64_t cbAttachments = 0;

    for (std::size_t i = 0; i < o.cMessages; ++i) {
        if (o.bPast4Gb && i == o.cMessages / 2 && w.Cursor() < (std::uint64_t{1} << 32))
            w.SkipTo((std::uint64_t{1} << 32) + 0x10000);
        // Big Folder's messages interleave with the others'.
        cFolderOut* pFolder = nullptr;
        const bool bBig = cSmall == 0 || (iBigDone < o.cBig && (i * o.cBig / o.cMessages) >= iBigDone);
        if (bBig) {
            pFolder = &aFolders[1];
            ++iBigDone;
        } else {
            const std::size_t cTargets = aFolders.size() - 2;
            pFolder = cTargets ? &aFolders[2 + (iSmall++ % cTargets)] : &aFolders[1];
        }
        cMessageSpec m;
        char acNum[24];
        std::snprintf(acNum, sizeof(acNum), "%06zu", i);
        m.sSubject = std::string("Message ") + acNum + " " + Words(r, 1 + r.Below(5));
        const char* pszFirst = s_apszFirst[r.Below(std::size(s_apszFirst))];
        const char* pszLast = s_apszLast[r.Below(std::size(s_apszLast))];
        m.sSenderName = std::string(pszFirst) + " " + pszLast;
        m.sSenderAddress = "sender" + std::to_string(r.Below(1000)) + "@example.com";
        const std::size_t cRecipients = 1 + r.Below(3);
        for (std::size_t k = 0; k < cRecipients; ++k)
            m.aRecipients.push_back({std::string(s_apszFirst[r.Below(std::size(s_apszFirst))]) + " Recipient" + std::to_string(k),
                                     "rcpt" + std::to_string(r.Below(10000)) + "@example.org", k == 2 ? 2 : 1});
        m.ftSubmit = ft2020 + static_cast<std::uint64_t>(i) * 37 * 60 * 10000000ull;
        m.ftDelivery = m.ftSubmit + 90 * 10000000ull;
        const std::size_t cbBody = i % 500 == 7 ? 30000 : o.cBodyBytes / 2 + r.Below(o.cBodyBytes + 1);
        const std::string sText = Text(r, cbBody);
        m.osBody = sText;
        std::string sKinds = "text";
        if (i % 4 == 1 || i % 4 == 3) {
            m.osHtml = "<html><head><meta charset=\"utf-8\"></head><body><p>" + sText + "</p></body></html>";
            sKinds += ",html";
        }
        if (i % 4 >= 2) {
            m.osRtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + AsciiOnly(sText) + "\\par}";
            sKinds += ",rtf";
        }
        // Attachments: now and then a small one; the large ones; the many.
        if (i % 50 == 3) {
            Bytes ab(1000 + r.Below(20000));
            for (auto& b : ab)
                b = static_cast<std::uint8_t>(r.Next());
            m.aAttachments.push_back({"small-" + std::string(acNum) + ".bin", std::move(ab)});
        }
        for (std::size_t k = 0; k < aiBig.size(); ++k) {
            if (aiBig[k] != i)
                continue;
            Bytes ab(o.aBigAttachments[k]);
            std::uint64_t x = r.Next();
            for (std::size_t j = 0; j < ab.size(); j += 8) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                for (std::size_t b = 0; b < 8 && j + b < ab.size(); ++b)
                    ab[j + b] = static_cast<std::uint8_t>(x >> (8 * b));
            }
            m.aAttachments.push_back({"large-" + std::to_string(k) + "-" + std::string(acNum) + ".dat", std::move(ab)});
        }
        if (i == iMany) {
            for (std::size_t k = 0; k < o.cManyAttachments; ++k) {
                const std::string s = "attachment " + std::to_string(k) + " of message " + acNum + "\n";
                m.aAttachments.push_back({"part-" + std::to_string(k) + ".txt", Bytes(s.begin(), s.end())});
            }
        }
        w.AddMessage(pFolder->nid, m);

        std::ostringstream& os = pFolder->osMessages;
        os << (pFolder->cMessages++ ? ",\n" : "\n") << "    {\"subject\": " << Json(m.sSubject)
           << ", \"sender_name\": " << Json(m.sSenderName) << ", \"sender_address\": " << Json(m.sSenderAddress)
           << ", \"bodies\": " << Json(sKinds) << ", \"body_bytes\": " << sText.size();
        // The bodies' digests: the text as UTF-8, the HTML's bytes, the RTF
        // as it is before compression.
        os << ", \"body_sha256\": \"" << Sha256(sText.data(), sText.size()) << "\"";
        if (m.osHtml)
            os << ", \"html_sha256\": \"" << Sha256(m.osHtml->data(), m.osHtml->size()) << "\"";
        if (m.osRtf)
            os << ", \"rtf_sha256\": \"" << Sha256(m.osRtf->data(), m.osRtf->size()) << "\"";
        os << ", \"attachments\": [";
        for (std::size_t k = 0; k < m.aAttachments.size(); ++k) {
            const cAttachmentSpec& a = m.aAttachments[k];
            os << (k ? ", " : "") << "{\"name\": " << Json(a.sFileName) << ", \"size\": " << a.abData.size()
               << ", \"sha256\": \"" << Sha256(a.abData.data(), a.abData.size()) << "\"}";
            cbAttachments += a.abData.size();
        }
        os << "]}";
    }
    std::string sItems;
    if (o.bItems) {
        const std::pair<const char*, const char*> aKinds[] = {
            {"Calendar", "IPF.Appointment"}, {"Contacts", "IPF.Contact"}, {"Tasks", "IPF.Task"}, {"Notes", "IPF.StickyNote"}, {"Inbox", "IPF.Note"}};
        std::vector<std::uint32_t> aNids;
        for (const auto& [sName, sClass] : aKinds)
            aNids.push_back(w.AddFolder(w.TopFolder(), sName, sClass));
        for (const items::cOut& item : items::Build(aNids[0], aNids[1], aNids[2], aNids[3], aNids[4])) {
            w.AddMessage(item.nidFolder, item.m);
            const std::size_t iFolder = static_cast<std::size_t>(std::find(aNids.begin(), aNids.end(), item.nidFolder) - aNids.begin());
            sItems += (sItems.empty() ? "\n  " : ",\n  ") + std::string("{\"folder\": ") + Json(std::string("/") + aKinds[iFolder].first) +
                      ", \"item\": " + item.sManifest + "}";
        }
    }
    const cNdbWriter::cStats s = w.Finish();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();

    if (!o.sManifest.empty()) {
        std::ofstream mf(o.sManifest, std::ios::binary);
        mf << "{\"store\": " << Json("pstgen " + std::to_string(o.nSeed)) << ", \"file_bytes\": " << s.cbFile
           << ", \"nodes\": " << s.cNodes << ", \"blocks\": " << s.cBlocks << ", \"nbt_levels\": " << s.nNbtLevels
           << ", \"bbt_levels\": " << s.nBbtLevels << ", \"xblocks\": " << s.cXBlocks << ", \"xxblocks\": " << s.cXXBlocks
           << ", \"slblocks\": " << s.cSlBlocks << ", \"siblocks\": " << s.cSiBlocks << ",\n \"folders\": [";
        for (std::size_t k = 0; k < aFolders.size(); ++k) {
            mf << (k ? ",\n" : "\n") << "  {\"path\": " << Json(aFolders[k].sPath) << ", \"messages\": ["
               << aFolders[k].osMessages.str() << "]}";
        }
        mf << "\n]";
        if (o.bItems)
            mf << ",\n \"items\": [" << sItems << "\n]";
        mf << "}\n";
        if (!mf)
            std::cerr << "pstgen: cannot write " << o.sManifest << "\n";
    }
    std::printf("wrote %s: %zu messages, %zu folders, %.1f MB, %zu nodes, %zu blocks, node B-tree %d levels, "
                "block B-tree %d levels, %zu XBLOCKs, %zu XXBLOCKs, %zu SLBLOCKs, %zu SIBLOCKs, %.1f MB of attachments, %.1f s\n",
                o.sOut.c_str(), o.cMessages, aFolders.size(), s.cbFile / 1e6, s.cNodes, s.cBlocks, s.nNbtLevels, s.nBbtLevels,
                s.cXBlocks, s.cXXBlocks, s.cSlBlocks, s.cSiBlocks, cbAttachments / 1e6, dSeconds);
    return 0;
}
