// pstdigest: what our reader finds in an Outlook data file, down to the
// bytes: one JSON line per message with its folder's path (below the top of
// the store), subject, the SHA-256 of its plain body (UTF-8), of its HTML
// and of its decompressed RTF, and per attachment its file name, size and
// SHA-256. Held against pstgen's manifest by
// tests/mailstore/pst/check_generated.py.
//   pstdigest FILE
#include "platform/mailstore/pst/Pst.h"
#include "platform/mailstore/pst/JsonText.h"
#include "tools/pstgen/Sha256.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

using namespace qm::pst;
using qm::pstgen::Sha256;

namespace {

std::string Digest(const std::string& p_s) { return "\"" + Sha256(p_s.data(), p_s.size()) + "\""; }

void Walk(cPstFile& p_oFile, std::uint32_t p_nid, const std::string& p_sPath, std::set<std::uint32_t>& p_setSeen)
{
    if (!p_setSeen.insert(p_nid).second)
        return;
    for (std::uint32_t nidMessage : p_oFile.Messages(p_nid)) {
        std::string sLine = "{\"path\": " + Json(p_sPath) + ", \"nid\": " + std::to_string(nidMessage);
        try {
            const cMessage m = p_oFile.Message(nidMessage);
            sLine += ", \"subject\": " + Json(m.Subject());
            if (m.Props().Find(0x1000))
                sLine += ", \"body_sha256\": " + Digest(m.Body());
            if (m.Props().Find(0x1013))
                sLine += ", \"html_sha256\": " + Digest(m.Html());
            if (m.HasRtf())
                sLine += ", \"rtf_sha256\": " + Digest(m.Rtf());
            sLine += ", \"attachments\": [";
            bool bFirst = true;
            for (const cAttachment& a : m.Attachments()) {
                const Bytes ab = m.AttachmentData(a);
                sLine += std::string(bFirst ? "" : ", ") + "{\"name\": " + Json(a.sFileName) + ", \"size\": " +
                         std::to_string(ab.size()) + ", \"sha256\": \"" + Sha256(ab.data(), ab.size()) + "\"}";
                bFirst = false;
            }
            sLine += "]";
        } catch (const cPstError& e) {
            sLine += ", \"error\": " + Json(e.what());
        }
        std::cout << sLine << "}\n";
    }
    for (std::uint32_t nidChild : p_oFile.SubFolders(p_nid))
        Walk(p_oFile, nidChild, p_sPath + "/" + p_oFile.Folder(nidChild).sName, p_setSeen);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: pstdigest FILE\n";
        return 2;
    }
    try {
        auto oFile = cPstFile::Open(argv[1]);
        std::set<std::uint32_t> setSeen;
        Walk(*oFile, oFile->RootFolder(), "", setSeen);
        return 0;
    } catch (const cPstError& e) {
        std::cout << "{\"error\": " << Json(e.what()) << "}\n";
        return 1;
    }
}
