// How fast the Outlook data file reader reads whole messages: every message
// of the given files (subject, sender, recipients, plain, HTML and RTF
// bodies with the RTF decompressed, attachment bytes, embedded messages)
// is read once per pass, and the time of all passes gives messages/s and
// MB/s of message data.
//
//     bench_PstRead [--passes N | --until-mb N] FILE...
//
// --passes repeats the whole set N times; --until-mb repeats it until that
// many megabytes (10^6 bytes) of message data have been read. The last line
// is for scripts: "result messages=... bytes=... passes=... seconds=...".
// Files that cannot be opened are reported and left out.
#include "platform/mailstore/pst/Pst.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace qm::pst;

namespace {

struct cTally {
    std::uint64_t cMessages = 0;
    std::uint64_t cbData = 0;
    std::uint64_t cErrors = 0;
};

void ReadMessage(const cMessage& p_oMessage, cTally& p_oTally, int p_nDepth)
{
    p_oTally.cbData += p_oMessage.Subject().size() + p_oMessage.SenderName().size() + p_oMessage.SenderAddress().size() +
                       p_oMessage.DisplayTo().size() + p_oMessage.DisplayCc().size();
    for (const cRecipient& r : p_oMessage.Recipients())
        p_oTally.cbData += r.sName.size() + r.sAddress.size();
    p_oTally.cbData += p_oMessage.Body().size() + p_oMessage.Html().size();
    if (p_oMessage.HasRtf()) {
        try {
            p_oTally.cbData += p_oMessage.Rtf().size();
        } catch (const cPstError&) {
            ++p_oTally.cErrors;
        }
    }
    for (const cAttachment& a : p_oMessage.Attachments()) {
        try {
            if (a.bEmbeddedMessage) {
                if (p_nDepth < 8)
                    ReadMessage(p_oMessage.EmbeddedMessage(a), p_oTally, p_nDepth + 1);
            } else {
                p_oTally.cbData += a.sFileName.size() + p_oMessage.AttachmentData(a).size();
            }
        } catch (const cPstError&) {
            ++p_oTally.cErrors;
        }
    }
}

void ReadFile(const std::string& p_sPath, cTally& p_oTally)
{
    auto oFile = cPstFile::Open(p_sPath);
    std::vector<std::uint32_t> aStack{oFile->RootFolder()};
    std::set<std::uint32_t> setSeen;
    while (!aStack.empty()) {
        const std::uint32_t nid = aStack.back();
        aStack.pop_back();
        if (!setSeen.insert(nid).second)
            continue;
        try {
            for (std::uint32_t nidMessage : oFile->Messages(nid)) {
                try {
                    ReadMessage(oFile->Message(nidMessage), p_oTally, 0);
                    ++p_oTally.cMessages;
                } catch (const cPstError&) {
                    ++p_oTally.cErrors;
                }
            }
            for (std::uint32_t n : oFile->SubFolders(nid))
                aStack.push_back(n);
        } catch (const cPstError&) {
            ++p_oTally.cErrors;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    long nPasses = 1;
    double mbUntil = 0;
    std::vector<std::string> asFiles;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--passes" && i + 1 < argc)
            nPasses = std::max(1L, std::atol(argv[++i]));
        else if (s == "--until-mb" && i + 1 < argc)
            mbUntil = std::atof(argv[++i]);
        else
            asFiles.push_back(s);
    }
    if (asFiles.empty()) {
        std::fprintf(stderr, "usage: bench_PstRead [--passes N | --until-mb N] FILE...\n");
        return 2;
    }
    // Files that do not open stay out of every pass.
    std::vector<std::string> asReadable;
    for (const std::string& s : asFiles) {
        try {
            cPstFile::Open(s);
            asReadable.push_back(s);
        } catch (const cPstError& e) {
            std::fprintf(stderr, "left out: %s: %s\n", s.c_str(), e.what());
        }
    }
    if (asReadable.empty())
        return 1;

    cTally oTally;
    long cPasses = 0;
    const auto tStart = std::chrono::steady_clock::now();
    while (true) {
        for (const std::string& s : asReadable)
            ReadFile(s, oTally);
        ++cPasses;
        if (mbUntil > 0 ? static_cast<double>(oTally.cbData) >= mbUntil * 1e6 : cPasses >= nPasses)
            break;
        if (mbUntil > 0 && oTally.cbData == 0)
            break;   // files without message data never reach the amount
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    std::printf("%zu files, %ld passes: %llu messages, %.1f MB of message data in %.3f s (%llu unreadable parts)\n",
                asReadable.size(), cPasses, static_cast<unsigned long long>(oTally.cMessages), oTally.cbData / 1e6, dSeconds,
                static_cast<unsigned long long>(oTally.cErrors));
    std::printf("%.0f messages/s, %.1f MB/s\n", oTally.cMessages / dSeconds, oTally.cbData / 1e6 / dSeconds);
    std::printf("result messages=%llu bytes=%llu passes=%ld seconds=%.6f\n", static_cast<unsigned long long>(oTally.cMessages),
                static_cast<unsigned long long>(oTally.cbData), cPasses, dSeconds);
    return 0;
}
