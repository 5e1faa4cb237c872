// The previewed copy of a page: hostile markup in, nothing out that runs or
// fetches, and the page's text, inline images and web links kept.
#include <gtest/gtest.h>

#include <string>

#include "platform/mailstore/content/MessagePages.h"
#include "platform/mailstore/content/PreviewPage.h"

namespace {

// One row of the table: what names the case in a failure message, html is the page given to
// PreviewPage, and expected is the whole string it must return, so any byte kept or dropped beyond
// the table's fails the case.
struct Case {
    const char* what;
    std::string html;
    std::string expected;
};

// Each case compares the whole output rather than searching for a bad word. A case passes only
// when everything that could run or fetch is gone and the rest is written back as the table shows.
// For example, a remote img keeps alt but loses src, while an img with a data: address keeps its
// src; a link keeps its href only for the web, mail and #fragment addresses shown.
TEST(PreviewPage, TakesOutWhatRunsOrFetches) {
    // The NUL case builds its std::string with a length of 23 because a plain literal would end at
    // the NUL byte and the parser would never see the rest. The CSS cases expect hidden words to
    // be renamed (x-expr, x-imp, x-behav) or their url() replaced by none, rather than the whole
    // declaration dropped.
    const Case cases[] = {
        {"script", "<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
        {"script in capitals with attributes", "<SCRIPT type=text/javascript>x()</SCRIPT >b", "b"},
        {"an end tag that only begins like the script's", "<script>x('</scripts>')</script>b", "b"},
        {"an unended script takes the rest", "a<script>x()", "a"},
        {"event attributes", "<img src=\"data:image/png;base64,AA\" onerror=\"x()\" ONLOAD=y()>",
         "<img src=\"data:image/png;base64,AA\">"},
        {"file, UNC, scheme-relative and relative images",
         "<img src=\"file://server/share/a.png\"><img src=\"\\\\server\\share\\a.png\"><img src=//server/a.png><img src=a.png>",
         "<img><img><img><img>"},
        {"remote image", "<img src=http://x/a.png alt=a>", "<img alt=\"a\">"},
        {"links", "<a href=\"https://example.com/\" target=_blank>w</a><a href=\"javascript:x()\">j</a>"
                  "<a href=\"file:///c:/x\">f</a><a href=\"search-ms:query=x\">s</a><a href=\"\\\\server\\share\">u</a>"
                  "<a href=\"mailto:a@b\">m</a><a href=\"#top\">t</a><a href=\"x.exe\">r</a>",
         "<a href=\"https://example.com/\">w</a><a>j</a><a>f</a><a>s</a><a>u</a><a href=\"mailto:a@b\">m</a>"
         "<a href=\"#top\">t</a><a>r</a>"},
        {"script addresses hidden by references and controls",
         "<a href=\"jav&#x61;script:x()\">1</a><a href=\"&#106avascript:x()\">2</a><a href=\" java\tscript:x()\">3</a>"
         "<a href=\"javascript&colon;x()\">4</a><a href=\"&foo;http://x\">5</a>",
         "<a>1</a><a>2</a><a>3</a><a>4</a><a>5</a>"},
        {"a web link written with references is read as one", "<a href=\"http&#58;//example.com/?a=1&amp;b=2\">w</a>",
         "<a href=\"http://example.com/?a=1&amp;b=2\">w</a>"},
        {"frames and plugins", "<iframe src=http://x>t</iframe><object data=x><param name=a value=b></object>"
                               "<embed src=x><applet code=x></applet><frameset><frame src=x></frameset>a", "a"},
        {"link, base and meta refresh go, the charset stays",
         "<head><base href=\"http://x/\"><link rel=stylesheet href=\"http://x/s.css\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=http://x\"><meta charset=\"utf-8\"></head>",
         "<head><meta charset=\"utf-8\"></head>"},
        {"the page's policy stays", "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">",
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">"},
        {"style sheet", "<style>@import url(http://x/a.css); p { background: url('file://s/x.png'); color: red } "
                        "i { background: url(data:image/png;base64,AA) }</style>",
         "<style>@x-imp none; p { background: none; color: red } i { background: url(data:image/png;base64,AA) }</style>"},
        {"expressions and behaviours",
         "<p style=\"width: expression(alert(1)); behavior: url(x.htc); -moz-binding: url(x)\">a</p>",
         "<p style=\"width: x-expr(alert(1)); x-behav: none; x-bind: none\">a</p>"},
        {"CSS words hidden by comments and escapes",
         "<p style=\"width: expr/**/ession(x()); background: u\\72 l(//s/x); b: url (//s/y)\">a</p>",
         "<p style=\"width: expr ession(x()); background: u 72 l(//s/x); b: none\">a</p>"},
        {"a style attribute written with references",
         "<p style=\"background: &#117;rl(//s/x)\">a</p>", "<p style=\"background: none\">a</p>"},
        {"comments, conditional ones and instructions",
         "a<!--[if IE]><script>x()</script><![endif]-->b<![if !IE]>c<![endif]><?xml x?>d", "abcd"},
        {"a comment a browser ends early goes whole", "<!-- a --!><script>x()</script> -->b", "b"},
        {"text and stray brackets", "1 < 2 & 3 > 2 <3", "1 &lt; 2 & 3 > 2 &lt;3"},
        {"attributes written again, quoted", "<td class=x title='a\"b' width=`5`>",
         "<td class=\"x\" title=\"a&quot;b\" width=\"&#96;5&#96;\">"},
        {"a tag the text ends in", "a<img src=x onerror=y()", "a"},
        {"a quote the text ends in", "a<img alt=\"x>b", "a"},
        {"svg and math", "<svg><script>x()</script></svg><math><a xlink:href=javascript:x()>m</a></math>z", "z"},
        {"forms", "<form action=http://x><input name=q formaction=http://y><button formaction=javascript:x()>b</button></form>",
         "<input name=\"q\"><button>b</button>"},
        {"title and textarea keep their text as text", "<title>a<script>x()</script></title>",
         "<title>a&lt;script>x()&lt;/script></title>"},
        {"the first of two attributes counts", "<a href=\"https://x/\" href=\"javascript:y()\">a</a>",
         "<a href=\"https://x/\">a</a>"},
        {"data binding", "<span datasrc=#x datafld=y dataformatas=html>a</span>", "<span>a</span>"},
        {"a NUL inside a name", std::string("<scr\0ipt>x()</scr\0ipt>a", 23), "x()a"},
        {"backgrounds", "<body background=\"\\\\s\\x.png\"><table background=data:image/png;base64,AA>",
         "<body><table background=\"data:image/png;base64,AA\">"},
        {"namespaced addresses", "<v:image v:src=\"\\\\s\\x\" o:href=\"file://s\" alt=v>", "<v:image alt=\"v\">"},
        {"a document type in its plain form", "<!DOCTYPE html PUBLIC \"x\" \"http://x\"><html>", "<!DOCTYPE html><html>"},
        {"image sets", "<img srcset=\"data:x 1x, http://x 2x\">", "<img>"},
        {"an address of an element that is no link", "<body href=\"data:text/html,x\"><p href=\"https://x/\">a</p>",
         "<body><p>a</p>"},
        {"an end tag's attributes", "</p foo=\"bar>baz\">a", "</p>a"},
        {"raw-text elements lose their tags", "<xmp><b>x</b></xmp><plaintext>y", "<b>x</b>y"},
    };
    // All rows share one EXPECT_EQ, so streaming c.what names the failing row.
    for (const Case& c : cases) EXPECT_EQ(qm::PreviewPage(c.html), c.expected) << c.what;
}

// What the preview shows of a page we saved: the header, the text, the
// inline image as its data: address.
TEST(PreviewPage, KeepsWhatASavedPageShows) {
    // Builds a saved message, renders it with MessageHtmlPage, then previews that page. The
    // attachment's content id map@x matches the body's cid:map@x, which is the link the test
    // relies on to see the image become a data: address.
    qm::msgfile::MsgContent content;
    content.subject = "Plans";
    content.senderName = "Ann";
    content.senderAddress = "ann@example.com";
    content.htmlBody = "<html><head><style>p{color:red}</style><script>x()</script></head>"
                       "<body onload=x()><p>Hello <a href=\"https://example.com/\" target=_blank>there</a></p>"
                       "<img src=\"cid:map@x\"></body></html>";
    // The attachment is given, in order, a file name, a MIME type, a content id, a true flag and
    // four bytes. The std::string length of 4 keeps all four bytes, and the preview must show them
    // base64-encoded inside the img's data: address.
    content.attachments.push_back({"map.png", "image/png", "map@x", true, std::string("\x89PNG", 4)});
    // The date formatter is a stub that returns "today" for any timestamp, so the page depends
    // neither on the clock nor on whether the message has a date.
    const std::string page = qm::MessageHtmlPage(content, [](std::optional<int64_t>) { return std::string("today"); });
    const std::string preview = qm::PreviewPage(page);
    // Each string must appear somewhere in the preview: the page's own Content-Security-Policy and
    // charset metas, the style sheet unchanged, the escaped sender line, the link without its
    // target, and the inlined image.
    for (const std::string& kept : {std::string("<meta http-equiv=\"Content-Security-Policy\""), std::string("<style>p{color:red}</style>"),
                                   std::string("Ann &lt;ann@example.com&gt;"), std::string("<p>Hello <a href=\"https://example.com/\">there</a></p>"),
                                   std::string("<img src=\"data:image/png;base64,iVBORw==\">"), std::string("<meta charset=\"utf-8\">")}) {
        EXPECT_NE(preview.find(kept), std::string::npos) << kept << "\n" << preview;
    }
    // x() occurs only in the head's script and the body's onload attribute, so finding it anywhere
    // means one of them survived.
    EXPECT_EQ(preview.find("x()"), std::string::npos) << preview;
    // A second pass must change nothing, so PreviewPage's own output is a page it keeps whole.
    EXPECT_EQ(qm::PreviewPage(preview), preview);  // read again, it is the same page
}

// The table expects true only for http, https and mailto addresses, in any letter case, with
// surrounding spaces and a tab inside the scheme ignored. It expects false for script, file, UNC,
// search-ms, scheme-relative and relative addresses, for the empty string, and for httpx.
TEST(PreviewPage, WebLinksAreThoseOfTheWebAndMail) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com/", true},  {"HTTPS://example.com/", true}, {" mailto:a@b ", true},
        {"ht\ttp://example.com/", true}, {"javascript:x()", false},    {"file:///c:/x", false},
        {"\\\\server\\share", false},   {"search-ms:query=x", false},  {"//server/x", false},
        {"x.html", false},              {"", false},                   {"httpx://y", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(qm::IsWebLink(url), web) << url;
}

}  // namespace
