#pragma once
// The .msg writer: one message as an Outlook message file, a compound file
// written through the system's structured storage, with Unicode string
// properties, recipient and attachment substorages and the named-property
// mapping storage, as Outlook itself writes it. An attachment may itself be
// a message (a forwarded mail carries the original that way); it is written
// as an embedded message storage inside the attachment's storage.
#include <windows.h>

#include <string>

#include "platform/msgfile/MsgContent.h"
#include "platform/msgfile/MsgLayout.h"

namespace qm::msgfile {

// Writes p_content to the file p_sPath (created or replaced). On failure
// returns the failing HRESULT and puts a readable reason into p_psError.
//
// The file is written beside p_sPath under a temporary name and moved into
// place only when it is complete: a failed save leaves neither a partial
// message nor a changed file behind; a read-only file is not replaced.
// Filled in the way Outlook fills them: an empty display To/CC/BCC is built
// from the recipients of that kind, a recipient or sender without a name
// shows the address, an HTML-only message also gets the body as plain text,
// an attachment without a file name (or an attached message without a
// subject) gets an "Untitled attachment" name.
// Attached messages are written with their own recipients and attachments,
// nested up to kMaxEmbeddingDepth deep; deeper nesting (or a message that
// contains itself) fails with E_INVALIDARG before anything is written.
// With p_bReplace false an existing file is never replaced, not even one
// that appears at p_sPath while the message is written: the write then
// fails with the file-exists error.
HRESULT WriteMsgFile(const std::string& p_sPath, const MsgContent& p_content, std::string* p_psError = nullptr,
                     bool p_bReplace = true);

}  // namespace qm::msgfile
