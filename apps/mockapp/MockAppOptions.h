// The mock host's command line: its options, and where each lands.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "MockAppClock.h"
#include "MockAppPanelRun.h"
#include "MockAppReplay.h"
#include "sdk/KorLogger.h"

#ifndef KOR_DEFAULT_DATA_PATH
#define KOR_DEFAULT_DATA_PATH "data"
#endif

namespace mockapp {

// Options of a run. Another feature adds its options in AddOptions and reads them in Run (MockAppRun.h).
struct Options {
    std::string dataPath = KOR_DEFAULT_DATA_PATH;
    CLI::Option* dataPathOption = nullptr;  // tells a given --data-path from the default
    std::string scriptPath, tracePath, logPath, getCodeUrl, caFile;
    std::string appServerInfoUrl, gameLoginUrl, loginDiscoverUrl, staticHost;
    std::vector<std::string> presses;
    int fps = 60;
    double maxSeconds = 600;
    double luaCallBudget = 10;
    int logLevel = Kor::KorMGSDK::KorLogger::kLogLevelDebug;
    bool summary = false;
    std::string gameDir;
    double runSeconds = 0;
    bool strict = false, failOnError = false, logFrames = false;
    int answerDelay = 0;
    PanelOptions panel;  // --panel, --watch (MockAppPanelRun.h)
    ClockOptions clock;  // --fixed-step, --fast (MockAppClock.h)
    std::string netStatsPath;
    std::string checkAssembly;
    double maxCallSeconds = 60;
    double csHeapCap = 1024;
    std::string gameTrust = "contained";
    double luaMemoryCap = 512;
    ReplayOptions replay;  // --replay: the host side of a recorded trace against the game (MockAppReplay.h)
};

// Adds every option of a run, and the buttons and app events as the help's footer.
void AddOptions(CLI::App& app, Options& o);

}  // namespace mockapp
