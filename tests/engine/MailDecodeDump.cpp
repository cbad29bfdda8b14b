// Prints what TMailDecoder makes of each message file named on the command line, as one JSON object a line
// (strings as UTF-8, escaped): the test against Python's email package reads it.
#include "engine/MailDecoder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void PrintString(const std::string& s) {
    std::putchar('"');
    for (const char c : s) {
        // Cast so that bytes from 0x80 up compare as large values and pass through unescaped; a
        // signed char would make them negative, and they would fall under the 0x20 test.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c == '\n')
            std::printf("\\n");
        else if (b < 0x20)
            std::printf("\\u%04x", b);
        else
            std::putchar(c);
    }
    std::putchar('"');
}

} // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        // A file that cannot be opened reads as an empty text, which is still decoded and printed
        // as a line of its own.
        std::ifstream in(argv[k], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TDecodedMail mail = TMailDecoder::Decode(text);
        std::printf("{\"file\": ");
        PrintString(argv[k]);
        // Key and pointer pairs keep the JSON key order fixed in one loop without copying the
        // decoded strings.
        const std::pair<const char*, const std::string*> fields[] = {
            {"from", &mail.From}, {"to", &mail.To},     {"cc", &mail.Cc},
            {"date", &mail.Date}, {"subject", &mail.Subject}, {"text", &mail.Text}};
        for (const auto& [name, value] : fields) {
            std::printf(", \"%s\": ", name);
            PrintString(*value);
        }
        // "size" is the size the decoder recorded and "bytes" is the length AttachmentBytes takes
        // from the same text, so the checking script can compare the two.
        std::printf(", \"html\": %s, \"problems\": %u, \"attachments\": [", mail.TextFromHtml ? "true" : "false",
                    mail.Problems);
        for (size_t a = 0; a < mail.Attachments.size(); ++a) {
            const TMailAttachment& att = mail.Attachments[a];
            // The comma goes only before the second and later attachments, which keeps the array
            // valid JSON.
            std::printf("%s{\"name\": ", a ? ", " : "");
            PrintString(att.Name);
            std::printf(", \"type\": ");
            PrintString(att.Type);
            std::printf(", \"size\": %llu, \"bytes\": %zu}", static_cast<unsigned long long>(att.Size),
                        TMailDecoder::AttachmentBytes(text, att).size());
        }
        std::printf("]}\n");
    }
    return 0;
}
