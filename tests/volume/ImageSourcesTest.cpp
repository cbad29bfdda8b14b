// The sources behind image forms that need no library: a stream read once in order, the pieces of a split
// image, and the format told by an image's first and last bytes.
#include "volume/DiskBuffer.h"
#include "volume/ImageFormat.h"
#include "volume/SplitVolumeSource.h"
#include "volume/StreamVolumeSource.h"
#include "volume/VolumeError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9) ^ (i >> 13));
    return bytes;
}

// A stream over `bytes` that hands out at most `piece` bytes a call, as a pipe does.
std::unique_ptr<TStreamVolumeSource> StreamOf(const std::vector<uint8_t>& bytes, size_t piece) {
    auto at = std::make_shared<size_t>(0);
    return std::make_unique<TStreamVolumeSource>("stream", 512, [&bytes, at, piece](uint8_t* buffer, size_t length) {
        const size_t take = std::min({length, piece, bytes.size() - *at});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*at), take, buffer);
        *at += take;
        return take;
    });
}

TEST(StreamVolumeSource, TheWindowServesTheStreamsBytesAndLearnsItsLengthAtItsEnd) {
    // Not a whole number of pieces or sectors; short reads of odd sizes.
    const std::vector<uint8_t> bytes = Pattern(150 * 1024 * 1024 + 700);
    TDiskBuffer window(StreamOf(bytes, 65537), 1 << 20);
    EXPECT_FALSE(window.LengthFinal());
    // Forward, with steps back as the walk takes them (to a run's start, up to 20 MiB behind).
    for (uint64_t at = 512; at + 4096 < bytes.size(); at += 3 * 1024 * 1024 + 512) {
        for (uint64_t offset : {at, at > 20 << 20 ? at - (20 << 20) : at}) {
            const auto view = window.ViewBytes(offset, 4096);
            ASSERT_TRUE(std::equal(view.begin(), view.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
                << offset;
        }
    }
    window.ExtendPast(bytes.size() / 512);
    EXPECT_TRUE(window.LengthFinal());
    EXPECT_EQ(window.SectorCount(), bytes.size() / 512);
    EXPECT_EQ(window.UnreadableSectors(), 0u);
}

TEST(StreamVolumeSource, KeepsOnlyWhatTheWalkMayComeBackToAndFailsReadsBehindIt) {
    const std::vector<uint8_t> bytes = Pattern(200 * 1024 * 1024);
    auto stream = StreamOf(bytes, 1 << 20);
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(stream->ReadSectors(190 * 2048, 1, sector.data()));
    EXPECT_LE(stream->KeptBytes(), TStreamVolumeSource::kKeptBehindBytes + 2 * TStreamVolumeSource::kPieceBytes);
    EXPECT_TRUE(stream->ReadSectors(190 * 2048 - 40 * 2048, 1, sector.data())); // 40 MiB back: still kept
    EXPECT_FALSE(stream->ReadSectors(1, 1, sector.data()));                     // long gone
    EXPECT_FALSE(stream->ReadSectors(bytes.size() / 512, 1, sector.data()));   // past the end
    EXPECT_TRUE(stream->LengthFinal());
}

TEST(StreamVolumeSource, EmptyAndFailingStreamsAreRefusedWithTheCause) {
    const std::vector<uint8_t> none;
    EXPECT_THROW(TDiskBuffer(StreamOf(none, 512), 1 << 20), TVolumeError);
    auto failing = std::make_unique<TStreamVolumeSource>("stream", 512, [](uint8_t*, size_t) -> size_t {
        throw TVolumeError("Cannot read standard input: Input/output error");
    });
    try {
        TDiskBuffer window(std::move(failing), 1 << 20);
        FAIL() << "no error";
    } catch (const TVolumeError& error) {
        EXPECT_NE(std::string(error.what()).find("Input/output error"), std::string::npos);
    }
}

class SplitImage : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("ostrevan-split-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path folder_;
};

TEST_F(SplitImage, PiecesFollowTheFirstByNumberKeepingTheWidth) {
    const std::vector<uint8_t> one(10, 1);
    const std::string first = Write("disk.dd.001", one);
    for (int k = 2; k <= 10; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "disk.dd.%03d", k);
        Write(name, one);
    }
    Write("disk.dd.012", one); // after a gap: not a piece
    const auto pieces = TSplitVolumeSource::PiecesOf(first);
    ASSERT_EQ(pieces.size(), 10u);
    EXPECT_EQ(std::filesystem::path(pieces.back()).filename(), "disk.dd.010");
    // Only the first piece opens the set; a lone numbered file and other names are single images.
    EXPECT_TRUE(TSplitVolumeSource::PiecesOf((folder_ / "disk.dd.002").string()).empty());
    EXPECT_TRUE(TSplitVolumeSource::PiecesOf(Write("lone.001", one)).empty());
    EXPECT_TRUE(TSplitVolumeSource::PiecesOf(Write("disk.01", one)).empty());
    Write("zero.000", one);
    Write("zero.001", one);
    EXPECT_EQ(TSplitVolumeSource::PiecesOf((folder_ / "zero.000").string()).size(), 2u);
}

TEST_F(SplitImage, SectorsAcrossPiecesOfAnySizeReadAsOneDisk) {
    const std::vector<uint8_t> disk = Pattern(5000);
    const std::vector<std::string> pieces = {
        Write("d.001", {disk.begin(), disk.begin() + 1000}), Write("d.002", {disk.begin() + 1000, disk.begin() + 1001}),
        Write("d.003", {disk.begin() + 1001, disk.end()})};
    {
        TSplitVolumeSource split(pieces, 512);
        EXPECT_EQ(split.LengthBytes(), 5000u);
        std::vector<uint8_t> read(9 * 512);
        ASSERT_TRUE(split.ReadSectors(0, 9, read.data()));
        EXPECT_TRUE(std::equal(read.begin(), read.end(), disk.begin()));
        EXPECT_FALSE(split.ReadSectors(9, 1, read.data())); // the last 392 bytes are no whole sector
    }
    std::filesystem::remove(pieces[1]); // (after closing: Windows keeps an open file)
    EXPECT_THROW(TSplitVolumeSource(pieces, 512), TVolumeError);
}

TEST(ImageFormat, ToldByTheSignaturesNotTheName) {
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::vector<uint8_t> zeros(512, 0);
    struct TCase {
        std::vector<uint8_t> Head, Tail;
        TImageFormat Format;
    } cases[] = {
        {bytes(std::string("EVF\x09\x0d\x0a\xff\x00", 8) + "rest"), zeros, TImageFormat::Ewf},
        {bytes(std::string("EVF2\x0d\x0a\x81\x00", 8)), zeros, TImageFormat::Ewf},
        {bytes("vhdxfile"), zeros, TImageFormat::Vhdx},
        {bytes("conectix"), zeros, TImageFormat::Vhd},
        {zeros, bytes("conectix"), TImageFormat::Vhd}, // a fixed VHD: the footer alone, at the end
        {bytes("QFI\xfb"), zeros, TImageFormat::Qcow},
        {bytes("KDMV"), zeros, TImageFormat::Vmdk},
        {bytes("# Disk DescriptorFile\nversion=1"), {}, TImageFormat::Vmdk},
        {bytes("EVF"), {}, TImageFormat::Raw}, // too short to be a signature
        {zeros, zeros, TImageFormat::Raw},
        {{}, {}, TImageFormat::Raw},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ImageFormatOf(c.Head, c.Tail), c.Format) << ImageFormatName(c.Format);
}

} // namespace
