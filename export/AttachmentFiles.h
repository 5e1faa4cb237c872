#pragma once
// Attachments kept beside an HTML or text export: which attachments a saved
// page leaves out, the names their files get in the folder beside the
// message's file ("<file name> files"), and the list of them that ends the
// page or the text. Portable: the writing itself is the message writer's.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgfile/MsgContent.h"

namespace qm {

// How a kept attachment is written.
enum class eAttachmentKind {
    kBytes,          // its bytes as they are
    kMessageFile,    // an attached message of a data file, as a .msg file
};

// One attachment of the message that gets a file of its own.
struct KeptAttachment {
    const msgfile::MsgAttachment* attachment = nullptr;
    eAttachmentKind kind = eAttachmentKind::kBytes;
    std::string fileName;  // mended, unique in its folder
    uint64_t size = 0;     // bytes written (known once written)
};

// The attachments a page or text of the message does not show, in the
// message's order: every attachment but the inline images an HTML page
// shows (p_bHtmlPage).
std::vector<const msgfile::MsgAttachment*> AttachmentsNotShown(const msgfile::MsgContent& p_content, bool p_bHtmlPage);

// The name an attachment's file gets before it is made unique: its own file
// name; an attached message of a data file its subject (else its name) with
// ".msg", an attached message of mail on disk its name (else its subject)
// with ".eml"; a nameless one
// "Attachment" with an extension for its type. Mended as file names are:
// characters Windows refuses become "-", device names and over-long names
// are mended, nothing can name a folder above it.
std::string AttachmentFileName(const msgfile::MsgAttachment& p_attachment);

// The name split into stem and extension (with its dot; "" when none).
void SplitFileName(const std::string& p_sName, std::string& p_sStem, std::string& p_sExtension);

// The kept attachments of a message, named: two attachments of one name get
// the counter ("a.pdf", "a_0001.pdf"); p_fTaken says whether a name is taken
// in the folder already.
std::vector<KeptAttachment> NameKeptAttachments(const std::vector<const msgfile::MsgAttachment*>& p_attachments,
                                                const std::function<bool(const std::string&)>& p_fTaken);

// Another free name for p_files[p_lIndex] when creating its file found the
// name taken after all (a short 8.3 alias of a file just written, a name the
// file system folds otherwise than we do): the next counter that neither
// the folder (p_fTaken) nor another of the files holds; "" when none is left.
std::string NextFreeAttachmentName(const std::vector<KeptAttachment>& p_files, size_t p_lIndex,
                                   const std::function<bool(const std::string&)>& p_fTaken);

// A file name as Windows compares names: letter case folded by the
// system's own table ("\xC3\x9C" and "\xC3\xBC", Ü and ü, are one letter).
std::string FoldFileName(std::string_view p_sName);

// The folder name for the attachments of a message file: its name without
// the extension, followed by " files".
std::string AttachmentFolderName(std::string_view p_sMessageFileName);

// A path segment as a link holds it: every byte but letters, digits and
// "-._~" percent-encoded (UTF-8), so a browser opens the file it names.
std::string UrlPathSegment(std::string_view p_sName);

// The page with its remaining "cid:" references to kept images (those it
// holds only once, see InlineImagesShown) pointing at their files in the
// folder beside it, by relative links: the image is stored once and shows
// wherever the message names it.
std::string LinkImageFiles(std::string_view p_sPage, std::string_view p_sFolderName,
                           const std::vector<KeptAttachment>& p_files);

// The list that ends an HTML page: a heading and one relative link per file.
std::string AttachmentListHtml(std::string_view p_sFolderName, const std::vector<KeptAttachment>& p_files);
// The list that ends a text file: the folder, then each file's name and size.
std::string AttachmentListText(std::string_view p_sFolderName, const std::vector<KeptAttachment>& p_files);

// The page with p_sHtml put before its closing body tag (at its end when it
// has none).
std::string InsertBeforeBodyEnd(const std::string& p_sPage, std::string_view p_sHtml);

}  // namespace qm
