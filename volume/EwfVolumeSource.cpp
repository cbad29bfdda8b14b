// E01 and Ex01 images through libewf, every segment file found from the first. A chunk that fails its checksum
// is read as zeros and its sectors fail to read, so the window counts them as unreadable, as a bad sector.
#include "volume/LibraryImages.h"
#include "volume/LibraryVolumeSource.h"

#include <libewf.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

std::string Reason(libewf_error_t*& error) {
    return TakeLibraryError(error, libewf_error_sprint, libewf_error_free);
}

using TEwfHandle = TLibraryHandle<libewf_handle_t, libewf_handle_close, libewf_handle_free>;

class TEwfVolumeSource final : public TLibraryVolumeSource {
public:
    TEwfVolumeSource(const std::string& path, uint32_t sectorSize) : TLibraryVolumeSource(path, sectorSize) {
        libewf_error_t* error = nullptr;
        if (libewf_handle_initialize(&ewf_.Handle, &error) != 1)
            Fail(Reason(error));
        // The segment files are found from the first one's name and header. Where neither tells (a damaged image
        // renamed .img), the file is opened alone, so that the error says what is wrong with its bytes rather than
        // with its name.
        char** names = nullptr;
        int count = 0;
        const bool globbed = libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) == 1;
        if (!globbed)
            libewf_error_free(&error);
        char* alone[] = {const_cast<char*>(path.c_str())};
        const int opened =
            libewf_handle_open(ewf_.Handle, globbed ? names : alone, globbed ? count : 1, LIBEWF_OPEN_READ, &error);
        if (globbed)
            libewf_glob_free(names, count, nullptr);
        if (opened != 1)
            Fail("it cannot be opened as an E01 image: " + Reason(error));
        ewf_.Open = true;
        // A chunk that fails its checksum is handed over as zeros (not as the damaged bytes) and recorded.
        libewf_handle_set_read_zero_chunk_on_error(ewf_.Handle, 1, nullptr);
        size64_t mediaSize = 0;
        if (libewf_handle_get_media_size(ewf_.Handle, &mediaSize, &error) != 1)
            Fail(Reason(error));
        if (libewf_handle_get_bytes_per_sector(ewf_.Handle, &ewfSectorSize_, &error) != 1 || ewfSectorSize_ == 0)
            ewfSectorSize_ = 512;
        SetLength(mediaSize);
    }

protected:
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
        libewf_error_t* error = nullptr;
        const ssize_t got =
            libewf_handle_read_random(ewf_.Handle, buffer, length, static_cast<off64_t>(offset), &error);
        if (got < 0) {
            libewf_error_free(&error);
            return -1;
        }
        // A read that touched a damaged chunk fails, so that its sectors count as unreadable; the window reads
        // again in halves down to single sectors, and only those of the damaged chunk fail in the end.
        CollectChecksumErrors();
        return Damaged(offset, offset + static_cast<uint64_t>(got)) ? -1 : got;
    }

private:
    void CollectChecksumErrors() {
        uint32_t count = 0;
        if (libewf_handle_get_number_of_checksum_errors(ewf_.Handle, &count, nullptr) != 1 || count == known_)
            return;
        for (uint32_t k = known_; k < count; ++k) {
            uint64_t first = 0;
            uint64_t sectors = 0;
            if (libewf_handle_get_checksum_error(ewf_.Handle, k, &first, &sectors, nullptr) == 1 && sectors > 0)
                damaged_[first * ewfSectorSize_] = (first + sectors) * ewfSectorSize_;
        }
        known_ = count;
    }
    bool Damaged(uint64_t begin, uint64_t end) const {
        return std::any_of(damaged_.begin(), damaged_.lower_bound(end),
                           [&](const auto& range) { return range.second > begin; });
    }

    TEwfHandle ewf_;
    uint32_t ewfSectorSize_ = 512;
    uint32_t known_ = 0;
    std::map<uint64_t, uint64_t> damaged_; // byte ranges [first, end) of chunks that failed their checksum
};

} // namespace

std::unique_ptr<IVolumeSource> OpenEwfImage(const std::string& path, uint32_t sectorSize) {
    return std::make_unique<TEwfVolumeSource>(path, sectorSize);
}
