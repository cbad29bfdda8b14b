// ostrevan-scan's option parsing: any argument list is either refused with a reason or gives options that make
// sense, and those options written back as arguments parse to the same options.
// Input: the arguments, separated by NUL bytes.
#include "cli/Options.h"
#include "tests/fuzz/FuzzInput.h"

#include <string>
#include <vector>

namespace {

// Cuts the text at every NUL and keeps empty pieces, so "ab\0\0c" gives {"ab", "", "c"}, and an
// empty text gives one empty argument.
std::vector<std::string> SplitAtNul(std::string_view text) {
    std::vector<std::string> args;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\0', start);
        args.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return args;
        start = end + 1;
    }
}

// Writes the options back as an argument list, leaving out any value that equals what the checks
// below allow as unset: sector size 512, zero threads, part 0.
std::vector<std::string> AsArguments(const TOptions& o) {
    std::vector<std::string> args;
    // In merge mode only four flags and the part files are written, so any other field must
    // already hold its default to survive the round trip.
    if (o.Merge) {
        args.push_back("merge");
        const std::pair<bool, const char*> mergeFlags[] = {
            {o.Json, "--json"}, {o.Unique, "--unique"}, {o.Quiet, "-q"}, {o.Help, "--help"}};
        for (const auto& [set, flag] : mergeFlags)
            if (set)
                args.push_back(flag);
        if (!o.PartFiles.empty())
            args.push_back("--");
        args.insert(args.end(), o.PartFiles.begin(), o.PartFiles.end());
        return args;
    }
    const std::pair<bool, const char*> flags[] = {
        {o.ListDrives, "--list-drives"}, {o.Json, "--json"}, {o.Quiet, "-q"},       {o.Help, "--help"},
        {o.Version, "--version"},        {o.Deep, "--deep"}, {o.Unique, "--unique"}};
    for (const auto& [set, flag] : flags)
        if (set)
            args.push_back(flag);
    if (o.HasKeyword)
        args.insert(args.end(), {"--keyword", o.Keyword});
    if (!o.ExportDir.empty())
        args.insert(args.end(), {"--export", o.ExportDir});
    if (o.SectorSize != 512)
        args.insert(args.end(), {"--sector-size", std::to_string(o.SectorSize)});
    if (o.Threads != 0)
        args.insert(args.end(), {"--threads", std::to_string(o.Threads)});
    // Part is written as "Part/Parts", for example 2/5; the check on Part and Parts below makes
    // Parts nonzero here.
    if (o.Part != 0)
        args.insert(args.end(), {"--part", std::to_string(o.Part) + "/" + std::to_string(o.Parts)});
    // The pairs hold references to the strings in `o`, not copies.
    const std::pair<const std::string&, const char*> files[] = {
        {o.MboxFile, "--export-mbox"}, {o.ReportFile, "--report"}, {o.FromList, "--from"}};
    for (const auto& [file, option] : files)
        if (!file.empty())
            args.insert(args.end(), {option, file});
    // The source always comes last, after "--".
    if (!o.Source.empty())
        args.insert(args.end(), {"--", o.Source});
    return args;
}

bool SameOptions(const TOptions& a, const TOptions& b) {
    return a.Source == b.Source && a.ListDrives == b.ListDrives && a.Json == b.Json && a.Quiet == b.Quiet &&
           a.Help == b.Help && a.Version == b.Version && a.HasKeyword == b.HasKeyword && a.Keyword == b.Keyword &&
           a.ExportDir == b.ExportDir && a.SectorSize == b.SectorSize && a.Deep == b.Deep && a.Unique == b.Unique &&
           a.Threads == b.Threads && a.MboxFile == b.MboxFile && a.ReportFile == b.ReportFile && a.Part == b.Part &&
           a.Parts == b.Parts && a.FromList == b.FromList && a.Merge == b.Merge && a.PartFiles == b.PartFiles;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    // An empty input stands for no arguments at all; splitting it would give one empty argument
    // instead.
    const std::vector<std::string> args = size == 0 ? std::vector<std::string>{} : SplitAtNul(input.Rest());
    const TParsedOptions parsed = ParseOptions(args);
    // Refused lists are fine; only accepted options must pass the checks and the round trip.
    if (!parsed.Error.empty())
        return 0;
    const TOptions& o = parsed.Options;
    // Accepted options always have something to act on.
    FUZZ_CHECK(!o.Source.empty() || o.Help || o.Version || o.ListDrives || (o.Merge && !o.PartFiles.empty()));
    FUZZ_CHECK(o.Part <= o.Parts && (o.Part == 0) == (o.Parts == 0));
    // A power of two has one set bit, so x & (x - 1) is zero: 4096 & 4095 is 0, but 1536 & 1535 is
    // 1024.
    FUZZ_CHECK(o.SectorSize >= 512 && o.SectorSize <= 65536 && (o.SectorSize & (o.SectorSize - 1)) == 0);
    FUZZ_CHECK(o.HasKeyword == !o.Keyword.empty());
    FUZZ_CHECK(o.Threads <= 256);

    // Parsing the written-back arguments must succeed and give back field-for-field equal options.
    const TParsedOptions again = ParseOptions(AsArguments(o));
    FUZZ_CHECK(again.Error.empty() && SameOptions(again.Options, o));
    return 0;
}
