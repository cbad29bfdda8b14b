/*
 * Builds a DFXML report for a scan in the `pending_` buffer and writes it to a file that is
 * created only when none exists. Calls go in order: Create, then Begin, which writes the head at
 * once, then Add for each message, which writes only once about 1 MiB has piled up, then Finish,
 * which writes the rest and closes the file; Discard drops an unfinished report instead. Every
 * text that comes from outside passes through Escaped before it is added.
 */
#include "cli/DfxmlReport.h"

#include "ProgramVersion.h"
#include "volume/ContainerImage.h"

#include <chrono>
#include <cstdio>

namespace {

// The current moment in UTC as ISO 8601 ("2026-12-13T04:30:00Z").
std::string NowIso8601() {
    using namespace std::chrono;
    // Flooring to whole seconds leaves hh_mm_ss with no fraction, and flooring to days splits the
    // moment into a calendar date and the time since midnight.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Chosen when compiling: the compiler's own version macro is joined to the prefix by literal
// concatenation, so the text describes the build.
std::string CompilerText() {
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

std::string Element(const char* name, std::string_view text) {
    return std::string("<") + name + ">" + TDfxmlReport::Escaped(text) + "</" + name + ">";
}

// Length of the UTF-8 sequence starting at `text[at]`, 0 when it is not a valid one.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t point = 0;
    if (lead < 0x80)
        return 1;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above only
    // points beyond U+10FFFF, so they fall to the invalid case.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so no byte past the end is read.
    if (at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        point = (point << 6) | (byte(at + k) & 0x3F);
    }
    // E0 80 80 decodes to 0 and is rejected as overlong, ED A0 80 decodes to the surrogate 0xD800,
    // F4 90 80 80 decodes to 0x110000, beyond Unicode, and U+FFFE and U+FFFF are not XML
    // characters.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    const bool notXml = point == 0xFFFE || point == 0xFFFF || point > 0x10FFFF;
    return overlong || surrogate || notXml ? 0 : length;
}

} // namespace

// Walks the text once: the five markup characters become entities, a valid UTF-8 sequence is
// copied whole, and anything else costs one '?' per byte before the next byte is tried, so C3 28
// comes out as "?(".
std::string TDfxmlReport::Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default: {
            const size_t length = Utf8Length(text, at);
            // Tab, line feed and carriage return are the only control bytes XML allows; other
            // control bytes, and DEL, become '?'.
            const bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
            if (length == 0 || control || c == 0x7f) {
                out += '?';
                ++at;
                continue;
            }
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        }
        ++at;
    }
    return out;
}

bool TDfxmlReport::Create(std::string& error) {
    return file_.CreateNamed(path_, error);
}

bool TDfxmlReport::Begin(const std::vector<std::string>& commandLine, const TSource& source, std::string& error) {
    std::string command;
    for (const std::string& argument : commandLine) {
        if (!command.empty())
            command += ' ';
        // Arguments that are empty or hold blanks, quotes or backslashes are wrapped in single
        // quotes so the joined line still shows where each one begins; Element escapes the whole
        // line later.
        const bool quote = argument.empty() || argument.find_first_of(" \t\"'\\") != std::string::npos;
        command += quote ? "'" + argument + "'" : argument;
    }
    pending_ += "<?xml version='1.0' encoding='UTF-8'?>\n"
                "<dfxml xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
                "       xmlns:dc='http://purl.org/dc/elements/1.1/' version='1.0'>\n"
                "  <metadata>\n"
                "    <dc:type>Carve Report</dc:type>\n"
                "  </metadata>\n"
                "  <creator version='1.0'>\n"
                "    <program>ostrevan-scan</program>\n"
                "    <version>" OSTREVAN_VERSION "</version>\n"
                "    <build_environment>\n"
                "      " + Element("compiler", CompilerText()) + "\n";
    // Escaped because these values sit inside single-quoted attributes.
    for (const auto& [name, version] : ContainerLibraryVersions())
        pending_ += "      <library name='" + Escaped(name) + "' version='" + Escaped(version) + "'/>\n";
    pending_ += "    </build_environment>\n"
                "    <execution_environment>\n"
                "      " + Element("command_line", command) + "\n"
                "      " + Element("start_time", NowIso8601()) + "\n"
                "    </execution_environment>\n"
                "  </creator>\n"
                "  <source>\n"
                "    " + Element("image_filename", source.Name) + "\n";
    if (source.SizeBytes > 0)
        pending_ += "    <imagesize>" + std::to_string(source.SizeBytes) + "</imagesize>\n";
    pending_ += "    <sectorsize>" + std::to_string(source.SectorSize) + "</sectorsize>\n"
                "  </source>\n";
    // The head is written at once rather than waiting for the 1 MiB threshold.
    return Flush(true, error);
}

bool TDfxmlReport::Add(const TMessage& message, std::string& error) {
    pending_ += "  <fileobject>\n";
    if (!message.ExportName.empty())
        pending_ += "    " + Element("filename", message.ExportName) + "\n";
    // Each message is a single contiguous run: its offset 0 lies at `Offset` on the disk, and the
    // run spans its whole size.
    const std::string size = std::to_string(message.Size);
    pending_ += "    <filesize>" + size + "</filesize>\n"
                "    <byte_runs>\n"
                "      <byte_run file_offset='0' img_offset='" + std::to_string(message.Offset) + "' len='" + size +
                "'/>\n"
                "    </byte_runs>\n"
                "    <hashdigest type='sha256'>" + std::string(message.Sha256Hex) + "</hashdigest>\n"
                "  </fileobject>\n";
    // Held back until the buffer reaches 1 MiB, so a scan with many finds writes in large pieces.
    return Flush(false, error);
}

bool TDfxmlReport::Finish(const TTotals& totals, std::string& error) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", totals.Seconds);
    pending_ += "  <runstats>\n"
                "    <clocktime>" + std::string(seconds) + "</clocktime>\n"
                "    <sectors>" + std::to_string(totals.Sectors) + "</sectors>\n"
                "    <imagesize>" + std::to_string(totals.SizeBytes) + "</imagesize>\n";
    if (totals.UnreadableKnown) {
        pending_ += "    <unreadable_sectors count='" + std::to_string(totals.UnreadableSectors) + "'>\n";
        // Runs are half-open, so (100, 108) is written as start='100' count='8'.
        for (const auto& [first, end] : totals.UnreadableRuns)
            pending_ += "      <sector_run start='" + std::to_string(first) + "' count='" +
                        std::to_string(end - first) + "'/>\n";
        pending_ += "    </unreadable_sectors>\n";
    }
    pending_ += "    <messages_found>" + std::to_string(totals.MessagesFound) + "</messages_found>\n"
                "    <messages_listed>" + std::to_string(totals.MessagesListed) + "</messages_listed>\n"
                "  </runstats>\n"
                "</dfxml>\n";
    return Flush(true, error) && file_.Close(error);
}

bool TDfxmlReport::Flush(bool always, std::string& error) {
    // 1u << 20 is 1,048,576 bytes; below that, a call that is not forced writes nothing.
    if (!always && pending_.size() < (1u << 20))
        return true;
    const bool written = file_.Write(pending_, error);
    // The buffer is emptied whether or not the write succeeded, and the write's result is
    // returned.
    pending_.clear();
    return written;
}
