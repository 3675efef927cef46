// The SDL sound device: it pulls the player's stream from its audio thread.
#include "platform/sound_device.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sound.h"

namespace sound {
namespace {

// Puts fd 2 on /dev/null for a while: the sound libraries report a missing or
// busy card there, which would scribble over the full-screen display.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// ALSA reports a missing card, and every underrun, on stderr from its own code, at
// open and later from the audio thread; its error handler keeps that quiet.
void NoAlsaReport(const char*, int, const char*, int, const char*, ...) {}

SDL_AudioDeviceID g_device = 0;

void Callback(void*, Uint8* stream, int bytes) {
  Render(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / (kChannels * sizeof(int16_t)));
}

}  // namespace

bool OpenOutput() {
  if (g_device) return true;
  // A file size limit may only ever fail a save (error 101); the audio server's shared
  // memory, sized by the client library, would otherwise raise SIGXFSZ before the title.
  signal(SIGXFSZ, SIG_IGN);
  QuietStderr quiet;
  snd_lib_error_set_handler(NoAlsaReport);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = kDeviceFrames;
  want.callback = Callback;
  // SDL converts to whatever the device takes, so the callback always gets this format.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  // Without a device the audio subsystem stays up: closing it joins SDL's device-watch
  // thread, which sleeps in 100 ms steps and so held up the first frame.
  if (!g_device) return false;
  // The player must outlive the device: made first, it is destroyed after the close.
  (void)CurrentStatus();
  static const bool closes_at_exit = std::atexit(CloseOutput) == 0;
  (void)closes_at_exit;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void CloseOutput() {
  if (!g_device) return;
  Stop();
  SDL_Delay(static_cast<Uint32>(2 * kDeviceFrames * 1000 / kRate));  // let the release reach the speaker
  QuietStderr quiet;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool OutputOpen() { return g_device != 0; }

}  // namespace sound
