// Codes the component adapters' managed faces (SDK assembly, Runtime/Adapters.cs) pass to their internal
// calls; each has its managed twin there (see platform/hotfix/SharedEnum.h).
#pragma once

#include <cstdint>

#include "platform/hotfix/SharedEnum.h"

// Which callback field of an adapter.
enum class AdapterCallback : int32_t {
    Update = 0,
    FixedUpdate = 1,
    OnDestroy = 2,
    Start = 3,
    LateUpdate = 4
};
// Which of the authenticator adapter's four reports.
enum class AuthReport : int32_t { ServerAccept = 0, ServerReject = 1, ClientAccept = 2, ClientReject = 3 };
// The element type of a synchronised list made by managed code.
enum class SyncListKind : int32_t { Int = 0, Float = 1, String = 2 };
// A change of a synchronised list that carries a value.
enum class SyncListOp : int32_t { Add = 0, Insert = 1, Set = 2 };
// The kind of a remote-call handler registered by managed code.
enum class RemoteCallKind : int32_t { Command = 0, ClientRpc = 1, TargetRpc = 2 };

namespace hotfix {

template <>
struct SharedEnum<AdapterCallback> {
    static constexpr const char* kManagedName = "AdapterCallback";
    static constexpr SharedEnumMember<AdapterCallback> kMembers[] = {
        {"Update", AdapterCallback::Update},
        {"FixedUpdate", AdapterCallback::FixedUpdate},
        {"OnDestroy", AdapterCallback::OnDestroy},
        {"Start", AdapterCallback::Start},
        {"LateUpdate", AdapterCallback::LateUpdate}};
};

template <>
struct SharedEnum<AuthReport> {
    static constexpr const char* kManagedName = "AuthReport";
    static constexpr SharedEnumMember<AuthReport> kMembers[] = {{"ServerAccept", AuthReport::ServerAccept},
                                                                {"ServerReject", AuthReport::ServerReject},
                                                                {"ClientAccept", AuthReport::ClientAccept},
                                                                {"ClientReject", AuthReport::ClientReject}};
};

template <>
struct SharedEnum<SyncListKind> {
    static constexpr const char* kManagedName = "KorEngine.Networking.SyncListKind";
    static constexpr SharedEnumMember<SyncListKind> kMembers[] = {
        {"Int", SyncListKind::Int}, {"Float", SyncListKind::Float}, {"String", SyncListKind::String}};
};

template <>
struct SharedEnum<SyncListOp> {
    static constexpr const char* kManagedName = "KorEngine.Networking.SyncListOp";
    static constexpr SharedEnumMember<SyncListOp> kMembers[] = {
        {"Add", SyncListOp::Add}, {"Insert", SyncListOp::Insert}, {"Set", SyncListOp::Set}};
};

template <>
struct SharedEnum<RemoteCallKind> {
    static constexpr const char* kManagedName = "KorEngine.Networking.RemoteCallKind";
    static constexpr SharedEnumMember<RemoteCallKind> kMembers[] = {{"Command", RemoteCallKind::Command},
                                                                    {"ClientRpc", RemoteCallKind::ClientRpc},
                                                                    {"TargetRpc", RemoteCallKind::TargetRpc}};
};

}  // namespace hotfix
