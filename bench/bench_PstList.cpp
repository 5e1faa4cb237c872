// How fast the Outlook data file reader lists a large folder: opens the
// store, finds the folder, and reads for each of its messages what a
// message list shows (subject, sender name, To line, delivery time,
// message size). Prints the seconds of each step and the peak resident
// memory (VmHWM).
//
//     bench_PstList FILE [FOLDER_NAME]
//
// Without FOLDER_NAME: the folder with the most messages. The last line is
// for scripts: "result messages=... open_seconds=... list_seconds=...
// messages_per_second=... peak_rss_kb=...".
#include "platform/mailstore/pst/Pst.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace qm::pst;

namespace {

long PeakRssKb()
{
    std::ifstream is("/proc/self/status");
    std::string sLine;
    while (std::getline(is, sLine))
        if (sLine.rfind("VmHWM:", 0) == 0)
            return std::stol(sLine.substr(6));
    return -1;
}

double Since(std::chrono::steady_clock::time_point p_t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_t).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_PstList FILE [FOLDER_NAME]\n");
        return 2;
    }
    const std::string sWanted = argc > 2 ? argv[2] : "";
    try {
        const auto tOpen = std::chrono::steady_clock::now();
        auto oFile = cPstFile::Open(argv[1]);
        // The folder: by name, or the one with the most messages (by the
        // count each folder keeps, so that finding it reads no table).
        std::uint32_t nidFolder = 0;
        std::int32_t nBest = -1;
        std::vector<std::uint32_t> aStack{oFile->RootFolder()};
        std::set<std::uint32_t> setSeen;
        while (!aStack.empty()) {
            const std::uint32_t nid = aStack.back();
            aStack.pop_back();
            if (!setSeen.insert(nid).second)
                continue;
            const cFolderInfo o = oFile->Folder(nid);
            if (sWanted.empty() ? o.nContentCount > nBest : o.sName == sWanted) {
                nidFolder = nid;
                nBest = o.nContentCount;
                if (!sWanted.empty())
                    break;
            }
            for (std::uint32_t n : oFile->SubFolders(nid))
                aStack.push_back(n);
        }
        if (nidFolder == 0) {
            std::fprintf(stderr, "no folder %s\n", sWanted.c_str());
            return 1;
        }
        const double dOpen = Since(tOpen);

        const auto tList = std::chrono::steady_clock::now();
        const std::vector<std::uint32_t> aMessages = oFile->Messages(nidFolder);
        const double dTable = Since(tList);
        std::uint64_t cbText = 0, ftLatest = 0, cbSizes = 0;
        for (std::uint32_t nid : aMessages) {
            const cMessage m = oFile->Message(nid);
            cbText += m.Subject().size() + m.SenderName().size() + m.DisplayTo().size();
            ftLatest = std::max(ftLatest, m.DeliveryTime());
            cbSizes += static_cast<std::uint64_t>(m.Integer(0x0E08).value_or(0));
        }
        const double dList = Since(tList);
        std::printf("folder %s: %zu messages; open and find %.3f s, contents table %.3f s, list fields %.3f s "
                    "(%.0f messages/s); %llu bytes of text, %llu bytes of messages\n",
                    oFile->Folder(nidFolder).sName.c_str(), aMessages.size(), dOpen, dTable, dList,
                    aMessages.size() / (dList > 0 ? dList : 1e-9), static_cast<unsigned long long>(cbText),
                    static_cast<unsigned long long>(cbSizes));
        std::printf("result messages=%zu open_seconds=%.3f list_seconds=%.3f messages_per_second=%.0f peak_rss_kb=%ld\n",
                    aMessages.size(), dOpen, dList, aMessages.size() / (dList > 0 ? dList : 1e-9), PeakRssKb());
        return ftLatest == 0 && !aMessages.empty() ? 1 : 0;
    } catch (const cPstError& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
