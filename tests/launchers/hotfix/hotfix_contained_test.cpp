// A contained game's folder rewritten between loads: its assemblies are checked again whenever their bytes
// change (the checks' verdicts are kept only for bytes equal to the ones they were made from), and a game
// that passed loads again without a refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hotfix_fixture.h"

using namespace Kor::KorMGSDK;
using hosttest::kSampleGame;

namespace {

namespace fs = std::filesystem;

const std::string kHostile = std::string(KOR_BUILD_DIR) + "/hotfix/tests/hostile/Hostile";
// Hand-written IL that only the verifier refuses (its references pass the metadata check).
const std::string kForgedGame = std::string(KOR_BUILD_DIR) + "/apps/fixtures/forged_csharp/main.dll.bytes";

class HotfixContained : public hosttest::HotfixGameFixture {};

// The sample's SDK assembly with one byte changed: the same size, another digest.
std::string ForgedSdk() {
    const fs::path path = hosttest::ScratchPath("hc-forged-sdk.dll");
    fs::create_directories(path.parent_path());
    std::ifstream in(kSampleGame + "/KORCPP.dll.bytes", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

TEST_F(HotfixContained, ARewrittenFolderIsCheckedAgainAndAPassingGameLoadsAgain) {
    const std::string hostSdk = kSampleGame + "/KORCPP.dll.bytes", sample = kSampleGame + "/main.dll.bytes";
    const std::string forgedSdk = ForgedSdk();
    const struct {
        const char* name;
        const std::string& sdkDll;
        std::string gameDll;
        const char* refused;  // part of the error line; empty: the game runs
    } steps[] = {
        {"sample", hostSdk, sample, ""},
        {"exit", hostSdk, kHostile + "Exit.dll", "LoadGame refused: main.dll calls System.Environment.Exit"},
        {"exit again", hostSdk, kHostile + "Exit.dll",
         "LoadGame refused: main.dll calls System.Environment.Exit"},
        {"sample again", hostSdk, sample, ""},
        {"forged IL", hostSdk, kForgedGame, "LoadGame refused: main.dll contains unverifiable code"},
        {"forged IL again", hostSdk, kForgedGame, "LoadGame refused: main.dll contains unverifiable code"},
        {"forged SDK", forgedSdk, sample, "KORCPP.dll.bytes is not the host's SDK assembly"},
        {"forged SDK again", forgedSdk, sample, "KORCPP.dll.bytes is not the host's SDK assembly"},
        {"sample at last", hostSdk, sample, ""},
    };
    const std::string dir = hosttest::ScratchPath("hc-game");
    fs::create_directories(dir);
    int64_t id = 1;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        log->Clear();
        fs::copy_file(s.sdkDll, dir + "/KORCPP.dll.bytes", fs::copy_options::overwrite_existing);
        fs::copy_file(s.gameDll, dir + "/main.dll.bytes", fs::copy_options::overwrite_existing);
        const size_t logins = SentWithState("m2as-login").size();
        Load(id, 9, dir);
        if (*s.refused) {
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, s.refused)) << Errors();
        } else {
            EXPECT_EQ(Errors(), "");
        }
        EXPECT_EQ(SentWithState("m2as-login").size() - logins, *s.refused ? 0u : 1u);
        Destroy(id + 1, 9, dir);
        ExpectStillServing(id + 2);
        id += 3;
    }
}

}  // namespace
