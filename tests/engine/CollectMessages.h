// The splitter's messages collected, for tests and benchmarks that compare whole results: the records in order,
// and in `starts` (when given) the offset of each within the text; and the count of lines it cuts.
#pragma once

#include "engine/EmailParser.h"

#include <cstdint>
#include <string_view>
#include <vector>

inline TEmailArray CollectMessages(const TEmailParser& parser, std::string_view text, IMessagePump& pump,
                                   std::vector<uint64_t>* starts = nullptr) {
    TEmailArray records;
    if (starts)
        starts->clear();
    parser.SplitMessages(text, pump, [&](const TEmailView& email, uint64_t start) {
        records.push_back(TEmail(email));
        if (starts)
            starts->push_back(start);
    });
    return records;
}

// Lines the splitter cuts: each ends with CR LF.
inline uint64_t CrLfLines(std::string_view text) {
    uint64_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}
