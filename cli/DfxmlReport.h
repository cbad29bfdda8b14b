// The scan as a DFXML report (the Digital Forensics XML that carvers and bulk_extractor write): who made it and
// how, the source, one fileobject per listed message (its export name, size, place on the disk and SHA-256),
// and the totals. Written as the scan goes, so memory stays flat; never over an existing file.
#pragma once

#include "volume/NewFileStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TDfxmlReport {
public:
    struct TSource {
        std::string Name;
        uint64_t SizeBytes = 0; // 0 while unknown (a stream before its end): then left out
        uint32_t SectorSize = 0;
    };
    struct TMessage {
        uint64_t Offset = 0; // of its first byte on the disk
        uint64_t Size = 0;
        std::string_view Sha256Hex;
        std::string_view ExportName; // empty when not exported
    };
    struct TTotals {
        uint64_t Sectors = 0;
        uint64_t SizeBytes = 0;
        std::vector<std::pair<uint64_t, uint64_t>> UnreadableRuns; // [first, end) sector ranges
        uint64_t UnreadableSectors = 0;
        uint64_t MessagesFound = 0;
        uint64_t MessagesListed = 0;
        double Seconds = 0;
    };

    explicit TDfxmlReport(std::string path) : path_(std::move(path)) {}

    // Creates the file (never over one that exists); false with the reason in `error`.
    bool Create(std::string& error);
    // The head of the report: creator, its build and run, the source.
    bool Begin(const std::vector<std::string>& commandLine, const TSource& source, std::string& error);
    bool Add(const TMessage& message, std::string& error);
    // The totals and the end of the report; closes the file.
    bool Finish(const TTotals& totals, std::string& error);
    // Removes the unfinished report (the scan failed).
    void Discard() { file_.Discard(); }

    const std::string& Path() const { return path_; }

    // `text` fit for XML character data or an attribute: markup characters as entities, bytes that are not UTF-8
    // or not allowed in XML (control bytes) as '?'.
    static std::string Escaped(std::string_view text);

private:
    bool Flush(bool always, std::string& error);

    std::string path_;
    TNewFileStream file_;
    std::string pending_;
};
