// What `mockapp --strict` reads of a game's texts, on any text (nesting of any depth included, see
// DeepInput.h): the payload lint for the states it checks, and the trace writer's parse of a host text,
// which the lint reads too. A game's text may be refused, never crash the host.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DeepInput.h"
#include "mockapp/MockAppTrace.h"
#include "mockapp/PayloadLint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::Deepen(data, size);
    for (const char* state : {"m2as-set-debug", "m2as-vibrate", "m2as-get-state", "m2as-other"})
        Kor::MockApp::LintPayload(state, "command", text);
    Kor::MockApp::TraceRecord r;
    r.dir = Kor::MockApp::TraceRecord::Dir::AppToSdk;
    r.name = Kor::MockApp::MockAppTrace::kEntryAppEvent;
    r.json = text;
    Kor::MockApp::MockAppTrace::ToJsonLine(r);
    return 0;
}
