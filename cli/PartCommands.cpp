/*
 * Runs the three commands other than a plain scan of the whole volume. RunPart walks one part of
 * the volume and writes that part's file to stdout. RunMerge joins the parts' files into one
 * scan's output through TMessageOutput. RunExportFromList reads a --json list back, reads each
 * message again from the source, checks it against its SHA-256, and exports it or adds it to the
 * report. Each returns kSuccess or kFailure, and errors go to stderr after the program's name.
 */
#include "cli/PartCommands.h"

#include "cli/Console.h"
#include "cli/DfxmlReport.h"
#include "cli/Exporter.h"
#include "cli/JsonReader.h"
#include "cli/MessageOutput.h"
#include "cli/PartFile.h"
#include "cli/PartMerge.h"
#include "cli/Sha256.h"
#include "cli/TerminalProgress.h"
#include "cli/VolumeReader.h"
#include "engine/CompressedData.h"
#include "engine/PartWalk.h"
#include "volume/VolumeSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

void Fail(const std::string& message) {
    std::fprintf(stderr, "ostrevan-scan: %s\n", message.c_str());
}

void Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

int RunPart(const TOptions& options, uint32_t halfWindowBytes) {
    TScanRequest request;
    request.Source = options.Source;
    request.ImageSectorSize = options.SectorSize;
    request.Mode = options.Deep ? TScanMode::Deep : TScanMode::Standard;
    // One thread unless asked: parts are run side by side, one per core.
    request.Threads = options.Threads != 0 ? options.Threads : 1;
    request.HalfWindowBytes = halfWindowBytes;
    TPartWalk walk(request, options.Part, options.Parts); // raises TVolumeError for a source without a whole sector
    // The fingerprint is taken from a separate opening of the source and given to WritePartFile
    // along with the walk.
    const std::string fingerprint = VolumeFingerprint(*OpenVolumeSource(options.Source, options.SectorSize));
    TTerminalProgress bar(stderr, options.Source + " part " + std::to_string(options.Part) + "/" +
                                      std::to_string(options.Parts));
    // The bar is shown only when not quiet and when stderr is a terminal; otherwise WritePartFile
    // gets null.
    const bool showBar = !options.Quiet && StderrIsTerminal();
    const TPartEnd end = WritePartFile(walk, options, fingerprint, stdout, showBar ? &bar : nullptr);
    const TPartRange range = walk.Range();
    // The flush pushes buffered output to the stream first, so a failed write is reflected in
    // ferror before the check.
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        Fail("cannot write the output");
        return kFailure;
    }
    if (!options.Quiet)
        std::fprintf(stderr,
                     "ostrevan-scan: %s: part %llu/%llu: sectors %llu to %llu walked, the next part met at %llu, "
                     "%llu unreadable, %llu messages found, %.2f s\n",
                     options.Source.c_str(), static_cast<unsigned long long>(options.Part),
                     static_cast<unsigned long long>(options.Parts),
                     static_cast<unsigned long long>(range.First),
                     static_cast<unsigned long long>(range.End), static_cast<unsigned long long>(end.Meeting),
                     static_cast<unsigned long long>(end.Unreadable), static_cast<unsigned long long>(end.Messages),
                     static_cast<double>(end.Milliseconds) / 1000.0);
    return kSuccess;
}

int RunMerge(const TOptions& options) {
    TPartMerge merge;
    // Check runs on the files before anything is printed, so a bad set of parts writes no heading
    // to stdout.
    if (!merge.Check(options.PartFiles)) {
        Fail("merge: " + merge.Error());
        return kFailure;
    }
    // No exporter and no bar: merge writes only to stdout, and options.Unique takes effect inside
    // output's Write.
    TMessageOutput output(options, stdout, nullptr, nullptr);
    Write(output.Heading());
    const bool merged = merge.Merge(output, options.Json);
    std::fflush(stdout);
    // The flush comes before the error return, so whatever was merged before the failure still
    // reaches stdout.
    if (!merged) {
        Fail("merge: " + merge.Error());
        return kFailure;
    }
    if (std::ferror(stdout)) {
        Fail("cannot write the output");
        return kFailure;
    }
    if (!options.Quiet) {
        const TPartMerge::TSummary& s = merge.Summary();
        std::fprintf(stderr, "ostrevan-scan: %s: %llu sectors scanned, %llu unreadable, %llu messages found",
                     s.Source.c_str(), static_cast<unsigned long long>(s.Sectors),
                     static_cast<unsigned long long>(s.Unreadable), static_cast<unsigned long long>(output.Found()));
        if (options.Unique)
            std::fprintf(stderr, ", %llu duplicates dropped", static_cast<unsigned long long>(output.Dropped()));
        // Listed falls below Found when --unique drops duplicates or when messages are not listed.
        if (output.Listed() != output.Found())
            std::fprintf(stderr, " (%llu listed)", static_cast<unsigned long long>(output.Listed()));
        std::fprintf(stderr, ", merged from %llu parts that walked %.2f s together (the longest %.2f s)\n",
                     static_cast<unsigned long long>(s.Parts), static_cast<double>(s.Milliseconds) / 1000.0,
                     static_cast<double>(s.LongestMilliseconds) / 1000.0);
    }
    return kSuccess;
}

int RunExportFromList(const TOptions& options, const std::vector<std::string>& commandLine) {
    // Start time for the report's Seconds.
    const auto started = std::chrono::steady_clock::now();
    // The source is opened before anything is made, so a mistyped source leaves nothing behind.
    const std::unique_ptr<IVolumeSource> source = OpenVolumeSource(options.Source, options.SectorSize);
    std::ifstream list(options.FromList, std::ios::binary);
    if (!list) {
        Fail(options.FromList + ": cannot open");
        return kFailure;
    }
    // Whole sectors, as a scan of the source counts them.
    const uint64_t sectors = source->LengthBytes() / source->SectorSize();
    std::string error;
    std::unique_ptr<TDfxmlReport> report;
    if (!options.ReportFile.empty()) {
        // The report is made before the exporter. If the exporter cannot be prepared, the report
        // just begun is discarded.
        report = std::make_unique<TDfxmlReport>(options.ReportFile);
        const uint64_t sizeBytes = sectors * source->SectorSize();
        if (!report->Create(error) ||
            !report->Begin(commandLine, {options.Source, sizeBytes, source->SectorSize()}, error)) {
            Fail(options.ReportFile + ": " + error);
            return kFailure;
        }
    }
    std::unique_ptr<TExporter> exporter;
    if (!options.ExportDir.empty()) {
        exporter = std::make_unique<TExporter>(options.ExportDir, stderr);
        if (!exporter->Prepare()) {
            if (report)
                report->Discard();
            return kFailure;
        }
    }
    TVolumeReader reader(*source);
    // Messages found inside compressed data are expanded again from the volume, stream by stream.
    TCompressedData compressed;
    std::string streamBytes;
    const uint64_t volumeBytes = sectors * source->SectorSize();
    // Reads are clamped to the whole-sector length: with volumeBytes 1000, a read of 512 at 900
    // asks for 100 bytes, and one at or past 1000 asks for 0. The returned span views streamBytes,
    // so the next call overwrites it.
    const TCompressedData::TReader readVolume = [&](uint64_t at, uint32_t count) {
        const uint64_t available = at < volumeBytes ? volumeBytes - at : 0;
        if (!reader.Read(at, std::min<uint64_t>(count, available), streamBytes))
            return std::span<const uint8_t>();
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(streamBytes.data()), streamBytes.size());
    };
    TJsonReader json;
    std::string line;
    std::string text;
    // position counts every message line, unfit ones included, so list entry N keeps number N.
    uint64_t position = 0;
    uint64_t lineNumber = 0;
    uint64_t unfit = 0;
    // Becomes false after the first failed report write; the report is then no longer added to and
    // is discarded at the end.
    bool reportWritten = true;
    // A list that cannot be read leaves no report: it would tell of fewer messages than the list holds.
    auto stop = [&](const std::string& message) {
        Fail(message);
        if (report)
            report->Discard();
        return kFailure;
    };
    while (std::getline(list, line)) {
        ++lineNumber;
        const std::string where = options.FromList + ": line " + std::to_string(lineNumber) + ": ";
        // A line that does not parse, or lacks offset, size or sha256, stops the whole run and
        // discards the report. A message that cannot be read or does not match is only counted in
        // unfit and skipped.
        if (!json.Parse(line))
            return stop(where + json.Error());
        const auto offset = json.Number("offset");
        const auto size = json.Number("size");
        const auto sha256 = json.String("sha256");
        if (!offset || !size || !sha256)
            return stop(where + "not a message of ostrevan-scan --json (no offset, size or sha256)");
        // The N-th message of the list is RecoveredEmail<N>, as the scan that listed it would have named it.
        const uint64_t number = position++;
        const auto path = json.String("path");
        // Messages inside compressed data are named by their path, all others by their raw offset.
        const std::string place = path ? "at " + *path : "at offset " + std::to_string(*offset);
        if (path) {
            const std::optional<TCompressedData::TPath> parts = TCompressedData::ParsePath(*path);
            if (!parts)
                return stop(where + "a path that is not a place inside compressed data: " + *path);
            // The expected size and the volume length go with the path, and the stream is read
            // through readVolume.
            const auto bytes = compressed.ExpandedBytes(*parts, *size, volumeBytes, readVolume);
            if (!bytes) {
                Fail(where + "message " + std::to_string(number) + " " + place + " cannot be expanded from " +
                     options.Source);
                ++unfit;
                continue;
            }
            text.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        } else if (!reader.Read(*offset, *size, text)) {
            Fail(where + "message " + std::to_string(number) + " " + place + " cannot be read from " +
                 options.Source);
            ++unfit;
            continue;
        }
        // A plain string comparison: the list's sha256 must be written the way Sha256Hex writes
        // it, as JsonLineRest does.
        if (Sha256Hex(text) != *sha256) {
            Fail(where + "message " + std::to_string(number) + " " + place + " does not match its sha256 in " +
                 options.Source + " (is it the volume the list was made of?)");
            ++unfit;
            continue;
        }
        const bool exported = exporter && exporter->Export(number, text);
        const std::string name = exported ? TExporter::FileName(number) : std::string();
        // Exporting goes on after a report failure; only the report stops being written.
        if (report && reportWritten && !report->Add({*offset, *size, *sha256, name}, error)) {
            Fail(options.ReportFile + ": cannot write: " + error);
            reportWritten = false;
        }
    }
    // bad() marks a read error, which getline's end of file does not set, so a list read to its
    // end passes.
    if (list.bad())
        return stop(options.FromList + ": cannot read");
    if (report && reportWritten) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        TDfxmlReport::TTotals totals;
        totals.Sectors = sectors;
        totals.SizeBytes = sectors * source->SectorSize();
        // No walk took place, so unreadable sectors were not counted.
        totals.UnreadableKnown = false;
        totals.MessagesFound = position;
        // Found is every message line of the list; listed are those that were read and matched
        // their sha256.
        totals.MessagesListed = position - unfit;
        totals.Seconds = seconds;
        if (!report->Finish(totals, error)) {
            Fail(options.ReportFile + ": cannot write: " + error);
            reportWritten = false;
        }
    }
    // A report that was not written to its end is removed.
    if (report && !reportWritten)
        report->Discard();
    if (!options.Quiet) {
        if (exporter)
            std::fprintf(stderr, "ostrevan-scan: %llu messages exported to %s\n",
                         static_cast<unsigned long long>(exporter->Written()), exporter->Folder().c_str());
        if (report && reportWritten)
            std::fprintf(stderr, "ostrevan-scan: report written to %s\n", report->Path().c_str());
    }
    // Unfit messages and failed exports add up; the message names the export folder when
    // exporting, or the report otherwise.
    const uint64_t notWritten = unfit + (exporter ? exporter->NotWritten() : 0);
    if (notWritten > 0) {
        Fail(std::to_string(notWritten) + " messages of " + options.FromList + " not " +
             (exporter ? "exported to " + exporter->Folder() : std::string("reported")));
        return kFailure;
    }
    // Every message went through, so the result rests on whether the report, if any, was written
    // to its end.
    return reportWritten ? kSuccess : kFailure;
}
