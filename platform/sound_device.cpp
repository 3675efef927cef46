// The SDL sound device: it pulls the player's stream from its audio thread.
#include "platform/sound_device.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound.h"

namespace sound {
namespace {

// ALSA reports a missing card, and every underrun, on stderr from its own code, at
// open and later from the audio thread; its error handler keeps that quiet.
void NoAlsaReport(const char*, int, const char*, int, const char*, ...) {}

// The device and an open in progress: shared by the program's thread and the opener.
struct Output {
  std::mutex mutex;
  std::condition_variable settled;
  std::thread opener;
  bool opening = false;
  bool given_up = false;
  SDL_AudioDeviceID device = 0;
  // While a device opens, fd 2 is on /dev/null: the sound libraries report a missing
  // or busy card there, which would scribble over the full-screen display.
  int saved_stderr = -1;
};
// Never destroyed: an opener given up at the end may still reach it while the
// process exits.
Output& Out() {
  static Output* output = new Output;
  return *output;
}
// How long the end waits for an open under way.
constexpr auto kOpenGrace = std::chrono::milliseconds(300);

void Callback(void*, Uint8* stream, int bytes) {
  Render(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / (kChannels * sizeof(int16_t)));
}

// Both with the mutex held.
void QuietStderr() {
  Output& o = Out();
  std::fflush(stderr);
  o.saved_stderr = dup(2);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (o.saved_stderr >= 0 && null >= 0) dup2(null, 2);
  if (null >= 0) close(null);
}
void RestoreStderr() {
  Output& o = Out();
  if (o.saved_stderr < 0) return;
  std::fflush(stderr);
  dup2(o.saved_stderr, 2);
  close(o.saved_stderr);
  o.saved_stderr = -1;
}

// On the program's thread, before any open: what must not race with the player.
void Prepare() {
  // A file size limit may only ever fail a save (error 101); the audio server's shared
  // memory, sized by the client library, would otherwise raise SIGXFSZ before the title.
  signal(SIGXFSZ, SIG_IGN);
  LaunchNoSessionBus();
  // The player must outlive the device: made first, it is destroyed after the close.
  (void)CurrentStatus();
  static const bool closes_at_exit = std::atexit(CloseOutput) == 0;
  (void)closes_at_exit;
}

// The slow part; touches no shared state of ours.
SDL_AudioDeviceID OpenDevice() {
  snd_lib_error_set_handler(NoAlsaReport);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = kDeviceFrames;
  want.callback = Callback;
  // SDL converts to whatever the device takes, so the callback always gets this format.
  // Without a device the audio subsystem stays up: closing it joins SDL's device-watch
  // thread, which sleeps in 100 ms steps.
  return SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
}

void Settle(SDL_AudioDeviceID device) {
  Output& o = Out();
  std::lock_guard lock(o.mutex);
  o.opening = false;
  o.settled.notify_all();
  if (o.given_up) return;  // the program is ending: a device got now stays paused
  RestoreStderr();
  o.device = device;
  if (device) SDL_PauseAudioDevice(device, 0);
}

}  // namespace

void LaunchNoSessionBus() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || access((std::string(runtime) + "/bus").c_str(), F_OK) != 0)
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

void StartOutput() {
  Output& o = Out();
  std::lock_guard lock(o.mutex);
  if (o.device || o.opening || o.opener.joinable()) return;
  Prepare();
  QuietStderr();
  o.opening = true;
  o.opener = std::thread([] {
    Settle(OpenDevice());
    SDL_TLSCleanup();  // SDL's error text for this thread, which SDL never frees itself
  });
}

bool OpenOutput() {
  StartOutput();
  // The opener, taken out and joined, so that a failed open may be tried again.
  Output& o = Out();
  std::thread opener;
  {
    std::lock_guard lock(o.mutex);
    opener = std::move(o.opener);
  }
  if (opener.joinable()) opener.join();
  return OutputOpen();
}

void CloseOutput() {
  Output& o = Out();
  std::unique_lock lock(o.mutex);
  if (o.opener.joinable()) {
    if (!o.settled.wait_for(lock, kOpenGrace, [&o] { return !o.opening; })) {
      o.given_up = true;
      RestoreStderr();
      o.opener.detach();
      return;
    }
    lock.unlock();
    o.opener.join();
    lock.lock();
  }
  if (!o.device) return;
  const SDL_AudioDeviceID device = o.device;
  o.device = 0;
  lock.unlock();
  Stop();
  SDL_Delay(static_cast<Uint32>(2 * kDeviceFrames * 1000 / kRate));  // let the release reach the speaker
  lock.lock();
  QuietStderr();
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  RestoreStderr();
}

bool OutputOpen() {
  Output& o = Out();
  std::lock_guard lock(o.mutex);
  return o.device != 0;
}

}  // namespace sound
