// The trace reader of `mockapp --replay` and its comparison of recorded and replayed texts, on any text
// (nesting of any depth included, see DeepInput.h): a bad trace is refused with its line, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DeepInput.h"
#include "mockapp/TraceReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::Deepen(data, size);
    std::vector<Kor::MockApp::TraceLine> lines;
    Kor::MockApp::TraceReadError error;
    Kor::MockApp::ReadTrace(text, lines, error);
    const size_t half = text.size() / 2;
    Kor::MockApp::FirstJsonDifference(text.substr(0, half), text.substr(half), "json");
    Kor::MockApp::FirstJsonDifference(text, text, "json");
    return 0;
}
