// ostrevan-scan: finds e-mail messages in the raw sectors of a disk image, device or drive and lists them as a
// table or JSON Lines, optionally exporting them as .eml files.
#include "ProgramVersion.h"
#include "cli/Console.h"
#include "cli/DriveLister.h"
#include "cli/Exporter.h"
#include "cli/MessageOutput.h"
#include "cli/Options.h"
#include "cli/PartCommands.h"
#include "cli/TerminalProgress.h"
#include "engine/ScanSession.h"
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

int Run(const TOptions& options) {
    if (!SourceLooksUsable(options.Source))
        return kFailure;
    TScanRequest request;
    request.Source = options.Source;
    request.ImageSectorSize = options.SectorSize;
    request.Mode = options.Deep ? TScanMode::Deep : TScanMode::Standard;
    request.Threads = options.Threads;
    request.HalfWindowBytes = kCliHalfWindowBytes;
    TScanSession session(request);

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
    const std::string heading = output.Heading();
    std::fputs(heading.c_str(), stdout);
    const auto started = std::chrono::steady_clock::now();
    if (!options.Quiet && StderrIsTerminal())
        bar.Show(session.SectorCount());
    const TScanResult result = session.Run(output);
    bar.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fflush(stdout);

    if (!options.Quiet) {
        PrintSummary(options.Source, result, output, options.Unique, seconds);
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
