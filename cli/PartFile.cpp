/*
 * Writes and reads back the JSON Lines file of one part of a split scan. WritePartFile builds a
 * TPartHeader from the walk and the options and writes it as the first line. It then runs the walk
 * with a TPartSink, which writes one line per message, and writes the TPartEnd record only when
 * the walk completed. The sink works either in one step (Deliver) or two: Prepare computes the
 * hash and line text, and DeliverPrepared only writes them and advances the index. The Read
 * methods and KindOfPartLine parse these same lines back for the merge.
 */
#include "cli/PartFile.h"

#include "cli/JsonWriter.h"
#include "cli/Sha256.h"
#include "engine/KeywordSearch.h"
#include "engine/ScanSink.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <memory>
#include <vector>

namespace {

std::string Number(uint64_t value) {
    return std::to_string(value);
}

void Write(const std::string& text, std::FILE* out) {
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

// Keys come in a fixed order, with "ostrevan_part" first, so KindOfPartLine sees the header as
// Other. An empty fingerprint is written as null and a missing keyword as null; Read maps both
// back, so the header survives a round trip.
std::string TPartHeader::Line() const {
    return "{\"ostrevan_part\":" + Number(kFormat) + ",\"source\":" + JsonString(Source) +
           ",\"fingerprint\":" + (Fingerprint.empty() ? std::string("null") : JsonString(Fingerprint)) +
           ",\"sector_size\":" + Number(SectorSize) + ",\"sectors\":" + Number(Sectors) +
           ",\"mode\":" + JsonString(Mode) + ",\"keyword\":" + (Keyword ? JsonString(*Keyword) : std::string("null")) +
           ",\"part\":" + Number(Part) + ",\"parts\":" + Number(Parts) + ",\"first_sector\":" + Number(FirstSector) +
           ",\"end_sector\":" + Number(EndSector) + "}\n";
}

// The format key is checked first, so a file from elsewhere gets the "not a part" reason rather
// than a missing-field one.
bool TPartHeader::Read(const TJsonReader& json, std::string& error) {
    const auto format = json.Number("ostrevan_part");
    if (!format) {
        error = "not a part of an ostrevan-scan (its first line is no part's description)";
        return false;
    }
    if (*format != kFormat) {
        error = "a part written in format " + Number(*format) + ", which this ostrevan-scan does not read";
        return false;
    }
    const auto source = json.String("source");
    const auto sectorSize = json.Number("sector_size");
    const auto sectors = json.Number("sectors");
    const auto mode = json.String("mode");
    const auto part = json.Number("part");
    const auto parts = json.Number("parts");
    const auto first = json.Number("first_sector");
    const auto end = json.Number("end_sector");
    const TJsonReader::TField* keyword = json.Find("keyword");
    const TJsonReader::TField* fingerprint = json.Find("fingerprint");
    // Fingerprint and keyword must be present but may be null. The ranges enforced are: sector
    // size from 1 to UINT32_MAX, at least one part, 1 <= part <= parts, and first <= end. For
    // example, part 3 of 2 is refused.
    if (!source || !fingerprint || !sectorSize || !sectors || !mode || !part || !parts || !first || !end || !keyword ||
        (keyword->Kind != TJsonReader::TKind::String && keyword->Kind != TJsonReader::TKind::Null) ||
        *sectorSize == 0 || *sectorSize > UINT32_MAX || *parts == 0 || *part == 0 || *part > *parts || *first > *end) {
        error = "a part's first line with a field missing or out of range";
        return false;
    }
    Source = *source;
    // Any fingerprint that is not a string is read as empty, which means unknown.
    Fingerprint = fingerprint->Kind == TJsonReader::TKind::String ? fingerprint->Text : std::string();
    SectorSize = static_cast<uint32_t>(*sectorSize);
    Sectors = *sectors;
    Mode = *mode;
    Keyword = keyword->Kind == TJsonReader::TKind::String ? std::optional<std::string>(keyword->Text) : std::nullopt;
    Part = *part;
    Parts = *parts;
    FirstSector = *first;
    EndSector = *end;
    return true;
}

std::string TPartHeader::ScanDescription() const {
    std::string text = Number(Sectors) + " sectors of " + Number(SectorSize) + " bytes, " + Mode + " scan";
    if (Keyword)
        text += ", keyword " + JsonString(*Keyword);
    return text + ", " + Number(Parts) + " parts";
}

// Source, fingerprint, part number and range are left out, so the same volume read under another
// path still counts as the same scan; the volume is checked apart, in OtherVolume.
bool TPartHeader::SameScan(const TPartHeader& other) const {
    return SectorSize == other.SectorSize && Sectors == other.Sectors && Mode == other.Mode &&
           Keyword == other.Keyword && Parts == other.Parts;
}

// When either fingerprint is empty the two parts are not told apart; only two known, different
// fingerprints count.
bool TPartHeader::OtherVolume(const TPartHeader& other) const {
    return !Fingerprint.empty() && !other.Fingerprint.empty() && Fingerprint != other.Fingerprint;
}

std::string TPartEnd::Line() const {
    return "{\"part_end\":true,\"exit\":" + Number(Exit) + ",\"meeting\":" + Number(Meeting) +
           ",\"messages\":" + Number(Messages) + ",\"unreadable\":" + Number(Unreadable) +
           ",\"milliseconds\":" + Number(Milliseconds) + "}\n";
}

bool TPartEnd::Read(const TJsonReader& json, std::string& error) {
    const auto exit = json.Number("exit");
    const auto meeting = json.Number("meeting");
    const auto messages = json.Number("messages");
    const auto unreadable = json.Number("unreadable");
    const auto milliseconds = json.Number("milliseconds");
    // Requiring the first field to be "part_end": true stops a message line that happens to carry
    // these keys from passing as an end record.
    if (KindOfPartLine(json) != TPartLine::End || !exit || !meeting || !messages || !unreadable || !milliseconds) {
        error = "a part's end record with a field missing";
        return false;
    }
    Exit = *exit;
    Meeting = *meeting;
    Messages = *messages;
    Unreadable = *unreadable;
    Milliseconds = *milliseconds;
    return true;
}

// Classification uses only the first field's key and kind. An empty object, a header line or
// anything unknown yields Other.
TPartLine KindOfPartLine(const TJsonReader& json) {
    const auto& fields = json.Fields();
    if (fields.empty())
        return TPartLine::Other;
    const TJsonReader::TField& first = fields.front();
    if (first.Key == "index" && first.Kind == TJsonReader::TKind::Number)
        return TPartLine::Listed;
    if (first.Key == "not_listed" && first.Kind == TJsonReader::TKind::True)
        return TPartLine::NotListed;
    if (first.Key == "part_end" && first.Kind == TJsonReader::TKind::True)
        return TPartLine::End;
    return TPartLine::Other;
}

// The run offset lets the merge place and skip this message like a listed one, and the hash keeps
// it in --unique.
std::string NotListedLine(uint64_t runOffset, const std::string& sha256) {
    return "{\"not_listed\":true,\"run_offset\":" + Number(runOffset) + ",\"sha256\":" + JsonString(sha256) + "}\n";
}

namespace {

// A message made ready for the part's file on the thread that found it: its line after the index (hash, fields),
// or the line of a message the keyword left out.
struct TReadyLine {
    // True when Text is the rest of a listed line after its index; false when Text is a whole
    // not_listed line.
    bool Listed = false;
    std::string Text;
};

// Writes the part's messages as the walk hands them on, each with its index within the part. Every message gets
// its hash, the ones the keyword leaves out too: the merge's --unique needs it.
class TPartSink final : public IScanSink {
public:
    // keyword_ is built from options.Keyword even without a keyword; ReadyLine only consults it
    // when HasKeyword is set.
    TPartSink(const TOptions& options, std::FILE* out, TTerminalProgress* bar, TPartRange range)
        : options_(options), keyword_(options.Keyword), out_(out), bar_(bar), range_(range) {}

    // Const and touching no counters, so it can run apart from Write. The hash covers the full
    // text of every message. A message is listed when no keyword is set or the keyword is found in
    // its body.
    TReadyLine ReadyLine(const TEmailView& email, const TFoundLocation& at) const {
        const std::string sha256 = Sha256Hex(email.FullText);
        if (!options_.HasKeyword || keyword_.FoundIn(email.Body))
            return {true, JsonLineRest({0, at.Offset, at.RunOffset, email, at.Path}, sha256)};
        return {false, NotListedLine(at.RunOffset, sha256)};
    }
    // The bar is cleared before each line so its text and the line do not mix. The index advances
    // for not-listed lines too, so indices count every message of the part. A stream error returns
    // false, and the walk then ends without an end record.
    bool Write(const TReadyLine& line) {
        if (bar_)
            bar_->Interrupt();
        if (line.Listed)
            ::Write(JsonLineStart(index_), out_);
        ::Write(line.Text, out_);
        ++index_;
        return !std::ferror(out_);
    }

    bool Deliver(const TEmailView& email, const TFoundLocation& location) override {
        return Write(ReadyLine(email, location));
    }
    std::any Prepare(const TEmailView& email, const TFoundLocation& location) override {
        return ReadyLine(email, location);
    }
    bool DeliverPrepared(std::any& prepared, const TFoundLocation&) override {
        // The any must hold a TReadyLine, as Prepare stores; any other content throws
        // std::bad_any_cast.
        return Write(std::any_cast<const TReadyLine&>(prepared));
    }
    bool Progress(const TScanProgress& progress) override {
        // The sector is clamped into the part's range before subtracting. With range 100..200:
        // sector 150 moves the bar to 50, sector 250 to 100, sector 50 to 0.
        if (bar_)
            bar_->Move(std::min(progress.Sector, range_.End) - std::min(progress.Sector, range_.First));
        return true;
    }

private:
    const TOptions& options_;
    const TKeywordSearch keyword_;
    std::FILE* out_;
    TTerminalProgress* bar_;
    TPartRange range_;
    // Messages written so far, listed or not; the next line's index.
    uint64_t index_ = 0;
};

} // namespace

TPartEnd WritePartFile(TPartWalk& walk, const TOptions& options, const std::string& fingerprint, std::FILE* out,
                       TTerminalProgress* bar) {
    // The header goes out before the walk starts, so even a part cut short is recognisable by its
    // first line.
    TPartHeader header;
    header.Source = options.Source;
    header.Fingerprint = fingerprint;
    header.SectorSize = walk.SectorSize();
    header.Sectors = walk.SectorCount();
    header.Mode = options.Deep ? "deep" : "standard";
    if (options.HasKeyword)
        header.Keyword = options.Keyword;
    header.Part = options.Part;
    header.Parts = options.Parts;
    header.FirstSector = walk.Range().First;
    header.EndSector = walk.Range().End;
    Write(header.Line(), out);

    TPartSink sink(options, out, bar, walk.Range());
    if (bar)
        bar->Show(header.EndSector - header.FirstSector);
    // The time covers only the walk, not the header write or the bar's setup.
    const auto started = std::chrono::steady_clock::now();
    const TPartWalkResult result = walk.Walk(sink);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (bar)
        bar->Close();
    TPartEnd end;
    end.Exit = result.Exit;
    end.Meeting = result.Meeting;
    end.Messages = result.MessagesFound;
    end.Unreadable = result.UnreadableSectors;
    // Truncated to whole milliseconds.
    end.Milliseconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    if (result.Complete) // a part cut short has no end record: the merge refuses it
        Write(end.Line(), out);
    return end;
}
