// The file one part of a split scan writes (ostrevan-scan --part K/N), as JSON Lines:
//
//   {"ostrevan_part":1,"source":...,"fingerprint":...,"sector_size":...,"sectors":...,"mode":...,"keyword":...,
//    "part":K,"parts":N,"first_sector":...,"end_sector":...}           what was scanned, and how
//   {"index":...}                                                      each message listed, as --json writes it
//                                                                      (the index counts within the part)
//   {"not_listed":true,"run_offset":...,"sha256":...}                  each message the keyword left out: it
//                                                                      still takes an index, and a place in --unique
//   {"part_end":true,"exit":...,"meeting":...,"messages":...,"unreadable":...,"milliseconds":...}
//
// The end record comes last, so a part that did not finish (a job killed, a disk full) is known by its absence.
#pragma once

#include "cli/JsonReader.h"
#include "cli/Options.h"
#include "cli/TerminalProgress.h"
#include "engine/PartWalk.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct TPartHeader {
    static constexpr uint64_t kFormat = 1;

    std::string Source;
    std::string Fingerprint; // VolumeFingerprint of the source; empty when it could not be read
    uint32_t SectorSize = 0;
    uint64_t Sectors = 0;
    std::string Mode; // "standard" or "deep"
    std::optional<std::string> Keyword;
    uint64_t Part = 0;
    uint64_t Parts = 0;
    uint64_t FirstSector = 0;
    uint64_t EndSector = 0;

    std::string Line() const;
    // From a parsed first line; false, with the reason, when it is not a part's first line.
    bool Read(const TJsonReader& json, std::string& error);
    // The options that every part of one scan shares, as a user reads them: "1000 sectors of 512 bytes, deep,
    // keyword "x", 7 parts".
    std::string ScanDescription() const;
    bool SameScan(const TPartHeader& other) const;
    // Both parts were made from volumes whose fingerprints are known and differ.
    bool OtherVolume(const TPartHeader& other) const;
};

struct TPartEnd {
    uint64_t Exit = 0;
    uint64_t Meeting = 0;
    uint64_t Messages = 0; // message lines written, listed or not
    uint64_t Unreadable = 0;
    uint64_t Milliseconds = 0; // the part's walk

    std::string Line() const;
    bool Read(const TJsonReader& json, std::string& error);
};

// What kind of line of a part's file `json` is.
enum class TPartLine { Listed, NotListed, End, Other };
TPartLine KindOfPartLine(const TJsonReader& json);

// The line for a message the keyword left out.
std::string NotListedLine(uint64_t runOffset, const std::string& sha256);

// Walks the part and writes its file on `out`: the first line, a line per message as it is found, the end
// record (none when the walk was cut short: the output could not be written). `options` give the source's name,
// the mode, the keyword and the part; `fingerprint` is the source's VolumeFingerprint; `bar`, when given, moves
// across the part's range.
TPartEnd WritePartFile(TPartWalk& walk, const TOptions& options, const std::string& fingerprint, std::FILE* out,
                       TTerminalProgress* bar = nullptr);
