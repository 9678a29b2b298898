// The mock host's sender of app events: builds the event message with a context id of its own and hands it to
// the SDK component's app-event entry, as a native host would. Main thread only.
#pragma once

#include <string>

namespace Kor::MockApp {

class MockAppKorFSTAPP {
  public:
    // Raises the app event (state, dataJson) in the SDK. Its context id is the next of the mock host's own
    // sequence, separate from the SDK's: the first event carries 1 (again after a ProcessState scope starts).
    static void notifyStateChange(const std::string& state, const std::string& dataJson);
};

}  // namespace Kor::MockApp
