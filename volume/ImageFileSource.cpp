/*
 * Chooses how a path is read by what it is and what it holds. Standard input and pipes become
 * one-pass stream sources, and devices or absent paths go straight to the raw path source. A
 * regular file is judged by its first and last bytes: a recognised container goes to
 * OpenContainerImage, a file that PiecesOf reports as one of several pieces becomes a split
 * source, and anything else is read as raw sectors.
 */
#include "volume/ImageFileSource.h"
#include "volume/ContainerImage.h"
#include "volume/ImageFormat.h"
#include "volume/PathVolumeSource.h"
#include "volume/ReadOnlyFile.h"
#include "volume/SplitVolumeSource.h"
#include "volume/StreamVolumeSource.h"

#include <algorithm>
#include <vector>

namespace {

// The format the file's first and last bytes show; Raw when they cannot be read (the raw source then reports
// why).
TImageFormat FormatOfFile(const std::string& path) {
    TReadOnlyFile file(path);
    const uint64_t size = file.Size();
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kImageHeadBytes)));
    // The tail is taken only when the file holds 512 bytes, so size - tail.size() cannot wrap; a
    // 300-byte file gives a 300-byte head and an empty tail read at offset 300.
    std::vector<uint8_t> tail(size >= 512 ? 512 : 0);
    if (!file.ReadAt(0, head.data(), head.size()) || !file.ReadAt(size - tail.size(), tail.data(), tail.size()))
        return TImageFormat::Raw;
    return ImageFormatOf(head, tail);
}

} // namespace

bool IsStreamPath(const std::string& path) {
    // The "-" test comes first and short-circuits, so standard input never reaches the file-kind
    // query.
    return path == "-" || TReadOnlyFile::KindOf(path) == TReadOnlyFile::TKind::Stream;
}

std::unique_ptr<IVolumeSource> OpenImageFile(const std::string& path, uint32_t imageSectorSize) {
    if (path == "-")
        return std::make_unique<TStreamVolumeSource>("standard input", imageSectorSize, ReadStandardInput);
    switch (TReadOnlyFile::KindOf(path)) {
    case TReadOnlyFile::TKind::Stream: {
        // Shared into the callback so the pipe stays open for as long as the stream source keeps
        // the lambda.
        auto pipe = std::make_shared<TReadOnlyFile>(path);
        return std::make_unique<TStreamVolumeSource>(
            path, imageSectorSize, [pipe](uint8_t* buffer, size_t length) { return pipe->ReadNext(buffer, length); });
    }
    case TReadOnlyFile::TKind::Other: // a device, or nothing there: the raw source says what is wrong
        return std::make_unique<TPathVolumeSource>(path, imageSectorSize);
    case TReadOnlyFile::TKind::RegularFile:
        break;
    }
    // Signatures are tried before split pieces, so a file carrying a container signature opens as
    // that container even if it would also match a piece pattern.
    if (const TImageFormat format = FormatOfFile(path); format != TImageFormat::Raw)
        return OpenContainerImage(path, format, imageSectorSize);
    if (const std::vector<std::string> pieces = TSplitVolumeSource::PiecesOf(path); !pieces.empty())
        return std::make_unique<TSplitVolumeSource>(pieces, imageSectorSize);
    return std::make_unique<TPathVolumeSource>(path, imageSectorSize);
}
