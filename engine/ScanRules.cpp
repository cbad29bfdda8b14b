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

} // namespace

TScanRules MakeScanRules(TScanMode mode) {
    return RulesOf(mode);
}

