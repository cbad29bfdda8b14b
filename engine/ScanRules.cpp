#include "engine/ScanRules.h"

namespace {

template <size_t k = 0>
TScanRules RulesOf(TScanMode mode) {
    using TRules = std::variant_alternative_t<k, TScanRules>;
    if constexpr (k + 1 < std::variant_size_v<TScanRules>)
        if (mode != TRules::kMode)
            return RulesOf<k + 1>(mode);
    return TScanRules(std::in_place_index<k>);
}

template <size_t k = 0>
uint64_t FirstSectorOf(TScanMode mode) {
    using TRules = std::variant_alternative_t<k, TScanRules>;
    if constexpr (k + 1 < std::variant_size_v<TScanRules>)
        if (mode != TRules::kMode)
            return FirstSectorOf<k + 1>(mode);
    return TRules::kFirstSector;
}

} // namespace

TScanRules MakeScanRules(TScanMode mode) {
    return RulesOf(mode);
}


uint64_t FirstExaminedSector(TScanMode mode) {
    return FirstSectorOf(mode);
}
