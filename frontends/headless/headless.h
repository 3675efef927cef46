#pragma once
// A front end without a screen: a virtual clock that jumps to every deadline,
// scripted keys, and a record of what the program showed. Whole sessions run in
// milliseconds, and tests look at cells, palette loads and the exit status.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"

namespace headless {

// PC scan codes of the keys the tests press, as plain bytes for Extended().
constexpr uint8_t Code(pc::Scan scan) { return static_cast<uint8_t>(scan); }
constexpr uint8_t kShiftTab = Code(pc::Scan::kShiftTab), kF1 = Code(pc::Scan::kF1), kF10 = Code(pc::Scan::kF10),
                  kHome = Code(pc::Scan::kHome), kUp = Code(pc::Scan::kUp), kPgUp = Code(pc::Scan::kPgUp),
                  kLeft = Code(pc::Scan::kLeft), kRight = Code(pc::Scan::kRight), kEnd = Code(pc::Scan::kEnd),
                  kDown = Code(pc::Scan::kDown), kPgDn = Code(pc::Scan::kPgDn), kIns = Code(pc::Scan::kIns),
                  kDel = Code(pc::Scan::kDel), kF11 = Code(pc::Scan::kF11), kF12 = Code(pc::Scan::kF12);

struct PaletteLoad {
  uint64_t at;  // virtual microseconds
  std::array<uint8_t, pc::kDacBytes> dac;
};

class Session : public pc::Frontend {
 public:
  Session();
  ~Session() override;

  // Keys the user presses, in order; each is pressed once the program has taken
  // the previous one from the keyboard buffer.
  Session& Key(uint8_t ch, uint8_t scan = 0);
  Session& Extended(uint8_t scan) { return Key(0, scan); }
  Session& Text(std::string_view cp437_text);
  // Text that comes from a paste: its keys are marked as pasted.
  Session& Paste(std::string_view cp437_text);
  // A Ctrl-Break (or SIGINT) at this point of the script.
  Session& Break();
  // The user waits this long (virtual time) before the next step of the script.
  Session& Pause(uint32_t ms);
  // Runs when the script reaches this point and the program next waits for a key
  // (or, at the start and after a Pause, tests for one). Tests look at the screen here.
  Session& Check(std::function<void(Session&)> check);
  // The script moves on only when the program asks for input (a key wait or a
  // key-waiting test); timed waits just let virtual time pass.
  // Called when the program waits for a key and none is queued; it may queue more.
  // With nothing queued after it, the session stops as stalled.
  std::function<void(Session&)> on_idle;

  // Runs the program from a fresh machine; returns its exit status, or kStalled.
  static constexpr int kStalled = -1;
  int Run(const std::function<void()>& program);

  // What the screen shows now (rows and columns from 1).
  uint8_t Char(int column, int row) const;
  uint8_t Attr(int column, int row) const;
  std::string Row(int row) const;  // 80 code page 437 bytes
  std::string Text(int column, int row, int length) const;

  uint64_t now_us = 0;
  uint32_t time_of_day = 12 * 360000;  // noon, in hundredths
  std::vector<PaletteLoad> palette_loads;
  std::vector<uint8_t> lamp_states;
  bool stalled = false;
  // A program still running after this much virtual time counts as stalled.
  uint64_t time_limit_us = 3600ull * 1000000;

  // pc::Frontend
  uint64_t Now() override { return now_us; }
  uint32_t TimeOfDay() override { return time_of_day; }
  void Present() override;
  void Wait(uint64_t until) override;
  void SetLamps(uint8_t flags) override;
  [[noreturn]] void End(int status) override;

 private:
  struct Pending {
    enum Kind { kKey, kBreak, kPause, kCheck };
    Kind kind;
    explicit Pending(Kind k) : kind(k) {}
    uint8_t ch = 0, scan = 0;
    bool pasted = false;
    uint64_t pause_us = 0;
    std::function<void(Session&)> check;
    bool started = false;
    uint64_t until = 0;
  };
  bool Deliver(bool key_wait);
  bool watching_ = true;
  std::deque<Pending> queue_;
  uint64_t seen_dac_writes_ = 0;
};

}  // namespace headless
