// Application paths and state. All paths are settable (tests point them at temporary folders).
#pragma once

#include <string>

namespace eng {

class Application {
  public:
    // Folder of the application's own data; default: the working directory.
    static std::string dataPath();
    static void setDataPath(std::string path);
    // Writable per-user folder; default: $XDG_DATA_HOME/KorMGRuntime, else $HOME/.local/share/KorMGRuntime,
    // else ./persistent.
    static std::string persistentDataPath();
    static void setPersistentDataPath(std::string path);
    // Read-only assets shipped with the application; default: dataPath() + "/StreamingAssets".
    static std::string streamingAssetsPath();
    static void setStreamingAssetsPath(std::string path);
    // Temporary files; default: the system temporary folder.
    static std::string temporaryCachePath();
    static void setTemporaryCachePath(std::string path);

    // Asks Engine::Run to return after the current frame.
    static void Quit();
    static bool quitRequested();
    static void clearQuitRequest();
};

}  // namespace eng
