// HTML fragments turned into plain text, as the plain-text export of the
// header table needs them.
#include <gtest/gtest.h>

#include "platform/routines/Routines.h"

namespace {

TEST(HtmlToText, HeaderTableKeepsItsRowLineEnds) {
    const std::string html =
        "<TABLE BORDER='0'><TR><TD>   From: </TD><TD>Ann &lt;ann@example.com&gt;</TD></TR>\r\n"
        "<TR><TD>Subject: </TD><TD>Fish &amp; chips</TD></TR>\r\n</TABLE>";
    EXPECT_EQ(qm::HtmlToText(html), "   From: Ann <ann@example.com>\r\nSubject: Fish & chips\r\n");
}

TEST(HtmlToText, Cases) {
    struct Case {
        std::string html, text;
    } cases[] = {
        {"a<br>b<BR/>c", "a\r\nb\r\nc"},
        {"x<script type='text/javascript'>alert('<b>')</script>y", "xy"},
        {"x<STYLE>p { color: red }</style>y", "xy"},
        {"a<!-- <b>hidden</b> -->b", "ab"},
        {"<a href=\"x>y\">link</a>", "link"},          // '>' inside a quoted attribute
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},        // lone brackets are text
        {"&#65;&#x42;&quot;&apos;&nbsp;", "AB\"'\xC2\xA0"},
        {"&unknown; & &amp", "&unknown; & &amp"},      // not references: kept as they are
        {"&#0;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // impossible code points
        {"<p>unclosed", "unclosed"},
        {"<b", ""},                                    // a tag cut off at the end
        {"x<script>never closed", "x"},
        {"日本<i>語</i>", "日本語"},
        // Blocks begin on lines of their own, and so do a table's rows;
        // its cells stay apart.
        {"<div>Celebrating</div><div>We are</div><p>one<p>two</p>end", "Celebrating\r\nWe are\r\none\r\ntwo\r\nend"},
        {"<ul><li>a</li><li>b</li></ul>", "a\r\nb"},
        {"a<br><p>b</p>\r\nc</div> &amp;", "a\r\nb\r\nc\r\n&"},
        {"<table><tr><td>+1 555 0100</td><td>0:42</td></tr><TR><TH>x</TH><Td>y</td></tr></table>",
         "+1 555 0100 0:42\r\nx y"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::HtmlToText(c.html), c.text) << c.html;
}

}  // namespace
