// Watch-and-reload: watches the folder of the game the host loaded last (inotify, with its subfolders) and,
// once the files have been quiet for a moment after a change, destroys the game and loads it again through
// the panel's buttons (destroy, then load of the same game id), so the reload is the one a click makes: a new
// login code, a new load event, the game's Main. A C# game is rebuilt first, as `korgame build` does
// (GameBuild); a build that fails is reported as a load error is ("game N did not build: <the compiler's
// first error>") and the game that runs is left running.
//
// The log says what happens ("mockapp --watch: ..."): the change and the reload, then whether the game came
// back ("game N reloaded") or what error was logged while it loaded (a Lua error carries file and line), or
// that it did not answer in time. A change while a reload runs is taken up once that reload is over, so a
// file saved half-written gives an error and the next save recovers. Editor files (names starting with '.'
// or '#', ending with '~', ".swp", ".swx", ".tmp", and vim's probe "4913") are ignored, and a reload names
// the first changed file that still exists (an editor that writes a temporary file and renames it over the
// saved one leaves the temporary name behind). When the watched folder itself is moved away or deleted, the
// log says so and the watcher looks for a folder at that path again (every kLookSeconds); once one is there,
// it is watched again and the game reloaded.
//
// Main thread only: Tick() reads the inotify descriptor without blocking, once per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mockapp/web/GameBuild.h"
#include "mockapp/web/GameEvents.h"

namespace Kor::MockApp::Web {

class GameWatch {
  public:
    // Quiet time after the last change before a reload starts.
    static constexpr double kDebounceSeconds = 0.3;
    // A reload whose load event is not answered by then is reported as not done.
    static constexpr double kReloadSeconds = 15;
    static constexpr size_t kMaxFolders = 256;
    // How often a watched folder that was moved away or deleted is looked for again.
    static constexpr double kLookSeconds = 0.5;

    // press: clicks a button of the panel by name (the press path).
    explicit GameWatch(std::function<void(const std::string&)> press);
    ~GameWatch();
    GameWatch(const GameWatch&) = delete;
    GameWatch& operator=(const GameWatch&) = delete;

    // Starts listening to the trace and the log; false when inotify is not available.
    bool Start();
    // Once per frame; now is the engine's real time in seconds.
    void Tick(double now);

    // What the page shows.
    struct Status {
        std::string folder;   // the folder watched ("" before the first load)
        std::string phase;    // "idle", "changed", "building", "reloading"
        std::string message;  // the outcome of the last reload, or what changed
        bool failed = false;  // the last reload logged an error or did not complete
        int reloads = 0;      // reloads started
    };
    const Status& status() const { return status_; }

  private:
    struct LogWatch;

    void Watch(const std::string& folder);
    void AddFolder(const std::string& path);
    void ReadChanges(double now);
    void Changed(const std::string& path, double now);
    // The file a reload names, from the changes of its batch; clears the batch.
    std::string TakeBatch();
    // The watched folder went away / looks for it again.
    void Lose(double now);
    void LookForLostFolder(double now);
    void OnRecord(const TraceRecord& record);
    void Report(bool failed, const std::string& message);

    std::function<void(const std::string&)> press_;
    LoadedGame game_;
    int fd_ = -1;
    std::map<int, std::string> folders_;  // watch descriptor -> folder
    int traceSink_ = 0;
    int logSink_ = 0;
    std::shared_ptr<LogWatch> log_;
    Status status_;

    void StartReload();

    enum class Phase { Idle, Building, Destroying, Loading };
    Phase phase_ = Phase::Idle;
    bool pending_ = false;
    double lastChange_ = 0;
    std::string changedFile_;
    std::vector<std::string> batch_;  // changed paths since the last reload, in order
    bool lost_ = false;
    bool csharp_ = false;  // the folder holds a C# game: rebuilt before a reload, its .bytes are build output
    GameBuild build_;
    double nextLook_ = 0;
    int64_t reloadId_ = 0;
    long loadAtFrame_ = 0;
    long loadSentFrame_ = 0;  // the frame the reload's load event went out in
    double deadline_ = 0;
    bool loadAnswered_ = false;
};

}  // namespace Kor::MockApp::Web
