// Message types: how a value becomes a message on the wire, and the process-wide registry of their ids.
//
// A message on the wire is an unsigned 16-bit id, then the body. A message type is either
//  - a struct with `static constexpr std::string_view kTypeName` and one `template <class S> void
//    Serialize(S& s)` that calls s.Value(field) for each field (Streams.h): the same function writes
//    (WriteStream) and reads (ReadStream), so both sides agree by construction; it registers itself on first
//    use; or
//  - any type with a writer/reader pair registered by Messages::Register<T>(fullName, write, read).
// The id is StableHash16 of the full type name. Registering a second type (or a second name) under an id
// already taken throws RegistrationError; registering the same type under the same name again is a no-op.
// Using a pair-form type that was never registered throws std::logic_error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/net/NetworkWriter.h"
#include "platform/net/Streams.h"

namespace net {

class RegistrationError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

template <class T>
concept SerializeOnceMessage = requires(T t, WriteStream& ws, ReadStream& rs) {
    { T::kTypeName } -> std::convertible_to<std::string_view>;
    t.Serialize(ws);
    t.Serialize(rs);
};

// The registry entry of one message type.
struct MessageInfo {
    uint16_t id = 0;
    std::string name;
    std::type_index type = typeid(void);
};

class Messages {
  public:
    template <class T>
    using WriteFn = std::function<void(NetworkWriter&, const T&)>;
    template <class T>
    using ReadFn = std::function<T(NetworkReader&)>;

    // Registers a writer/reader pair for T under its full type name. Throws RegistrationError on an id taken
    // by another type or name.
    template <class T>
    static uint16_t Register(std::string fullName, WriteFn<T> write, ReadFn<T> read) {
        auto& s = Slot<T>();
        if (s.registered && Find(s.id) && Find(s.id)->name != fullName)
            throw RegistrationError("message type already registered as \"" + Find(s.id)->name + "\"");
        uint16_t id = Claim(fullName, typeid(T));
        s.id = id;
        s.registered = true;
        s.write = std::move(write);
        s.read = std::move(read);
        return id;
    }

    // The id of T (a serialise-once type registers itself here).
    template <class T>
    static uint16_t Id() {
        auto& s = Slot<T>();
        if (!s.registered) Ensure<T>();
        return s.id;
    }

    // Writes id and body.
    template <class T>
    static void Write(NetworkWriter& w, const T& msg) {
        w.WriteUInt16(Id<T>());
        WriteBody(w, msg);
    }
    template <class T>
    static void WriteBody(NetworkWriter& w, const T& msg) {
        if constexpr (SerializeOnceMessage<T>) {
            WriteStream s{w};
            const_cast<T&>(msg).Serialize(s);  // Serialize only reads the fields when writing
        } else {
            auto& slot = Slot<T>();
            if (!slot.registered) Ensure<T>();
            slot.write(w, msg);
        }
    }
    // Reads a body (after the id). Throws ReadError on malformed data.
    template <class T>
    static T ReadBody(NetworkReader& r) {
        if constexpr (SerializeOnceMessage<T>) {
            T msg{};
            ReadStream s{r};
            msg.Serialize(s);
            return msg;
        } else {
            auto& slot = Slot<T>();
            if (!slot.registered) Ensure<T>();
            return slot.read(r);
        }
    }

    // The registered type of an id, if any.
    static const MessageInfo* Find(uint16_t id);
    // Name for logs: the registered name, or "unknown message 0x1234".
    static std::string NameOf(uint16_t id);
    static std::vector<MessageInfo> All();

  private:
    template <class T>
    struct SlotData {
        uint16_t id = 0;
        bool registered = false;
        WriteFn<T> write;
        ReadFn<T> read;
    };
    template <class T>
    static SlotData<T>& Slot() {
        static SlotData<T> slot;
        return slot;
    }
    template <class T>
    static void Ensure() {
        if constexpr (SerializeOnceMessage<T>) {
            auto& s = Slot<T>();
            s.id = Claim(std::string(T::kTypeName), typeid(T));
            s.registered = true;
        } else {
            throw std::logic_error(std::string("message type ") + typeid(T).name() + " is not registered");
        }
    }
    static uint16_t Claim(const std::string& name, std::type_index type);
};

}  // namespace net
