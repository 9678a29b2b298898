// The framework's transform sync on the server: the change check plus the send pass per object per observing
// connection, the bytes on the wire against a baseline sender that sends every object's full position,
// rotation and scale every 0.02 s unreliably, and the whole server frame. 1,000 moving objects and 50
// connections whose players stand 20 units away; the transport is a sink that counts bytes, so the figures
// are the framework's and the package's own work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/PPTransform.h"
#include "framework/PPTransformFunctionHelper.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/Messages.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

namespace {

// The server half of a transport whose connections exist only to be counted.
class SinkTransport final : public net::Transport {
  public:
    explicit SinkTransport(int connections) : pending_(connections) {}
    uint64_t bytes = 0;
    bool ServerStart() override { return active_ = true; }
    bool ServerActive() const override { return active_; }
    uint16_t ServerPort() const override { return 1; }
    bool ServerSend(int, int, std::span<const uint8_t> data) override {
        bytes += data.size();
        return true;
    }
    void ServerDisconnect(int) override {}
    std::string ServerGetClientAddress(int id) const override { return "sink:" + std::to_string(id); }
    void ServerStop() override { active_ = false; }
    bool ClientConnect(const std::string&, uint16_t) override { return false; }
    bool ClientConnected() const override { return false; }
    bool ClientSend(int, std::span<const uint8_t>) override { return false; }
    void ClientDisconnect() override {}
    void ServerEarlyUpdate() override {
        for (; pending_ > 0; --pending_) Call(server_.onConnected, next_++);
    }
    void ServerLateUpdate() override {}
    void ClientEarlyUpdate() override {}
    void ClientLateUpdate() override {}

  private:
    bool active_ = false;
    int pending_;
    int next_ = 1;
};

enum class Motion { MoveY, Wander };

struct World {
    SinkTransport sink;
    std::vector<Framework::PPTransform*> objects;
    std::vector<eng::Vector3> bases;
    Motion motion;

    World(int objectCount, int connections, Motion m) : sink(connections), motion(m) {
        eng::Log::ClearSinks();
        eng::Engine::Reset();
        eng::Time::setFixedDeltaTime(0.02);
        Framework::PPTransform::SeedSpread(1);
        net::NetworkServer::Listen(&sink);
        eng::Engine::Step(0.02);  // the connections arrive
        int k = 0;
        for (auto& [id, conn] : net::NetworkServer::connections()) {
            net::NetworkServer::SetClientReady(*conn);
            auto* p = eng::GameObject::Create("Player");
            p->AddComponent<net::NetworkIdentity>()->assetId = 2;
            // Each player 20 units from the centre of the field, in its own direction.
            float a = static_cast<float>(k++) * 0.1256f;
            p->transform()->setPosition({20.0f * std::cos(a), 0, 20.0f * std::sin(a)});
            net::NetworkServer::AddPlayerForConnection(*conn, p);
        }
        for (int i = 0; i < objectCount; ++i) {
            auto* go = eng::GameObject::Create("Obj");
            go->AddComponent<net::NetworkIdentity>()->assetId = 1;
            objects.push_back(go->AddComponent<Framework::PPTransform>());
            bases.push_back({0.001f * static_cast<float>(i % 100), 0, 0.001f * static_cast<float>(i / 100)});
            go->transform()->setLocalPosition(bases.back());
            net::NetworkServer::Spawn(go);
        }
        // Past the first recomputation of every object.
        for (int f = 0; f < 150; ++f) Frame();
    }
    ~World() {
        net::NetworkServer::Shutdown();
        eng::Engine::Reset();
    }
    void Move() {
        float t = static_cast<float>(eng::Time::time());
        for (size_t i = 0; i < objects.size(); ++i) {
            auto* tr = objects[i]->transform();
            float ph = static_cast<float>(i) * 0.37f;
            if (motion == Motion::MoveY) {
                tr->setLocalPosition(bases[i] + eng::Vector3{0, 2.0f * std::sin(t + ph), 0});
            } else {
                tr->setLocalPosition(bases[i] + eng::Vector3{3.0f * std::sin(t * 0.8f + ph), 0,
                                                             3.0f * std::cos(t * 0.6f + ph)});
                tr->setLocalEulerAngles({0, std::fmod(t * 40.0f + ph * 57.3f, 360.0f), 0});
            }
        }
    }
    void Frame() {
        Move();
        eng::Engine::Step(0.02);
    }
};

// Change check plus send pass, per object per observing connection.
void BM_CheckAndSendPerObjectPerConnection(benchmark::State& state) {
    World w(1000, 50, Motion::MoveY);
    for (auto* t : w.objects) t->setEnabled(false);  // run by hand below
    for (auto _ : state) {
        state.PauseTiming();
        w.Frame();  // time advances; what the previous pass queued is flushed
        state.ResumeTiming();
        for (auto* t : w.objects) t->Update();
    }
    state.counters["per_obj_conn"] = benchmark::Counter(
        1000.0 * 50.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckAndSendPerObjectPerConnection)->Unit(benchmark::kMillisecond)->Iterations(300);

// The whole server frame: motion, checks, sends, the package's end of frame.
void BM_WholeServerFrame(benchmark::State& state) {
    World w(1000, 50, Motion::MoveY);
    for (auto _ : state) w.Frame();
}
BENCHMARK(BM_WholeServerFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

// Bytes a second per moving object per connection, framework against the baseline sender, over 10 s.
void BM_BytesAgainstBaseline(benchmark::State& state) {
    const Motion motion = state.range(0) == 0 ? Motion::MoveY : Motion::Wander;
    const int objects = 100, conns = 10, frames = 500;
    double ratio = 0, framework = 0, baseline = 0;
    for (auto _ : state) {
        {
            World w(objects, conns, motion);
            uint64_t start = w.sink.bytes;
            for (int f = 0; f < frames; ++f) w.Frame();
            framework = static_cast<double>(w.sink.bytes - start);
        }
        {
            World w(objects, conns, motion);
            for (auto* t : w.objects) t->setEnabled(false);
            uint64_t start = w.sink.bytes;
            net::NetworkWriter msg;
            for (int f = 0; f < frames; ++f) {
                w.Move();
                // Every 0.02 s (every frame here): id, position, rotation quaternion, scale, unreliably.
                for (auto* t : w.objects) {
                    msg.Reset();
                    msg.WriteUInt16(0x0B0B);
                    msg.WriteUInt32(t->netId());
                    msg.WriteVector3(t->transform()->localPosition());
                    msg.WriteQuaternion(t->transform()->localRotation());
                    msg.WriteVector3(t->transform()->localScale());
                    for (auto& [id, conn] : net::NetworkServer::connections())
                        conn->SendBytes(msg.ToSpan(), net::Channels::Unreliable);
                }
                eng::Engine::Step(0.02);
            }
            baseline = static_cast<double>(w.sink.bytes - start);
        }
        ratio = framework / baseline;
    }
    const double perObjConnSec = 1.0 / (objects * conns * frames * 0.02);
    state.counters["framework_B_per_obj_conn_s"] = framework * perObjConnSec;
    state.counters["baseline_B_per_obj_conn_s"] = baseline * perObjConnSec;
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_BytesAgainstBaseline)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("wander")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
