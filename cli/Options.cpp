/*
 * Turns the argument list into TOptions, or into a usage error. ParseOptions hands a leading
 * "merge" to ParseMergeOptions. Otherwise it walks the arguments once, takes each option's value
 * from the next argument, and then checks combinations of options. Numeric values go through
 * ParseNumber, which ParseSectorSize and ParsePart narrow further. The first error ends parsing,
 * and the returned TParsedOptions then holds the options as far as they were filled.
 */
#include "cli/Options.h"

#include <charconv>

namespace {

// A whole decimal number from `least` to `most`, nothing else.
bool ParseNumber(const std::string& text, uint32_t least, uint32_t most, uint32_t& number) {
    uint32_t value = 0;
    // from_chars into uint32_t accepts no sign and no leading space, so "-1" and " 5" fail. An
    // empty text fails too, and a value above 4294967295 gives result_out_of_range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text: "12x" stops after "12". On any failure `number` is left
    // unchanged.
    if (ec != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return false;
    number = value;
    return true;
}

// Sector sizes that real media use: a power of two from 512 to 64 KiB.
bool ParseSectorSize(const std::string& text, uint32_t& size) {
    uint32_t value = 0;
    // value & (value - 1) clears the lowest set bit, which gives zero only for a power of two:
    // 4096 & 4095 = 0, but 1536 & 1535 = 1024, so 1536 is refused.
    if (!ParseNumber(text, 512, 65536, value) || (value & (value - 1)) != 0)
        return false;
    size = value;
    return true;
}

// "K/N" with 1 <= K <= N <= kMostParts.
bool ParsePart(const std::string& text, uint64_t& part, uint64_t& parts) {
    constexpr uint32_t kMostParts = 1000000;
    // Only the first slash splits the text: "3/64" gives "3" and "64", while "3/6/4" leaves "6/4",
    // which ParseNumber refuses, and "/64" leaves an empty K.
    const size_t slash = text.find('/');
    uint32_t k = 0;
    uint32_t n = 0;
    // K above N, as in "5/4", is refused after both numbers have parsed.
    if (slash == std::string::npos || !ParseNumber(text.substr(0, slash), 1, kMostParts, k) ||
        !ParseNumber(text.substr(slash + 1), 1, kMostParts, n) || k > n)
        return false;
    part = k;
    parts = n;
    return true;
}

// `merge FILE...`: only the options that shape the output; the parts' files say how they were scanned.
TParsedOptions ParseMergeOptions(const std::vector<std::string>& args) {
    TParsedOptions parsed;
    TOptions& o = parsed.Options;
    o.Merge = true;
    bool onlyOperands = false;
    // Starts at 1 to skip the word "merge".
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg.empty()) {
            parsed.Error = "merge: an empty argument is not a part's file";
            return parsed;
        } else if (onlyOperands || arg[0] != '-') {
            o.PartFiles.push_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "--json") {
            o.Json = true;
        } else if (arg == "--unique") {
            o.Unique = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.Quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            o.Help = true;
        } else {
            parsed.Error = "merge: unknown option '" + arg + "' (merge takes --json, --unique and -q; the parts' "
                           "files say how they were scanned)";
            return parsed;
        }
    }
    // Help without any files is allowed, so "merge -h" still reaches the usage text.
    if (o.PartFiles.empty() && !o.Help)
        parsed.Error = "merge: no part's file given";
    return parsed;
}

} // namespace

const char* UsageText() {
    return "Usage: ostrevan-scan [options] SOURCE\n"
           "Finds e-mail messages in the raw sectors of a disk volume, deleted ones included.\n"
           "\n"
           "  SOURCE              a disk image file (raw; split raw from its first piece, name.001; in the\n"
           "                      Linux build also E01/Ex01, VHD, VHDX, VMDK, QCOW2; told by content), a\n"
           "                      device node (/dev/sdb1, \\\\.\\PhysicalDrive1), - for standard input (read once,\n"
           "                      in order, on one thread) or, on Windows, a drive root (C:\\)\n"
           "  --list-drives       list the drives that are ready to scan and exit\n"
           "  --json              one JSON object per message on stdout, in the order found (JSON Lines)\n"
           "  --export DIR        write each listed message as DIR/RecoveredEmail<N>.eml (N = its position\n"
           "                      in the output, from 0); DIR is created if missing, no file is overwritten\n"
           "  --export-mbox FILE  write the listed messages as one mailbox FILE (mboxrd), for mail programs\n"
           "                      to import; FILE must not exist\n"
           "  --report FILE       write the scan as a DFXML report FILE: the program and its command line,\n"
           "                      the source, each listed message's place, size and SHA-256 (and .eml name\n"
           "                      when exported), the unreadable sectors; FILE must not exist\n"
           "  --keyword WORD      list only messages whose body holds WORD (case-insensitive)\n"
           "  --deep              find mail as it is really stored: LF line ends, long header blocks, mbox\n"
           "                      members, 8-bit text, messages that start inside a sector\n"
           "  --unique            list each message text once (its first occurrence); the summary says how\n"
           "                      many duplicates were dropped\n"
           "  --sector-size N     sector size for an image file (default 512)\n"
           "  --threads N         walk the volume on N threads (default: one per core, at most 4); the\n"
           "                      output is the same for any N\n"
           "  --part K/N          walk only part K of N nearly equal parts of the volume and write, as JSON\n"
           "                      Lines, what 'merge' needs to join the parts (each part may run on another\n"
           "                      machine); --deep, --keyword and --threads (default 1) apply to the part\n"
           "  --from LIST         with --export or --report: write the messages of LIST (the --json output of\n"
           "                      a scan or of a merge) from SOURCE, each checked against its SHA-256\n"
           "  -q, --quiet         no progress bar and no summary\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Usage: ostrevan-scan merge [--json] [--unique] [-q] FILE...\n"
           "Merges the files of every part of one scan (in any order) into the output of the scan of the\n"
           "whole volume: the table, or with --json the JSON Lines; --unique is applied here.\n"
           "\n"
           "Exit status: 0 success, 1 failure (source unusable, a message not exported, the report or the\n"
           "mailbox exists or was not written), 2 bad usage.\n";
}

TParsedOptions ParseOptions(const std::vector<std::string>& args) {
    // Only the first argument selects merge; the list holds no program name, since the main loop
    // below takes its first element as a possible SOURCE.
    if (!args.empty() && args.front() == "merge")
        return ParseMergeOptions(args);
    TParsedOptions parsed;
    TOptions& o = parsed.Options;
    // fail returns a copy of parsed with the message set; options filled before the error stay in
    // it.
    auto fail = [&](std::string message) {
        parsed.Error = std::move(message);
        return parsed;
    };
    bool onlyOperands = false;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // value consumes the next argument and moves k past it, whatever that argument looks like:
        // "--export --json" takes "--json" as the folder. It returns false only when the list has
        // ended.
        auto value = [&](std::string& into) {
            if (k + 1 >= args.size())
                return false;
            into = args[++k];
            return true;
        };
        // A lone "-" (standard input) and an empty argument count as SOURCE, and after "--" so
        // does every argument, even "-x".
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            // A second SOURCE is an error; it does not replace the first.
            if (!o.Source.empty())
                return fail("more than one SOURCE given ('" + o.Source + "' and '" + arg + "')");
            o.Source = arg;
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "--list-drives") {
            o.ListDrives = true;
        } else if (arg == "--json") {
            o.Json = true;
        } else if (arg == "--deep") {
            o.Deep = true;
        } else if (arg == "--unique") {
            o.Unique = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.Quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            o.Help = true;
        } else if (arg == "--version") {
            o.Version = true;
        } else if (arg == "--export") {
            if (!value(o.ExportDir) || o.ExportDir.empty())
                return fail("--export needs a folder");
        } else if (arg == "--export-mbox") {
            if (!value(o.MboxFile) || o.MboxFile.empty())
                return fail("--export-mbox needs a file name");
        } else if (arg == "--report") {
            if (!value(o.ReportFile) || o.ReportFile.empty())
                return fail("--report needs a file name");
        } else if (arg == "--keyword") {
            if (!value(o.Keyword) || o.Keyword.empty())
                return fail("--keyword needs a non-empty word");
            // HasKeyword is set only after a non-empty word was taken.
            o.HasKeyword = true;
        } else if (arg == "--sector-size") {
            std::string text;
            // A failed parse leaves SectorSize at its previous value, but the error returns at
            // once.
            if (!value(text) || !ParseSectorSize(text, o.SectorSize))
                return fail("--sector-size needs a power of two from 512 to 65536");
        } else if (arg == "--threads") {
            std::string text;
            // Threads can be 0 only when --threads is absent, because any given value must be from
            // 1 to 256.
            if (!value(text) || !ParseNumber(text, 1, 256, o.Threads))
                return fail("--threads needs a number from 1 to 256");
        } else if (arg == "--part") {
            std::string text;
            if (!value(text) || !ParsePart(text, o.Part, o.Parts))
                return fail("--part needs K/N, the K-th of N parts, 1 <= K <= N <= 1000000 (e.g. 3/64)");
        } else if (arg == "--from") {
            if (!value(o.FromList) || o.FromList.empty())
                return fail("--from needs a list (the --json output of a scan or of a merge)");
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    // Help, version and drive listing need no SOURCE and skip the combination checks.
    if (o.Help || o.Version || o.ListDrives)
        return parsed;
    if (o.Source.empty())
        return fail("no SOURCE given");
    // Part is non-zero only after --part parsed, because ParsePart sets K to at least 1.
    if (o.Part != 0) {
        if (o.Unique)
            return fail("--unique is applied by 'ostrevan-scan merge', not by a part");
        if (!o.ExportDir.empty())
            return fail("--export does not go with --part: export from the merged list (--export DIR --from LIST)");
        if (!o.FromList.empty())
            return fail("--from does not go with --part");
    }
    if (!o.FromList.empty()) {
        if (o.ExportDir.empty() && o.ReportFile.empty())
            return fail("--from needs --export DIR or --report FILE");
        // Any --threads fails here, since Threads stays 0 only when the option is absent.
        if (o.Deep || o.HasKeyword || o.Unique || o.Threads != 0)
            return fail("--from takes the messages of the list as they are: no --deep, --keyword, --unique or "
                        "--threads");
    }
    return parsed;
}
