// Address lists: "Name <addr>", bare addresses, groups, comments, quoted
// and encoded display names, and the common broken forms (unquoted commas
// in names, two addresses without a comma between them).
#include "platform/mime/Internal.h"

namespace qm::mime::detail {
namespace {

enum class TokenKind { Word, Quoted, Comment, Literal, Special };

struct Token {
    TokenKind kind;
    std::string text;  // Word, Literal: as written; Quoted, Comment: the content; Special: the character
    bool IsSpecial(char p_c) const { return kind == TokenKind::Special && text[0] == p_c; }
};

bool IsStop(char p_c) {
    return IsBlank(p_c) || p_c == '(' || p_c == ')' || p_c == '<' || p_c == '>' || p_c == '@' || p_c == ',' ||
           p_c == ';' || p_c == ':' || p_c == '"' || p_c == '[';
}

// The content of the quoted string or comment at p_lAt; p_lAt moves past it.
std::string Enclosed(std::string_view p_sValue, size_t& p_lAt, char p_cOpen, char p_cClose) {
    std::string content;
    int depth = 1;
    size_t i = p_lAt + 1;
    for (; i < p_sValue.size(); ++i) {
        const char c = p_sValue[i];
        if (c == '\\' && i + 1 < p_sValue.size()) {
            content.push_back(p_sValue[++i]);
            continue;
        }
        if (c == p_cClose && --depth == 0) {
            ++i;
            break;
        }
        if (c == p_cOpen && p_cOpen != p_cClose) ++depth;
        content.push_back(c);
    }
    p_lAt = i;
    return content;
}

std::vector<Token> Tokenize(std::string_view p_sValue) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < p_sValue.size()) {
        const char c = p_sValue[i];
        if (IsBlank(c)) {
            ++i;
        } else if (c == '(') {
            tokens.push_back({TokenKind::Comment, Enclosed(p_sValue, i, '(', ')')});
        } else if (c == '"') {
            tokens.push_back({TokenKind::Quoted, Enclosed(p_sValue, i, '"', '"')});
        } else if (c == '[') {
            const size_t close = p_sValue.find(']', i);
            const size_t end = close == std::string_view::npos ? p_sValue.size() : close + 1;
            tokens.push_back({TokenKind::Literal, std::string(p_sValue.substr(i, end - i))});
            i = end;
        } else if (c == '<' || c == '>' || c == '@' || c == ',' || c == ';' || c == ':') {
            tokens.push_back({TokenKind::Special, std::string(1, c)});
            ++i;
        } else {
            // A word; an encoded word in it is taken whole, whatever specials
            // its text holds.
            size_t end = i;
            EncodedWord word;
            while (end < p_sValue.size()) {
                if (ParseEncodedWord(p_sValue, end, word)) {
                    end = word.end;
                } else if (IsStop(p_sValue[end])) {
                    break;
                } else {
                    ++end;
                }
            }
            if (end == i) end = i + 1;  // a stray ')' or ']'
            tokens.push_back({TokenKind::Word, std::string(p_sValue.substr(i, end - i))});
            i = end;
        }
    }
    return tokens;
}

bool IsAtomText(char p_c) {
    if (static_cast<unsigned char>(p_c) >= 0x80) return true;
    if ((p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z') || (p_c >= '0' && p_c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~.").find(p_c) != std::string_view::npos;
}

// The address from its tokens: comments and blanks go; a quoted local part
// keeps its quotes only when it needs them.
std::string AddrSpec(const std::vector<const Token*>& p_vTokens) {
    std::string spec;
    for (const Token* token : p_vTokens) {
        switch (token->kind) {
            case TokenKind::Word:
            case TokenKind::Literal:
                spec += token->text;
                break;
            case TokenKind::Quoted: {
                bool plain = !token->text.empty();
                for (char c : token->text) plain = plain && IsAtomText(c);
                if (plain) {
                    spec += token->text;
                } else {
                    spec += '"';
                    for (char c : token->text) {
                        if (c == '"' || c == '\\') spec += '\\';
                        spec += c;
                    }
                    spec += '"';
                }
                break;
            }
            case TokenKind::Special:
                if (token->text[0] == '@' || token->text[0] == '.') spec += token->text;
                break;
            case TokenKind::Comment:
                break;
        }
    }
    std::string text;
    AppendLenient(text, spec);
    return text;
}

// A display name: its words with one blank between them (none around '@'),
// then encoded words decoded, also inside quoted strings.
std::string DisplayName(const std::vector<const Token*>& p_vTokens) {
    std::string raw;
    bool glue = true;
    for (const Token* token : p_vTokens) {
        if (token->kind == TokenKind::Comment) continue;
        const bool special = token->kind == TokenKind::Special;
        if (!glue && !special) raw += ' ';
        raw += token->text;
        glue = special;
    }
    return std::string(TrimBlanks(DecodeHeaderText(raw)));
}

class ListReader {
public:
    explicit ListReader(std::vector<Address>& p_vList) : m_vList(p_vList) {}

    void Read(const std::vector<Token>& p_vTokens) {
        for (const Token& token : p_vTokens) {
            if (m_bInAngle) {
                if (token.IsSpecial('>')) {
                    m_bInAngle = false;
                    m_bAngleClosed = true;
                }
                m_vSegment.push_back(&token);
                continue;
            }
            if (token.kind == TokenKind::Special) {
                switch (token.text[0]) {
                    case ',':
                    case ';':
                        Finish();
                        break;
                    case ':':
                        // "Group name:" - the members follow; a colon after
                        // an address is junk.
                        if (m_bSegmentHasAt || m_bAngleClosed) {
                            m_vSegment.push_back(&token);
                        } else {
                            m_vSegment.clear();
                        }
                        break;
                    case '<':
                        if (m_bAngleClosed) Finish();
                        m_bInAngle = true;
                        m_vSegment.push_back(&token);
                        break;
                    case '@':
                        m_bSegmentHasAt = true;
                        m_vSegment.push_back(&token);
                        break;
                    default:
                        break;  // a stray '>'
                }
                continue;
            }
            // "Ann <a@x> Bob <b@x>": a word after a complete address starts the next one.
            if (m_bAngleClosed && token.kind != TokenKind::Comment) Finish();
            m_vSegment.push_back(&token);
        }
        Finish();
        FlushPendingName();
    }

private:
    void Add(std::string p_sName, std::string p_sAddress) {
        if (p_sName.empty() && p_sAddress.empty()) return;
        m_vList.push_back({std::move(p_sName), std::move(p_sAddress)});
    }

    void FlushPendingName() {
        if (!m_bPending) return;
        // One plain word is a local mailbox ("To: postmaster"); more words,
        // or encoded ones, are a name without an address.
        std::vector<const Token*> words;
        for (const Token* token : m_vPending) {
            if (token->kind != TokenKind::Comment) words.push_back(token);
        }
        if (words.size() == 1 && words[0]->kind == TokenKind::Word && words[0]->text.find("=?") == std::string::npos) {
            Add("", AddrSpec(words));
        } else {
            Add(DisplayName(m_vPending), "");
        }
        m_vPending.clear();
        m_bPending = false;
    }

    void Finish() {
        std::vector<const Token*> segment;
        segment.swap(m_vSegment);
        m_bSegmentHasAt = false;
        m_bAngleClosed = false;
        m_bInAngle = false;
        if (segment.empty()) return;

        size_t angle = 0;
        while (angle < segment.size() && !segment[angle]->IsSpecial('<')) ++angle;
        if (angle == segment.size()) {
            bool word = false;
            for (const Token* token : segment) word = word || token->kind != TokenKind::Comment;
            if (!word) return;
            if (!HasSpecialIn(segment, '@')) {
                // Words without an address: the first half of a name with an
                // unquoted comma ("Doe, John <jd@x>"), or a local name alone.
                FlushPendingName();
                m_vPending = std::move(segment);
                m_bPending = true;
                return;
            }
            FlushPendingName();
            // "ann@x (Ann Example)": the old way of giving a name.
            std::string name;
            for (const Token* token : segment) {
                if (token->kind == TokenKind::Comment && name.empty()) name = std::string(TrimBlanks(DecodeHeaderText(token->text)));
            }
            Add(std::move(name), AddrSpec(segment));
            return;
        }
        std::vector<const Token*> phrase(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(angle));
        std::string name = DisplayName(phrase);
        if (m_bPending) {
            const std::string first = DisplayName(m_vPending);
            name = name.empty() ? first : first + ", " + name;
            m_vPending.clear();
            m_bPending = false;
        }
        // The address inside the angle brackets, without an old source route ("@a,@b:").
        size_t begin = angle + 1;
        size_t end = begin;
        while (end < segment.size() && !segment[end]->IsSpecial('>')) ++end;
        for (size_t i = begin; i < end; ++i) {
            if (segment[i]->IsSpecial(':')) begin = i + 1;
        }
        std::vector<const Token*> spec;
        for (size_t i = begin; i < end; ++i) {
            if (!segment[i]->IsSpecial(',')) spec.push_back(segment[i]);
        }
        Add(std::move(name), AddrSpec(spec));
    }

    static bool HasSpecialIn(const std::vector<const Token*>& p_vTokens, char p_c) {
        for (const Token* token : p_vTokens) {
            if (token->IsSpecial(p_c)) return true;
        }
        return false;
    }

    std::vector<Address>& m_vList;
    std::vector<const Token*> m_vSegment;
    std::vector<const Token*> m_vPending;
    bool m_bPending = false;
    bool m_bInAngle = false;
    bool m_bAngleClosed = false;
    bool m_bSegmentHasAt = false;  // an '@' outside angle brackets
};

}  // namespace

std::vector<Address> ParseAddressList(std::string_view p_sValue) {
    std::vector<Address> list;
    const std::vector<Token> tokens = Tokenize(p_sValue);
    ListReader(list).Read(tokens);
    return list;
}

}  // namespace qm::mime::detail
