// Which rules a scan finds mail by.
#pragma once

#include <cstdint>

// Standard: a message starts where a sector begins with three of the ten recognised header lines, and a run is
// printable ASCII cut at CR LF header lines (the default, unchanged). Deep: mail as it is really stored: LF and
// CR LF, long header blocks, mbox "From " lines, 8-bit text, starts inside runs, cuts that respect MIME parts.
enum class TScanMode { Standard, Deep };

// The first sector a walk examines by the rules of `mode` (engine/ScanRules.h): the standard scan never examines
// sector 0 (the boot sector of a volume); the deep scan does, since an image that is not a volume (unallocated
// space extracted by another tool, a memory or swap image, a mailbox file opened as an image) may begin with a
// message. Every walk starts from here.
uint64_t FirstExaminedSector(TScanMode mode);
