// Merges the files of the parts of one split scan into the output of the single scan of the whole volume, byte
// for byte: each part's file is read twice (its first and last lines, then its messages in one pass), so memory
// stays flat however many messages the parts hold.
#pragma once

#include "cli/MessageOutput.h"
#include "cli/PartFile.h"

#include <cstdint>
#include <string>
#include <vector>

class TPartMerge {
public:
    // What the single scan's summary tells, for the whole volume.
    struct TSummary {
        std::string Source;
        uint64_t Sectors = 0;
        uint32_t SectorSize = 0;
        uint64_t Unreadable = 0;
        uint64_t Parts = 0;
        uint64_t Milliseconds = 0;        // every part's walk together
        uint64_t LongestMilliseconds = 0; // the slowest part's
    };

    // Reads each file's first and last line and checks that the files are every part of one scan, once each.
    // False, with the reason (naming the file) in Error(), when they are not.
    bool Check(const std::vector<std::string>& files);
    // Hands the single scan's messages to `output`, in its order. False, with the reason in Error(), when a file
    // cannot be read or holds what no part writes.
    bool Merge(TMessageOutput& output, bool json);

    const std::string& Error() const { return error_; }
    const TSummary& Summary() const { return summary_; }

private:
    struct TPart {
        std::string File;
        TPartHeader Header;
        TPartEnd End;
    };
    bool Fail(std::string error);
    bool ReadEnds(const std::string& file, TPart& part);
    bool MergePart(const TPart& part, uint64_t entrySector, TMessageOutput& output, bool json);

    std::vector<TPart> parts_; // in part order after Check
    TSummary summary_;
    std::string error_;
};
