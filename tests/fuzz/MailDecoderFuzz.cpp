// The reading view's decoding on any bytes: it never fails, every text it gives (fields, text, names) is valid
// UTF-8 without zero bytes, every attachment lies inside the message and reads back at its listed size, safe file names stay
// plain names, a piece of the decoded text is found by the keyword filter, and the sort order is antisymmetric.
// Input: the message's full text.
#include "engine/CaseFolding.h"
#include "engine/CharsetConverter.h"
#include "engine/MailDecoder.h"
#include "engine/MimeHeader.h"
#include "engine/UnicodeKeyword.h"
#include "tests/fuzz/FuzzInput.h"

#include <string>
#include <string_view>

namespace {

bool IsCleanText(std::string_view text) {
    return TCharsetConverter::IsValidUtf8(text) && text.find('\0') == std::string_view::npos;
}

// The middle third of a UTF-8 text, cut on code point boundaries.
std::string_view MiddlePiece(std::string_view text) {
    size_t start = text.size() / 3;
    size_t end = start + text.size() / 3;
    const auto isContinuation = [&](size_t k) {
        return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
    };
    while (isContinuation(start))
        ++start;
    while (isContinuation(end))
        ++end;
    return text.substr(start, end > start ? end - start : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TDecodedMail mail = TMailDecoder::Decode(text);

    for (const std::string* field : {&mail.From, &mail.To, &mail.Cc, &mail.Date, &mail.Subject})
        FUZZ_CHECK(IsCleanText(*field));
    FUZZ_CHECK(IsCleanText(mail.Text));
    for (const TMailAttachment& a : mail.Attachments) {
        FUZZ_CHECK(a.BodyOffset <= text.size() && a.BodyLength <= text.size() - a.BodyOffset);
        FUZZ_CHECK(TMailDecoder::AttachmentBytes(text, a).size() == a.Size);
        FUZZ_CHECK(IsCleanText(a.Name));
        const std::string safe = TMailDecoder::SafeFileName(a.Name);
        FUZZ_CHECK(!safe.empty() && safe.find_first_of("/\\:*?\"<>|") == std::string::npos);
        FUZZ_CHECK(safe.size() <= 200 && safe != "." && safe != "..");
    }

    const std::string_view piece = MiddlePiece(mail.Text);
    FUZZ_CHECK(TUnicodeKeyword(piece).FoundIn(mail.Text));
    FUZZ_CHECK(TUnicodeKeyword(piece).FoundInEither("", mail.Text));
    FUZZ_CHECK(TCaseFolding::Compare(mail.Subject, mail.From) == -TCaseFolding::Compare(mail.From, mail.Subject));
    FUZZ_CHECK(TCaseFolding::Compare(text, text) == 0);

    // The header helpers straight on the bytes.
    FUZZ_CHECK(TCharsetConverter::IsValidUtf8(TMimeHeader::DecodeWords(text)));
    FUZZ_CHECK(TCharsetConverter::IsValidUtf8(TMimeHeader::Parameter(text, "name")));
    return 0;
}
