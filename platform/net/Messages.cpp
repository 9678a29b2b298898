/*
 * Keeps one process-wide map from id to name and type, which Claim fills and the lookups read.
 * Entries are never removed, so a pointer from Find stays valid as more types register.
 */
#include "platform/net/Messages.h"

#include <cstdio>
#include <map>

namespace net {

namespace {
std::map<uint16_t, MessageInfo>& Registry() {
    // Built on first call, so registration during static initialisation of another source file
    // finds a ready map.
    static std::map<uint16_t, MessageInfo> registry;
    return registry;
}
}  // namespace

uint16_t Messages::Claim(const std::string& name, std::type_index type) {
    uint16_t id = StableHash16(name);
    auto& reg = Registry();
    auto it = reg.find(id);
    if (it != reg.end()) {
        // A hash clash between two different names falls through to the throw.
        if (it->second.name == name && it->second.type == type) return id;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", id);
        throw RegistrationError("message id " + std::string(hex) + " of \"" + name +
                                "\" is already taken by \"" + it->second.name + "\"");
    }
    reg.emplace(id, MessageInfo{id, name, type});
    return id;
}

const MessageInfo* Messages::Find(uint16_t id) {
    auto& reg = Registry();
    auto it = reg.find(id);
    return it == reg.end() ? nullptr : &it->second;
}

std::string Messages::NameOf(uint16_t id) {
    if (auto* info = Find(id)) return info->name;
    char hex[32];
    std::snprintf(hex, sizeof hex, "unknown message 0x%04X", id);
    return hex;
}

std::vector<MessageInfo> Messages::All() {
    std::vector<MessageInfo> out;
    // Copies come out in ascending id order, the map's own.
    for (auto& [id, info] : Registry()) out.push_back(info);
    return out;
}

}  // namespace net
