#include "engine/ScanSession.h"

#include "engine/ExpansionBuffers.h"
#include "engine/ParallelScan.h"
#include "engine/ScanHardDisk.h"
#include "engine/SinkGate.h"
#include "volume/RawDiskAccess.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The single walk's messages and progress go through the gate, which latches the sink's answers (the walk stops at
// its next point with whole messages) and keeps the figures of the result.
class TGateSink final : public IScanSink {
public:
    explicit TGateSink(TSinkGate& gate) : gate_(gate) {}
    bool Deliver(const TEmailView& email, const TFoundLocation& location) override {
        gate_.Deliver(email, location);
        return gate_.GoOn();
    }
    bool Progress(const TScanProgress& progress) override { return gate_.Progress(progress.Sector); }

private:
    TSinkGate& gate_;
};

} // namespace

struct TScanSession::TState {
    TExpansionBuffers::TUser ExpandsStreams; // first member: the buffers' storage goes back after the walkers
    uint64_t SectorCount = 0;
    uint32_t SectorSize = 0;
    TNullMessagePump NoPump;
    IMessagePump* Pump = nullptr;
    std::unique_ptr<TScanHardDisk> Single;
    std::unique_ptr<TParallelScan> Threaded;
};

TScanSession::TScanSession(TScanRequest request, IMessagePump* pump)
    : request_(std::move(request)), state_(std::make_unique<TState>()) {
    state_->Pump = pump ? pump : &state_->NoPump;
    if (request_.HalfWindowBytes == 0)
        request_.HalfWindowBytes = kHalfWindowBytes;
    request_.FirstSector = std::max(request_.FirstSector, FirstExaminedSector(request_.Mode));
    if (!request_.OpenSource) {
        const std::string source = request_.Source;
        const uint32_t sectorSize = request_.ImageSectorSize;
        request_.OpenSource = [source, sectorSize] { return OpenVolumeSource(source, sectorSize); };
    }
    threads_ = request_.Threads != 0 ? request_.Threads
                                    : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultThreads);
    // The 9x way of reading a drive goes through one device handle and one last-error for the whole process, so
    // a drive root there is walked on one thread.
    if (IsDriveRoot(request_.Source) && GetPlatformName() != "NT")
        threads_ = 1;
    // Opened once here; a stream (standard input, a pipe) is read once, in order, so it is walked on one thread.
    std::unique_ptr<IVolumeSource> opened = request_.OpenSource();
    if (opened && opened->SequentialOnly())
        threads_ = 1;
    if (threads_ == 1) {
        state_->Single = std::make_unique<TScanHardDisk>(std::move(opened), *state_->Pump, request_.HalfWindowBytes,
                                                        request_.Mode, request_.Ledger);
        state_->SectorCount = state_->Single->SectorCount();
        state_->SectorSize = state_->Single->GetSectorSize();
    } else {
        TParallelScan::TSettings settings;
        settings.Threads = threads_;
        settings.HalfWindowBytes = request_.HalfWindowBytes;
        settings.Mode = request_.Mode;
        settings.FirstSector = request_.FirstSector;
        settings.EndSector = request_.EndSector;
        settings.Ledger = request_.Ledger;
        state_->Threaded = std::make_unique<TParallelScan>(request_.OpenSource, settings, std::move(opened));
        state_->SectorCount = state_->Threaded->SectorCount();
        state_->SectorSize = state_->Threaded->GetSectorSize();
    }
}

TScanSession::~TScanSession() = default;

uint64_t TScanSession::SectorCount() const {
    return state_->SectorCount;
}

uint32_t TScanSession::SectorSize() const {
    return state_->SectorSize;
}

TScanResult TScanSession::Run(IScanSink& sink) {
    TState& state = *state_;
    if (state.Threaded)
        return state.Threaded->Scan(sink, state.Pump);
    TScanHardDisk& walker = *state.Single;
    // A stream's length is known only at its end: until then its progress has no maximum (0).
    TSinkGate gate(sink, walker.LengthFinal() ? state.SectorCount : 0, state.SectorSize, request_.FirstSector);
    TGateSink gateSink(gate);
    const TWalkEnd end =
        walker.Scan(gateSink, request_.FirstSector, request_.EndSector == 0 ? UINT64_MAX : request_.EndSector);
    TScanResult result = gate.Result(end.Reached, walker.UnreadableSectors());
    result.NextSector = end.Next;
    result.SectorCount = state.SectorCount = walker.SectorCount();
    result.UnreadableRanges = walker.UnreadableRanges();
    return result;
}
