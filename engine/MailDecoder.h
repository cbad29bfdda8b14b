// A message's full text (as found on a volume: CR LF or LF line ends, possibly cut off or malformed) decoded for
// reading, as a mail reader shows it. Portable; all text out is UTF-8 with lines ending in LF.
//
//   TDecodedMail mail = TMailDecoder::Decode(fullText);
//   mail.Subject, mail.From, mail.To, mail.Cc, mail.Date  - the header summary, RFC 2047 words decoded
//   mail.Text                                              - the readable text (text/plain, else text/html
//                                                            as text; inline forwarded messages after it)
//   for (const TMailAttachment& a : mail.Attachments)      - each attachment or non-text part:
//       a.Name, a.Type, a.Size                             -   name (may be empty), "type/subtype", bytes
//       TMailDecoder::AttachmentBytes(fullText, a)         -   its decoded bytes (same fullText as Decode got)
//       TMailDecoder::SafeFileName(a.Name)                 -   a name that is safe to create in a folder
//   mail.Problems                                          - what had to fall back (TMailDecoder::kBad...)
//   TMailDecoder::DecodeField(email.Subject)               - one stored header value, for a list row
//   TCharsetConverter::ToUtf16(mail.Subject)               - for the W functions of Windows
//
// Never fails and never throws on any input: what cannot be decoded is shown as it is stored (a text part with
// an unknown charset as UTF-8 or Windows-1252, badly damaged base64 as its source, a multipart without its
// boundary as plain text). Decoding a 1 MiB message takes a few milliseconds; nothing is allocated per byte.
#pragma once

#include "engine/TransferDecoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TMailAttachment {
    std::string Name; // UTF-8, as the sender named it (filename*=, filename=, name=); may be empty
    std::string Type; // lower case, "application/pdf"; "message/rfc822" for an attached message
    uint64_t Size = 0; // decoded bytes
    // Where the part's body lies in the full text, and how it is encoded: what AttachmentBytes reads.
    size_t BodyOffset = 0;
    size_t BodyLength = 0;
    TTransferDecoding::TEncoding Encoding = TTransferDecoding::TEncoding::Identity;
};

struct TDecodedMail {
    std::string From;
    std::string To;
    std::string Cc;
    std::string Date;
    std::string Subject;
    std::string Text;
    bool TextFromHtml = false; // the text came from an HTML part (no text/plain one)
    unsigned Problems = 0;     // TMailDecoder::kBad... bits
    std::vector<TMailAttachment> Attachments;
};

class TMailDecoder {
public:
    // Bits of TDecodedMail::Problems: each says that a fallback was used somewhere in the message.
    static constexpr unsigned kBadCharset = 1;   // a charset unknown or not convertible here
    static constexpr unsigned kBadEncoding = 2;  // base64 or quoted-printable with bytes that could not be read
    static constexpr unsigned kBadStructure = 4; // a multipart without boundary or parts, or cut off
    static constexpr unsigned kTooDeep = 8;      // parts nested deeper than kMaxDepth, listed as attachments
    static constexpr int kMaxDepth = 64;

    static TDecodedMail Decode(std::string_view fullText);
    // One header value as the list shows it (a From, To or Subject as the scan stored it): trimmed, encoded
    // words decoded, raw 8-bit text read as UTF-8 or Windows-1252, zero bytes dropped. Cheap: no body is read.
    static std::string DecodeField(std::string_view rawValue);
    // The decoded bytes of an attachment that Decode found in this same text.
    static std::string AttachmentBytes(std::string_view fullText, const TMailAttachment& attachment);
    // `name` (UTF-8) made safe as a file name on Windows and elsewhere: no folder part, none of \/:*?"<>| or
    // control characters, no trailing dot or space, no device name (CON, NUL, ...), at most 200 bytes.
    // `fallback` when nothing is left.
    static std::string SafeFileName(std::string_view name, std::string_view fallback = "attachment");
};
