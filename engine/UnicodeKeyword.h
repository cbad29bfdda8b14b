// The keyword filter on decoded text: a keyword (UTF-8) found in a text with case ignored by Unicode's simple
// case folding, in any script. Prepared once for many messages; safe on several threads.
//
//   TUnicodeKeyword keyword(u8"smörgåsbord");
//   keyword.FoundInEither(decoded.Text, email.Body)  // in what is shown, or in the stored bytes
#pragma once

#include <string>
#include <string_view>

class TUnicodeKeyword {
public:
    explicit TUnicodeKeyword(std::string_view keyword);
    // An empty keyword is found everywhere. `text` is UTF-8; bytes that are not are compared as they are.
    bool FoundIn(std::string_view text) const;
    bool FoundInEither(std::string_view decoded, std::string_view stored) const {
        return FoundIn(decoded) || FoundIn(stored);
    }

private:
    std::string Folded;
    bool IsAsciiKeyword = false;
};
