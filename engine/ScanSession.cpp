#include "engine/ScanSession.h"

#include "engine/ParallelScan.h"
#include "engine/ScanHardDisk.h"
#include "volume/RawDiskAccess.h"

#include <algorithm>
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

// What one Run learns from the sink: its answers, latched, and the messages it took. The walkers ask for the
// answers through the progress window's cancel request, at the points where they can stop with whole messages.
struct TScanSession::TState final : IProgressFactory {
    IScanSink* Sink = nullptr;
    uint64_t SectorCount = 0;
    uint32_t SectorSize = 0;
    uint64_t Position = 0;
    uint64_t Found = 0;
    bool Cancelled = false;
    bool Stopped = false;
    uint64_t StopSector = 0; // where the message the sink refused begins

    TNullMessagePump NoPump;
    IMessagePump* Pump = nullptr;
    std::unique_ptr<TScanHardDisk> Single;
    std::unique_ptr<TParallelScan> Threaded;

    bool GoOn() const { return !Cancelled && !Stopped; }
    void Report() {
        if (GoOn() && !Sink->Progress({Position, SectorCount, Found}))
            Cancelled = true;
    }
    // Hands one message to the sink unless it has already said stop.
    void Deliver(const TEmailView& email, const TFoundLocation& location) {
        if (!GoOn())
            return;
        if (Sink->Deliver(email, location)) {
            ++Found;
        } else {
            Stopped = true;
            StopSector = location.Offset / SectorSize;
        }
    }

    struct TWindow final : IProgressWindow {
        explicit TWindow(TState& state) : State(state) {}
        void SetProgress(uint64_t position) override {
            State.Position = position;
            State.Report();
        }
        void SetMessagesFound(uint64_t) override { State.Report(); }
        bool CancelRequested() const override { return !State.GoOn(); }
        TState& State;
    };
    std::unique_ptr<IProgressWindow> Create(uint64_t) override { return std::make_unique<TWindow>(*this); }
};

namespace {

// One range's messages of a threaded walk, kept by the sink's batch; the engine keeps where each was found, so
// that the stitching rule (a range's messages count from the first run the walk on one thread examines) is
// applied here and nowhere else.
class TBatchOutput final : public IRangeOutput {
public:
    using TDeliver = std::function<bool(IScanBatch&, size_t, const TFoundLocation&)>;
    TBatchOutput(std::unique_ptr<IScanBatch> batch, const TDeliver& deliver)
        : batch_(std::move(batch)), deliver_(deliver) {}
    void Add(const TEmailView& email, const TFoundLocation& location) override {
        batch_->Add(email, location);
        locations_.push_back(location);
    }
    void Deliver(uint64_t firstRunOffset) override {
        for (size_t k = 0; k < locations_.size(); ++k)
            if (locations_[k].RunOffset >= firstRunOffset && !deliver_(*batch_, k, locations_[k]))
                break;
    }

private:
    std::unique_ptr<IScanBatch> batch_;
    const TDeliver& deliver_;
    std::vector<TFoundLocation> locations_;
};

} // namespace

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
    if (Threads_ == 1) {
        State->Single = std::make_unique<TScanHardDisk>(Request.OpenSource(), *State->Pump, *State,
                                                        Request.HalfWindowBytes, Request.Mode);
        State->SectorCount = State->Single->SectorCount();
        State->SectorSize = State->Single->GetSectorSize();
    } else {
        TParallelScan::TSettings settings;
        settings.Threads = Threads_;
        settings.HalfWindowBytes = Request.HalfWindowBytes;
        settings.Mode = Request.Mode;
        settings.FirstSector = Request.FirstSector;
        settings.EndSector = Request.EndSector;
        State->Threaded =
            std::make_unique<TParallelScan>(Request.OpenSource, settings, Request.OpenSource());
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
    state.Sink = &sink;
    state.Position = Request.FirstSector;
    const uint64_t end =
        Request.EndSector == 0 ? state.SectorCount : std::min(Request.EndSector, state.SectorCount);
    uint64_t reached = 0;
    uint64_t unreadable = 0;
    if (state.Single) {
        TScanHardDisk& walker = *state.Single;
        walker.SetMessageConsumer(
            [&state](const TEmailView& email, const TFoundLocation& location) { state.Deliver(email, location); });
        walker.Scan(Request.FirstSector, end);
        reached = walker.SectorReached();
        unreadable = walker.UnreadableSectors();
    } else {
        const TBatchOutput::TDeliver deliver = [&state](IScanBatch& batch, size_t index,
                                                        const TFoundLocation& location) {
            if (!state.GoOn())
                return false;
            if (batch.Deliver(index)) {
                ++state.Found;
                return true;
            }
            state.Stopped = true;
            state.StopSector = location.Offset / state.SectorSize;
            return false;
        };
        reached = std::min(
            state.Threaded->Scan([&sink, &deliver] { return std::make_unique<TBatchOutput>(sink.MakeBatch(), deliver); },
                                 state, state.Pump),
            std::max(end, Request.FirstSector));
        unreadable = state.Threaded->UnreadableSectors();
    }
    TScanResult result;
    result.End = state.Stopped ? TScanEnd::Stopped : state.Cancelled ? TScanEnd::Cancelled : TScanEnd::Complete;
    result.SectorsWalked = state.Stopped ? std::min(reached, state.StopSector) : reached;
    result.SectorCount = state.SectorCount;
    result.SectorSize = state.SectorSize;
    result.UnreadableSectors = unreadable;
    result.MessagesFound = state.Found;
    return result;
}
