// ostrevan-scan: finds e-mail messages in the raw sectors of a disk image, device or drive and lists them as a
// table or JSON Lines, optionally exporting them as .eml files.
#include "ProgramVersion.h"
#include "cli/Console.h"
#include "cli/DfxmlReport.h"
#include "cli/DriveLister.h"
#include "cli/Exporter.h"
#include "cli/MboxExport.h"
#include "cli/MessageOutput.h"
#include "cli/Options.h"
#include "cli/PartCommands.h"
#include "cli/TerminalProgress.h"
#include "engine/ScanSession.h"
#include "volume/ImageFileSource.h"
#include "volume/RawDiskAccess.h"
#include "volume/VolumeError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kBadUsage = 2;

// Half the window the command line reads through. A smaller window than the desktop program's 40 MiB gives the
// same results (the scan is tested for that) and stays in the processor's cache: on a warm 2 GiB image 1 MiB
// halves measured 0.28 s against 0.56 s for 20 MiB ones. Runs longer than this are served by copies.
constexpr uint32_t kCliHalfWindowBytes = 1 << 20;

void Fail(const std::string& message) {
    std::fprintf(stderr, "ostrevan-scan: %s\n", message.c_str());
}

// Sources that would fail deep in the volume layer with a less helpful text are refused here with the cause. A
// drive root ("C:\", "d:") names a volume even though it is also a folder.
bool SourceLooksUsable(const std::string& source) {
    std::error_code ec;
    if (!IsDriveRoot(source) && std::filesystem::is_directory(source, ec)) {
        Fail(source + ": is a folder, not a disk image or device");
        return false;
    }
    return true;
}

// What the summary line tells of the walk.
void PrintSummary(const std::string& source, const TScanResult& walk, const TMessageOutput& output, bool unique,
                  double seconds) {
    const uint64_t found = output.Found();
    const uint64_t listed = output.Listed();
    const double bytes = static_cast<double>(walk.SectorCount) * walk.SectorSize;
    const double perSecond = seconds > 0 ? bytes / seconds : 0;
    std::fprintf(stderr, "ostrevan-scan: %s: %llu sectors scanned, %llu unreadable, %llu messages found",
                 source.c_str(), static_cast<unsigned long long>(walk.SectorCount),
                 static_cast<unsigned long long>(walk.UnreadableSectors), static_cast<unsigned long long>(found));
    if (unique)
        std::fprintf(stderr, ", %llu duplicates dropped", static_cast<unsigned long long>(output.Dropped()));
    if (listed != found)
        std::fprintf(stderr, " (%llu listed)", static_cast<unsigned long long>(listed));
    std::fprintf(stderr, ", %.2f s, %.0f bytes/s (%.1f MiB/s)\n", seconds, perSecond, perSecond / (1024.0 * 1024.0));
}

int Run(const TOptions& options, const std::vector<std::string>& commandLine) {
    if (!SourceLooksUsable(options.Source))
        return kFailure;
    TScanRequest request;
    request.Source = options.Source;
    request.ImageSectorSize = options.SectorSize;
    request.Mode = options.Deep ? TScanMode::Deep : TScanMode::Standard;
    request.Threads = options.Threads;
    request.HalfWindowBytes = kCliHalfWindowBytes;
    TScanSession session(request);

    // The report and the mailbox are made only once the source has opened, so a mistyped source leaves nothing
    // behind, and before the export folder, so that a refusal (the file exists) leaves nothing either.
    std::string error;
    std::unique_ptr<TDfxmlReport> report;
    if (!options.ReportFile.empty()) {
        report = std::make_unique<TDfxmlReport>(options.ReportFile);
        if (!report->Create(error)) {
            Fail(options.ReportFile + ": " + error);
            return kFailure;
        }
    }
    std::unique_ptr<TMboxExport> mbox;
    if (!options.MboxFile.empty()) {
        mbox = std::make_unique<TMboxExport>(options.MboxFile);
        if (!mbox->Create(error)) {
            Fail(options.MboxFile + ": " + error);
            return kFailure;
        }
    }
    // A stream's size is known only at its end: the report's source then leaves it out (its totals have it).
    const uint64_t sizeKnown = IsStreamPath(options.Source) ? 0 : session.SectorCount() * session.SectorSize();
    if (report && !report->Begin(commandLine, {options.Source, sizeKnown, session.SectorSize()}, error)) {
        Fail(options.ReportFile + ": cannot write: " + error);
        return kFailure;
    }

    // The export folder is made only once the source has opened, so a mistyped source leaves nothing behind.
    std::unique_ptr<TExporter> exporter;
    if (!options.ExportDir.empty()) {
        exporter = std::make_unique<TExporter>(options.ExportDir, stderr);
        if (!exporter->Prepare())
            return kFailure;
    }

    // Each message is listed (and exported) as soon as its place in the output is known and then let go, so
    // memory stays flat however many messages the volume holds.
    TTerminalProgress bar(stderr, "Scanning");
    TMessageOutput output(options, stdout, exporter.get(), &bar);
    output.SetEvidenceFiles(report.get(), mbox.get());
    const std::string heading = output.Heading();
    std::fputs(heading.c_str(), stdout);
    const auto started = std::chrono::steady_clock::now();
    // A stream's length is known only at its end, so it has no bar to fill.
    if (!options.Quiet && StderrIsTerminal() && !IsStreamPath(options.Source))
        bar.Show(session.SectorCount());
    const TScanResult result = session.Run(output);
    bar.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fflush(stdout);

    // The report and the mailbox are finished, or removed when they could not be written whole.
    bool evidenceWritten = output.EvidenceError().empty();
    if (!evidenceWritten)
        Fail(output.EvidenceError());
    if (report && evidenceWritten &&
        !report->Finish({result.SectorCount, result.SectorCount * result.SectorSize, result.UnreadableRanges,
                         result.UnreadableSectors, output.Found(), output.Listed(), seconds},
                        error)) {
        Fail(options.ReportFile + ": cannot write: " + error);
        evidenceWritten = false;
    }
    if (mbox && evidenceWritten && !mbox->Finish(error)) {
        Fail(options.MboxFile + ": cannot write: " + error);
        evidenceWritten = false;
    }
    if (!evidenceWritten) {
        if (report)
            report->Discard();
        if (mbox)
            mbox->Discard();
    }

    if (!options.Quiet) {
        PrintSummary(options.Source, result, output, options.Unique, seconds);
        if (exporter)
            std::fprintf(stderr, "ostrevan-scan: %llu messages exported to %s\n",
                         static_cast<unsigned long long>(exporter->Written()), exporter->Folder().c_str());
        if (mbox && evidenceWritten)
            std::fprintf(stderr, "ostrevan-scan: %llu messages written to the mailbox %s\n",
                         static_cast<unsigned long long>(mbox->Messages()), mbox->Path().c_str());
        if (report && evidenceWritten)
            std::fprintf(stderr, "ostrevan-scan: report written to %s\n", report->Path().c_str());
    }
    if (!evidenceWritten)
        return kFailure;
    if (exporter && exporter->NotWritten() > 0) {
        Fail(std::to_string(exporter->NotWritten()) + " messages not exported to " + exporter->Folder());
        return kFailure;
    }
    if (std::ferror(stdout)) {
        Fail("cannot write the output");
        return kFailure;
    }
    return kSuccess;
}

} // namespace

int main(int argc, char** argv) {
    SetBinaryStdout();
    const TParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Error.empty()) {
        Fail(parsed.Error);
        std::fputs("Try 'ostrevan-scan --help'.\n", stderr);
        return kBadUsage;
    }
    const TOptions& options = parsed.Options;
    if (options.Help) {
        std::fputs(UsageText(), stdout);
        return kSuccess;
    }
    if (options.Version) {
        std::puts("ostrevan-scan " OSTREVAN_VERSION);
        return kSuccess;
    }
    try {
        if (options.ListDrives)
            return ListReadyDrives(stdout) ? kSuccess : kFailure;
        if (options.Merge)
            return RunMerge(options);
        if (!SourceLooksUsable(options.Source))
            return kFailure;
        if ((options.Part != 0 || !options.FromList.empty()) && IsStreamPath(options.Source)) {
            Fail(options.Source + ": a stream is read once, in order: --part and --from need an image file or "
                                  "device they can read at any place");
            return kFailure;
        }
        if (options.Part != 0)
            return RunPart(options, kCliHalfWindowBytes);
        if (!options.FromList.empty())
            return RunExportFromList(options);
        return Run(options, std::vector<std::string>(argv, argv + argc));
    } catch (const TVolumeError& error) {
        Fail(error.what());
    } catch (const std::exception& error) {
        Fail(options.Source + ": " + error.what());
    }
    return kFailure;
}
