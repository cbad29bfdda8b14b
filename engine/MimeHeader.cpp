/*
 * Reads MIME header blocks and the values in them. SplitHeader cuts a part into its header block
 * and body; Field finds one field there and unfolds it; DecodeWords turns RFC 2047 encoded words
 * and raw bytes into UTF-8; MainValue, Parameter and RawParameter read Content-Type and
 * Content-Disposition style values. Parameter lookup runs FindPieces, which splits a value into
 * named pieces, then ReadParameter, which joins RFC 2231 sections or extended values before the
 * charset conversion. All functions work on the given views and keep no state.
 */
#include "engine/MimeHeader.h"

#include "engine/CharsetConverter.h"
#include "engine/FastStrings.h"
#include "engine/TransferDecoding.h"

#include <algorithm>
#include <vector>

namespace {

// IsBlank is only the folding white space that starts a continuation line; IsSpace also takes CR
// and LF for trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of `text` from `pos`, without its line end; `pos` moves to the next line.
std::string_view NextLine(std::string_view text, size_t& pos) {
    const size_t start = pos;
    const size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (end > start && text[end - 1] == '\r')
        --end;
    return text.substr(start, end - start);
}

// "Name:" with a name of visible ASCII (white space before the colon allowed, an old form).
bool IsFieldLine(std::string_view line) {
    size_t k = 0;
    while (k < line.size() && line[k] > ' ' && line[k] < 0x7F && line[k] != ':')
        ++k;
    const size_t nameEnd = k;
    while (k < line.size() && IsBlank(line[k]))
        ++k;
    return nameEnd > 0 && k < line.size() && line[k] == ':';
}

// One RFC 2047 encoded word at `pos` ("=?charset?B?text?="): its parts, and the position after it.
struct TEncodedWord {
    std::string_view Charset;
    char Encoding = 0;
    std::string_view Text;
    size_t End = 0;
};

// Rejects an empty charset, an encoding letter not followed by '?', and white space in charset or
// text. For "=?utf-8?Q?a_b?=" it yields Charset "utf-8", Encoding 'q', Text "a_b", and End just
// past "?=".
bool ReadEncodedWord(std::string_view s, size_t pos, TEncodedWord& word) {
    if (s.compare(pos, 2, "=?") != 0)
        return false;
    const size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 == pos + 2 || q1 + 2 >= s.size() || s[q1 + 2] != '?')
        return false;
    const char encoding = Lower(s[q1 + 1]);
    if (encoding != 'b' && encoding != 'q')
        return false;
    const size_t textStart = q1 + 3;
    const size_t close = s.find("?=", textStart);
    if (close == std::string_view::npos)
        return false;
    word.Charset = s.substr(pos + 2, q1 - pos - 2);
    for (const char c : word.Charset)
        if (IsSpace(c) || c == '?')
            return false;
    word.Text = s.substr(textStart, close - textStart);
    for (const char c : word.Text)
        if (IsSpace(c))
            return false;
    word.Encoding = encoding;
    word.End = close + 2;
    return true;
}

// The Q form: '_' is a space and "=XX" a hex byte; an '=' without two hex digits after it is kept
// as it is, so "a=3Db_c" gives "a=b c".
void AppendWordBytes(const TEncodedWord& word, std::string& bytes) {
    if (word.Encoding == 'b') {
        TTransferDecoding::AppendBase64(word.Text, bytes);
        return;
    }
    for (size_t k = 0; k < word.Text.size(); ++k) {
        const char c = word.Text[k];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && k + 2 < word.Text.size() + 0 && HexDigitValue(word.Text[k + 1]) >= 0 &&
                   HexDigitValue(word.Text[k + 2]) >= 0) {
            bytes += static_cast<char>(HexDigitValue(word.Text[k + 1]) * 16 + HexDigitValue(word.Text[k + 2]));
            k += 2;
        } else {
            bytes += c;
        }
    }
}

// One parameter as written: "name", "name*", "name*2", "name*0*".
struct TParameterPiece {
    int Section = -1;      // -1: not split into sections
    bool Extended = false; // percent-encoded, the first section (or the whole) led by charset'language'
    std::string_view Value;
    bool Quoted = false;
};

// Every piece of parameter `name` in a Content-Type or Content-Disposition value.
std::vector<TParameterPiece> FindPieces(std::string_view value, std::string_view name) {
    std::vector<TParameterPiece> pieces;
    size_t pos = value.find(';');
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos; // past ';'
        while (pos < value.size() && IsSpace(value[pos]))
            ++pos;
        const size_t nameStart = pos;
        while (pos < value.size() && value[pos] != '=' && value[pos] != ';')
            ++pos;
        if (pos >= value.size() || value[pos] == ';')
            continue;
        std::string_view attribute = Trim(value.substr(nameStart, pos - nameStart));
        ++pos; // past '='
        while (pos < value.size() && IsSpace(value[pos]))
            ++pos;
        TParameterPiece piece;
        if (pos < value.size() && value[pos] == '"') {
            const size_t start = ++pos;
            while (pos < value.size() && value[pos] != '"')
                pos += value[pos] == '\\' ? 2 : 1;
            pos = std::min(pos, value.size());
            piece.Value = value.substr(start, pos - start);
            piece.Quoted = true;
            pos = value.find(';', pos);
        } else {
            const size_t end = value.find(';', pos);
            piece.Value = Trim(value.substr(pos, (end == std::string_view::npos ? value.size() : end) - pos));
            pos = end;
        }
        // The attribute: name, then optionally *N, then optionally *.
        if (!attribute.empty() && attribute.back() == '*') {
            piece.Extended = true;
            attribute.remove_suffix(1);
        }
        const size_t star = attribute.find('*');
        if (star != std::string_view::npos) {
            const std::string_view digits = attribute.substr(star + 1);
            // A section number of more than 4 digits or with other bytes drops the piece, which
            // also keeps std::stoi within int range.
            if (digits.empty() || digits.size() > 4 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            piece.Section = std::stoi(std::string(digits));
            attribute = attribute.substr(0, star);
        }
        if (EqualsAsciiNoCase(attribute, name))
            pieces.push_back(piece);
    }
    return pieces;
}

// Backslash escapes are removed only from quoted values; a lone '\' at the end is kept.
void AppendUnquoted(const TParameterPiece& piece, std::string& out) {
    if (!piece.Quoted) {
        out.append(piece.Value);
        return;
    }
    for (size_t k = 0; k < piece.Value.size(); ++k) {
        if (piece.Value[k] == '\\' && k + 1 < piece.Value.size())
            ++k;
        out += piece.Value[k];
    }
}

// "%XX" becomes one byte; a '%' without two hex digits after it stays literal.
void AppendPercentDecoded(std::string_view s, std::string& out) {
    for (size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '%' && k + 2 < s.size() + 0 && HexDigitValue(s[k + 1]) >= 0 && HexDigitValue(s[k + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(s[k + 1]) * 16 + HexDigitValue(s[k + 2]));
            k += 2;
        } else {
            out += s[k];
        }
    }
}

// The parameter's value: `charset` receives the RFC 2231 charset when there is one (then the value is the
// decoded bytes in it), and stays empty for a plain value.
bool ReadParameter(std::string_view value, std::string_view name, std::string& out, std::string& charset,
                   bool& extended) {
    std::vector<TParameterPiece> pieces = FindPieces(value, name);
    if (pieces.empty())
        return false;
    // Sections or an extended value win over a plain one, which old readers get alongside.
    std::vector<TParameterPiece> sections;
    const TParameterPiece* whole = nullptr;
    const TParameterPiece* plain = nullptr;
    for (const TParameterPiece& p : pieces) {
        if (p.Section >= 0)
            sections.push_back(p);
        else if (p.Extended && !whole)
            whole = &p;
        else if (!p.Extended && !plain)
            plain = &p;
    }
    extended = false;
    if (!sections.empty()) {
        // The sort is stable, so of two pieces with one section number the one written first is
        // kept and the later skipped.
        std::stable_sort(sections.begin(), sections.end(),
                         [](const TParameterPiece& a, const TParameterPiece& b) { return a.Section < b.Section; });
        for (size_t k = 0; k < sections.size(); ++k) {
            const TParameterPiece& p = sections[k];
            if (k > 0 && p.Section == sections[k - 1].Section)
                continue;
            std::string_view text = p.Value;
            // Only the lowest-numbered section carries charset'language'; the language is dropped.
            // Without two quotes no charset is taken and the whole text is percent-decoded.
            if (k == 0 && p.Extended) {
                extended = true;
                const size_t q1 = text.find('\'');
                const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
                if (q2 != std::string_view::npos) {
                    charset = std::string(text.substr(0, q1));
                    text = text.substr(q2 + 1);
                }
            }
            if (p.Extended)
                AppendPercentDecoded(text, out);
            else
                AppendUnquoted(p, out);
        }
        return true;
    }
    if (whole) {
        extended = true;
        std::string_view text = whole->Value;
        const size_t q1 = text.find('\'');
        const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
        if (q2 != std::string_view::npos) {
            charset = std::string(text.substr(0, q1));
            text = text.substr(q2 + 1);
        }
        AppendPercentDecoded(text, out);
        return true;
    }
    AppendUnquoted(*plain, out);
    return true;
}

} // namespace

// The header returned keeps its line ends; the blank line belongs to neither part. For "Subject:
// x\r\n\r\nHi" the header is "Subject: x\r\n" and the body "Hi". A line of only blanks counts as a
// continuation, not the end.
std::string_view TMimeHeader::SplitHeader(std::string_view text, std::string_view& body) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lineStart = pos;
        const std::string_view line = NextLine(text, pos);
        if (line.empty()) {
            body = text.substr(pos);
            return text.substr(0, lineStart);
        }
        // A line that is neither a field nor a continuation: the blank line is missing and the body starts here.
        if (!IsBlank(line[0]) && !IsFieldLine(line)) {
            body = text.substr(lineStart);
            return text.substr(0, lineStart);
        }
    }
    // No blank line at all: the whole text is header and the body is an empty view at its end.
    body = text.substr(text.size());
    return text;
}

// Only the first field with the name counts, matched with case ignored; "To" does not take
// "Topic:" since only blanks or the colon may follow the name. Absent and empty fields both return
// empty.
std::string TMimeHeader::Field(std::string_view header, std::string_view name) {
    size_t pos = 0;
    while (pos < header.size()) {
        const std::string_view line = NextLine(header, pos);
        if (line.size() <= name.size() || !EqualsAsciiNoCase(line.substr(0, name.size()), name))
            continue;
        // The name, optional white space (an old form), the colon.
        size_t colon = name.size();
        while (colon < line.size() && IsBlank(line[colon]))
            ++colon;
        if (colon >= line.size() || line[colon] != ':')
            continue;
        std::string value(line.substr(colon + 1));
        // Continuation lines are appended without their line ends but with their leading blanks,
        // so the fold leaves white space between the words.
        while (pos < header.size() && IsBlank(header[pos]))
            value.append(NextLine(header, pos));
        return std::string(Trim(value));
    }
    return {};
}

// White space between two encoded words is dropped, other text between them is kept. Adjacent
// words in one charset, compared with case ignored, pool their bytes so a character split across
// words converts whole: "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab". An "=?" that is no encoded word
// stays in the literal text.
std::string TMimeHeader::DecodeWords(std::string_view value, std::string_view rawCharset) {
    std::string out;
    out.reserve(value.size());
    std::string pending;             // bytes of adjacent encoded words in one charset
    std::string_view pendingCharset; // their charset
    const auto flushPending = [&] {
        if (!pending.empty())
            TCharsetConverter::AppendUtf8(pendingCharset, pending, out);
        pending.clear();
    };
    size_t pos = 0;
    size_t literalStart = 0;
    bool afterWord = false; // only white space since the last encoded word
    const auto appendRaw = [&](std::string_view raw) {
        // Raw text that is valid UTF-8 is taken as it is; other raw bytes go through `rawCharset`
        // when one is given.
        if (rawCharset.empty() || TCharsetConverter::IsValidUtf8(raw))
            TCharsetConverter::AppendUtf8("", raw, out);
        else
            TCharsetConverter::AppendUtf8(rawCharset, raw, out);
    };
    while (pos < value.size()) {
        const size_t next = value.find("=?", pos);
        TEncodedWord word;
        if (next == std::string_view::npos) {
            pos = value.size();
            break;
        }
        if (!ReadEncodedWord(value, next, word)) {
            pos = next + 2;
            continue;
        }
        const std::string_view between = value.substr(literalStart, next - literalStart);
        const bool onlySpace = std::all_of(between.begin(), between.end(), IsSpace);
        // Text before the first word, or any text that is not only white space, ends the pooled
        // run and is written out.
        if (!(afterWord && onlySpace)) {
            flushPending();
            appendRaw(between);
        }
        // Between two words the only flush is on a charset change, so the pooled bytes keep
        // growing while the charset stays the same.
        if (!EqualsAsciiNoCase(word.Charset, pendingCharset))
            flushPending();
        pendingCharset = word.Charset;
        AppendWordBytes(word, pending);
        afterWord = true;
        pos = literalStart = word.End;
    }
    flushPending();
    appendRaw(value.substr(literalStart));
    return out;
}

// Text before the first ';', with white space and quotes removed and lower-cased: " Text/HTML ;
// charset=x" gives "text/html".
std::string TMimeHeader::MainValue(std::string_view value) {
    const size_t end = value.find(';');
    const std::string_view word = Trim(value.substr(0, end));
    std::string out;
    out.reserve(word.size());
    for (const char c : word)
        if (!IsSpace(c) && c != '"')
            out += Lower(c);
    return out;
}

std::string TMimeHeader::Parameter(std::string_view value, std::string_view name) {
    std::string bytes;
    std::string charset;
    bool extended = false;
    if (!ReadParameter(value, name, bytes, charset, extended))
        return {};
    // A plain value may hold encoded words, as some senders write names; an extended one is
    // converted from its RFC 2231 charset. Absent parameters return empty.
    if (!extended)
        return DecodeWords(bytes);
    std::string out;
    TCharsetConverter::AppendUtf8(charset, bytes, out);
    return out;
}

// The bytes with quoting and percent escapes undone but not converted from any charset; empty when
// the parameter is absent.
std::string TMimeHeader::RawParameter(std::string_view value, std::string_view name) {
    std::string bytes;
    std::string charset;
    bool extended = false;
    ReadParameter(value, name, bytes, charset, extended);
    return bytes;
}
