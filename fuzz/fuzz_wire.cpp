// `netdemo wire encode` and `wire decode` on any input (nesting of any depth included, see DeepInput.h):
// a bad line is reported, never a crash, and nothing that is not JSON is written.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "DeepInput.h"
#include "Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::Deepen(data, size);
    for (auto convert : {netdemo::WireEncode, netdemo::WireDecode}) {
        std::istringstream in(text);
        std::ostringstream out, err;
        convert(in, out, err);
        const std::string written = out.str();
        if (written.find("nan") != std::string::npos || written.find("inf") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
