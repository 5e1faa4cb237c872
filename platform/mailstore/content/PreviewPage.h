#pragma once
// The copy of a message's page that the preview shows. The preview's browser
// control is an old engine that knows no content security policy, and its
// offline mode still opens file: and \\server\share addresses (which hands
// the user's network credentials to whoever runs the share), so the copy it
// shows has everything taken out that could run or fetch. Exports keep the
// page as it is; only the previewed copy is cut. Portable.
#include <string>
#include <string_view>

namespace qm {

// The page with nothing left that runs or fetches, rebuilt tag by tag:
// - comments, declarations and processing instructions go;
// - script, iframe, frame, frameset, object, embed, applet, link, base,
//   svg, math, xml, template (with their contents) and form, meta (but a
//   charset or content security policy meta) and the raw-text elements
//   xmp, plaintext, noembed, noframes (their tags only) go;
// - event attributes (on...), data binding and target attributes go; an
//   address attribute stays only as a data: address (src, background, ...)
//   or, for a link's href, as an http:, https: or mailto: address or a
//   "#" reference;
// - style sheets and style attributes keep no url() but data: ones, no
//   @import, expression(), behavior or binding;
// - every kept tag is written again with its attributes quoted and
//   escaped, so the browser reads exactly what was checked.
// Text stays as it is (a "<" that starts no tag becomes "&lt;").
std::string PreviewPage(std::string_view p_sHtml);

// Whether a link of the preview may be opened in the user's own browser:
// an http:, https: or mailto: address (blanks and controls around it
// ignored, as browsers do).
bool IsWebLink(std::string_view p_sUrl);

}  // namespace qm
