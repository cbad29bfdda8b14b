/*
 * Reads and writes one string, the last export folder, under the object's key in
 * HKEY_CURRENT_USER; each call opens the key, creating it when absent, does one query or set, then
 * closes it.
 */
#include "ui/UserSettings.h"

#include <windows.h>

#include <vector>

namespace {

const char kLastExportFolder[] = "LastExportFolder";

} // namespace

std::string TUserSettings::LastExportFolder() const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return {};
    std::vector<char> value(MAX_PATH * 4 + 1, '\0');
    DWORD type = 0;
    // One byte less than the buffer is offered, so its last byte stays zero even when the stored
    // string has no terminator.
    DWORD size = static_cast<DWORD>(value.size() - 1);
    const LONG result = RegQueryValueExA(key, kLastExportFolder, nullptr, &type,
                                         reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return std::string(value.data()); // up to its terminating zero, which the stored size may or may not count
}

void TUserSettings::SetLastExportFolder(const std::string& folder) const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The size counts the terminating zero.
    RegSetValueExA(key, kLastExportFolder, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}
