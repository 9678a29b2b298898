// GameTrust: how much a host trusts the games it runs, one setting for Lua and C# games.
//
//   contained  (the default) a game runs inside the host's limits: no way to end the host, run a program,
//              reach native code or memory, or touch files outside its own folders (docs/game-authors.md
//              lists what a contained game may use)
//   full       a game may use everything its runtime offers, for hosts that trust their games
#pragma once

#include <optional>
#include <string_view>

enum class GameTrust { Contained, Full };

inline std::optional<GameTrust> ParseGameTrust(std::string_view text) {
    if (text == "contained") return GameTrust::Contained;
    if (text == "full") return GameTrust::Full;
    return std::nullopt;
}

inline const char* GameTrustName(GameTrust trust) {
    return trust == GameTrust::Full ? "full" : "contained";
}
