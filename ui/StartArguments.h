// The desktop program's one command-line argument: "--drive C:" chooses that drive in the drive box at start. The
// program passes it to itself when it starts again as administrator to read the drive.
#pragma once

#include <string>
#include <vector>

// The arguments that choose drive root `root` ("C:\").
std::string DriveArgument(const std::string& root);
// The drive root ("C:\") that `arguments` (without the program's name) choose; empty when they choose none.
std::string DriveFromArguments(const std::vector<std::string>& arguments);
// A command line (the system's, program name first) cut into its arguments: at blanks outside double quotes,
// the quotes dropped. Enough for what the program passes itself; no backslash escapes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
