// Shared fixtures of the Lua binding tests: a fresh engine, a captured log, temporary application folders and
// the base script loader (LuaTest); the same with a started, bound state (BoundLuaTest).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaConst.h"
#include "platform/lua/LuaFileUtils.h"
#include "platform/lua/LuaState.h"
#include "tests/common/LogCapture.h"

namespace luatest {

class LuaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        root = std::filesystem::temp_directory_path() /
               ("luab_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "persistent");
        eng::Application::setDataPath((root / "data").string());
        eng::Application::setPersistentDataPath((root / "persistent").string());
        LuaConst::Reset();
        luab::LuaFileUtils::SetInstance(nullptr);
    }
    void TearDown() override {
        luab::LuaFileUtils::SetInstance(nullptr);
        eng::Engine::Reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Writes a file under the test's root; returns its full path.
    std::string Write(const std::string& relative, const std::string& content) {
        auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string Dir(const std::string& relative) const { return (root / relative).string(); }

    // Runs a Lua expression and returns it converted to T.
    template <class T>
    T Eval(luab::LuaState& state, const std::string& expr) {
        state.DoString("__result = (" + expr + ")");
        auto fn = state.GetFunction("__get_result", false);
        if (!fn) {
            state.DoString("function __get_result() return __result end");
            fn = state.GetFunction("__get_result");
        }
        return fn->Invoke<T>();
    }

    kor_test::LogCapture log;
    std::filesystem::path root;
};

// LuaTest with a started state bound to the engine (LuaBinder): made on the fresh engine, gone before the
// engine is reset again.
class BoundLuaTest : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        state = std::make_unique<luab::LuaState>();
        state->Start();
        luab::LuaBinder::Bind(*state);
    }
    void TearDown() override {
        state.reset();
        LuaTest::TearDown();
    }
    std::unique_ptr<luab::LuaState> state;
};

}  // namespace luatest
