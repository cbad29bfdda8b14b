/*
 * Reads one line holding a flat JSON object whose values are strings, numbers, true, false or null
 * into a list of fields, each with its key, kind and text; nested objects and arrays are refused.
 * Parse first clears the previous line's fields and error. The lookups Number and String then
 * search those fields by key and give nothing for a missing key or a value of another kind.
 */
#include "cli/JsonReader.h"

#include "engine/FastStrings.h"

#include <charconv>
#include <optional>

namespace {

void SkipSpace(std::string_view line, size_t& at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n'))
        ++at;
}

} // namespace

// Records the reason and returns false, so a failing step can be written as a single return.
bool TJsonReader::Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
}

// Expects `at` on the opening quote and leaves it just past the closing one; a backslash at the
// very end, or no closing quote, ends in the "does not end" failure.
bool TJsonReader::ReadString(std::string_view line, size_t& at, std::string& out) {
    out.clear();
    if (at >= line.size() || line[at] != '"')
        return Fail("a string was expected");
    ++at;
    while (at < line.size()) {
        const char c = line[at++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (at >= line.size())
            break;
        const char escaped = line[at++];
        switch (escaped) {
        case '"':
        case '\\':
        case '/':
            out.push_back(escaped);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            const std::optional<uint64_t> value = line.size() - at >= 4 ? HexNumber(line.substr(at, 4)) : std::nullopt;
            if (!value)
                return Fail("a bad \\u escape");
            at += 4;
            if (*value > 0xFF) // every byte was written as one character
                return Fail("a character beyond one byte");
            out.push_back(static_cast<char>(*value));
            break;
        }
        default:
            return Fail("a bad escape");
        }
    }
    return Fail("a string that does not end");
}

bool TJsonReader::Parse(std::string_view line) {
    fields_.clear();
    error_.clear();
    size_t at = 0;
    SkipSpace(line, at);
    if (at >= line.size() || line[at] != '{')
        return Fail("not a JSON object");
    ++at;
    SkipSpace(line, at);
    // An empty object is accepted with no fields.
    if (at < line.size() && line[at] == '}') {
        ++at;
    } else {
        for (;;) {
            SkipSpace(line, at);
            TField field;
            if (!ReadString(line, at, field.Key))
                return false;
            SkipSpace(line, at);
            if (at >= line.size() || line[at] != ':')
                return Fail("no ':' after a key");
            ++at;
            SkipSpace(line, at);
            if (at >= line.size())
                return Fail("a key without a value");
            if (line[at] == '"') {
                field.Kind = TKind::String;
                if (!ReadString(line, at, field.Text))
                    return false;
            } else if (line[at] == '-' || (line[at] >= '0' && line[at] <= '9')) {
                field.Kind = TKind::Number;
                // A number is kept as raw text by a loose scan over signs, digits, dots and
                // exponent letters; whether it is a valid number is judged only when Number reads
                // it.
                const size_t start = at;
                while (at < line.size() && (line[at] == '-' || line[at] == '+' || line[at] == '.' ||
                                            line[at] == 'e' || line[at] == 'E' || (line[at] >= '0' && line[at] <= '9')))
                    ++at;
                field.Text.assign(line.substr(start, at - start));
            } else {
                static constexpr std::pair<std::string_view, TKind> kWords[] = {
                    {"true", TKind::True}, {"false", TKind::False}, {"null", TKind::Null}};
                bool known = false;
                // Words match as prefixes, so "trueX" takes "true" and then fails for lacking ','
                // or '}'.
                for (const auto& [word, kind] : kWords)
                    if (line.substr(at, word.size()) == word) {
                        field.Kind = kind;
                        at += word.size();
                        known = true;
                        break;
                    }
                if (!known)
                    return Fail("a value of no known kind");
            }
            // Duplicate keys are all kept, and Find returns the first of them.
            fields_.push_back(std::move(field));
            SkipSpace(line, at);
            if (at < line.size() && line[at] == ',') {
                ++at;
                continue;
            }
            if (at < line.size() && line[at] == '}') {
                ++at;
                break;
            }
            return Fail("no ',' or '}' after a value");
        }
    }
    SkipSpace(line, at);
    // Anything but whitespace after the closing brace makes the whole line fail.
    if (at != line.size())
        return Fail("more after the object");
    return true;
}

const TJsonReader::TField* TJsonReader::Find(std::string_view key) const {
    for (const TField& field : fields_)
        if (field.Key == key)
            return &field;
    return nullptr;
}

std::optional<uint64_t> TJsonReader::Number(std::string_view key) const {
    const TField* field = Find(key);
    if (!field || field->Kind != TKind::Number)
        return std::nullopt;
    uint64_t value = 0;
    const char* begin = field->Text.data();
    const char* end = begin + field->Text.size();
    // from_chars into an unsigned integer refuses "-3" and values too big for 64 bits, and it
    // stops at '.' or 'e', so the end check refuses "1.5" and "1e3".
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::string> TJsonReader::String(std::string_view key) const {
    const TField* field = Find(key);
    if (!field || field->Kind != TKind::String)
        return std::nullopt;
    // Returns a copy of the decoded text, without quotes or escapes.
    return field->Text;
}
