#include <chrono>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <vector>

#include "util/KorSocket.h"
#include "util/KorSocketEventQueue.h"
#include "util/KorSocketState.h"

using korsocket::EventLock;

std::recursive_mutex KorSocket::m_lockObject;
std::vector<KorSocket::Event> KorSocket::mEvents;
std::vector<KorSocket::Event> KorSocket::mCarry;
size_t KorSocket::mCarryNext = 0;
std::atomic<int64_t> KorSocket::mBudgetMicros{4000};
std::atomic<size_t> KorSocket::mBudgetEvents{0};
std::atomic<bool> KorSocket::mHasEvents{false};

// The pass of Update running on this thread, if any. Events queued by its callbacks join it, so that they run
// in the same pass, as they would behind the queue's lock.
thread_local KorSocket::Pass* KorSocket::t_pass = nullptr;

void KorSocket::Dequeued(const Event& event) {
    if (event.cost == 0 || !event.source) return;
    Core& core = *event.source;
    size_t left = core.queuedBytes.fetch_sub(event.cost) - event.cost;
    if (left <= kQueueResumeBytes && core.readPaused.load()) ResumeReading(event.source);
}

void KorSocket::AddEvent(KorSocketAction callback, KorSocketValue value) {
    if (Pass* pass = t_pass) {
        pass->events.push_back(Event{std::move(callback), nullptr, Slot::Connected, 0, std::move(value)});
        return;
    }
    EventLock lock(m_lockObject);
    mEvents.push_back(Event{std::move(callback), nullptr, Slot::Connected, 0, std::move(value)});
    MarkQueued();
}

void KorSocket::AddSlotEvent(const std::shared_ptr<Core>& core, Slot slot, KorSocketValue value) {
    EventLock lock(m_lockObject);
    mEvents.push_back(Event{nullptr, core, slot, 0, std::move(value)});
    MarkQueued();
}

void KorSocket::RunEvent(Event& event) {
    Dequeued(event);
    if (event.source) {
        KorSocket* owner = event.source->owner;
        if (!owner) return;
        // A copy: the callback may replace its own slot or destroy the client.
        KorSocketAction callback = owner->SlotRef(event.slot);
        if (callback) callback(event.value);
    } else if (event.callback) {
        event.callback(event.value);
    }
}

void KorSocket::RunPass(Pass& pass) {
    // Each event is moved out before it runs: a callback may queue more events, which grows the batch.
    const size_t maxEvents = mBudgetEvents.load(std::memory_order_relaxed);
    while (pass.next < pass.events.size()) {
        if (pass.ran > 0) {
            if (maxEvents != 0 && pass.ran >= maxEvents) return;
            // The clock is read every 16 events: cheap against a callback, and fine-grained enough.
            if (pass.ran % 16 == 0 && std::chrono::steady_clock::now() >= pass.deadline) return;
        }
        Event event = std::move(pass.events[pass.next++]);
        ++pass.ran;
        RunEvent(event);
    }
}

void KorSocket::KeepRest(Pass& pass) {
    std::lock_guard lock(m_lockObject);
    if (pass.next >= pass.events.size()) return;
    // The carry was taken by this pass, so it is empty here; what is left is older than anything queued.
    mCarry.swap(pass.events);
    mCarryNext = pass.next;
    pass.events.clear();
    pass.next = 0;
    MarkQueued();
}

void KorSocket::SetUpdateBudget(std::chrono::microseconds maxTime, size_t maxEvents) {
    mBudgetMicros.store(maxTime.count() > 0 ? maxTime.count() : 1);
    mBudgetEvents.store(maxEvents);
}

void KorSocket::Update() {
    if (Pass* pass = t_pass) {
        RunPass(*pass);  // called from a callback: go on with the running pass
        return;
    }
    // What the open connections have received by now is read here rather than left for the I/O thread.
    if (mLiveCount.load(std::memory_order_relaxed) > 0) ReadOnThisThread();
    if (!mHasEvents.load(std::memory_order_acquire)) return;  // nothing queued: no need to lock

    // The queue is taken whole under the lock and run outside it, so that worker threads never wait for the
    // main thread's callbacks. Events other threads queue meanwhile wait for the next pass, as they would
    // behind a held lock.
    thread_local std::vector<Event> spare;
    Pass pass;
    pass.events.swap(spare);
    {
        EventLock lock(m_lockObject);
        if (mCarry.empty()) {
            pass.events.swap(mEvents);
        } else {
            // What the last pass left runs first, then what was queued since.
            pass.events.swap(mCarry);
            pass.events.erase(pass.events.begin(),
                              pass.events.begin() + static_cast<std::ptrdiff_t>(mCarryNext));
            mCarryNext = 0;
            pass.events.insert(pass.events.end(), std::make_move_iterator(mEvents.begin()),
                               std::make_move_iterator(mEvents.end()));
            mEvents.clear();
        }
        mHasEvents.store(false, std::memory_order_relaxed);
    }
    pass.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(mBudgetMicros.load());
    t_pass = &pass;
    try {
        RunPass(pass);
    } catch (...) {
        t_pass = nullptr;
        FlushPass(pass);
        // The failing event is gone; the rest, events its callbacks queued included, stays in front of the
        // queue, in order.
        KeepRest(pass);
        throw;
    }
    t_pass = nullptr;
    FlushPass(pass);
    KeepRest(pass);
    pass.events.clear();
    spare.swap(pass.events);
}

void KorSocket::DisposeAll() {
    std::vector<Event> dropped, carried;
    size_t carriedFrom = 0;
    {
        std::lock_guard lock(m_lockObject);
        dropped.swap(mEvents);
        carried.swap(mCarry);
        carriedFrom = mCarryNext;
        mCarryNext = 0;
        mHasEvents.store(false, std::memory_order_relaxed);
    }
    if (Pass* pass = t_pass) {
        // Called from a callback: the pass ends too (the batch itself stays until then).
        for (size_t i = pass->next; i < pass->events.size(); ++i) Dequeued(pass->events[i]);
        pass->next = pass->events.size();
    }
    // Dropped messages no longer hold their clients' reading back.
    for (const Event& event : dropped) Dequeued(event);
    for (size_t i = carriedFrom; i < carried.size(); ++i) Dequeued(carried[i]);
}

size_t KorSocket::Test_EventCount() {
    std::lock_guard lock(m_lockObject);
    size_t running = t_pass ? t_pass->events.size() - t_pass->next : 0;
    return mEvents.size() + (mCarry.size() - mCarryNext) + running;
}
