// Source of context ids: 1, 2, 3, ... never reused within one generator. Main thread only.
#pragma once

#include <cstdint>

namespace Kor::KorMGSDK {

class IDGenerator {
  public:
    IDGenerator() = default;
    int64_t GenId() { return ++mCurId; }

  private:
    int64_t mCurId = 0;
};

}  // namespace Kor::KorMGSDK
