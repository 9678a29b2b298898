// The messages of the package itself (their wire form is listed in docs/net.md).
//
// Control messages (kControl) change what a connection has and is: a handler takes them only from the
// reliable channel and only with nothing after their body (HandlerTable); anything else fails to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/MathTypes.h"
#include "platform/net/Messages.h"

namespace net {

// Client to server: the client has loaded the server's scene and wants its objects.
struct ReadyMessage {
    static constexpr std::string_view kTypeName = "net.ReadyMessage";
    static constexpr bool kControl = true;
    template <class S>
    void Serialize(S&) {}
};

// Server to client: the client is no longer ready (a scene change is coming).
struct NotReadyMessage {
    static constexpr std::string_view kTypeName = "net.NotReadyMessage";
    static constexpr bool kControl = true;
    template <class S>
    void Serialize(S&) {}
};

// Client to server: asks for a player object (the manager decides).
struct AddPlayerMessage {
    static constexpr std::string_view kTypeName = "net.AddPlayerMessage";
    static constexpr bool kControl = true;
    template <class S>
    void Serialize(S&) {}
};

// Server to client: load this scene.
struct SceneMessage {
    static constexpr std::string_view kTypeName = "net.SceneMessage";
    static constexpr bool kControl = true;
    std::optional<std::string> sceneName;
    template <class S>
    void Serialize(S& s) {
        s.Value(sceneName);
    }
};

// Server to client: an object to create (assetId) or to match with a scene object (sceneId).
struct SpawnMessage {
    static constexpr std::string_view kTypeName = "net.SpawnMessage";
    static constexpr bool kControl = true;
    uint32_t netId = 0;
    bool isLocalPlayer = false;
    bool isOwner = false;
    uint64_t sceneId = 0;
    uint32_t assetId = 0;
    eng::Vector3 position{};
    eng::Quaternion rotation{};
    eng::Vector3 scale{1, 1, 1};
    // One block per networked component, see docs/net.md.
    std::vector<uint8_t> payload;
    template <class S>
    void Serialize(S& s) {
        s.Value(netId);
        s.Value(isLocalPlayer);
        s.Value(isOwner);
        s.Value(sceneId);
        s.Value(assetId);
        s.Value(position);
        s.Value(rotation);
        s.Value(scale);
        s.Value(payload);
    }
};

// Server to client: the object is gone for this client.
struct ObjectDestroyMessage {
    static constexpr std::string_view kTypeName = "net.ObjectDestroyMessage";
    static constexpr bool kControl = true;
    uint32_t netId = 0;
    template <class S>
    void Serialize(S& s) {
        s.Value(netId);
    }
};

// Server to client: changed state of some components of an object.
struct EntityStateMessage {
    static constexpr std::string_view kTypeName = "net.EntityStateMessage";
    static constexpr bool kControl = true;
    uint32_t netId = 0;
    std::vector<uint8_t> payload;
    template <class S>
    void Serialize(S& s) {
        s.Value(netId);
        s.Value(payload);
    }
};

// The body of a call on a component of an object, the same both ways: a message type adds only its name
// (CommandMessage{netId, componentIndex, functionHash, payload} still initialises the fields in order).
struct ComponentCallBody {
    uint32_t netId = 0;
    uint8_t componentIndex = 0;
    uint32_t functionHash = 0;
    std::vector<uint8_t> payload;
    template <class S>
    void Serialize(S& s) {
        s.Value(netId);
        s.Value(componentIndex);
        s.Value(functionHash);
        s.Value(payload);
    }
};

// Client to server: a command on a component of an object.
struct CommandMessage : ComponentCallBody {
    static constexpr std::string_view kTypeName = "net.CommandMessage";
};

// Server to client: a client call or a target call on a component of an object.
struct RpcMessage : ComponentCallBody {
    static constexpr std::string_view kTypeName = "net.RpcMessage";
};

// Server to client: this client's authority over an object changed.
struct ChangeOwnerMessage {
    static constexpr std::string_view kTypeName = "net.ChangeOwnerMessage";
    static constexpr bool kControl = true;
    uint32_t netId = 0;
    bool isOwner = false;
    bool isLocalPlayer = false;
    template <class S>
    void Serialize(S& s) {
        s.Value(netId);
        s.Value(isOwner);
        s.Value(isLocalPlayer);
    }
};

}  // namespace net
