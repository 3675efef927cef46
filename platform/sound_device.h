#pragma once
// The sound device under the player: SDL's audio thread pulls the player's stream.
// Opened only when a front end asks: tests and the headless front end never do.
// Library chatter is kept off the terminal. Without a device the player keeps its
// state and the program is silent. The device closes at exit.
namespace sound {

// Opens the device on a thread of its own and returns at once: an audio server can
// take long to answer, or never, and the screen must not wait for it. The song
// started meanwhile begins when the device does.
void StartOutput();
// Opens the device and waits for the outcome; true when it is open.
bool OpenOutput();
// Closes the device. An open still under way gets a moment to end, then is left
// to itself: the device it may yet get is never started.
void CloseOutput();
bool OutputOpen();
constexpr int kDeviceFrames = 1024;  // frames per device callback

// With a display and no session bus, SDL's start-up (its audio, and a window's video)
// has the D-Bus library launch a bus (dbus-launch --autolaunch) that outlives the
// program. Called before any SDL start-up: a bus that runs is used, none is started.
void LaunchNoSessionBus();

}  // namespace sound
