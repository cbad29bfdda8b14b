// Raised when a volume cannot be opened or measured; the text names the drive or path and the cause.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class TVolumeError : public std::runtime_error {
public:
    explicit TVolumeError(const std::string& what, uint32_t systemError = 0)
        : std::runtime_error(what), systemError_(systemError) {}
    // The system's error code behind the failure (ERROR_ACCESS_DENIED, say); 0 when there is none.
    uint32_t SystemError() const { return systemError_; }

private:
    uint32_t systemError_;
};
