// ostrevan-scan: finds e-mail messages in the raw sectors of a disk image, device or drive and lists them as a
// table or JSON Lines, optionally exporting them as .eml files.
#include "cli/Console.h"
#include "cli/DfxmlReport.h"
#include "cli/DriveLister.h"
#include "cli/Exporter.h"
#include "cli/MboxExport.h"
#include "cli/MessageOutput.h"
#include "cli/Options.h"
#include "cli/PartCommands.h"
#include "cli/TerminalProgress.h"
#include "engine/MessagePump.h"
#include "engine/ParallelScan.h"
#include "engine/ScanHardDisk.h"
#include "volume/ImageFileSource.h"
#include "volume/RawDiskAccess.h"
#include "volume/VolumeError.h"
#include "volume/VolumeSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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

TScanMode ModeOf(const TOptions& options) {
    return options.Deep ? TScanMode::Deep : TScanMode::Standard;
}

// What a walk tells of the volume, for the summary line.
struct TWalkFigures {
    uint64_t SectorCount = 0;
    uint32_t SectorSize = 0;
    uint64_t Unreadable = 0;
};

void PrintSummary(const std::string& source, const TWalkFigures& walk, const TMessageOutput& output, bool unique,
                  double seconds) {
    const uint64_t found = output.Found();
    const uint64_t listed = output.Listed();
    const double bytes = static_cast<double>(walk.SectorCount) * walk.SectorSize;
    const double perSecond = seconds > 0 ? bytes / seconds : 0;
    std::fprintf(stderr, "ostrevan-scan: %s: %llu sectors scanned, %llu unreadable, %llu messages found",
                 source.c_str(), static_cast<unsigned long long>(walk.SectorCount),
                 static_cast<unsigned long long>(walk.Unreadable), static_cast<unsigned long long>(found));
    if (unique)
        std::fprintf(stderr, ", %llu duplicates dropped", static_cast<unsigned long long>(output.Dropped()));
    if (listed != found)
        std::fprintf(stderr, " (%llu listed)", static_cast<unsigned long long>(listed));
    std::fprintf(stderr, ", %.2f s, %.0f bytes/s (%.1f MiB/s)\n", seconds, perSecond, perSecond / (1024.0 * 1024.0));
}

// The volume walked once, on this thread, each message written as soon as it is found.
class TSingleWalk {
public:
    TSingleWalk(std::unique_ptr<IVolumeSource> source, const TOptions& options, IProgressFactory& progress)
        : scanner_(std::move(source), pump_, progress, kCliHalfWindowBytes, ModeOf(options)) {}
    TWalkFigures Figures() const { return {scanner_.SectorCount(), scanner_.GetSectorSize(), 0}; }
    bool LengthFinal() const { return scanner_.LengthFinal(); }
    uint64_t Unreadable() const { return scanner_.UnreadableSectors(); }
    std::vector<std::pair<uint64_t, uint64_t>> UnreadableRanges() const { return scanner_.UnreadableRanges(); }
    void Scan(TMessageOutput& output) {
        scanner_.SetMessageConsumer(
            [&output](const TEmailView& email, const TFoundLocation& at) { output.Write(output.Prepare(email, at)); });
        scanner_.Scan();
    }

private:
    TNullMessagePump pump_;
    TScanHardDisk scanner_;
};

// Threads that walk unless the user says: one per core, at most kMaxDefaultThreads. Each thread reads through a
// map of its own, whose pages around the walk count in the program's resident memory (a few MiB a thread, plus
// the run of text it is cutting, up to 20 MiB), so the cap keeps memory under 160 MiB on machines with many
// cores.
constexpr unsigned kMaxDefaultThreads = 4;

unsigned WalkingThreads(const TOptions& options) {
    if (options.Threads != 0)
        return options.Threads;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultThreads);
}

// The volume walked in ranges on several threads, which also prepare the output; this thread writes it in order.
class TThreadedWalk {
public:
    TThreadedWalk(const TOptions& options, IProgressFactory& progress)
        : progress_(progress), scan_([&options] { return OpenVolumeSource(options.Source, options.SectorSize); },
                                     {WalkingThreads(options), 0, kCliHalfWindowBytes, ModeOf(options)}) {}
    TWalkFigures Figures() const { return {scan_.SectorCount(), scan_.GetSectorSize(), 0}; }
    bool LengthFinal() const { return true; }
    uint64_t Unreadable() const { return scan_.UnreadableSectors(); }
    std::vector<std::pair<uint64_t, uint64_t>> UnreadableRanges() const { return scan_.UnreadableRanges(); }
    void Scan(TMessageOutput& output) {
        scan_.Scan([&output] { return output.MakeRangeOutput(); }, progress_);
    }

private:
    IProgressFactory& progress_;
    TParallelScan scan_;
};

template <typename Walk>
int Run(const TOptions& options, const std::vector<std::string>& commandLine, Walk& walk, TTerminalProgress& bar) {
    TWalkFigures figures = walk.Figures();
    if (figures.SectorCount == 0) {
        Fail(options.Source + ": holds no whole sector of " + std::to_string(figures.SectorSize) + " bytes (empty)");
        return kFailure;
    }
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
    const uint64_t sizeKnown = walk.LengthFinal() ? figures.SectorCount * figures.SectorSize : 0;
    if (report && !report->Begin(commandLine, {options.Source, sizeKnown, figures.SectorSize}, error)) {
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
    TMessageOutput output(options, stdout, exporter.get(), &bar);
    output.SetEvidenceFiles(report.get(), mbox.get());
    const std::string heading = output.Heading();
    std::fputs(heading.c_str(), stdout);
    const auto started = std::chrono::steady_clock::now();
    walk.Scan(output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fflush(stdout);
    figures = walk.Figures(); // a stream's length is known only now
    figures.Unreadable = walk.Unreadable();

    // The report and the mailbox are finished, or removed when they could not be written whole.
    bool evidenceWritten = output.EvidenceError().empty();
    if (!evidenceWritten)
        Fail(output.EvidenceError());
    if (report && evidenceWritten &&
        !report->Finish({figures.SectorCount, figures.SectorCount * figures.SectorSize, walk.UnreadableRanges(),
                         figures.Unreadable, output.Found(), output.Listed(), seconds},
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
        PrintSummary(options.Source, figures, output, options.Unique, seconds);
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

int Run(const TOptions& options, const std::vector<std::string>& commandLine) {
    if (!SourceLooksUsable(options.Source))
        return kFailure;
    TNoProgress noProgress;
    TTerminalProgress bar(stderr, "Scanning");
    IProgressFactory& progress =
        !options.Quiet && StderrIsTerminal() ? static_cast<IProgressFactory&>(bar) : noProgress;
    // The 9x way of reading a drive goes through one device handle and one last-error for the whole process, so
    // a drive root there is walked on one thread.
    const bool oneReader = IsDriveRoot(options.Source) && GetPlatformName() != "NT";
    // A stream (standard input, a pipe) is read once, in order, so it too is walked on one thread.
    std::unique_ptr<IVolumeSource> source = OpenVolumeSource(options.Source, options.SectorSize);
    if (options.Threads == 1 || oneReader || source->SequentialOnly()) {
        TSingleWalk walk(std::move(source), options, progress);
        return Run(options, commandLine, walk, bar);
    }
    source.reset();
    TThreadedWalk walk(options, progress);
    return Run(options, commandLine, walk, bar);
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
        std::puts("ostrevan-scan 1.0");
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
