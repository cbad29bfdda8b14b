// The message pump of the engine's tests. Stride 1: every pump point is a pass, and a stretch of points passed at
// once (bytes of a run measured in one go) is one pass too; the largest such stretch is kept, so that a test can
// bound the work done between two chances for a front end to keep its windows alive. Told to, a pass throws, as a
// front end's may, to show that the scan lets the exception through and cleans up.
#pragma once

#include "engine/MessagePump.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

class TCountingPump final : public IMessagePump {
public:
    TCountingPump() : IMessagePump(1) {}
    uint64_t passes = 0;
    uint64_t throwAfterPasses = UINT64_MAX;
    // The most points between two passes.
    uint64_t largestStretch = 0;

protected:
    void Pass() override {
        largestStretch = std::max(largestStretch, Points() - pointsAtLastPass_);
        pointsAtLastPass_ = Points();
        if (++passes > throwAfterPasses)
            throw std::runtime_error("pump failed");
    }

private:
    uint64_t pointsAtLastPass_ = 0;
};
