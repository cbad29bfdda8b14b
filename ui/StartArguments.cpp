#include "ui/StartArguments.h"

#include <cctype>

namespace {

const char kDriveOption[] = "--drive";

} // namespace

// No quotes and no backslash: "C:\" in quotes would reach the program as C:" (a backslash before a quote escapes it).
std::string DriveArgument(const std::string& root) {
    return std::string(kDriveOption) + " " + root.substr(0, 2);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string argument;
    bool quoted = false, started = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started)
                arguments.push_back(argument);
            argument.clear();
            started = false;
        } else {
            argument += c;
            started = true;
        }
    }
    if (started)
        arguments.push_back(argument);
    return arguments;
}

// "C:" or "C:\" (any case) after the option; anything else chooses nothing.
std::string DriveFromArguments(const std::vector<std::string>& arguments) {
    for (size_t k = 0; k + 1 < arguments.size(); ++k) {
        if (arguments[k] != kDriveOption)
            continue;
        const std::string& drive = arguments[k + 1];
        const bool letter = !drive.empty() && std::isalpha(static_cast<unsigned char>(drive[0]));
        if (letter && (drive.size() == 2 || (drive.size() == 3 && (drive[2] == '\\' || drive[2] == '/'))) &&
            drive[1] == ':')
            return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])))) + ":\\";
        return {};
    }
    return {};
}
