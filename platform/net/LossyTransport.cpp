/*
 * Subjects unreliable sends to simulated network faults before they reach the inner transport.
 * Both send overrides pass such packets to Decide, which drops them, forwards them at once or
 * queues copies in held_, shared by both directions. The late updates then call Release, which
 * sorts the queue by due time and sends what is due for that half, so delayed packets leave only
 * while those updates keep running.
 */
#include "platform/net/LossyTransport.h"

#include <algorithm>

#include "platform/engine/Time.h"

namespace net {

namespace {
// Decide adds this to the running order number, so it settles ties between equal due times only. A
// reordered packet numbered 3 sorts as 2^40 + 3 and leaves after packet 4 if both are due
// together.
constexpr uint64_t kHeldBack = uint64_t{1} << 40;  // sorts a reordered packet after those due with it
}

LossyTransport::LossyTransport(std::unique_ptr<Transport> inner, LossSettings settings)
    : ForwardingTransport(std::move(inner)), settings_(settings), rng_(settings.seed) {}

double LossyTransport::Now() const {
    return clock_ ? clock_() : eng::Time::time();
}

bool LossyTransport::Decide(bool toServer, int connectionId, std::span<const uint8_t> data) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    ++stats_.sent;
    if (u(rng_) < settings_.loss) {
        ++stats_.dropped;
        return true;
    }
    // The sequence of draws is part of the seeded behaviour: one for loss, one for duplication,
    // then two for each copy. Adding or moving a draw changes the faults an existing seed
    // produces.
    int copies = u(rng_) < settings_.duplication ? 2 : 1;
    if (copies == 2) ++stats_.duplicated;
    for (int i = 0; i < copies; ++i) {
        bool reorder = u(rng_) < settings_.reordering;
        double delay = settings_.latency + settings_.jitter * u(rng_);
        // The direct path needs an empty queue, otherwise this packet would overtake ones held
        // earlier.
        if (!reorder && delay <= 0 && held_.empty()) {
            if (toServer)
                inner_->ClientSend(Channels::Unreliable, data);
            else
                inner_->ServerSend(connectionId, Channels::Unreliable, data);
            continue;
        }
        if (reorder) ++stats_.reordered;
        if (delay > 0) ++stats_.delayed;
        held_.push_back({Now() + delay, ++order_ + (reorder ? kHeldBack : 0), toServer, connectionId,
                         std::vector<uint8_t>(data.begin(), data.end())});
    }
    return true;
}

bool LossyTransport::ServerSend(int connectionId, int channel, std::span<const uint8_t> data) {
    if (channel != Channels::Unreliable) return inner_->ServerSend(connectionId, channel, data);
    return Decide(false, connectionId, data);
}

bool LossyTransport::ClientSend(int channel, std::span<const uint8_t> data) {
    if (channel != Channels::Unreliable) return inner_->ClientSend(channel, data);
    if (!inner_->ClientConnected()) return false;
    return Decide(true, 0, data);
}

void LossyTransport::Release(bool toServer, bool all) {
    if (held_.empty()) return;
    const double now = Now();
    std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    std::vector<Held> keep;
    for (auto& h : held_) {
        if (h.toServer != toServer || (!all && h.due > now)) {
            keep.push_back(std::move(h));
            continue;
        }
        if (toServer)
            inner_->ClientSend(Channels::Unreliable, h.data);
        else
            inner_->ServerSend(h.connectionId, Channels::Unreliable, h.data);
    }
    held_ = std::move(keep);
}

void LossyTransport::ServerLateUpdate() {
    Release(false, false);
    inner_->ServerLateUpdate();
}

void LossyTransport::ClientLateUpdate() {
    Release(true, false);
    inner_->ClientLateUpdate();
}

void LossyTransport::ServerStop() {
    std::erase_if(held_, [](const Held& h) { return !h.toServer; });
    inner_->ServerStop();
}

void LossyTransport::ClientDisconnect() {
    std::erase_if(held_, [](const Held& h) { return h.toServer; });
    inner_->ClientDisconnect();
}

}  // namespace net
