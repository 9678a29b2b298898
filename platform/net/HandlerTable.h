// HandlerTable: the message handlers of one side, by message id.
//
// Each handler is installed for one message type with a flag whether it accepts messages only from an
// authenticated connection. Dispatch reads the id, finds the handler and checks the flag; decoding the body
// happens inside the handler; a control message (PackageMessages.h) that came on the unreliable channel or
// has bytes after its body fails to read. What a failure means (drop or disconnect) is the caller's choice,
// given back as a DispatchResult.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/engine/Log.h"
#include "platform/net/Messages.h"
#include "platform/net/Transport.h"

namespace net {

enum class DispatchResult { Handled, TooShort, UnknownId, Unauthenticated, ReadFailed };

template <class Conn>
class HandlerTable {
  public:
    using Invoke = std::function<void(Conn&, NetworkReader&, int channel)>;

    template <class T>
    void Register(std::function<void(Conn&, T&)> handler, bool requireAuthentication) {
        uint16_t id = Messages::Id<T>();
        entries_[id] = std::make_shared<Entry>(
            Entry{[h = std::move(handler)](Conn& c, NetworkReader& r, int channel) {
                      if constexpr (IsControl<T>()) {
                          if (channel != Channels::Reliable)
                              throw ReadError("a control message on the unreliable channel");
                      }
                      T msg = Messages::ReadBody<T>(r);
                      if constexpr (IsControl<T>()) {
                          if (r.Remaining() > 0)
                              throw ReadError(std::to_string(r.Remaining()) + " bytes after the body");
                      }
                      h(c, msg);
                  },
                  requireAuthentication});
    }
    // A handler that reads the body itself (with the channel it came on).
    void RegisterRaw(uint16_t id, Invoke invoke, bool requireAuthentication) {
        entries_[id] = std::make_shared<Entry>(Entry{std::move(invoke), requireAuthentication});
    }
    bool UnregisterRaw(uint16_t id) { return entries_.erase(id) > 0; }
    template <class T>
    bool Unregister() {
        return entries_.erase(Messages::Id<T>()) > 0;
    }
    template <class T>
    bool Has() const {
        return entries_.count(Messages::Id<T>()) > 0;
    }
    void Clear() { entries_.clear(); }

    // Reads one message and runs its handler. A ReadError thrown by decoding or by the handler counts as
    // ReadFailed (error text in `error`); other exceptions of the handler are logged and count as handled.
    DispatchResult Dispatch(Conn& conn, bool authenticated, std::span<const uint8_t> bytes, int channel,
                            std::string& error, uint16_t& id) {
        id = 0;
        if (bytes.size() < 2) {
            error = "message of " + std::to_string(bytes.size()) + " bytes has no id";
            return DispatchResult::TooShort;
        }
        NetworkReader reader(bytes);
        id = reader.ReadUInt16();
        auto it = entries_.find(id);
        if (it == entries_.end()) {
            error = Messages::NameOf(id) + " has no handler";
            return DispatchResult::UnknownId;
        }
        if (it->second->requireAuthentication && !authenticated) {
            error = Messages::NameOf(id) + " before authentication";
            return DispatchResult::Unauthenticated;
        }
        // Kept alive here: the handler may replace or remove itself.
        std::shared_ptr<Entry> entry = it->second;
        try {
            entry->invoke(conn, reader, channel);
        } catch (const ReadError& e) {
            error = Messages::NameOf(id) + " failed to read: " + e.what();
            return DispatchResult::ReadFailed;
        } catch (const std::exception& e) {
            eng::Log::Error("handler of " + Messages::NameOf(id) + " threw: " + e.what());
        } catch (...) {
            eng::Log::Error("handler of " + Messages::NameOf(id) + " threw");
        }
        return DispatchResult::Handled;
    }

  private:
    template <class T>
    static constexpr bool IsControl() {
        if constexpr (requires { T::kControl; })
            return T::kControl;
        else
            return false;
    }
    struct Entry {
        Invoke invoke;
        bool requireAuthentication = true;
    };
    std::unordered_map<uint16_t, std::shared_ptr<Entry>> entries_;
};

}  // namespace net
