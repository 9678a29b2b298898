/*
 * Keeps the process-wide settings behind Application and Screen: four folder paths, a quit flag,
 * and the screen's size and dpi. A path getter returns the text last set or works out the default
 * anew at that call, so a later change of working directory shows in an unset data path. The paths
 * share one mutex; the flag and the screen values are separate atomics. Quit only raises the flag,
 * which stays up until clearQuitRequest lowers it.
 */
#include "platform/engine/Application.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/engine/Environment.h"
#include "platform/engine/Log.h"
#include "platform/engine/Screen.h"

namespace eng {

namespace {

struct Paths {
    std::mutex mutex;
    std::string data, persistent, streaming, temporary;  // empty: the default
};

Paths& P() {
    static Paths p;
    return p;
}

// The fallback must run after the lock is released: DefaultStreaming calls dataPath(), which comes
// back here and would lock the same non-recursive mutex twice.
std::string Get(std::string Paths::*field, std::string (*fallback)()) {
    std::string value;
    {
        std::lock_guard lock(P().mutex);
        value = P().*field;
    }
    return value.empty() ? fallback() : value;
}

// Setting an empty string brings the default back, as Get takes empty for unset.
void Set(std::string Paths::*field, std::string value) {
    std::lock_guard lock(P().mutex);
    P().*field = std::move(value);
}

std::string DefaultData() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

std::string DefaultPersistent() {
    if (auto xdg = EnvironmentValue("XDG_DATA_HOME")) return *xdg + "/KorMGRuntime";
    if (auto home = EnvironmentValue("HOME")) return *home + "/.local/share/KorMGRuntime";
    return DefaultData() + "/persistent";
}

// Follows setDataPath while no streaming path is set: with data path "/a" it gives
// "/a/StreamingAssets".
std::string DefaultStreaming() {
    return Application::dataPath() + "/StreamingAssets";
}

std::string DefaultTemporary() {
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : tmp.string();
}

std::atomic<bool> gQuit{false};

struct ScreenState {
    std::atomic<int> width{1280}, height{720};
    std::atomic<float> dpi{96.0f};
};
ScreenState& Scr() {
    static ScreenState s;
    return s;
}

}  // namespace

std::string Application::dataPath() {
    return Get(&Paths::data, DefaultData);
}
void Application::setDataPath(std::string path) {
    Set(&Paths::data, std::move(path));
}
std::string Application::persistentDataPath() {
    return Get(&Paths::persistent, DefaultPersistent);
}
void Application::setPersistentDataPath(std::string path) {
    Set(&Paths::persistent, std::move(path));
}
std::string Application::streamingAssetsPath() {
    return Get(&Paths::streaming, DefaultStreaming);
}
void Application::setStreamingAssetsPath(std::string path) {
    Set(&Paths::streaming, std::move(path));
}
std::string Application::temporaryCachePath() {
    return Get(&Paths::temporary, DefaultTemporary);
}
void Application::setTemporaryCachePath(std::string path) {
    Set(&Paths::temporary, std::move(path));
}

void Application::Quit() {
    gQuit = true;
}
bool Application::quitRequested() {
    return gQuit;
}
void Application::clearQuitRequest() {
    gQuit = false;
}

int Screen::width() {
    return Scr().width;
}
int Screen::height() {
    return Scr().height;
}
void Screen::SetResolution(int width, int height) {
    // One bad size refuses both: 1920 x 0 leaves the former width and height in place.
    if (width < 1 || height < 1) {
        Log::Warning("Screen::SetResolution: " + std::to_string(width) + " x " + std::to_string(height) +
                     " refused; sizes must be at least 1");
        return;
    }
    Scr().width = width;
    Scr().height = height;
}
float Screen::dpi() {
    return Scr().dpi;
}
void Screen::setDpi(float dpi) {
    // Zero, negative and NaN values fail this test and leave the former dpi, without a warning.
    if (dpi > 0) Scr().dpi = dpi;
}

}  // namespace eng
