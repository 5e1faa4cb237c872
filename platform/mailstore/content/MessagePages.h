#pragma once
// A message as an HTML page or a text document: what Save As writes, and the
// page the export writes with a header block of its own. Portable: the
// times come as text from the caller (the user's own date format is
// Windows' business).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgfile/MsgContent.h"

namespace qm {

// A time (seconds since 1970-01-01 UTC) as the page shows it; "" for none.
using TimeText = std::function<std::string(std::optional<int64_t>)>;

// What a saved page may do when it is opened: nothing runs, nothing is
// fetched; its own inline images (data: addresses), style sheets and fonts
// are shown. Links are no loads: those to the attachment files beside the
// page still open them.
constexpr char kPagePolicy[] =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; base-uri 'none'; "
    "form-action 'none'";

// The meta element that gives a page kPagePolicy.
std::string PagePolicyElement();

// The HTML document with the policy's meta element as the first element of
// its head: after a leading document type declaration, before anything the
// document holds, so no script or reference of it comes before the policy
// (a browser opens the head for the element and takes the document's own
// html and head tags as the same elements).
std::string WithPagePolicy(std::string p_sHtml);

// The HTML with its meta refresh elements made inert ("http-equiv" becomes
// "x-http-equiv"): a policy does not stop a refresh, which would send the
// browser to the message's address of choice as soon as the page opens.
// Every saved page goes through it.
std::string WithoutRefresh(std::string p_sHtml);

// The page Save As writes: a whole, self-contained HTML document with a
// table of From, Sent, To, Cc and Subject, then the message's body (its HTML
// body's contents with its style sheets, or the plain body). Inline images
// become data: addresses. The page runs nothing and fetches nothing (its
// head begins with the kPagePolicy element).
std::string MessageHtmlPage(const msgfile::MsgContent& p_content, const TimeText& p_fTime);

// The same as text: the header lines, a blank line, the plain body (the
// HTML body as text when there is none), every line ending in CR LF.
std::string MessageTextDocument(const msgfile::MsgContent& p_content, const TimeText& p_fTime);

// The body as a text export shows it: the plain body, the HTML body as
// text when there is none.
std::string MessageTextBody(const msgfile::MsgContent& p_content);

// The message's own HTML document with p_sHeaderHtml at the start of its
// body: its head (style sheets, title) stays where it is, the charsets its
// meta elements declare become "utf-8" (the page is written in UTF-8), and
// inline images become data: addresses. A message without an HTML body
// gets a document of ours with its plain body. Always one document, which
// runs nothing and fetches nothing (see WithPagePolicy).
std::string HtmlDocumentWithHeader(const msgfile::MsgContent& p_content, std::string_view p_sHeaderHtml);

// An RTF document with p_sHeaderText (plain text, lines ending in CR LF) as
// its first paragraphs: after the document's header (font and colour
// tables, style sheet, ignorable groups, document settings), so that the
// result is still one RTF document. A text that is no RTF document gets a
// document of its own around header and text.
std::string RtfDocumentWithHeader(std::string_view p_sRtf, std::string_view p_sHeaderText);

// The attachment as a data: address, its bytes in base64.
std::string DataUri(const msgfile::MsgAttachment& p_attachment);

// Every "cid:" reference to an attachment with that content id replaced by
// the attachment's bytes as a data: address, so the page needs no other
// file. An image named so often that its copies would not fit the page's
// allowance (a few copies of a logo do) is there at its first reference
// only, and its later references stay "cid:" ones (the export points them at
// the image's file, see InlineImagesShown).
std::string EmbedInlineImages(std::string p_sHtml, const std::vector<msgfile::MsgAttachment>& p_attachments);

// For each attachment of the message, whether its page shows it from the
// page's own bytes at every reference (as EmbedInlineImages embeds it).
// Without an HTML body no attachment is shown. An image the page holds at
// its first reference only is not "shown": the export keeps it as a file.
std::vector<bool> InlineImagesShown(const msgfile::MsgContent& p_content);

// The URL for the p_lNth reference (from 0) to id p_lId; nullopt keeps the
// reference as it stands.
using CidUrl = std::function<std::optional<std::string_view>(size_t p_lId, size_t p_lNth)>;

// The HTML with its "cid:<id>" references to the ids of p_vIds ("" for none)
// given by p_fUrl, in one pass: the longest id that matches at a place is
// the one meant there.
std::string ReplaceCidReferences(std::string_view p_sHtml, const std::vector<std::string_view>& p_vIds,
                                 const CidUrl& p_fUrl);

}  // namespace qm
