// A spool that keeps the texts in memory, up to a size limit: for the list model's tests and small tools.
#pragma once

#include "ui/MessageSpool.h"

#include <string>

class TMemorySpool final : public IMessageSpool {
public:
    explicit TMemorySpool(uint64_t sizeLimit = kNoLimit) : Limit(sizeLimit) {}

    uint64_t Append(std::string_view text) override;
    void Flush() override {}
    uint64_t StoredBytes() const override { return Texts.size(); }
    void ReadInto(uint64_t offset, size_t size, char* buffer) override;
    std::string Path() const override { return {}; }

private:
    uint64_t Limit;
    std::string Texts;
};
