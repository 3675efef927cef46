#include "frontends/headless/headless.h"

#include <algorithm>
#include <cstring>

namespace headless {
namespace {

struct Stalled {};

}  // namespace

Session::Session() = default;
Session::~Session() {
  if (pc::CurrentFrontend() == this) pc::InstallFrontend(nullptr);
}

Session& Session::Key(uint8_t ch, uint8_t scan) {
  Pending p(Pending::kKey);
  p.ch = ch;
  p.scan = scan;
  queue_.push_back(std::move(p));
  return *this;
}

Session& Session::Pause(uint32_t ms) {
  Pending p(Pending::kPause);
  p.pause_us = uint64_t{ms} * 1000;
  queue_.push_back(std::move(p));
  return *this;
}

Session& Session::Check(std::function<void(Session&)> check) {
  Pending p(Pending::kCheck);
  p.check = std::move(check);
  queue_.push_back(std::move(p));
  return *this;
}

Session& Session::Text(std::string_view cp437_text) {
  for (char c : cp437_text) Key(static_cast<uint8_t>(c));
  return *this;
}

Session& Session::Paste(std::string_view cp437_text) {
  for (char c : cp437_text) {
    Key(static_cast<uint8_t>(c));
    queue_.back().pasted = true;
  }
  return *this;
}

Session& Session::Break() {
  queue_.push_back(Pending(Pending::kBreak));
  return *this;
}

int Session::Run(const std::function<void()>& program) {
  pc::Reset();
  pc::InstallFrontend(this);
  int status = kStalled;
  try {
    status = pc::RunToEnd(program);
  } catch (const Stalled&) {
    stalled = true;
  }
  pc::InstallFrontend(nullptr);
  return status;
}

void Session::Present() {
  if (pc::DacWrites() != seen_dac_writes_) {
    seen_dac_writes_ = pc::DacWrites();
    PaletteLoad load{now_us, {}};
    std::memcpy(load.dac.data(), pc::Dac(), pc::kDacBytes);
    palette_loads.push_back(load);
  }
}

// Moves the script on as far as the program lets it: to the next key or break,
// running checks on the way. True when a key or break was given.
bool Session::Deliver(bool key_wait) {
  while (!queue_.empty() && !pc::BiosKeyWaiting()) {
    Pending& p = queue_.front();
    switch (p.kind) {
      case Pending::kKey:
        if (p.pasted)
          pc::PasteKey(p.ch, p.scan);
        else
          pc::PushKey(p.ch, p.scan);
        queue_.pop_front();
        watching_ = false;
        return true;
      case Pending::kBreak:
        queue_.pop_front();
        pc::CtrlBreak();
        watching_ = false;
        return true;
      case Pending::kPause:
        if (!p.started) {
          p.started = true;
          p.until = now_us + p.pause_us;
        }
        if (now_us < p.until) return false;
        queue_.pop_front();
        watching_ = true;
        break;
      case Pending::kCheck: {
        // After a key, a check waits until the program wants the next key; while the
        // user just watches (at the start, after a pause) any key-waiting test will do.
        if (!key_wait && !watching_) return false;
        auto check = std::move(p.check);
        queue_.pop_front();
        check(*this);
        break;
      }
    }
  }
  return false;
}

void Session::Wait(uint64_t until) {
  if (now_us > time_limit_us) throw Stalled{};
  if (until != UINT64_MAX && until > now_us) {
    // A timed wait: time passes, and the script waits for the program to ask for input.
    now_us = until;
    return;
  }
  if (Deliver(until == UINT64_MAX) || until != UINT64_MAX) return;
  // Waiting for a key: the user presses the next one a moment later.
  if (!queue_.empty() && queue_.front().kind == Pending::kPause) {
    now_us = std::max(now_us, queue_.front().until);
    if (Deliver(true)) return;
  }
  if (queue_.empty()) {
    if (on_idle) on_idle(*this);
    if (queue_.empty()) throw Stalled{};
  }
  now_us += 1000;
  Deliver(true);
}

void Session::SetLamps(uint8_t flags) {
  if (lamp_states.empty() || lamp_states.back() != flags) lamp_states.push_back(flags);
}

void Session::End(int status) { throw pc::ProgramEnded{status}; }

uint8_t Session::Char(int column, int row) const {
  return pc::TextMemory()[((row - 1) * pc::kColumns + (column - 1)) * 2];
}

uint8_t Session::Attr(int column, int row) const {
  return pc::TextMemory()[((row - 1) * pc::kColumns + (column - 1)) * 2 + 1];
}

std::string Session::Row(int row) const { return Text(1, row, pc::kColumns); }

std::string Session::Text(int column, int row, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i)
    s += static_cast<char>(pc::TextMemory()[((row - 1) * pc::kColumns + (column - 1) + i) * 2]);
  return s;
}

}  // namespace headless
