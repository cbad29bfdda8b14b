#include "engine/ScanSession.h"

#include "engine/ParallelScan.h"
#include "engine/ScanHardDisk.h"
#include "engine/SinkGate.h"
#include "volume/RawDiskAccess.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The default batch: a copy of each message, handed to the sink's Deliver in order.
class TCopyingBatch final : public IScanBatch {
public:
    explicit TCopyingBatch(IScanSink& sink) : sink_(sink) {}
    void Add(const TEmailView& email, const TFoundLocation& location) override {
        emails_.push_back(TEmail(email));
        locations_.push_back(location);
    }
    bool Deliver(size_t index) override { return sink_.Deliver(emails_[index], locations_[index]); }

private:
    IScanSink& sink_;
    TEmailArray emails_;
    std::vector<TFoundLocation> locations_;
};

} // namespace

std::unique_ptr<IScanBatch> IScanSink::MakeBatch() {
    return std::make_unique<TCopyingBatch>(*this);
}

// The walk on one thread asks for the sink's answers as the progress window's cancel request, at the points where
// it can stop with whole messages.
struct TScanSession::TState final : IProgressFactory {
    std::optional<TSinkGate> Gate;
    uint64_t SectorCount = 0;
    uint32_t SectorSize = 0;
    TNullMessagePump NoPump;
    IMessagePump* Pump = nullptr;
    std::unique_ptr<TScanHardDisk> Single;
    std::unique_ptr<TParallelScan> Threaded;

    struct TWindow final : IProgressWindow {
        explicit TWindow(TSinkGate& gate) : Gate(gate) {}
        void SetProgress(uint64_t position) override { Gate.Progress(position); }
        void SetMessagesFound(uint64_t) override { Gate.Progress(); }
        bool CancelRequested() const override { return !Gate.GoOn(); }
        TSinkGate& Gate;
    };
    std::unique_ptr<IProgressWindow> Create(uint64_t) override { return std::make_unique<TWindow>(*Gate); }
};

TScanSession::TScanSession(TScanRequest request, IMessagePump* pump)
    : Request(std::move(request)), State(std::make_unique<TState>()) {
    State->Pump = pump ? pump : &State->NoPump;
    if (Request.HalfWindowBytes == 0)
        Request.HalfWindowBytes = kHalfWindowBytes;
    Request.FirstSector = std::max<uint64_t>(Request.FirstSector, 1); // sector 0 is never examined
    if (!Request.OpenSource) {
        const std::string source = Request.Source;
        const uint32_t sectorSize = Request.ImageSectorSize;
        Request.OpenSource = [source, sectorSize] { return OpenVolumeSource(source, sectorSize); };
    }
    Threads_ = Request.Threads != 0 ? Request.Threads
                                    : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultThreads);
    // The 9x way of reading a drive goes through one device handle and one last-error for the whole process, so
    // a drive root there is walked on one thread.
    if (IsDriveRoot(Request.Source) && GetPlatformName() != "NT")
        Threads_ = 1;
    // Opened once here; a stream (standard input, a pipe) is read once, in order, so it is walked on one thread.
    std::unique_ptr<IVolumeSource> opened = Request.OpenSource();
    if (opened && opened->SequentialOnly())
        Threads_ = 1;
    if (Threads_ == 1) {
        State->Single = std::make_unique<TScanHardDisk>(std::move(opened), *State->Pump, *State,
                                                        Request.HalfWindowBytes, Request.Mode, Request.Ledger);
        State->SectorCount = State->Single->SectorCount();
        State->SectorSize = State->Single->GetSectorSize();
    } else {
        TParallelScan::TSettings settings;
        settings.Threads = Threads_;
        settings.HalfWindowBytes = Request.HalfWindowBytes;
        settings.Mode = Request.Mode;
        settings.FirstSector = Request.FirstSector;
        settings.EndSector = Request.EndSector;
        settings.Ledger = Request.Ledger;
        State->Threaded = std::make_unique<TParallelScan>(Request.OpenSource, settings, std::move(opened));
        State->SectorCount = State->Threaded->SectorCount();
        State->SectorSize = State->Threaded->GetSectorSize();
    }
}

TScanSession::~TScanSession() = default;

uint64_t TScanSession::SectorCount() const {
    return State->SectorCount;
}

uint32_t TScanSession::SectorSize() const {
    return State->SectorSize;
}

TScanResult TScanSession::Run(IScanSink& sink) {
    TState& state = *State;
    if (state.Threaded)
        return state.Threaded->Scan(sink, state.Pump);
    TScanHardDisk& walker = *state.Single;
    // A stream's length is known only at its end: until then its progress has no maximum (0).
    TSinkGate& gate = state.Gate.emplace(sink, walker.LengthFinal() ? state.SectorCount : 0, state.SectorSize,
                                         Request.FirstSector);
    walker.SetMessageConsumer(
        [&gate](const TEmailView& email, const TFoundLocation& location) { gate.Deliver(email, location); });
    walker.Scan(Request.FirstSector, Request.EndSector == 0 ? UINT64_MAX : Request.EndSector);
    TScanResult result = gate.Result(walker.SectorReached(), walker.UnreadableSectors());
    result.NextSector = walker.NextSector();
    result.SectorCount = state.SectorCount = walker.SectorCount();
    result.UnreadableRanges = walker.UnreadableRanges();
    return result;
}
