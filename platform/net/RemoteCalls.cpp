/*
 * Keeps two process-wide maps keyed by name hash: one of live handlers, which Find reads and
 * Unregister and Clear shrink, and one of names that only grows, for Describe. The three Register
 * functions differ only in the kind and authority flag they pass to Add.
 */
#include "platform/net/RemoteCalls.h"

#include <cstdio>
#include <unordered_map>

#include "platform/net/Messages.h"

namespace net {

namespace {
std::unordered_map<uint32_t, RemoteCalls::Entry>& Table() {
    // Built on first use, so a registration made during static initialisation finds it ready.
    static std::unordered_map<uint32_t, RemoteCalls::Entry> table;
    return table;
}
// Every name ever registered, by hash: both sides usually register the same names, so a warning about a call
// can name it even where it is not (or no longer) registered.
std::unordered_map<uint32_t, std::string>& Names() {
    static std::unordered_map<uint32_t, std::string> names;
    return names;
}
}  // namespace

std::string RemoteCalls::Describe(uint32_t hash) {
    char number[48];
    std::snprintf(number, sizeof number, "hash %u = 0x%08X", hash, hash);
    auto it = Names().find(hash);
    if (it != Names().end()) return it->second + " (" + number + ")";
    return std::string(number) + ", a name not registered in this process";
}

uint32_t RemoteCalls::Add(RemoteCallKind kind, std::string fullName, Handler handler,
                          bool requiresAuthority) {
    uint32_t hash = StableHash32(fullName);
    auto& t = Table();
    auto it = t.find(hash);
    // Checked before either map changes, so a collision leaves the earlier registration intact; an
    // equal name passes and overwrites its entry.
    if (it != t.end() && it->second.name != fullName)
        throw RegistrationError("remote call \"" + fullName + "\" has the hash of \"" + it->second.name +
                                "\"");
    // Copied here because the next line moves fullName away.
    Names()[hash] = fullName;
    t[hash] = Entry{kind, std::move(fullName), requiresAuthority, std::move(handler)};
    return hash;
}

uint32_t RemoteCalls::RegisterCommand(std::string fullName, Handler handler, bool requiresAuthority) {
    return Add(RemoteCallKind::Command, std::move(fullName), std::move(handler), requiresAuthority);
}
uint32_t RemoteCalls::RegisterRpc(std::string fullName, Handler handler) {
    return Add(RemoteCallKind::ClientRpc, std::move(fullName), std::move(handler), false);
}
uint32_t RemoteCalls::RegisterTargetRpc(std::string fullName, Handler handler) {
    return Add(RemoteCallKind::TargetRpc, std::move(fullName), std::move(handler), false);
}

// The pointer survives later registrations, as unordered_map never moves its elements, but dangles
// once the entry is unregistered or the table cleared.
const RemoteCalls::Entry* RemoteCalls::Find(uint32_t hash) {
    auto& t = Table();
    auto it = t.find(hash);
    return it == t.end() ? nullptr : &it->second;
}

bool RemoteCalls::Unregister(std::string_view fullName) {
    auto& t = Table();
    auto it = t.find(StableHash32(fullName));
    // The name is compared too, so another name with the same hash cannot remove this entry.
    if (it == t.end() || it->second.name != fullName) return false;
    t.erase(it);
    return true;
}

void RemoteCalls::Clear() {
    Table().clear();
}

}  // namespace net
