// KorSocket's event queue, as its readers fill it: the queue's lock and a batch of received messages queued
// together. Private to the socket client's sources (util/KorSocket*.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "util/KorSocket.h"

namespace korsocket {

// Locks m_lockObject, trying a few times first: it is only ever held for a push or a swap, so a short wait
// beats putting the thread to sleep (and the holder's system call to wake it).
class EventLock {
  public:
    explicit EventLock(std::recursive_mutex& mutex) : mutex_(mutex) {
        for (int i = 0; i < 64; ++i) {
            if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        mutex_.lock();
    }
    ~EventLock() {
        mutex_.unlock();
    }
    EventLock(const EventLock&) = delete;
    EventLock& operator=(const EventLock&) = delete;

  private:
    std::recursive_mutex& mutex_;
};

}  // namespace korsocket

// Moves a batch of events into the queue when it goes out of scope.
class KorSocket::BatchQueue {
  public:
    BatchQueue(std::vector<Event>& batch, size_t& cost, std::atomic<size_t>& queued)
        : batch_(batch), cost_(cost), queued_(queued) {
        batch_.clear();
        cost_ = 0;
    }
    ~BatchQueue() {
        if (batch_.empty()) return;
        // Counted before the messages can be delivered (and released).
        queued_.fetch_add(cost_);
        cost_ = 0;
        try {
            korsocket::EventLock lock(m_lockObject);
            for (Event& event : batch_) mEvents.push_back(std::move(event));
            MarkQueued();
        } catch (...) {
            // Out of memory: these messages are lost; the connection is ended by the caller's failure.
            for (const Event& event : batch_) Dequeued(event);
        }
        batch_.clear();
    }
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

  private:
    std::vector<Event>& batch_;
    size_t& cost_;
    std::atomic<size_t>& queued_;
};
