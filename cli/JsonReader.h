// Reads back the flat JSON objects that ostrevan-scan writes (one per line): string, number, true, false and null
// values, no nesting. Strings are decoded byte for byte as JsonString wrote them (\u00XX is the byte XX).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TJsonReader {
public:
    enum class TKind { String, Number, True, False, Null };
    struct TField {
        std::string Key;
        TKind Kind = TKind::Null;
        std::string Text; // a string's bytes, decoded; a number's digits
    };

    // Reads one object (trailing white space allowed); false, with the reason in Error(), when it is not one.
    bool Parse(std::string_view line);
    const std::string& Error() const { return error_; }
    const std::vector<TField>& Fields() const { return fields_; }

    // The field named `key`, or null.
    const TField* Find(std::string_view key) const;
    // A whole non-negative number that fits 64 bits, or nothing.
    std::optional<uint64_t> Number(std::string_view key) const;
    // A string's bytes, or nothing.
    std::optional<std::string> String(std::string_view key) const;

private:
    bool Fail(std::string reason);
    bool ReadString(std::string_view line, size_t& at, std::string& out);

    std::vector<TField> fields_;
    std::string error_;
};
