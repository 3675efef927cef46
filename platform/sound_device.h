#pragma once
// The sound device under the player: SDL's audio thread pulls the player's stream.
// Opened only when a front end asks: tests and the headless front end never do.
// Library chatter is kept off the terminal. Without a device the player keeps its
// state and the program is silent. The device closes at exit.
namespace sound {

bool OpenOutput();
void CloseOutput();
bool OutputOpen();
constexpr int kDeviceFrames = 1024;  // frames per device callback

}  // namespace sound
