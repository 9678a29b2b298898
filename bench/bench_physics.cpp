// Contact delivery of the engine's physics worlds: 1,000 bodies resting on a ground, one physics step per
// iteration. Each world is timed whole (transforms in, the library's step, transforms out, contact tracking
// and delivery to a handler on every body) and as the library's step alone, in the same run on the same
// bodies; the ratio is the engine's overhead.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Physics2D.h"
#include "platform/engine/Transform.h"

namespace {

constexpr int kBodies = 1000;
constexpr int kRow = 32;
constexpr float kStep = 0.02f;

struct Counter : eng::Component, eng::IContactHandler, eng::IContactHandler2D {
    long contacts = 0;
    void OnCollisionEnter(const eng::Collision&) override { ++contacts; }
    void OnCollisionStay(const eng::Collision&) override { ++contacts; }
    void OnCollisionEnter2D(const eng::Collision2D&) override { ++contacts; }
    void OnCollisionStay2D(const eng::Collision2D&) override { ++contacts; }
};

std::vector<Counter*>& Counters() {
    static std::vector<Counter*> counters;
    return counters;
}

long TotalContacts() {
    long n = 0;
    for (Counter* c : Counters()) n += c->contacts;
    return n;
}

// Builds the scene once per process: the 3D bodies and the 2D bodies, settled.
void Scene() {
    static bool built = false;
    if (built) return;
    built = true;
    eng::Log::ClearSinks();
    eng::Engine::Reset();
    // Resting, but simulated: sleeping bodies would leave the library nothing to do.
    eng::Physics::setSleepingAllowed(false);
    eng::Physics2D::setSleepingAllowed(false);
    eng::GameObject* ground = eng::GameObject::Create("Ground3D");
    ground->AddComponent<eng::BoxCollider>(eng::Vector3{200, 1, 200});
    eng::GameObject* ground2 = eng::GameObject::Create("Ground2D");
    ground2->transform()->setPosition({0, -100, 0});
    ground2->AddComponent<eng::BoxCollider2D>(eng::Vector2{4000, 1});
    for (int i = 0; i < kBodies; ++i) {
        const float x = static_cast<float>(i % kRow) * 2 - kRow;
        const float z = static_cast<float>(i / kRow) * 2 - kRow;
        eng::GameObject* box = eng::GameObject::Create("Box");
        box->transform()->setPosition({x, 1.0f, z});
        box->AddComponent<eng::Rigidbody>();
        box->AddComponent<eng::BoxCollider>();
        Counters().push_back(box->AddComponent<Counter>());

        eng::GameObject* box2 = eng::GameObject::Create("Box2D");
        box2->transform()->setPosition({static_cast<float>(i) * 2 - kBodies, -99.0f, 0});
        box2->AddComponent<eng::Rigidbody2D>();
        box2->AddComponent<eng::BoxCollider2D>();
        Counters().push_back(box2->AddComponent<Counter>());
    }
    for (int i = 0; i < 100; ++i) {
        eng::Physics::Simulate(kStep);
        eng::Physics2D::Simulate(kStep);
    }
}

void BM_Contacts3D_Engine(benchmark::State& state) {
    Scene();
    const long before = TotalContacts();
    for (auto _ : state) eng::Physics::Simulate(kStep);
    state.counters["contacts/step"] =
        static_cast<double>(TotalContacts() - before) / static_cast<double>(state.iterations());
    state.counters["pairs"] = static_cast<double>(eng::Physics::contactCount());
}

void BM_Contacts3D_LibraryStep(benchmark::State& state) {
    Scene();
    for (auto _ : state) eng::Physics::StepLibraryOnly(kStep);
}

void BM_Contacts2D_Engine(benchmark::State& state) {
    Scene();
    const long before = TotalContacts();
    for (auto _ : state) eng::Physics2D::Simulate(kStep);
    state.counters["contacts/step"] =
        static_cast<double>(TotalContacts() - before) / static_cast<double>(state.iterations());
    state.counters["pairs"] = static_cast<double>(eng::Physics2D::contactCount());
}

void BM_Contacts2D_LibraryStep(benchmark::State& state) {
    Scene();
    for (auto _ : state) eng::Physics2D::StepLibraryOnly(kStep);
}

BENCHMARK(BM_Contacts3D_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Contacts3D_LibraryStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Contacts2D_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Contacts2D_LibraryStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_Contacts3D_Engine", "BM_Contacts3D_LibraryStep", "<= 1.3"},
                             {"BM_Contacts2D_Engine", "BM_Contacts2D_LibraryStep", "<= 1.3"}});
}
