#include "frontends/headless/headless.h"

#include <cstring>

namespace headless {
namespace {

struct Ended {
  int status;
};
struct Stalled {};

}  // namespace

Session::Session() = default;
Session::~Session() {
  if (pc::CurrentFrontend() == this) pc::InstallFrontend(nullptr);
}

Session& Session::Key(uint8_t ch, uint8_t scan) {
  queue_.push_back({false, ch, scan});
  return *this;
}

Session& Session::Text(std::string_view cp437_text) {
  for (char c : cp437_text) Key(static_cast<uint8_t>(c));
  return *this;
}

Session& Session::Break() {
  queue_.push_back({true, 0, 0});
  return *this;
}

int Session::Run(const std::function<void()>& program) {
  pc::Reset();
  pc::InstallFrontend(this);
  int status = kStalled;
  try {
    program();
    status = 0;
  } catch (const Ended& e) {
    status = e.status;
  } catch (const Stalled&) {
    stalled = true;
  }
  pc::InstallFrontend(nullptr);
  return status;
}

void Session::Present() {
  ++presents;
  if (pc::DacWrites() != seen_dac_writes_) {
    seen_dac_writes_ = pc::DacWrites();
    PaletteLoad load{now_us, {}};
    std::memcpy(load.dac.data(), pc::Dac(), pc::kDacBytes);
    palette_loads.push_back(load);
  }
}

void Session::Deliver() {
  if (queue_.empty() || pc::BiosKeyWaiting()) return;
  Pending p = queue_.front();
  queue_.pop_front();
  if (p.is_break)
    pc::CtrlBreak();
  else
    pc::PushKey(p.ch, p.scan);
}

void Session::Wait(uint64_t until) {
  if (until == UINT64_MAX) {
    // Waiting for a key: the user types the next one, a little later.
    if (queue_.empty() && !pc::BiosKeyWaiting()) {
      ++idles;
      if (on_idle) on_idle(*this);
      if (queue_.empty()) throw Stalled{};
    }
    now_us += 1000;
    Deliver();
    return;
  }
  if (until > now_us) now_us = until;
  Deliver();
}

void Session::SetLamps(uint8_t flags) {
  if (lamp_states.empty() || lamp_states.back() != flags) lamp_states.push_back(flags);
}

void Session::End(int status) { throw Ended{status}; }

uint8_t Session::Char(int column, int row) const {
  return pc::TextMemory()[((row - 1) * pc::kColumns + (column - 1)) * 2];
}

uint8_t Session::Attr(int column, int row) const {
  return pc::TextMemory()[((row - 1) * pc::kColumns + (column - 1)) * 2 + 1];
}

std::string Session::Row(int row) const { return Text(1, row, pc::kColumns); }

std::string Session::Text(int column, int row, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(pc::TextMemory()[((row - 1) * pc::kColumns + (column - 1) + i) * 2]);
  return s;
}

}  // namespace headless
