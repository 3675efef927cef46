#pragma once
// A sound server that takes connections and never answers: the worst an audio set-up
// can do to a program that waits for it. SDL's PulseAudio driver is pointed at it.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class HungSoundServer {
 public:
  HungSoundServer() {
    char templ[] = "/tmp/quarvel-sound-XXXXXX";
    if (!mkdtemp(templ)) return;
    dir_ = templ;
    const std::string path = (dir_ / "native").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connections wait in the backlog, accepted by the kernel and never served.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 64) != 0) {
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }
  }
  ~HungSoundServer() {
    if (fd_ >= 0) close(fd_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  HungSoundServer(const HungSoundServer&) = delete;
  HungSoundServer& operator=(const HungSoundServer&) = delete;

  bool Listening() const { return fd_ >= 0; }
  // NAME=value settings that send a program's sound here.
  std::vector<std::string> Environment() const {
    return {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + (dir_ / "native").string()};
  }
  // A script that runs program with its sound sent here.
  std::string Wrap(const std::string& program) const {
    const auto script = dir_ / "run.sh";
    std::ofstream out(script);
    for (const std::string& setting : Environment()) out << "export " << setting << "\n";
    out << "exec " << program << "\n";
    out.close();
    chmod(script.c_str(), 0755);
    return script.string();
  }

 private:
  std::filesystem::path dir_;
  int fd_ = -1;
};
