// ostrevan-scan: finds e-mail messages in the raw sectors of a disk image, device or drive and lists them as a
// table or JSON Lines, optionally exporting them as .eml files.
#include "cli/Console.h"
#include "cli/DriveLister.h"
#include "cli/Exporter.h"
#include "cli/MessageOutput.h"
#include "cli/Options.h"
#include "cli/PartCommands.h"
#include "cli/TerminalProgress.h"
#include "engine/MessagePump.h"
#include "engine/ParallelScan.h"
#include "engine/ScanHardDisk.h"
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
    TSingleWalk(const TOptions& options, IProgressFactory& progress)
        : scanner_(options.Source, pump_, progress, options.SectorSize, kCliHalfWindowBytes, ModeOf(options)) {}
    TWalkFigures Figures() const { return {scanner_.SectorCount(), scanner_.GetSectorSize(), 0}; }
    uint64_t Unreadable() const { return scanner_.UnreadableSectors(); }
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
    uint64_t Unreadable() const { return scan_.UnreadableSectors(); }
    void Scan(TMessageOutput& output) {
        scan_.Scan([&output] { return output.MakeRangeOutput(); }, progress_);
    }

private:
    IProgressFactory& progress_;
    TParallelScan scan_;
};

template <typename Walk> int Run(const TOptions& options, Walk& walk, TTerminalProgress& bar) {
    TWalkFigures figures = walk.Figures();
    if (figures.SectorCount == 0) {
        Fail(options.Source + ": holds no whole sector of " + std::to_string(figures.SectorSize) + " bytes (empty)");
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
    const std::string heading = output.Heading();
    std::fputs(heading.c_str(), stdout);
    const auto started = std::chrono::steady_clock::now();
    walk.Scan(output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fflush(stdout);

    if (!options.Quiet) {
        figures.Unreadable = walk.Unreadable();
        PrintSummary(options.Source, figures, output, options.Unique, seconds);
        if (exporter)
            std::fprintf(stderr, "ostrevan-scan: %llu messages exported to %s\n",
                         static_cast<unsigned long long>(exporter->Written()), exporter->Folder().c_str());
    }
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

int Run(const TOptions& options) {
    if (!SourceLooksUsable(options.Source))
        return kFailure;
    TNoProgress noProgress;
    TTerminalProgress bar(stderr, "Scanning");
    IProgressFactory& progress =
        !options.Quiet && StderrIsTerminal() ? static_cast<IProgressFactory&>(bar) : noProgress;
    // The 9x way of reading a drive goes through one device handle and one last-error for the whole process, so
    // a drive root there is walked on one thread.
    const bool oneReader = IsDriveRoot(options.Source) && GetPlatformName() != "NT";
    if (options.Threads == 1 || oneReader) {
        TSingleWalk walk(options, progress);
        return Run(options, walk, bar);
    }
    TThreadedWalk walk(options, progress);
    return Run(options, walk, bar);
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
        if (options.Part != 0)
            return RunPart(options, kCliHalfWindowBytes);
        if (!options.FromList.empty())
            return RunExportFromList(options);
        return Run(options);
    } catch (const TVolumeError& error) {
        Fail(error.what());
    } catch (const std::exception& error) {
        Fail(options.Source + ": " + error.what());
    }
    return kFailure;
}
