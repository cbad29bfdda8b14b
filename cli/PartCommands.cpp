#include "cli/PartCommands.h"

#include "cli/MessageOutput.h"
#include "cli/PartFile.h"
#include "cli/PartMerge.h"
#include "engine/PartWalk.h"
#include "volume/VolumeSource.h"

#include <cstdio>
#include <string>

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
    const TScanMode mode = options.Deep ? TScanMode::Deep : TScanMode::Standard;
    TPartWalk walk(OpenVolumeSource(options.Source, options.SectorSize), halfWindowBytes, mode, options.Part,
                   options.Parts);
    if (walk.SectorCount() == 0) {
        Fail(options.Source + ": holds no whole sector of " + std::to_string(walk.SectorSize()) + " bytes (empty)");
        return kFailure;
    }
    const TPartEnd end = WritePartFile(walk, options, stdout);
    const TPartRange range = walk.Range();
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
    if (!merge.Check(options.PartFiles)) {
        Fail("merge: " + merge.Error());
        return kFailure;
    }
    TMessageOutput output(options, stdout, nullptr, nullptr);
    Write(output.Heading());
    const bool merged = merge.Merge(output, options.Json);
    std::fflush(stdout);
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
        if (output.Listed() != output.Found())
            std::fprintf(stderr, " (%llu listed)", static_cast<unsigned long long>(output.Listed()));
        std::fprintf(stderr, ", merged from %llu parts that walked %.2f s together (the longest %.2f s)\n",
                     static_cast<unsigned long long>(s.Parts), static_cast<double>(s.Milliseconds) / 1000.0,
                     static_cast<double>(s.LongestMilliseconds) / 1000.0);
    }
    return kSuccess;
}

int RunExportFromList(const TOptions& /*options*/) {
    Fail("--from: not built yet");
    return kFailure;
}
