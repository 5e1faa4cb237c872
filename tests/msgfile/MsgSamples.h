#pragma once
// A table of varied messages for the .msg writer: plain, HTML, both,
// characters from many scripts, no and many recipients, attachments (an
// inline image, a name outside ASCII, one without a name, a large one), an
// empty and a very long subject, attached messages nested two deep. The in-process tests read them back; the
// sample writer puts them on disk for the outside checkers, with a manifest
// that says what each file must contain.
#include <string>
#include <vector>

#include "platform/msgfile/MsgFile.h"

namespace qmtest {

struct MsgSample {
    std::string fileName;  // "01-plain-only.msg"
    qm::msgfile::MsgContent content;
};

const std::vector<MsgSample>& MsgSamples();

// The manifest of the samples as JSON: per file its subject, sender, bodies,
// recipients and attachments (name, media type, content id, size and a
// 64-bit FNV-1a hash of the bytes as 16 hex digits); an attached message is
// an attachment holding only "embedded", the same fields for that message.
std::string MsgSamplesManifest(const std::vector<MsgSample>& p_samples);

// The 64-bit FNV-1a hash of p_sBytes.
unsigned long long Fnv1a64(const std::string& p_sBytes);

}  // namespace qmtest
