// HTML and plain text carried in an RTF body. Outlook keeps an HTML message
// as RTF when it stores no PR_HTML: the original markup sits in ignorable
// \*\htmltag groups, the text between them is the HTML's own text, and the
// RTF that only the RTF rendering needs is fenced by \htmlrtf ... \htmlrtf0.
// Many messages carry nothing but an RTF body; their text is what an RTF
// reader shows. One walk over the RTF serves both readings.
#include "platform/mailstore/pst/Pst.h"

#include <cstring>

namespace qm::pst {

namespace {

// What a group inherits from its parent and gets back when it ends.
struct cRtfState {
    bool bSkip = false;       // a destination whose text is no part of the output
    bool bHtmlTag = false;    // inside {\*\htmltag ...}: the original markup
    bool bHtmlRtf = false;    // between \htmlrtf and \htmlrtf0
    bool bFontTable = false;  // inside {\fonttbl ...}
    bool bHidden = false;     // hidden text (\v)
    int nUc = 1;              // fallback characters after each \uN
    int nFont = -1;           // the selected font
};

// The Windows code page of an RTF character set (\fcharsetN); 0 for the
// document's default and for sets that are no code page (symbol fonts).
std::uint32_t CodePageOfCharset(long p_nCharset)
{
    switch (p_nCharset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

// Destinations whose contents are RTF bookkeeping, never text.
bool IsSkippedDestination(std::string_view p_sWord)
{
    static constexpr std::string_view s_asWords[] = {
        "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "listtable", "listoverridetable", "rsidtbl", "generator",
        "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore", "fldinst", "pntext",
        "pntxta", "pntxtb", "mmathPr", "pgdsctbl", "revtbl", "filetbl", "private", "bkmkstart", "bkmkend"};
    for (std::string_view s : s_asWords)
        if (s == p_sWord)
            return true;
    return false;
}

// The text the symbol control words stand for (U+ code points).
std::uint32_t SymbolWord(std::string_view p_sWord)
{
    if (p_sWord == "lquote") return 0x2018;
    if (p_sWord == "rquote") return 0x2019;
    if (p_sWord == "ldblquote") return 0x201C;
    if (p_sWord == "rdblquote") return 0x201D;
    if (p_sWord == "bullet") return 0x2022;
    if (p_sWord == "endash") return 0x2013;
    if (p_sWord == "emdash") return 0x2014;
    if (p_sWord == "enspace") return 0x2002;
    if (p_sWord == "emspace") return 0x2003;
    return 0;
}

int HexDigit(char p_c)
{
    if (p_c >= '0' && p_c <= '9')
        return p_c - '0';
    if (p_c >= 'a' && p_c <= 'f')
        return p_c - 'a' + 10;
    if (p_c >= 'A' && p_c <= 'F')
        return p_c - 'A' + 10;
    return -1;
}

// The output as it is written: 8-bit text collects per code page and turns
// into UTF-8 a run at a time, so that double-byte characters split over two
// \'hh escapes stay whole.
class cTextOut {
public:
    explicit cTextOut(const CodePageDecoder& p_fnDecode) : m_fnDecode(p_fnDecode) {}
    void Byte(std::uint32_t p_nCodePage, char p_c)
    {
        if (p_nCodePage != m_nCodePage)
            Flush();
        m_nCodePage = p_nCodePage;
        m_sPending += p_c;
    }
    void CodePoint(std::uint32_t p_cp)
    {
        Flush();
        // A high surrogate waits for its partner; one left alone is no text.
        if (p_cp >= 0xD800 && p_cp < 0xDC00) {
            m_cpHigh = p_cp;
            return;
        }
        if (p_cp >= 0xDC00 && p_cp < 0xE000) {
            if (m_cpHigh != 0)
                AppendUtf8(m_sOut, 0x10000 + ((m_cpHigh - 0xD800) << 10) + (p_cp - 0xDC00));
            else
                AppendUtf8(m_sOut, 0xFFFD);
            m_cpHigh = 0;
            return;
        }
        m_cpHigh = 0;
        AppendUtf8(m_sOut, p_cp);
    }
    // Line breaks and tabs are the same byte in every code page.
    void Ascii(const char* p_psz) { m_sPending += p_psz; }
    std::string Finish()
    {
        Flush();
        return std::move(m_sOut);
    }

private:
    void Flush()
    {
        if (m_cpHigh != 0 && !m_sPending.empty())
            m_cpHigh = 0;
        if (m_sPending.empty())
            return;
        m_sOut += DecodeText(m_nCodePage, m_sPending, m_fnDecode);
        m_sPending.clear();
    }

    const CodePageDecoder& m_fnDecode;
    std::string m_sOut;
    std::string m_sPending;
    std::uint32_t m_nCodePage = 0;
    std::uint32_t m_cpHigh = 0;
};

// What a walk over the RTF gives: the encapsulated HTML (tags and the text
// between them, the RTF-only parts left out), or the text an RTF reader shows.
enum class eRtfOutput { Html, Text };

// Groups nested deeper than this are left out whole: no document needs that
// many, and the stack of states stays small whatever the input.
constexpr std::size_t kMaxGroupDepth = 256;

std::optional<std::string> ReadRtf(const std::string& p_sRtf, const CodePageDecoder& p_fnDecode, eRtfOutput p_eOutput)
{
    const bool bHtml = p_eOutput == eRtfOutput::Html;
    const char* p = p_sRtf.data();
    const char* const pEnd = p + p_sRtf.size();
    // Leading white space aside, an RTF document is a group that starts \rtf.
    while (p < pEnd && (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t'))
        ++p;
    if (pEnd - p < 5 || std::memcmp(p, "{\\rtf", 5) != 0)
        return std::nullopt;

    std::vector<cRtfState> aStack;
    std::size_t cDeepGroups = 0;   // open groups beyond kMaxGroupDepth, left out
    cRtfState st;
    bool bFromHtml = false;
    bool bGroupStart = false;      // the last token opened a group
    bool bDestinationMark = false; // the last token was \* right after '{'
    int cSkipFallback = 0;         // characters still to drop after a \uN
    std::uint32_t nAnsiCodePage = 1252;
    long nDefaultFont = -1;
    long nFontDefined = -1;
    std::map<long, std::uint32_t> mapFontCodePages;
    cTextOut out(p_fnDecode);

    // The HTML is the text outside the RTF-only parts; the plain text is
    // everything a reader shows, the RTF-only parts included (they are the
    // RTF's rendering of the HTML: its line breaks, bullets, spaces).
    auto Producing = [&] {
        if (st.bSkip)
            return false;
        return bHtml ? bFromHtml && !st.bHtmlRtf : !st.bHidden;
    };
    auto TextCodePage = [&]() -> std::uint32_t {
        if (!st.bHtmlTag) {
            const long nFont = st.nFont >= 0 ? st.nFont : nDefaultFont;
            const auto it = mapFontCodePages.find(nFont);
            if (it != mapFontCodePages.end() && it->second != 0)
                return it->second;
        }
        return nAnsiCodePage;
    };
    // Text before \fromhtml1 means the document was not made from HTML.
    auto SeesText = [&]() -> bool { return !bHtml || bFromHtml || st.bSkip || st.bFontTable; };
    // One byte of text in the current code page; false when the document
    // turns out not to be made from HTML.
    auto TextByte = [&](char p_c) -> bool {
        if (!SeesText())
            return false;
        if (Producing())
            out.Byte(TextCodePage(), p_c);
        return true;
    };

    while (p < pEnd) {
        const char c = *p;
        if (c == '{') {
            ++p;
            if (aStack.size() < kMaxGroupDepth)
                aStack.push_back(st);
            else
                ++cDeepGroups;
            bGroupStart = true;
            bDestinationMark = false;
            cSkipFallback = 0;
            continue;
        }
        if (c == '}') {
            ++p;
            if (cDeepGroups > 0) {
                --cDeepGroups;
            } else {
                if (aStack.empty())
                    break;   // the document's group is closed: the rest is no RTF
                st = aStack.back();
                aStack.pop_back();
            }
            bGroupStart = false;
            bDestinationMark = false;
            cSkipFallback = 0;
            continue;
        }
        if (cDeepGroups > 0) {
            // Inside a group too deep to follow only its braces count; an
            // escaped brace is none.
            p += c == '\\' && pEnd - p >= 2 ? 2 : 1;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        const bool bWasGroupStart = bGroupStart;
        const bool bWasDestinationMark = bDestinationMark;
        bGroupStart = false;
        bDestinationMark = false;

        if (c != '\\') {
            ++p;
            if (cSkipFallback > 0) {
                --cSkipFallback;
                continue;
            }
            if (!TextByte(c))
                return std::nullopt;
            continue;
        }

        // A control symbol or a control word.
        ++p;
        if (p >= pEnd)
            break;
        const char cNext = *p;
        const bool bLetter = (cNext >= 'a' && cNext <= 'z') || (cNext >= 'A' && cNext <= 'Z');
        if (!bLetter) {
            ++p;
            if (cNext == '*') {
                bDestinationMark = bWasGroupStart;
                bGroupStart = false;
                continue;
            }
            if (cNext == '\'') {
                const int nHigh = p < pEnd ? HexDigit(*p) : -1;
                const int nLow = nHigh >= 0 && p + 1 < pEnd ? HexDigit(p[1]) : -1;
                if (nLow < 0) {
                    // A broken escape stands for nothing, its one digit included.
                    p += nHigh >= 0 ? 1 : 0;
                    continue;
                }
                p += 2;
                if (cSkipFallback > 0) {
                    --cSkipFallback;
                    continue;
                }
                if (!TextByte(static_cast<char>(nHigh * 16 + nLow)))
                    return std::nullopt;
                continue;
            }
            if (cSkipFallback > 0) {
                --cSkipFallback;
                continue;
            }
            if (cNext == '\\' || cNext == '{' || cNext == '}') {
                if (!TextByte(cNext))
                    return std::nullopt;
            } else if (cNext == '~') {
                if (Producing())
                    out.CodePoint(0x00A0);
            } else if (cNext == '_') {
                // The non-breaking hyphen is a visible hyphen; the optional
                // hyphen (\-) only shows where a line breaks, so never here.
                if (Producing())
                    out.CodePoint(0x2011);
            } else if (cNext == '\r' || cNext == '\n') {
                if (Producing())
                    out.Ascii("\r\n");
            }
            continue;
        }

        // Letters, an optional signed number, and one space that ends it.
        const char* pWord = p;
        while (p < pEnd && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) && p - pWord < 32)
            ++p;
        const std::string_view sWord(pWord, static_cast<std::size_t>(p - pWord));
        bool bHasParam = false;
        bool bNegative = false;
        long nParam = 0;
        if (p < pEnd && *p == '-' && p + 1 < pEnd && p[1] >= '0' && p[1] <= '9') {
            bNegative = true;
            ++p;
        }
        const char* pDigits = p;
        while (p < pEnd && *p >= '0' && *p <= '9' && p - pDigits < 10) {
            nParam = nParam * 10 + (*p - '0');
            ++p;
        }
        bHasParam = p > pDigits;
        if (bNegative)
            nParam = -nParam;
        if (p < pEnd && *p == ' ')
            ++p;

        if (sWord == "bin") {
            // Raw bytes follow (a picture's data, mostly): they may hold
            // braces and backslashes that are no RTF, so step over them.
            const std::size_t cbLeft = static_cast<std::size_t>(pEnd - p);
            const std::size_t cbBin = bHasParam && nParam > 0 ? static_cast<std::size_t>(nParam) : 0;
            p += cbBin < cbLeft ? cbBin : cbLeft;
            continue;
        }
        if (sWord == "htmltag" || sWord == "mhtmltag") {
            // The markup itself; \mhtmltag repeats a tag with its links
            // rewritten for a web archive, which a message body does not use.
            // Neither is text a reader shows.
            if (!bHtml || sWord == "mhtmltag" || !bWasDestinationMark)
                st.bSkip = true;
            else
                st.bHtmlTag = true;
            continue;
        }
        if (bWasDestinationMark && !st.bSkip) {
            // Any other ignorable destination holds no text.
            st.bSkip = true;
            continue;
        }
        if (sWord == "fonttbl") {
            st.bFontTable = true;
            st.bSkip = true;
            continue;
        }
        if (IsSkippedDestination(sWord)) {
            st.bSkip = true;
            continue;
        }
        if (st.bFontTable) {
            if (sWord == "f" && bHasParam)
                nFontDefined = nParam;
            else if (sWord == "fcharset" && bHasParam && nFontDefined >= 0)
                mapFontCodePages.emplace(nFontDefined, CodePageOfCharset(nParam));
            else if (sWord == "cpg" && bHasParam && nFontDefined >= 0 && nParam > 0)
                mapFontCodePages[nFontDefined] = static_cast<std::uint32_t>(nParam);
            continue;
        }
        if (sWord == "htmlrtf") {
            st.bHtmlRtf = !bHasParam || nParam != 0;
            continue;
        }
        if (sWord == "fromhtml") {
            if (bHasParam && nParam == 1 && aStack.size() == 1)
                bFromHtml = true;
            continue;
        }
        if (sWord == "ansicpg") {
            if (bHasParam && nParam > 0)
                nAnsiCodePage = static_cast<std::uint32_t>(nParam);
            continue;
        }
        if (sWord == "deff") {
            if (bHasParam)
                nDefaultFont = nParam;
            continue;
        }
        if (sWord == "uc") {
            if (bHasParam && nParam >= 0 && nParam < 16)
                st.nUc = static_cast<int>(nParam);
            continue;
        }
        if (sWord == "u") {
            if (!bHasParam)
                continue;
            if (cSkipFallback > 0) {
                --cSkipFallback;
                continue;
            }
            if (!SeesText())
                return std::nullopt;
            if (Producing())
                out.CodePoint(static_cast<std::uint32_t>(nParam < 0 ? nParam + 65536 : nParam) & 0xFFFF);
            cSkipFallback = st.nUc;
            continue;
        }
        if (cSkipFallback > 0) {
            --cSkipFallback;
            continue;
        }
        if (sWord == "f") {
            if (bHasParam)
                st.nFont = static_cast<int>(nParam);
        } else if (sWord == "v") {
            st.bHidden = !bHasParam || nParam != 0;
        } else if (sWord == "plain") {
            st.bHidden = false;
        } else if (sWord == "par" || sWord == "line") {
            if (Producing())
                out.Ascii("\r\n");
        } else if (sWord == "tab") {
            if (Producing())
                out.Ascii("\t");
        } else if (const std::uint32_t cp = SymbolWord(sWord); cp != 0) {
            if (Producing())
                out.CodePoint(cp);
        } else if (!bHtml) {
            // Breaks that only the plain reading shows: in the HTML, the
            // tags say where sections, pages and table rows end.
            if (sWord == "sect" || sWord == "page" || sWord == "row") {
                if (Producing())
                    out.Ascii("\r\n");
            } else if (sWord == "cell") {
                if (Producing())
                    out.Ascii("\t");
            }
        }
    }
    if (bHtml && !bFromHtml)
        return std::nullopt;
    return out.Finish();
}

}  // namespace

std::optional<std::string> HtmlFromRtf(const std::string& p_sRtf, const CodePageDecoder& p_fnDecode)
{
    return ReadRtf(p_sRtf, p_fnDecode, eRtfOutput::Html);
}

std::string TextFromRtf(const std::string& p_sRtf, const CodePageDecoder& p_fnDecode)
{
    return ReadRtf(p_sRtf, p_fnDecode, eRtfOutput::Text).value_or(std::string());
}

}  // namespace qm::pst
