#include "engine/ScanRules.h"

#include <type_traits>

namespace {

// Calls `use` with the index (as a std::integral_constant) of the rules type whose kMode is `mode`.
template <size_t k = 0, class TUse>
auto WithRulesOf(TScanMode mode, TUse use) {
    using TRules = std::variant_alternative_t<k, TScanRules>;
    if constexpr (k + 1 < std::variant_size_v<TScanRules>)
        if (mode != TRules::kMode)
            return WithRulesOf<k + 1>(mode, use);
    return use(std::integral_constant<size_t, k>());
}

} // namespace

TScanRules MakeScanRules(TScanMode mode) {
    return WithRulesOf(mode, [](auto k) { return TScanRules(std::in_place_index<k()>); });
}

uint64_t FirstExaminedSector(TScanMode mode) {
    return WithRulesOf(mode, [](auto k) -> uint64_t {
        return std::variant_alternative_t<k(), TScanRules>::kFirstSector;
    });
}
