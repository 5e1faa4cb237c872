#pragma once
// The layout of a message file, without the file: which storages and
// streams an Outlook message file holds for a message, and their bytes.
// Portable: the writer hands them to the system's structured storage, tests
// and the fuzzer keep them in memory.
//
// The layout follows what Outlook writes: the root storage holds the
// message's property stream with its 32-byte header, one stream per
// variable-length property (__substg1.0_TTTTPPPP), the named-property
// mapping storage, and one substorage per recipient and per attachment,
// each with its own property stream (8-byte header) and streams. An
// attached message lives in its attachment's storage as the substorage
// __substg1.0_3701000D, laid out like the root but with a 24-byte header
// and without a mapping storage of its own (the root's serves the whole
// file); it may hold attached messages in turn. Strings are always written
// as Unicode (PT_UNICODE), so no reader has to guess a code page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/msgfile/MsgContent.h"

namespace qm::msgfile {

// Where the layout goes, one storage or stream at a time, depth first: a
// storage's streams and substorages come between its Open and its Close.
// A false answer stops the layout (the receiver keeps its own reason).
class MsgLayoutSink {
public:
    virtual ~MsgLayoutSink() = default;
    virtual bool OpenStorage(std::string_view p_sName) = 0;
    virtual bool CloseStorage() = 0;
    virtual bool Stream(std::string_view p_sName, std::string_view p_sBytes) = 0;
};

// What the file format cannot hold, found before anything is written: too
// many recipients or attachments in one message, an attachment too large,
// attached messages nested too deep (or a message that contains itself).
// "" when the message fits, else the reason.
std::string CheckContent(const MsgContent& p_content);

// Lays the message out into the sink: the root's streams and storages
// (the root itself is the sink's starting point). False when the sink
// stopped it. The content must have passed CheckContent.
bool LayOutMessage(MsgLayoutSink& p_sink, const MsgContent& p_content);

// --- Pieces of the file's content, usable on their own ---

// A subject split the way Outlook keeps it: a prefix of one to three
// letters followed by ": " ("RE: ", "FW: ", "AW: ") and the rest. Without
// such a prefix, prefix is "" and normalized is the whole subject; always
// prefix + normalized == the subject.
struct SubjectParts {
    std::string prefix;
    std::string normalized;
};
SubjectParts SplitSubject(const std::string& p_sSubject);

// The HTML with every charset its meta elements declare (before the body)
// changed to "utf-8", as the file stores HTML in UTF-8; nothing when none
// declares another charset.
std::optional<std::string> HtmlDeclaredAsUtf8(const std::string& p_sHtml);

// The 8.3 short form of a long file name for an attachment: upper case,
// characters that a short name cannot hold dropped, the base cut to six
// characters plus "~N" (N = p_lTail) when it does not fit as it is or N is
// more than 1 (the short name of an earlier attachment is taken), the
// extension cut to three. "Quarterly report.xlsx" -> "QUARTE~1.XLS",
// "a.bin" -> "A.BIN", with tail 2 "A~2.BIN".
std::string ShortFileName(const std::string& p_sLongName, int p_lTail = 1);

// A time in seconds since 1970-01-01 UTC as a FILETIME count (100 ns since
// 1601-01-01 UTC), as PT_SYSTIME properties hold it.
uint64_t FileTimeFromUnix(int64_t p_lSeconds);

}  // namespace qm::msgfile
