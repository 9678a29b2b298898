// The mock host's sender of app events: builds the event message with a context id of its own and hands it to
// the SDK component's app-event entry, as a native host would. Main thread only.
#pragma once

#include <string>

#include "sdk/IDGenerator.h"

namespace Kor::MockApp {

class MockAppKorFSTAPP {
  public:
    // Raises the app event (state, dataJson) in the SDK; its context id is the next of mIdGenerator.
    static void notifyStateChange(const std::string& state, const std::string& dataJson);

    // Test hook: the next event carries context id 1 again.
    static void TestResetIdGenerator() { mIdGenerator = KorMGSDK::IDGenerator(); }

  private:
    // The mock host's own context-id source, separate from the SDK's: the first event carries 1.
    static inline KorMGSDK::IDGenerator mIdGenerator;
};

}  // namespace Kor::MockApp
