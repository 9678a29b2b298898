// Feeds arbitrary bytes to every reader of host JSON texts. Parse and type errors are expected outcomes; any
// other exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/JsonModel.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/DataJsonModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/GameModels.h"

namespace {

template <class M>
void Read(std::string_view text) {
    try {
        auto model = eng::FromJson<M>(text);
        if (model) {
            // What was read must write and read back to the same text.
            std::string once = model->ToJson();
            auto again = eng::FromJson<M>(once);
            if (!again || again->ToJson() != once) __builtin_trap();
        }
    } catch (const eng::JsonParseError&) {
    } catch (const eng::JsonTypeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Read<Kor::KorMGSDK::AppCustomCommandEventModel>(text);
    Read<Kor::KorMGSDK::GameCustomCommandCallbackModel>(text);
    Read<Kor::KorMGSDK::LoadGameModel>(text);
    Read<Kor::KorMGSDK::DestroyGameModel>(text);
    Read<Kor::KorMGSDK::DataJsonModel>(text);
    return 0;
}
