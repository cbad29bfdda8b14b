/*
 * Turns HTML into plain text and finds the charset that its meta tags declare. AppendText walks
 * the markup once. KindOf sorts each tag into breaks, list items, cells, preformatted blocks or
 * skipped content, and ReadEntity decodes each character reference into UTF-8. All text passes
 * through a TTextWriter, which collapses white space and caps blank lines. The writer only touches
 * what was appended after it was built, so output can follow text already in the string.
 * MetaCharset does not depend on the walk and returns a view into its input.
 */
#include "engine/HtmlText.h"

#include "engine/CharsetConverter.h"

#include <algorithm>
#include <cstdint>

namespace {

// kEntities must stay sorted by Name in byte order, upper case before lower case (as in AElig
// before Aacute), because ReadEntity looks names up with lower_bound.
struct TEntity {
    const char* Name;
    char32_t CodePoint;
};

// The named character references of HTML 4 and &apos;, sorted by name.
constexpr TEntity kEntities[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391},
    {"Aring", 0xC5}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7},
    {"Chi", 0x3A7}, {"Dagger", 0x2021}, {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395}, {"Eta", 0x397}, {"Euml", 0xCB},
    {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iota", 0x399},
    {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2},
    {"Omega", 0x3A9}, {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"Phi", 0x3A6}, {"Pi", 0x3A0}, {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1},
    {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE}, {"Tau", 0x3A4}, {"Theta", 0x398},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135},
    {"alpha", 0x3B1}, {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27},
    {"aring", 0xE5}, {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E},
    {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663},
    {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4},
    {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4},
    {"diams", 0x2666}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261},
    {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203},
    {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
    {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iexcl", 0xA1}, {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B},
    {"iota", 0x3B9}, {"iquest", 0xBF}, {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA},
    {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329}, {"laquo", 0xAB}, {"larr", 0x2190},
    {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217},
    {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212},
    {"mu", 0x3BC}, {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1},
    {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2},
    {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297},
    {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5},
    {"phi", 0x3C6}, {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3},
    {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0xBB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B},
    {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3},
    {"sigmaf", 0x3C2}, {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286},
    {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3},
    {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4}, {"there4", 0x2234}, {"theta", 0x3B8},
    {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC}, {"times", 0xD7},
    {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC},
    {"weierp", 0x2118}, {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF},
    {"zeta", 0x3B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

// These helpers are ASCII-only: no byte of 0x80 or above counts as a letter, digit or space,
// whatever the code page.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The position of `needle` (ASCII, lower case) in `text` from `pos` on, case ignored; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t pos) {
    while (pos < text.size()) {
        const size_t at = text.find_first_of(std::string{needle[0], static_cast<char>(needle[0] - 'a' + 'A')}, pos);
        // Every later candidate lies further right and has fewer bytes left, so a candidate too
        // close to the end ends the whole search.
        if (at == std::string_view::npos || at + needle.size() > text.size())
            return std::string_view::npos;
        size_t k = 1;
        // Bytes after the first go through Lower and are compared with the needle as given, so the
        // needle must be lower case: "<meta" matches "<MeTa".
        while (k < needle.size() && Lower(text[at + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return at;
        pos = at + 1;
    }
    return std::string_view::npos;
}

// An Other tag is dropped and nothing is written for it; each other kind decides what AppendText
// writes in the tag's place.
enum class TTagKind { Other, Line, Paragraph, Item, Cell, Skip, Pre };

// Expects the name already lower-cased; an empty or unknown name is Other.
TTagKind KindOf(std::string_view name) {
    static constexpr std::string_view kParagraph[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote",
                                                      "table", "ul", "ol", "dl", "hr"};
    static constexpr std::string_view kLine[] = {"br", "div", "tr", "dt", "dd", "address", "section", "article",
                                                 "header", "footer", "center", "form", "caption", "figure",
                                                 "main", "nav", "aside", "tbody", "thead", "tfoot", "body"};
    static constexpr std::string_view kSkip[] = {"script", "style", "title", "template"};
    for (const std::string_view n : kParagraph)
        if (name == n)
            return TTagKind::Paragraph;
    for (const std::string_view n : kLine)
        if (name == n)
            return TTagKind::Line;
    for (const std::string_view n : kSkip)
        if (name == n)
            return TTagKind::Skip;
    if (name == "li")
        return TTagKind::Item;
    if (name == "td" || name == "th")
        return TTagKind::Cell;
    if (name == "pre")
        return TTagKind::Pre;
    return TTagKind::Other;
}

// Writes the text, collapsing white space and keeping at most one blank line.
class TTextWriter {
public:
    // Start is the length that `out` had on entry. Every test below stops there, so text already
    // in `out` is never trimmed or counted.
    explicit TTextWriter(std::string& out) : Out(out), Start(out.size()) {}

    // A space is only remembered once something has been written, so leading white space is
    // dropped.
    void Space() { PendingSpace = Out.size() > Start; }
    void Text(std::string_view text) {
        // The pending space becomes one byte, and none is added after a line end or an existing
        // space. A run of spaces, tabs and line breaks in the source therefore yields at most one
        // space.
        if (PendingSpace && Out.size() > Start && Out.back() != '\n' && Out.back() != ' ' && Out.back() != '\t')
            Out += ' ';
        PendingSpace = false;
        Out.append(text);
    }
    void Raw(char c) {
        PendingSpace = false;
        Out += c;
    }
    // Ends the line (lines = 1) or the paragraph (lines = 2).
    void Break(int lines) {
        PendingSpace = false;
        while (Out.size() > Start && (Out.back() == ' ' || Out.back() == '\t'))
            Out.pop_back();
        if (Out.size() == Start)
            return;
        // Counts the line ends already present, at most two. Break(2) on text ending in one line
        // end adds one more, and Break(1) on text ending in two adds none, so blank lines never
        // pile up.
        int have = 0;
        for (size_t k = Out.size(); k > Start && Out[k - 1] == '\n' && have < 2; --k)
            ++have;
        for (; have < lines; ++have)
            Out += '\n';
    }
    void Finish() {
        while (Out.size() > Start && IsSpace(Out.back()))
            Out.pop_back();
    }

private:
    std::string& Out;
    size_t Start;
    bool PendingSpace = false;
};

// Decodes the character reference at `pos` (on '&'); returns the position after it, or pos when it is none.
size_t ReadEntity(std::string_view html, size_t pos, std::string& utf8) {
    size_t k = pos + 1;
    char32_t cp = 0;
    if (k < html.size() && html[k] == '#') {
        ++k;
        const bool hex = k < html.size() && Lower(html[k]) == 'x';
        if (hex)
            ++k;
        const size_t digitsStart = k;
        // At most eight digits are read. For example, "&#x41;" reads the hex digits 4 and 1 into
        // 0x41 and returns the position after the ';'.
        while (k < html.size() && k - digitsStart < 8 &&
               (IsDigit(html[k]) || (hex && Lower(html[k]) >= 'a' && Lower(html[k]) <= 'f'))) {
            const char d = Lower(html[k]);
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(IsDigit(d) ? d - '0' : d - 'a' + 10);
            ++k;
        }
        // '&#' or '&#x' with no digit is not a reference; returning pos makes the caller write the
        // '&' as text.
        if (k == digitsStart)
            return pos;
        // References to 0x80..0x9F mean Windows-1252, as browsers read them.
        if (cp >= 0x80 && cp <= 0x9F) {
            // The byte is converted as Windows-1252, and its code point is read back from the
            // converted result.
            std::string mapped;
            TCharsetConverter::AppendWindows1252(std::string(1, static_cast<char>(cp)), mapped);
            size_t at = 0;
            cp = TCharsetConverter::NextCodePoint(mapped, at);
        }
        // Zero is written as U+FFFD instead of a NUL.
        if (cp == 0)
            cp = 0xFFFD;
    } else {
        // A name is read as up to eight letters or digits, the length of thetasym, the longest in
        // the table. The lookup is case-sensitive.
        while (k < html.size() && k - pos <= 8 && (IsAlpha(html[k]) || IsDigit(html[k])))
            ++k;
        const std::string_view name = html.substr(pos + 1, k - pos - 1);
        const auto* end = std::end(kEntities);
        const auto* it = std::lower_bound(std::begin(kEntities), end, name,
                                          [](const TEntity& e, std::string_view n) { return e.Name < n; });
        if (name.empty() || it == end || it->Name != name)
            return pos;
        cp = it->CodePoint;
    }
    // The ';' is optional: "&amp" without it decodes the same way.
    if (k < html.size() && html[k] == ';')
        ++k;
    // A no-break space (0xA0) is written as a plain space; every other code point goes to `utf8`
    // through AppendCodePoint.
    TCharsetConverter::AppendCodePoint(cp == 0xA0 ? U' ' : cp, utf8);
    return k;
}

} // namespace

void THtmlText::AppendText(std::string_view html, std::string& out) {
    TTextWriter writer(out);
    bool inPre = false;
    std::string entity;
    size_t pos = 0;
    const size_t n = html.size();
    while (pos < n) {
        const char c = html[pos];
        if (c == '<') {
            // A comment is dropped up to its closing marker, or to the end of the input when it is
            // unterminated.
            if (html.compare(pos, 4, "<!--") == 0) {
                const size_t end = html.find("-->", pos + 4);
                pos = end == std::string_view::npos ? n : end + 3;
                continue;
            }
            size_t k = pos + 1;
            const bool closing = k < n && html[k] == '/';
            if (closing)
                ++k;
            // A '<' not followed by a letter (or, for an opening tag, '!' or '?') is written as
            // text, so "a < b" keeps its '<'.
            if (k >= n || !(IsAlpha(html[k]) || (!closing && (html[k] == '!' || html[k] == '?')))) {
                writer.Text("<");
                ++pos;
                continue;
            }
            const size_t nameStart = k;
            // At most twelve letters or digits form the name. "<!DOCTYPE" and "<?xml" give an
            // empty name and fall to Other, so they vanish.
            while (k < n && (IsAlpha(html[k]) || IsDigit(html[k])) && k - nameStart < 12)
                ++k;
            std::string name(html.substr(nameStart, k - nameStart));
            for (char& ch : name)
                ch = Lower(ch);
            // The tag's end: the next '>' outside quoted attribute values.
            char quote = 0;
            // A quote opens a quoted value only right after '=', so an apostrophe elsewhere in the
            // tag does not hide the tag's '>'. Inside a quoted value, '>' is skipped.
            while (k < n && (quote || html[k] != '>')) {
                if (quote && html[k] == quote)
                    quote = 0;
                else if (!quote && (html[k] == '"' || html[k] == '\'') && IsSpace(html[k - 1]) == false &&
                         html[k - 1] == '=')
                    quote = html[k];
                ++k;
            }
            // An unterminated tag swallows the rest of the input.
            pos = k < n ? k + 1 : n;
            switch (KindOf(name)) {
            case TTagKind::Skip:
                // Up to the closing tag; without one only the tag goes, so that a stray <title> loses no text.
                if (!closing) {
                    // FindNoCase compares the name through Lower, so "</SCRIPT>" closes
                    // "<script>".
                    const size_t end = FindNoCase(html, "</" + name, pos);
                    if (end != std::string_view::npos) {
                        const size_t gt = html.find('>', end);
                        pos = gt == std::string_view::npos ? n : gt + 1;
                    }
                }
                break;
            case TTagKind::Paragraph: writer.Break(2); break;
            case TTagKind::Line: writer.Break(1); break;
            // Each item starts its own line, and an opening li also writes a marker and a space
            // before the item's text.
            case TTagKind::Item:
                writer.Break(1);
                if (!closing)
                    writer.Text("\xE2\x80\xA2 ");
                break;
            case TTagKind::Cell:
                // Cells of a row are separated by one pending space, which is dropped when the
                // cell starts a line.
                if (!closing)
                    writer.Space();
                break;
            case TTagKind::Pre:
                // A pre block opens on a new line and closes with a paragraph break; inside it,
                // white space is copied instead of collapsed.
                writer.Break(closing ? 2 : 1);
                inPre = !closing;
                break;
            case TTagKind::Other: break;
            }
        } else if (c == '&') {
            // Cleared first, because ReadEntity appends to it.
            entity.clear();
            const size_t after = ReadEntity(html, pos, entity);
            // This is not a reference: only the '&' is written, and scanning resumes at the next
            // byte.
            if (after == pos) {
                writer.Text("&");
                ++pos;
            } else {
                writer.Text(entity);
                pos = after;
            }
        } else if (c == '\0') {
            ++pos; // would end the text in a window
        } else if (IsSpace(c)) {
            if (inPre) {
                // Inside pre, CR is dropped so that CR LF becomes one line end, and a form feed
                // becomes a line end.
                if (c != '\r')
                    writer.Raw(c == '\f' ? '\n' : c);
            } else {
                writer.Space();
            }
            ++pos;
        } else {
            const size_t start = pos;
            // A run of ordinary bytes is copied unchanged, with no code page conversion, up to the
            // next byte that needs its own handling.
            while (pos < n && html[pos] != '<' && html[pos] != '&' && html[pos] != '\0' && !IsSpace(html[pos]))
                ++pos;
            writer.Text(html.substr(start, pos - start));
        }
    }
    writer.Finish();
}

std::string_view THtmlText::MetaCharset(std::string_view html) {
    // Only the first 8192 bytes are searched, so a meta tag beyond them is not seen.
    const std::string_view head = html.substr(0, 8192);
    size_t pos = 0;
    while ((pos = FindNoCase(head, "<meta", pos)) != std::string_view::npos) {
        const size_t end = head.find('>', pos);
        const std::string_view tag = head.substr(pos, end == std::string_view::npos ? head.npos : end - pos);
        // "charset" is looked for anywhere in the tag, so both charset="utf-8" and
        // content="text/html; charset=iso-8859-1" are found. In the latter, the '=' is skipped and
        // iso-8859-1 is read up to the closing quote.
        const size_t at = FindNoCase(tag, "charset", 0);
        if (at != std::string_view::npos) {
            size_t k = at + 7;
            while (k < tag.size() && (IsSpace(tag[k]) || tag[k] == '=' || tag[k] == '"' || tag[k] == '\''))
                ++k;
            const size_t start = k;
            while (k < tag.size() && (IsAlpha(tag[k]) || IsDigit(tag[k]) || tag[k] == '-' || tag[k] == '_' ||
                                      tag[k] == '.' || tag[k] == ':'))
                ++k;
            // The result is a view into `html` and stays valid only as long as it does. A tag
            // whose charset has no token moves the search on to the next meta tag.
            if (k > start)
                return tag.substr(start, k - start);
        }
        // Stepping past "<meta" keeps the same tag from being found again.
        pos += 5;
    }
    return {};
}
