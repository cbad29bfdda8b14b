// The commands of a scan split into parts: walk one part (--part K/N), merge the parts' files (merge), and export
// the messages of a merged list (--export DIR --from LIST). Each returns the program's exit status and reports
// its errors and its summary on standard error.
#pragma once

#include "cli/Options.h"

#include <cstdint>

// Writes the part's file on standard output.
int RunPart(const TOptions& options, uint32_t halfWindowBytes);
// Writes the single scan's output on standard output.
int RunMerge(const TOptions& options);
// Writes DIR/RecoveredEmail<N>.eml for the N-th message of the list, read from the source.
int RunExportFromList(const TOptions& options);
