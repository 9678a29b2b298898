// Shared fixture of the engine tests: a fresh engine and a captured log per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "tests/common/LogCapture.h"

namespace engtest {

// Derived fixtures that override SetUp or TearDown must call these versions too, or the engine
// keeps state from one test to the next.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { eng::Engine::Reset(); }
    void TearDown() override { eng::Engine::Reset(); }
    // Counts the error entries captured so far in the test, so an expected error has to be
    // included in the number compared against.
    size_t Errors() const {
        size_t n = 0;
        for (auto& e : log->Entries())
            if (e.severity == eng::LogSeverity::Error) ++n;
        return n;
    }
    kor_test::LogCapture log;
};

// Records every lifecycle call as "<tag>.<Call>" into a shared journal.
class Probe : public eng::Component {
  public:
    // The journal is borrowed and may be shared by several probes; the tag tells their entries
    // apart, and their order shows the order of calls across components.
    Probe(std::vector<std::string>* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

  protected:
    // Appends at the moment of the call, giving for example "a.Awake" for tag "a".
    void Note(const char* call) { journal_->push_back(tag_ + "." + call); }
    std::vector<std::string>* journal_;
    std::string tag_;
};

}  // namespace engtest
