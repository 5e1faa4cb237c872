// pstdump: prints what the reader finds in an Outlook data file, as JSON:
// the store, its folder tree below the IPM subtree with message counts,
// per message subject, sender and recipients, and the named properties. The comparison with the
// peer readers runs it.
// With --items, each item that is not mail also gets its calendar or
// address book file and the rows of its header block.
//   pstdump FILE [--bodies | --items]
#include "platform/mailstore/pst/Pst.h"
#include "platform/mailstore/pst/PstItems.h"
#include "platform/mailstore/pst/JsonText.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>

using namespace qm::pst;

namespace {

// Only one of the two flags can be set, because both are read from the same argument.
bool g_bBodies = false;
bool g_bItems = false;

// Writes one JSON object for this folder and its messages, and closes it before recursing into the
// subfolders. The folders therefore come out as a flat pre-order list, each carrying its
// slash-joined path. p_bFirst is shared by the whole recursion, so only the very first folder goes
// without a leading comma.
void DumpFolder(cPstFile& p_oFile, std::uint32_t p_nid, const std::string& p_sPath, std::set<std::uint32_t>& p_setSeen,
                std::ostream& p_os, bool& p_bFirst, int p_nDepth)
{
    // The depth cap stops the recursion even when a chain of folders never repeats a nid.
    if (!p_setSeen.insert(p_nid).second || p_nDepth > 64)
        return;   // a folder that lists an ancestor again
    p_os << (p_bFirst ? "" : ",\n") << "  {\"path\": " << Json(p_sPath) << ", \"nid\": " << p_nid;
    p_bFirst = false;
    // This stays empty unless the folder, its messages and its subfolder list all read without
    // error, so a folder that fails is not descended into.
    std::vector<std::uint32_t> aChildren;
    try {
        const cFolderInfo o = p_oFile.Folder(p_nid);
        p_os << ", \"name\": " << Json(o.sName) << ", \"content_count\": " << o.nContentCount << ", \"class\": " << Json(o.sContainerClass);
        const auto aMessages = p_oFile.Messages(p_nid);
        p_os << ", \"messages\": [";
        bool bFirstMessage = true;
        // The object is opened before the message is read, so a message that fails still shows its
        // nid and an error field, and the closing brace below keeps the JSON balanced.
        for (std::uint32_t nidMessage : aMessages) {
            p_os << (bFirstMessage ? "" : ",") << "\n    {\"nid\": " << nidMessage;
            bFirstMessage = false;
            try {
                const cMessage m = p_oFile.Message(nidMessage);
                p_os << ", \"class\": " << Json(m.String(0x001A)) << ", \"subject\": " << Json(m.Subject()) << ", \"sender_name\": " << Json(m.SenderName())
                     << ", \"sender_address\": " << Json(m.SenderAddress()) << ", \"to\": " << Json(m.DisplayTo())
                     << ", \"cc\": " << Json(m.DisplayCc()) << ", \"delivery_time\": " << m.DeliveryTime();
                p_os << ", \"recipients\": [";
                bool bFirstRecipient = true;
                for (const cRecipient& r : m.Recipients()) {
                    p_os << (bFirstRecipient ? "" : ", ") << "{\"type\": " << r.nType << ", \"name\": " << Json(r.sName)
                         << ", \"address\": " << Json(r.sAddress) << "}";
                    bFirstRecipient = false;
                }
                p_os << "], \"attachments\": [";
                bool bFirstAttachment = true;
                for (const cAttachment& a : m.Attachments()) {
                    p_os << (bFirstAttachment ? "" : ", ") << "{\"name\": " << Json(a.sFileName) << ", \"method\": " << a.nMethod
                         << ", \"size\": " << a.cbSize;
                    if (a.bEmbeddedMessage) {
                        try {
                            const cMessage e = m.EmbeddedMessage(a);
                            p_os << ", \"embedded_subject\": " << Json(e.Subject());
                            // The embedded message's RTF is read only to report an error it
                            // throws; its text is not printed.
                            if (g_bBodies && e.HasRtf()) {
                                try {
                                    e.Rtf();
                                } catch (const cPstError& x) {
                                    p_os << ", \"rtf_error\": " << Json(x.what());
                                }
                            }
                        } catch (const cPstError& x) {
                            p_os << ", \"error\": " << Json(x.what());
                        }
                    }
                    p_os << "}";
                    bFirstAttachment = false;
                }
                p_os << "]";
                // Item output goes inside its own try, so a failure here adds item_error but keeps
                // the message's other fields.
                if (g_bItems) {
                    try {
                        const std::string sExt = ItemFileExtension(m);
                        p_os << ", \"item_file\": " << Json(sExt);
                        if (sExt == ".ics")
                            p_os << ", \"ics\": " << Json(CalendarText(m));
                        else if (sExt == ".vcf")
                            p_os << ", \"vcf\": " << Json(VcardText(m));
                        p_os << ", \"rows\": [";
                        bool bFirstRow = true;
                        for (const auto& row : ItemRows(m)) {
                            p_os << (bFirstRow ? "" : ", ") << "[" << Json(row.first) << ", " << Json(row.second) << "]";
                            bFirstRow = false;
                        }
                        p_os << "]";
                        // The list field is written only when the item yields list fields.
                        if (auto o = ItemListFields(m))
                            p_os << ", \"list\": {\"date\": " << o->ftDate << ", \"name\": " << Json(o->sName)
                                 << ", \"address\": " << Json(o->sAddress) << "}";
                    } catch (const cPstError& x) {
                        p_os << ", \"item_error\": " << Json(x.what());
                    }
                }
                if (g_bBodies) {
                    p_os << ", \"body\": " << Json(m.Body()) << ", \"html\": " << Json(m.Html());
                    if (m.HasRtf()) {
                        try {
                            p_os << ", \"rtf\": " << Json(m.Rtf());
                        } catch (const cPstError& e) {
                            p_os << ", \"rtf_error\": " << Json(e.what());
                        }
                    }
                }
            } catch (const cPstError& e) {
                p_os << ", \"error\": " << Json(e.what());
            }
            p_os << "}";
        }
        p_os << "]";
        // Subfolders are fetched only after all of the folder's messages have been written.
        aChildren = p_oFile.SubFolders(p_nid);
    } catch (const cPstError& e) {
        p_os << ", \"error\": " << Json(e.what());
    }
    p_os << "}";
    for (std::uint32_t nidChild : aChildren) {
        std::string sName;
        // A child whose folder cannot be read gets an empty name in its path. DumpFolder then
        // writes that child's own error.
        try {
            sName = p_oFile.Folder(nidChild).sName;
        } catch (const cPstError&) {
        }
        DumpFolder(p_oFile, nidChild, p_sPath + "/" + sName, p_setSeen, p_os, p_bFirst, p_nDepth + 1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: pstdump FILE [--bodies | --items]\n";
        return 2;
    }
    // Only argv[2] is looked at; any further arguments are ignored.
    g_bBodies = argc > 2 && std::string(argv[2]) == "--bodies";
    g_bItems = argc > 2 && std::string(argv[2]) == "--items";
    try {
        auto oFile = cPstFile::Open(argv[1]);
        // The JSON collects in memory and is printed only at the end. If a cPstError escapes, the
        // partial output is dropped and only the error object is printed.
        std::ostringstream os;
        os << "{\"store\": " << Json(oFile->DisplayName()) << ", \"unicode\": " << (oFile->Ndb().IsUnicode() ? "true" : "false")
           << ",\n \"folders\": [\n";
        std::set<std::uint32_t> setSeen;
        bool bFirst = true;
        // The root's path is empty, so its children's paths start with a slash, for example
        // "/Inbox".
        DumpFolder(*oFile, oFile->RootFolder(), "", setSeen, os, bFirst, 0);
        os << "\n],\n \"names\": [";
        bool bFirstName = true;
        // The counter is wider than the 16-bit id, so the loop ends after 0xFFFE instead of
        // wrapping around. Ids with no named property are skipped.
        for (std::uint32_t wId = 0x8000; wId <= 0xFFFE; ++wId) {
            const auto o = oFile->NamedProperty(static_cast<std::uint16_t>(wId));
            if (!o)
                continue;
            os << (bFirstName ? "\n  " : ",\n  ") << "{\"id\": " << wId << ", \"guid\": \"";
            // The GUID is written as its bytes in stored order, two lowercase hex digits each with
            // no separators. The buffer holds two digits and the terminating NUL.
            for (std::uint8_t b : o->guid) {
                char ac[4];
                std::snprintf(ac, sizeof(ac), "%02x", b);
                os << ac;
            }
            os << "\", ";
            // A named property has either a numeric lid or a string name, and only one of the two
            // is written.
            if (o->lid)
                os << "\"lid\": " << *o->lid << "}";
            else
                os << "\"name\": " << Json(o->sName) << "}";
            bFirstName = false;
        }
        os << "\n]}\n";
        std::cout << os.str();
        return 0;
    } catch (const cPstError& e) {
        // Errors go to standard output as JSON with exit status 1, unlike the usage message, which
        // goes to standard error with status 2.
        std::cout << "{\"error\": " << Json(e.what()) << "}\n";
        return 1;
    }
}
