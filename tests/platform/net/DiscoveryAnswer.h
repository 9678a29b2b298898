// The bytes of a discovery answer (docs/net.md), for tests that answer as a server would, or as a forger.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/NetworkWriter.h"

namespace nettest {

inline std::vector<uint8_t> DiscoveryAnswer(int64_t serverId, const std::string& uri, uint16_t gamePort) {
    net::NetworkWriter w;
    w.WriteUInt32(0x53444E4B);
    w.WriteUInt16(1);
    w.WriteInt64(serverId);
    w.WriteString(std::string_view(uri));
    w.WriteUInt16(gamePort);
    return w.ToVector();
}

}  // namespace nettest
