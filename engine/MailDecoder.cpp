#include "engine/MailDecoder.h"

#include "engine/CharsetConverter.h"
#include "engine/HtmlText.h"
#include "engine/MimeHeader.h"

#include <algorithm>

namespace {

using TEncoding = TTransferDecoding::TEncoding;

std::string_view NextLine(std::string_view text, size_t& pos, size_t& lineEnd) {
    const size_t start = pos;
    const size_t nl = text.find('\n', pos);
    lineEnd = nl == std::string_view::npos ? text.size() : nl;
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    size_t end = lineEnd;
    if (end > start && text[end - 1] == '\r')
        --end;
    return text.substr(start, end - start);
}

// A line that can start a header block: "Name:" with a name of visible ASCII.
bool IsHeaderLine(std::string_view text) {
    size_t k = 0;
    while (k < text.size() && k < 80 && text[k] > ' ' && text[k] < 0x7F && text[k] != ':')
        ++k;
    return k > 0 && k < text.size() && text[k] == ':';
}

// Zero bytes would end the text in a window.
void DropZeros(std::string& text) { text.erase(std::remove(text.begin(), text.end(), '\0'), text.end()); }

// Appends text with every line end made LF and zero bytes dropped (they would end the text in a window).
void AppendLines(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t stop = text.find_first_of(std::string_view("\r\0", 2), pos);
        if (stop == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, stop - pos));
        if (text[stop] == '\r') {
            out += '\n';
            pos = stop + (stop + 1 < text.size() && text[stop + 1] == '\n' ? 2 : 1);
        } else {
            pos = stop + 1;
        }
    }
}

// Appends text in format=flowed (LF line ends) as the paragraphs it stands for: a line ending in a space runs
// on into the next (the space dropped too with delsp=yes), the space that stuffs a line is removed; the
// signature separator "-- " stays a line of its own.
void AppendFlowed(std::string_view text, bool deleteSpace, std::string& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, (nl == std::string_view::npos ? text.size() : nl) - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line[0] == ' ')
            line.remove_prefix(1);
        const bool soft = !line.empty() && line.back() == ' ' && line != "-- " && nl != std::string_view::npos;
        if (soft && deleteSpace)
            line.remove_suffix(1);
        out.append(line);
        if (!soft && nl != std::string_view::npos)
            out += '\n';
    }
}

// The parts of a multipart body between its delimiter lines ("--boundary", closed by "--boundary--"); the
// line end before a delimiter belongs to the delimiter. False when no delimiter line is there at all.
bool SplitParts(std::string_view body, std::string_view boundary, std::vector<std::string_view>& parts,
                bool& closed) {
    closed = false;
    size_t pos = 0;
    size_t partStart = std::string_view::npos;
    size_t previousLineEnd = 0; // where the line before the current one ended (its CR LF or LF excluded)
    while (pos < body.size()) {
        const size_t lineStart = pos;
        size_t lineEnd = 0;
        const std::string_view line = NextLine(body, pos, lineEnd);
        if (line.size() >= boundary.size() + 2 && line[0] == '-' && line[1] == '-' &&
            line.compare(2, boundary.size(), boundary) == 0) {
            std::string_view rest = line.substr(2 + boundary.size());
            const bool last = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
            if (last)
                rest.remove_prefix(2);
            if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t'; })) {
                if (partStart != std::string_view::npos) {
                    // The part ends where the line end before the delimiter starts.
                    size_t end = lineStart;
                    if (end > partStart && body[end - 1] == '\n')
                        --end;
                    if (end > partStart && body[end - 1] == '\r')
                        --end;
                    parts.push_back(body.substr(partStart, std::max(end, partStart) - partStart));
                }
                if (last) {
                    closed = true;
                    return true;
                }
                partStart = pos;
                previousLineEnd = lineEnd;
                continue;
            }
        }
        previousLineEnd = lineEnd;
    }
    (void)previousLineEnd;
    if (partStart == std::string_view::npos)
        return false;
    // Cut off before its closing delimiter: the last part runs to the end.
    parts.push_back(body.substr(std::min(partStart, body.size())));
    return true;
}

class TWalker {
public:
    static constexpr int kRankLevels = 6;

    TWalker(std::string_view full, TDecodedMail& out) : Full(full), Out(out) {}

    void Message(std::string_view text, int depth) {
        std::string_view body;
        const std::string_view header = TMimeHeader::SplitHeader(text, body);
        Part(header, body, depth, "text/plain");
    }

    // Fills the header summary from a message's header block. Raw 8-bit header text that is not UTF-8 is read
    // in the charset the message's own Content-Type names, if it names one.
    static void Summary(std::string_view header, TDecodedMail& out) {
        const std::string charset = TMimeHeader::Parameter(TMimeHeader::Field(header, "Content-Type"), "charset");
        out.From = TMimeHeader::DecodeWords(TMimeHeader::Field(header, "From"), charset);
        out.To = TMimeHeader::DecodeWords(TMimeHeader::Field(header, "To"), charset);
        out.Cc = TMimeHeader::DecodeWords(TMimeHeader::Field(header, "Cc"), charset);
        out.Date = TMimeHeader::DecodeWords(TMimeHeader::Field(header, "Date"), charset);
        out.Subject = TMimeHeader::DecodeWords(TMimeHeader::Field(header, "Subject"), charset);
        for (std::string* field : {&out.From, &out.To, &out.Cc, &out.Date, &out.Subject})
            DropZeros(*field);
    }

private:
    struct TPartInfo {
        std::string Type;
        std::string ContentType; // the whole field
        std::string Disposition; // the whole field
        TEncoding Encoding = TEncoding::Identity;
    };

    static TPartInfo Info(std::string_view header, std::string_view defaultType) {
        TPartInfo info;
        info.ContentType = TMimeHeader::Field(header, "Content-Type");
        info.Type = TMimeHeader::MainValue(info.ContentType);
        // A type without its subtype or a slash is no type: the default stands, as the standard says.
        if (info.Type.find('/') == std::string::npos || info.Type.front() == '/' || info.Type.back() == '/')
            info.Type = std::string(defaultType);
        info.Disposition = TMimeHeader::Field(header, "Content-Disposition");
        info.Encoding = TTransferDecoding::Parse(TMimeHeader::Field(header, "Content-Transfer-Encoding"));
        return info;
    }

    static bool IsAttachment(const TPartInfo& info) {
        return TMimeHeader::MainValue(info.Disposition) == "attachment";
    }

    // How good a reading text the part gives: 2 text/plain, 1 text/html, 0 none. Looks `levels` deep at most
    // (real mail nests alternative, related and mixed three deep), so that choosing stays linear in the depth.
    static int TextRank(std::string_view header, std::string_view body, int levels) {
        const TPartInfo info = Info(header, "text/plain");
        if (IsAttachment(info))
            return 0;
        if (info.Type == "text/plain")
            return 2;
        if (info.Type == "text/html")
            return 1;
        if (info.Type.rfind("multipart/", 0) != 0 || levels <= 0)
            return 0;
        std::vector<std::string_view> parts;
        bool closed = false;
        const std::string boundary = TMimeHeader::RawParameter(info.ContentType, "boundary");
        if (boundary.empty() || !SplitParts(body, boundary, parts, closed))
            return 2; // read as plain text
        int best = 0;
        for (const std::string_view part : parts) {
            std::string_view partBody;
            const std::string_view partHeader = PartHeader(part, partBody);
            best = std::max(best, TextRank(partHeader, partBody, levels - 1));
            if (info.Type != "multipart/alternative")
                break; // mixed and related: their first part is their text
        }
        return best;
    }

    // A part's header block; a part whose first line is no header line has none (all of it is body).
    static std::string_view PartHeader(std::string_view part, std::string_view& body) {
        size_t pos = 0;
        size_t lineEnd = 0;
        const std::string_view first = NextLine(part, pos, lineEnd);
        if (!first.empty() && !IsHeaderLine(first)) {
            body = part;
            return part.substr(0, 0);
        }
        return TMimeHeader::SplitHeader(part, body);
    }

    void Part(std::string_view header, std::string_view body, int depth, std::string_view defaultType) {
        const TPartInfo info = Info(header, defaultType);
        if (depth >= TMailDecoder::kMaxDepth) {
            Out.Problems |= TMailDecoder::kTooDeep;
            Attach(header, body, info);
            return;
        }
        if (info.Type.rfind("multipart/", 0) == 0) {
            Multipart(body, info, depth);
            return;
        }
        if (info.Type == "message/rfc822" || info.Type == "message/global") {
            Attach(header, body, info);
            if (!IsAttachment(info))
                InlineMessage(body, info, depth);
            return;
        }
        if ((info.Type == "text/plain" || info.Type == "text/html") && !IsAttachment(info)) {
            Text(body, info);
            return;
        }
        Attach(header, body, info);
    }

    void Multipart(std::string_view body, const TPartInfo& info, int depth) {
        const std::string boundary = TMimeHeader::RawParameter(info.ContentType, "boundary");
        std::vector<std::string_view> parts;
        bool closed = false;
        if (boundary.empty() || !SplitParts(body, boundary, parts, closed)) {
            // No boundary, or none in the body: the body as it stands, read as plain text.
            Out.Problems |= TMailDecoder::kBadStructure;
            TPartInfo plain = info;
            plain.Type = "text/plain";
            Text(body, plain);
            return;
        }
        if (!closed || parts.empty())
            Out.Problems |= TMailDecoder::kBadStructure;
        if (parts.empty())
            return; // only a closing delimiter: nothing inside
        const std::string_view childType = info.Type == "multipart/digest" ? "message/rfc822" : "text/plain";
        if (info.Type == "multipart/alternative") {
            // The best text among the alternatives, the first of equals; the others are the same message again.
            size_t chosen = 0;
            int best = -1;
            for (size_t k = 0; k < parts.size(); ++k) {
                std::string_view partBody;
                const std::string_view partHeader = PartHeader(parts[k], partBody);
                const int rank = TextRank(partHeader, partBody, kRankLevels);
                if (rank > best) {
                    best = rank;
                    chosen = k;
                }
            }
            std::string_view partBody;
            const std::string_view partHeader = PartHeader(parts[chosen], partBody);
            Part(partHeader, partBody, depth + 1, childType);
            return;
        }
        for (const std::string_view part : parts) {
            std::string_view partBody;
            const std::string_view partHeader = PartHeader(part, partBody);
            Part(partHeader, partBody, depth + 1, childType);
        }
    }

    void Text(std::string_view body, const TPartInfo& info) {
        Scratch.clear();
        const size_t damaged = TTransferDecoding::Append(info.Encoding, body, Scratch);
        std::string_view bytes = Scratch;
        std::string charset = TMimeHeader::Parameter(info.ContentType, "charset");
        if (damaged > 0) {
            Out.Problems |= TMailDecoder::kBadEncoding;
            // Mostly unreadable base64 is shown as it stands rather than as the noise it decodes to.
            if (info.Encoding == TEncoding::Base64 && damaged * 4 > body.size()) {
                bytes = body;
                charset.clear();
            }
        }
        const bool html = info.Type == "text/html";
        if (html && charset.empty())
            charset = std::string(THtmlText::MetaCharset(bytes));
        Converted.clear();
        if (!TCharsetConverter::AppendUtf8(charset, bytes, Converted))
            Out.Problems |= TMailDecoder::kBadCharset;
        if (!Out.Text.empty() && Out.Text.back() != '\n')
            Out.Text += '\n';
        if (!Out.Text.empty())
            Out.Text += '\n';
        if (html) {
            THtmlText::AppendText(Converted, Out.Text);
        } else if (TMimeHeader::Parameter(info.ContentType, "format") == "flowed") {
            Flowed.clear();
            AppendLines(Converted, Flowed);
            AppendFlowed(Flowed, TMimeHeader::Parameter(info.ContentType, "delsp") == "yes", Out.Text);
        } else {
            AppendLines(Converted, Out.Text);
        }
        (html ? SeenHtml : SeenPlain) = true;
        Out.TextFromHtml = SeenHtml && !SeenPlain;
    }

    void Attach(std::string_view header, std::string_view body, const TPartInfo& info) {
        TMailAttachment a;
        a.Type = info.Type;
        a.Name = TMimeHeader::Parameter(info.Disposition, "filename");
        if (a.Name.empty())
            a.Name = TMimeHeader::Parameter(info.ContentType, "name");
        if (a.Name.empty() && (a.Type == "message/rfc822" || a.Type == "message/global")) {
            // An attached message is named after its subject.
            std::string_view innerBody;
            const std::string_view inner = TMimeHeader::SplitHeader(Inner(body, info), innerBody);
            const std::string subject = TMimeHeader::DecodeWords(TMimeHeader::Field(inner, "Subject"));
            a.Name = (subject.empty() ? std::string("message") : subject) + ".eml";
        }
        DropZeros(a.Name);
        a.Encoding = info.Encoding;
        a.BodyOffset = static_cast<size_t>(body.data() - Full.data());
        a.BodyLength = body.size();
        a.Size = TTransferDecoding::DecodedSize(info.Encoding, body);
        (void)header;
        Out.Attachments.push_back(std::move(a));
    }

    // The message inside a message/rfc822 part; encoded (rare, but seen), it is decoded into storage kept
    // for the walk's length.
    std::string_view Inner(std::string_view body, const TPartInfo& info) {
        if (info.Encoding == TEncoding::Identity)
            return body;
        Kept.emplace_back();
        TTransferDecoding::Append(info.Encoding, body, Kept.back());
        return Kept.back();
    }

    // An inline forwarded message: its header summary and text after the text so far. Its own attachments
    // are inside the attached message, not listed again.
    void InlineMessage(std::string_view body, const TPartInfo& info, int depth) {
        TDecodedMail inner;
        TWalker walker(Full, inner);
        std::string_view innerBody;
        const std::string_view innerHeader = TMimeHeader::SplitHeader(Inner(body, info), innerBody);
        Summary(innerHeader, inner);
        walker.Part(innerHeader, innerBody, depth + 1, "text/plain");
        Out.Problems |= inner.Problems;
        if (!Out.Text.empty() && Out.Text.back() != '\n')
            Out.Text += '\n';
        if (!Out.Text.empty())
            Out.Text += '\n';
        Out.Text += "-------- Attached message --------\n";
        for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"From: ", &inner.From},
                                          {"Date: ", &inner.Date},
                                          {"Subject: ", &inner.Subject},
                                          {"To: ", &inner.To}}) {
            if (!value->empty())
                Out.Text.append(name).append(*value).append("\n");
        }
        Out.Text += '\n';
        Out.Text += inner.Text;
    }

    std::string_view Full;
    TDecodedMail& Out;
    std::string Scratch;
    std::string Converted;
    std::string Flowed;
    std::vector<std::string> Kept;
    bool SeenPlain = false;
    bool SeenHtml = false;
};

} // namespace

TDecodedMail TMailDecoder::Decode(std::string_view fullText) {
    TDecodedMail out;
    std::string_view text = fullText;
    // An mbox envelope line ("From sender date") before the header block.
    if (text.compare(0, 5, "From ") == 0) {
        const size_t nl = text.find('\n');
        text = nl == std::string_view::npos ? text.substr(text.size()) : text.substr(nl + 1);
    }
    std::string_view body;
    const std::string_view header = TMimeHeader::SplitHeader(text, body);
    TWalker::Summary(header, out);
    TWalker walker(fullText, out);
    walker.Message(text, 0);
    // No blank lines before or after the text.
    while (!out.Text.empty() && (out.Text.back() == '\n' || out.Text.back() == ' ' || out.Text.back() == '\t'))
        out.Text.pop_back();
    size_t lead = 0;
    for (size_t k = 0; k < out.Text.size() && (out.Text[k] == ' ' || out.Text[k] == '\t' || out.Text[k] == '\n');
         ++k)
        if (out.Text[k] == '\n')
            lead = k + 1;
    out.Text.erase(0, lead);
    return out;
}

std::string TMailDecoder::DecodeField(std::string_view rawValue) {
    while (!rawValue.empty() && (rawValue.front() == ' ' || rawValue.front() == '\t'))
        rawValue.remove_prefix(1);
    while (!rawValue.empty() && (rawValue.back() == ' ' || rawValue.back() == '\t' || rawValue.back() == '\r' ||
                                 rawValue.back() == '\n'))
        rawValue.remove_suffix(1);
    std::string out = TMimeHeader::DecodeWords(rawValue);
    DropZeros(out);
    return out;
}

std::string TMailDecoder::AttachmentBytes(std::string_view fullText, const TMailAttachment& attachment) {
    std::string out;
    if (attachment.BodyOffset > fullText.size())
        return out;
    const std::string_view body =
        fullText.substr(attachment.BodyOffset, std::min(attachment.BodyLength, fullText.size() - attachment.BodyOffset));
    TTransferDecoding::Append(attachment.Encoding, body, out);
    return out;
}

std::string TMailDecoder::SafeFileName(std::string_view name, std::string_view fallback) {
    // The last path component only.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || std::string_view(":*?\"<>|").find(c) != std::string_view::npos)
            out += '_';
        else
            out += c;
    }
    // At most 200 bytes, cut at a character boundary.
    if (out.size() > 200) {
        size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    while (!out.empty() && out.front() == ' ')
        out.erase(out.begin());
    if (out.empty() || out == "." || out == "..")
        return std::string(fallback);
    // Device names stay devices on Windows whatever the extension: "CON.txt", "nul".
    std::string stem = out.substr(0, out.find('.'));
    for (char& c : stem)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    bool device = std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices);
    if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '0' &&
        stem[3] <= '9')
        device = true;
    if (device)
        out.insert(out.begin(), '_');
    return out;
}
