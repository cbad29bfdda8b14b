// The one thing the desktop program keeps between runs: the folder of the last export, in the user's part of the
// registry (HKEY_CURRENT_USER\Software\Ostrevan).
#pragma once

#include <string>

class TUserSettings {
public:
    static constexpr const char* kDefaultKey = "Software\\Ostrevan";

    // `key` under HKEY_CURRENT_USER (tests use a key of their own).
    explicit TUserSettings(std::string key = kDefaultKey) : key_(std::move(key)) {}

    // Empty when none was kept, or the registry cannot be read.
    std::string LastExportFolder() const;
    // Kept for the next run; a registry that cannot be written is no reason to stop an export, so failures are
    // not reported.
    void SetLastExportFolder(const std::string& folder) const;

private:
    std::string key_;
};
