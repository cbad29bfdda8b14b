// The rules a scan finds mail by, one type per mode (engine/StandardRules.h, engine/DeepRules.h), each holding all
// of its mode's differences: the first sector examined, the quick test that rejects a sector, where a run ends, and
// how a sector is examined and its runs cut into messages. The walk (TScanHardDisk) calls them through
// std::visit, so that the test run at every sector is a direct call. A new mode is a new rules type, listed
// here and in TScanMode.
#pragma once

#include "engine/DeepRules.h"
#include "engine/ScanMode.h"
#include "engine/StandardRules.h"

#include <cstdint>
#include <variant>

using TScanRules = std::variant<TStandardRules, TDeepRules>;

// The rules of `mode`.
TScanRules MakeScanRules(TScanMode mode);

