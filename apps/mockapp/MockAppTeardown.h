// The end of a mock host run: the scene destroyed in order, within a deadline.
#pragma once

namespace mockapp {

// Ends a run by destroying the scene in order, as the engine destroys it: the panel's destruction sends the
// destroy event for sample game 1, so the loaded game's destroy callback and Quit run. Deliveries still
// queued for a next frame are dropped (and counted in a warning). Bounded by what is left of --max-seconds
// (at least a short minimum); a teardown that has not ended by then ends the process with status 3.
void TearDownScene(double secondsLeft, double maxSeconds);

}  // namespace mockapp
