// What the scan tests share: a volume in memory that can fail sectors, a sink that keeps what a walk hands it (the
// pump is the engine tests' counting pump), a message builder, and the scan written out step by step as a
// reference.
#pragma once

#include "engine/Email.h"
#include "engine/EmailParser.h"
#include "engine/FunctionSink.h"
#include "engine/MessagePump.h"
#include "engine/ScanHardDisk.h"
#include "engine/ScanSink.h"
#include "tests/engine/CollectMessages.h"
#include "tests/engine/CountingPump.h"
#include "volume/MemoryVolumeSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace scantest {

using Bytes = std::vector<uint8_t>;

// A volume of `sectors` sectors of 512 bytes, every byte `fill`.
inline Bytes Blank(uint64_t sectors, uint8_t fill = 0) {
    return Bytes(sectors * 512, fill);
}

// The in-memory volume with the harsher fault model: sectors listed as unreadable fail every read that touches
// them, and the read then leaves garbage in their place, as a failing device may.
class TTestVolume final : public TMemoryVolumeSource {
public:
    TTestVolume(Bytes bytes, uint32_t sectorSize, std::set<uint64_t> unreadable = {})
        : TMemoryVolumeSource(std::move(bytes), sectorSize, "memory volume", std::move(unreadable),
                              TFaultModel::Garbage) {}
    // Shares the bytes with other sources over the same volume (one per thread of a threaded walk).
    TTestVolume(std::shared_ptr<const Bytes> bytes, uint32_t sectorSize, std::set<uint64_t> unreadable = {})
        : TMemoryVolumeSource(std::move(bytes), sectorSize, "memory volume", std::move(unreadable),
                              TFaultModel::Garbage) {}
};

// Keeps what a walk hands on: every message with its place, and each new position its progress told, with the
// bound it told.
class TWalkSink : public IScanSink {
public:
    TEmailArray found;
    std::vector<TFoundLocation> locations;
    std::vector<uint64_t> positions;
    uint64_t maximum = 0;
    int progressCalls = 0;

    bool Deliver(const TEmailView& email, const TFoundLocation& location) override {
        found.push_back(TEmail(email));
        locations.push_back(location);
        return true;
    }
    bool Progress(const TScanProgress& progress) override {
        ++progressCalls;
        maximum = progress.SectorCount;
        if (positions.empty() || positions.back() != progress.Sector)
            positions.push_back(progress.Sector);
        return true;
    }
};

// Walks the whole volume; the messages found, and their places in `locations` where asked.
inline TEmailArray ScanAll(TScanHardDisk& scanner, std::vector<TFoundLocation>* locations = nullptr) {
    TWalkSink sink;
    scanner.Scan(sink);
    if (locations)
        *locations = sink.locations;
    return std::move(sink.found);
}

// A message with CR LF line ends; `extraHeaders` go between Received and Subject lines, `body` lines are joined
// with CR LF and each ended by it.
inline std::string MakeMessage(const std::string& from, const std::string& to, const std::string& subject,
                               const std::string& body, const std::string& date = "Tue, 1 Dec 2026 10:00:00 +0000") {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\nMIME-Version: 1.0\r\n\r\n" + body + "\r\n";
}

inline void Put(Bytes& image, uint64_t offset, const std::string& text) {
    if (offset + text.size() > image.size())
        throw std::logic_error("fixture does not fit in the image");
    std::memcpy(image.data() + offset, text.data(), text.size());
}

// What a scan gives and what it did, for comparing the scan with the reference.
struct TScanOutcome {
    TEmailArray found;
    std::vector<TFoundLocation> locations;
    uint64_t pumpPoints = 0;
    uint64_t largestPumpStretch = 0; // the most points between two passes of the pump
    std::vector<uint64_t> progressPositions;
    uint64_t progressMaximum = 0;
};

// The most bytes of a run the walk measures between two pump points: several passes per megabyte keep a front
// end's windows alive.
constexpr uint64_t kLargestPumpStretch = 64 * 1024;

// Whether the walk let a front end keep up: at most kLargestPumpStretch bytes between two pump points, and progress
// that moves forward in stretches of at most a few thousand sectors plus those that runs cover (`textSectors`, the
// sectors of the image that hold any byte that is not zero, bounds them), from the first sector to the end.
inline bool KeepsTheFrontEndUp(const TScanOutcome& outcome, uint64_t sectorCount, uint64_t textSectors) {
    if (outcome.largestPumpStretch > kLargestPumpStretch || outcome.progressMaximum != sectorCount)
        return false;
    const uint64_t longest = TScanHardDisk::kProgressCadence + textSectors;
    uint64_t previous = 0;
    for (uint64_t position : outcome.progressPositions) {
        if (position <= previous || position - previous > longest)
            return false;
        previous = position;
    }
    return sectorCount <= previous || sectorCount - previous <= longest;
}

// Sectors of `image` that hold a byte other than zero.
inline uint64_t TextSectors(const std::vector<uint8_t>& image, uint32_t sectorSize) {
    uint64_t count = 0;
    for (size_t at = 0; at < image.size(); at += sectorSize)
        count += std::any_of(image.begin() + at, image.begin() + std::min(image.size(), at + sectorSize),
                             [](uint8_t b) { return b != 0; });
    return count;
}

inline bool SameLocations(const std::vector<TFoundLocation>& a, const std::vector<TFoundLocation>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].Offset != b[k].Offset || a[k].RunOffset != b[k].RunOffset)
            return false;
    return true;
}

inline bool SameEmail(const TEmail& a, const TEmail& b) {
    return a.From == b.From && a.To == b.To && a.Subject == b.Subject && a.Date == b.Date && a.FullText == b.FullText &&
           a.Body == b.Body;
}

inline TScanOutcome RunScan(const Bytes& image, uint32_t sectorSize, uint32_t halfWindowBytes,
                            std::set<uint64_t> unreadable = {}, TScanMode mode = TScanMode::Standard) {
    TCountingPump pump;
    TScanHardDisk scanner(std::make_unique<TTestVolume>(image, sectorSize, std::move(unreadable)), pump,
                          halfWindowBytes, mode);
    TWalkSink sink;
    scanner.Scan(sink);
    TScanOutcome outcome;
    outcome.found = std::move(sink.found);
    outcome.locations = std::move(sink.locations);
    outcome.pumpPoints = pump.Points();
    outcome.largestPumpStretch = pump.largestStretch;
    outcome.progressPositions = sink.positions;
    // The bound progress tells; a walk too short to tell any has the volume's.
    outcome.progressMaximum = sink.progressCalls > 0 ? sink.maximum : scanner.SectorCount();
    return outcome;
}

// The drive scan exactly as its steps read: a fresh two-sector sample at every examined sector, one byte at a
// time along a run. Bytes past the volume's last whole sector and bytes of unreadable sectors read as zeros.
class TReferenceScan {
public:
    TReferenceScan(const Bytes& image, uint32_t sectorSize, std::set<uint64_t> unreadable = {})
        : image_(image), sectorSize_(sectorSize), sectorCount_(image.size() / sectorSize),
          unreadable_(std::move(unreadable)) {}

    TScanOutcome Scan() {
        outcome_.progressMaximum = sectorCount_;
        uint64_t i = FirstExaminedSector(TScanMode::Standard);
        while (i < sectorCount_) {
            const uint32_t consumed = ExamineAt(i * sectorSize_);
            const uint64_t skip = consumed / sectorSize_ + (consumed % sectorSize_ > 0 ? 1 : 0);
            i += skip > 0 ? skip : 1;
        }
        return outcome_;
    }

private:
    uint8_t ByteAt(uint64_t position) const {
        const uint64_t sector = position / sectorSize_;
        if (sector >= sectorCount_ || unreadable_.count(sector))
            return 0;
        return image_[position];
    }

    std::string ReadBytes(uint64_t offset, uint64_t count) const {
        std::string bytes;
        for (uint64_t k = 0; k < count; ++k)
            bytes.push_back(static_cast<char>(ByteAt(offset + k)));
        return bytes;
    }

    static bool Printable(uint8_t b) {
        return b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0D || (b >= 0x20 && b <= 0x7E);
    }

    uint32_t TextRunLength(uint64_t offset) {
        uint64_t position = offset;
        while (position - offset < 0x1400000) {
            if (!Printable(ByteAt(position)))
                break;
            ++position;
        }
        return static_cast<uint32_t>(position - offset);
    }

    uint32_t ExamineAt(uint64_t offset) {
        if (!parser_.IsMessageStart(ReadBytes(offset, 2 * sectorSize_), sectorSize_))
            return 0;
        const uint32_t length = TextRunLength(offset);
        const std::string run = ReadBytes(offset, length);
        std::vector<uint64_t> starts;
        TEmailArray messages = CollectMessages(parser_, run, pump_, &starts);
        for (size_t k = 0; k < messages.size(); ++k) {
            outcome_.found.push_back(messages[k]);
            outcome_.locations.push_back({offset + starts.at(k), offset, {}});
        }
        return length;
    }

    const Bytes& image_;
    uint32_t sectorSize_;
    uint64_t sectorCount_;
    std::set<uint64_t> unreadable_;
    TEmailParser parser_;
    TNullMessagePump pump_;
    TScanOutcome outcome_;
};

// 200 sectors of 512 bytes: one run from sector 3 to sector 120 holding messages at sector starts (each also a
// start that the walk of a range or a part may land on), stopped by a zero byte; then, at sector 150, a run that
// ends exactly at a sector's end.
inline Bytes RunsAcrossEdgesImage() {
    constexpr uint32_t kSector = 512;
    Bytes image(200 * kSector);
    std::string run;
    for (int m = 0; run.size() < 117 * kSector; ++m) {
        run += std::string((kSector - run.size() % kSector) % kSector + (m % 2) * 8 * kSector, ' ');
        run += MakeMessage("m" + std::to_string(m) + "@example.org", "t@example.org", "S", "xb");
    }
    Put(image, 3 * kSector, run);
    const std::string exact = MakeMessage("exact@example.org", "t@example.org", "S", std::string(800, 'b'));
    Put(image, 150 * kSector, exact + std::string(2 * kSector - exact.size(), 'e'));
    return image;
}

// Twice the run cap and more of sectors of 512 bytes, all printable: messages at sector starts every few hundred
// sectors, one zero byte near the end. The runs are cut at the cap, and walks that begin at different sectors of
// the stretch disagree about where runs begin until they meet.
inline Bytes CappedRunsImage() {
    constexpr uint32_t kSector = 512;
    const uint64_t sectors = 2 * TScanHardDisk::kRunCap / kSector + 9000;
    Bytes image(sectors * kSector, ' ');
    std::mt19937 random(3);
    for (uint64_t sector = 1; sector + 2 < sectors; sector += 5 + random() % 300) {
        const std::string message = MakeMessage("cap" + std::to_string(sector) + "@example.org", "t@example.org",
                                                "Capped", std::string(random() % 700, 'b'));
        Put(image, sector * kSector, message);
    }
    image[image.size() - 5 * kSector] = 0;
    return image;
}

// A random volume of mail as it lies on disks: messages at sector starts, alone or back to back in one run, some
// followed by text so that the next message of the same run begins exactly at a sector start (a range that starts
// there sees a message the single walk passes over); runs that stop at each kind of stop byte; text, noise,
// zeros; quoted replies; LF line ends and mbox envelope lines, which the deep scan reads.
inline Bytes RandomMailVolume(std::mt19937& random, uint64_t sectors, uint32_t sectorSize) {
    Bytes image(sectors * sectorSize);
    for (auto& b : image)
        b = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0);
    const std::string reply = "From: r@example.org\r\nTo: s@example.org\r\nSubject: Re: plan\r\n\r\nYes.\r\n"
                              "----- Original Message -----\r\nFrom: s@example.org\r\nTo: r@example.org\r\n"
                              "Subject: plan\r\n\r\nShall we?\r\n";
    const uint64_t pieces = sectors / 4;
    for (uint64_t k = 0; k < pieces; ++k) {
        const uint64_t sector = 1 + random() % (sectors - 1);
        std::string run;
        const int messages = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < messages; ++m) {
            if (m > 0 && random() % 2 == 0) // pad with text so that this message begins a sector of the run
                run += std::string((sectorSize - run.size() % sectorSize) % sectorSize, ' ');
            run += random() % 5 == 0
                       ? reply
                       : MakeMessage(std::to_string(k) + "." + std::to_string(m) + "@example.org", "t@example.org",
                                     "S" + std::to_string(k), std::string(random() % (3 * sectorSize), 'b'));
        }
        if (random() % 3 == 0)
            run += std::string(random() % (4 * sectorSize), 'T') + "\r\n";
        if (random() % 4 == 0) // stored with LF line ends, as mail stores often keep it
            std::erase(run, '\r');
        if (random() % 6 == 0)
            run = "From sender@example.org Tue Dec  1 10:00:00 2026\n" + run;
        run.push_back(static_cast<char>("\x00\x0C\x7F\x80\x01"[random() % 5]));
        const uint64_t offset = sector * sectorSize + (random() % 6 == 0 ? random() % sectorSize : 0);
        if (offset + run.size() <= image.size())
            Put(image, offset, run);
    }
    return image;
}

} // namespace scantest
