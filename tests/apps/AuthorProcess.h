// Runs korgame and mockapp as a game author does: a fresh folder, a game of one's own, the tool's commands.
#pragma once
#include "MockAppProcess.h"

#ifndef KORGAME_BINARY
#define KORGAME_BINARY KOR_BUILD_DIR "/apps/korgame/korgame"
#endif

namespace kor_test {

inline const std::string kKorgame = KORGAME_BINARY;

// A fixture folder per test with korgame and mockapp at hand.
class AuthorTest : public MockAppProcessTest {
  protected:
    RunResult Korgame(const std::vector<std::string>& args, const std::string& stdinText = "") {
        return RunIn(kKorgame, args, dir, {}, stdinText);
    }
    // A game folder with the given files.
    fs::path Game(const std::string& name, const std::map<std::string, std::string>& files) {
        fs::path g = dir / name;
        fs::create_directories(g);
        for (const auto& [file, text] : files) std::ofstream(g / file, std::ios::binary) << text;
        return g;
    }
    // mockapp --game on a folder, with the trace and log of the fixture.
    RunResult RunGame(const fs::path& game, std::vector<std::string> extra = {},
                      const std::map<std::string, std::string>& env = {}, const std::string& stdinText = "") {
        std::vector<std::string> args = Base();
        args.push_back("--game");
        args.push_back(game.string());
        args.insert(args.end(), extra.begin(), extra.end());
        return RunIn(kBinary, args, dir, env, stdinText);
    }
    // Log lines containing text.
    std::vector<std::string> LogLinesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines(Log()))
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
};

}  // namespace kor_test
