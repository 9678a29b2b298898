// The main of the test programs whose tests create the SDK component: like the applications, the program
// wires the launcher dispatcher into the SDK before any component exists, then runs its tests.
#include <gtest/gtest.h>

#include "launchers/GameLauncherImpl.h"

int main(int argc, char** argv) {
    Kor::KorMGSDK::RegisterGameLauncher();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
