#include "cli/PartCommands.h"

#include "cli/JsonWriter.h"
#include "cli/MessageOutput.h"
#include "cli/PartFile.h"
#include "cli/PartMerge.h"
#include "cli/Sha256.h"
#include "engine/KeywordSearch.h"
#include "engine/PartWalk.h"
#include "volume/VolumeSource.h"

#include <chrono>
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
    TPartHeader header;
    header.Source = options.Source;
    header.SectorSize = walk.SectorSize();
    header.Sectors = walk.SectorCount();
    header.Mode = options.Deep ? "deep" : "standard";
    if (options.HasKeyword)
        header.Keyword = options.Keyword;
    header.Part = options.Part;
    header.Parts = options.Parts;
    header.FirstSector = walk.Range().First;
    header.EndSector = walk.Range().End;
    Write(header.Line());

    const TKeywordSearch keyword(options.Keyword);
    uint64_t index = 0;
    const auto started = std::chrono::steady_clock::now();
    const TPartWalkResult result = walk.Walk([&](const TEmailView& email, const TFoundLocation& at) {
        const std::string sha256 = Sha256Hex(email.FullText);
        if (!options.HasKeyword || keyword.FoundIn(email.Body))
            Write(JsonLineStart(index) + JsonLineRest({index, at.Offset, at.RunOffset, email}, sha256));
        else
            Write(NotListedLine(at.RunOffset, sha256));
        ++index;
    });
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
    TPartEnd end;
    end.Exit = result.Exit;
    end.Meeting = result.Meeting;
    end.Messages = result.MessagesFound;
    end.Unreadable = result.UnreadableSectors;
    end.Milliseconds = static_cast<uint64_t>(milliseconds);
    Write(end.Line());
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
                     static_cast<unsigned long long>(header.FirstSector),
                     static_cast<unsigned long long>(header.EndSector), static_cast<unsigned long long>(end.Meeting),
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
