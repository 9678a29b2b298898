// What a log line costs on its way to the sinks: masking registered secrets (none, one, the registry full)
// and the one-line file format, each against the same line written without that step in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchRatios.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Redact.h"

namespace {

// A typical SDK line: a host text with JSON embedded in it, so the masker takes its escape-aware path.
const std::string kLine =
    R"(KorMGSDK KorMGSDK OnGameCustomCommandCallback json = {"ctx_id":42,"is_success":true,"state":"m2as-login",)"
    R"("data_json":"{\"ret_code\":0,\"ret_msg\":\"success\",\"user_id\":\"3332221110\",\"room_id\":\"9009\",)"
    R"(\"mg_id\":110000000000000,\"app_id\":\"6752425757128078355\",\"platform\":2}"})";

void Lines(benchmark::State& state, size_t secrets) {
    eng::ForgetSecrets();
    for (size_t i = 0; i < secrets; ++i)
        eng::RegisterSecret("c0de" + std::to_string(1000000000000 + i * 7919));
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    for (auto _ : state) eng::Log::Info(kLine);
    state.SetItemsProcessed(state.iterations());
    eng::Log::ResetToConsole();
    eng::ForgetSecrets();
}

void BM_Line_NoSecret(benchmark::State& state) {
    Lines(state, 0);
}
void BM_Line_OneSecret(benchmark::State& state) {
    Lines(state, 1);
}
void BM_Line_FullRegistry(benchmark::State& state) {
    Lines(state, eng::kMaxSecrets);
}

void BM_FileLine_Plain(benchmark::State& state) {
    for (auto _ : state) {
        std::string line;
        line.append("info\t").append(kLine).append("\n");
        benchmark::DoNotOptimize(line);
    }
}
void BM_FileLine_Escaped(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(eng::LogFileLine(eng::LogSeverity::Info, kLine));
}

BENCHMARK(BM_Line_NoSecret);
BENCHMARK(BM_Line_OneSecret);
BENCHMARK(BM_Line_FullRegistry);
BENCHMARK(BM_FileLine_Plain);
BENCHMARK(BM_FileLine_Escaped);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_Line_OneSecret", "BM_Line_NoSecret", "reported only"},
                             {"BM_Line_FullRegistry", "BM_Line_NoSecret", "reported only"},
                             {"BM_FileLine_Escaped", "BM_FileLine_Plain", "reported only"}});
}
