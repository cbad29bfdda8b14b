#include "volume/SplitVolumeSource.h"
#include "volume/VolumeError.h"

#include <algorithm>
#include <limits>

namespace {

// The name with its trailing number one higher, keeping its width ("disk.009" -> "disk.010"); empty when the
// number has run out of digits.
std::string NextPieceName(const std::string& name, size_t digits) {
    std::string next = name;
    for (size_t k = next.size(); k > next.size() - digits; --k) {
        char& digit = next[k - 1];
        if (digit != '9') {
            ++digit;
            return next;
        }
        digit = '0';
    }
    return {};
}

} // namespace

std::vector<std::string> TSplitVolumeSource::PiecesOf(const std::string& firstPiece) {
    size_t digits = 0;
    while (digits < firstPiece.size() && firstPiece[firstPiece.size() - 1 - digits] >= '0' &&
           firstPiece[firstPiece.size() - 1 - digits] <= '9')
        ++digits;
    if (digits < 3 || digits == firstPiece.size() || firstPiece[firstPiece.size() - 1 - digits] != '.')
        return {};
    const std::string number = firstPiece.substr(firstPiece.size() - digits);
    if (number.find_first_not_of('0', 0) < digits - 1 || number.back() > '1')
        return {}; // not .000 or .001
    std::vector<std::string> pieces{firstPiece};
    for (std::string next = NextPieceName(firstPiece, digits);
         !next.empty() && TReadOnlyFile::KindOf(next) == TReadOnlyFile::TKind::RegularFile;
         next = NextPieceName(next, digits))
        pieces.push_back(next);
    if (pieces.size() < 2)
        return {};
    return pieces;
}

TSplitVolumeSource::TSplitVolumeSource(const std::vector<std::string>& pieces, uint32_t sectorSize)
    : name_(pieces.empty() ? std::string() : pieces.front()), sectorSize_(sectorSize) {
    for (const std::string& path : pieces) {
        pieces_.push_back(std::make_unique<TReadOnlyFile>(path));
        starts_.push_back(lengthBytes_);
        const uint64_t size = pieces_.back()->Size();
        if (size == 0)
            throw TVolumeError("Cannot read \"" + path + "\": this piece of a split image is empty (0 bytes)");
        lengthBytes_ += size;
    }
}

TSplitVolumeSource::~TSplitVolumeSource() = default;

bool TSplitVolumeSource::ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) {
    if (firstSector > std::numeric_limits<uint64_t>::max() / sectorSize_ / 2)
        return false;
    uint64_t at = firstSector * sectorSize_;
    const uint64_t end = at + static_cast<uint64_t>(count) * sectorSize_;
    if (end > lengthBytes_)
        return false;
    // The piece holding `at`: the last one that starts at or before it.
    size_t piece = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
    while (at < end) {
        const uint64_t pieceEnd = starts_[piece] + pieces_[piece]->Size();
        const uint64_t take = std::min(end, pieceEnd) - at;
        if (!pieces_[piece]->ReadAt(at - starts_[piece], buffer, static_cast<size_t>(take)))
            return false;
        buffer += take;
        at += take;
        ++piece;
    }
    return true;
}
