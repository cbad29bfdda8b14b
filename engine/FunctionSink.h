// A sink that hands each message to a function and always goes on: for walks whose every message is taken (a
// range of the threaded walk, whose answers are not asked) and for tests that look at messages as they come.
#pragma once

#include "engine/ScanSink.h"

#include <functional>
#include <utility>

class TFunctionSink final : public IScanSink {
public:
    using TReceive = std::function<void(const TEmailView& email, const TFoundLocation& location)>;
    explicit TFunctionSink(TReceive receive) : receive_(std::move(receive)) {}
    bool Deliver(const TEmailView& email, const TFoundLocation& location) override {
        receive_(email, location);
        return true;
    }

private:
    TReceive receive_;
};
