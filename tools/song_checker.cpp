/*
 * Checks a music module made of 12-byte instruments at its start, an order list ending in 0xFF,
 * and equal-sized patterns whose cells are a note byte and an effect byte for each row and
 * channel. Checker::Run tests the size first, then the order list, then each cell alone. Only when
 * all of that passes does it play the order list twice, carrying state across the loop, to find
 * rows whose speed or note voices differ after the loop. CheckSlot separately compares a module's
 * pattern and order counts with its catalogue entry.
 */
#include "tools/song_checker.h"

#include <optional>

#include "presentation/music.h"
#include "tools/song_shared.h"

namespace song_compiler {
namespace {

// Equality ignores freq and slide, so two onsets match when only their pitch differs.
struct Voice {
  int inst = 0;
  int car = 0, mod = 0, fb = 0;  // carrier and modulator TL, feedback as last written
  int freq = 0, slide = 0;
  bool operator==(const Voice& o) const { return inst == o.inst && car == o.car && mod == o.mod && fb == o.fb; }
};

std::string Describe(const Voice& v) {
  return "instrument " + std::to_string(v.inst) + ", carrier TL " + std::to_string(v.car) + ", modulator TL " +
         std::to_string(v.mod) + ", feedback " + std::to_string(v.fb);
}

// Problems build up in out_ across the checks; m_ must stay valid for size_ bytes while Run runs.
class Checker {
 public:
  Checker(const uint8_t* m, std::size_t size) : m_(m), size_(size) {}

  std::vector<Problem> Run() {
    // The size must cover at least one whole pattern past kPatternStart, leave no partial pattern
    // and hold at most kMaxPatterns patterns.
    if (size_ < kPatternStart + kPatternSize || (size_ - kPatternStart) % kPatternSize != 0 ||
        (size_ - kPatternStart) / kPatternSize > kMaxPatterns) {
      Add({},
          "module is " + std::to_string(size_) + " bytes; it must be 1587 + 1152 x patterns, with 1 to 50 patterns");
      return out_;
    }
    patterns_ = static_cast<int>((size_ - kPatternStart) / kPatternSize);
    CheckOrders();
    CheckCells();
    // Play indexes patterns by order entries and instruments by cell bytes; the two checks above
    // bound both, so playing is skipped after any problem.
    if (out_.empty()) Play();
    return out_;
  }

 private:
  // Instrument k starts at byte 12*k of the module.
  const uint8_t* Inst(int k) const { return m_ + 12 * k; }
  bool Empty(int k) const {
    for (int i = 0; i < 12; ++i)
      if (Inst(k)[i]) return false;
    return true;
  }
  // Byte 0 of a cell is the note and byte 1 the effect; cells of a row sit channel after channel.
  const uint8_t* CellBytes(int pattern, int row, int channel) const {
    return m_ + kPatternStart + kPatternSize * pattern + (kChannels * row + channel) * 2;
  }
  uint8_t Note(int pattern, int row, int channel) const { return CellBytes(pattern, row, channel)[0]; }
  uint8_t Effect(int pattern, int row, int channel) const { return CellBytes(pattern, row, channel)[1]; }

  void Add(Problem p, std::string what) {
    p.what = std::move(what);
    out_.push_back(std::move(p));
  }
  void AddCell(int pattern, int row, int channel, std::string what) {
    Problem at;
    at.pattern = pattern, at.row = row, at.channel = channel;
    Add(at, "channel " + std::to_string(channel) + ", row " + std::to_string(row) + " of pattern " +
                std::to_string(pattern) + ": " + what);
  }

  // The first bad entry ends the scan with a single problem, so the unused-pattern check runs only
  // on a valid list.
  void CheckOrders() {
    orders_.clear();
    for (int i = 0; i < kMaxOrders; ++i) {
      const int e = m_[kOrderStart + i];
      Problem at;
      at.position = i;
      if (e == 0xFF) break;
      if (e & 0x80) {
        Add(at, "order entry " + std::to_string(i) + " is 0x" + Hex2(e) +
                    "; only pattern numbers and the end marker 0xFF may be used");
        return;
      }
      if (e >= patterns_) {
        Add(at, "order entry " + std::to_string(i) + " plays pattern " + std::to_string(e) +
                    ", but the module has only " + std::to_string(patterns_));
        return;
      }
      orders_.push_back(e);
    }
    // This happens when entry 0 is already 0xFF.
    if (orders_.empty()) {
      Add({}, "the order list is empty: entry 0 must be a pattern");
      return;
    }
    // With three patterns and orders {0, 2}, pattern 1 is reported.
    for (int p = 0; p < patterns_; ++p) {
      bool used = false;
      for (int e : orders_) used = used || e == p;
      if (!used) {
        Problem pr;
        pr.pattern = p;
        Add(pr, "pattern " + std::to_string(p) + " is never played");
      }
    }
  }

  void CheckCells() {
    for (int pattern = 0; pattern < patterns_; ++pattern)
      for (int row = 0; row < kRows; ++row)
        for (int channel = 0; channel < kChannels; ++channel) {
          const int note = Note(pattern, row, channel), effect = Effect(pattern, row, channel);
          // A note byte with its high bit set changes instrument, and the effect byte is the
          // instrument number.
          if (note & 0x80) {
            if (effect >= 128)
              AddCell(pattern, row, channel, "instrument number " + std::to_string(effect) + " is not below 128");
            else if (Empty(effect))
              AddCell(pattern, row, channel, "instrument " + std::to_string(effect) + " is empty (silent)");
            continue;
          }
          // 0x7F is the key-off handled in PlayCell and 0 means no note, so only 0x61 to 0x7E are
          // refused here.
          if (note >= 0x61 && note <= 0x7E)
            AddCell(pattern, row, channel, "note byte 0x" + Hex2(note) + " is above C8 and plays as a key-off");
          // Command is the high nibble and param the low one (0x63 is command 6, param 3).
          // Accepted without remark: 00, 01, 05, 1x, 2x, 60-67, Ax, Bx, Cx and Fx.
          const int command = effect >> 4, param = effect & 15;
          if (command == 0 && param == 6)
            AddCell(pattern, row, channel, "effect 06 (drum mode off) leaves the chip in drum mode");
          else if (command == 0 && param == 3)
            AddCell(pattern, row, channel, "effect 03 (fade-in) forces every channel's volume");
          else if (command == 0 && param != 0 && param != 1 && param != 5)
            AddCell(pattern, row, channel, "effect " + Hex2(effect) + " does nothing in the player");
          else if (command == 0xD)
            AddCell(pattern, row, channel, "effect " + Hex2(effect) + " jumps; structure comes from the order list");
          else if (command == 3 || command == 4 || command == 5 || command == 7 || command == 8 || command == 9 ||
                   command == 0xE)
            AddCell(pattern, row, channel, "effect " + Hex2(effect) + " does nothing in the player");
          else if (command == 6 && param > 7)
            AddCell(pattern, row, channel, "feedback " + Hex2(effect) + " is above 7");
        }
  }

  // One row as heard: its speed, and the voice of each channel that starts a note.
  struct Step {
    int speed;
    std::array<std::optional<Voice>, kChannels> onset;
  };

  // What playing carries from row to row.
  struct PlayState {
    std::array<Voice, kChannels> voices;
    // A fresh PlayState carries this speed into the first row played.
    int speed = 2;  // the player's own after a rewind
    bool drums = false;
  };

  // Both TLs are the low 6 bits of bytes 2 and 3, and feedback is bits 1-3 of byte 8: byte 8 =
  // 0x0B gives 5.
  void LoadInst(Voice& v, int k) {
    v.inst = k;
    v.car = Inst(k)[2] & 63;
    v.mod = Inst(k)[3] & 63;
    v.fb = (Inst(k)[8] >> 1) & 7;
  }

  // Whether a keyed note on this instrument goes on sounding until it is let go:
  // EGT holds it at the sustain level, and a decay rate of 0 never leaves the peak.
  bool Holds(int k) const {
    const uint8_t* i = Inst(k);
    const bool car = (i[0] & 0x20) || !(i[4] & 15);
    const bool mod = (i[1] & 0x20) || !(i[5] & 15);
    // The modulator counts only when byte 8 bit 0 (additive) is set, since only then does it sound
    // on its own.
    return car || ((i[8] & 1) && mod);
  }

  // A held note at the loop rings into the opening until its channel's first
  // cell there; the first time the opening was silent on that channel.
  void CheckLoopRing(const std::array<std::optional<Problem>, kChannels>& held,
                     const std::array<int, kChannels>& first_cell) {
    for (int c = 0; c < kChannels; ++c) {
      // A held note always comes with a recorded first cell; a first cell at step 0 means the
      // opening has no silent stretch to ring into.
      if (!held[c] || first_cell[c] == 0) continue;
      const Problem& at = *held[c];
      AddCell(at.pattern, at.row, c,
              "this note still sounds when the order list loops, so it rings into " + std::to_string(first_cell[c]) +
                  " rows where the first pass is silent on this channel; key it off before the loop");
    }
  }

  // Plays the order list twice, as the player does: the first pass records each
  // row's speed and note onsets, and the pass after the loop must repeat them.
  void Play() {
    PlayState state;
    // Each channel starts on the instrument whose number is its channel number.
    for (int channel = 0; channel < kChannels; ++channel) LoadInst(state.voices[channel], channel);
    std::vector<Step> first_pass;
    // From the first pass: the cell of each channel's note still held at its end,
    // and the step of each channel's first cell.
    std::array<std::optional<Problem>, kChannels> held;
    std::array<int, kChannels> first_cell;
    first_cell.fill(-1);
    // State is not reset between passes, so the second pass starts with the speed, voices and drum
    // mode the first pass left, as a loop would.
    for (int pass = 0; pass < 2; ++pass) {
      const bool first = pass == 0;
      // held and first_cell are complete only once the first pass is done, so the ring check runs
      // at the start of the second.
      if (!first) CheckLoopRing(held, first_cell);
      std::size_t step_index = 0;
      for (std::size_t position = 0; position < orders_.size(); ++position) {
        const int pattern = orders_[position];
        for (int row = 0; row < kRows; ++row) {
          Step step{};
          bool pattern_break = false;
          for (int channel = 0; channel < kChannels; ++channel) {
            // Any nonzero note byte (note, key-off or instrument change) ends a held note; it also
            // marks the channel's first cell.
            if (first && Note(pattern, row, channel)) {
              if (first_cell[channel] < 0) first_cell[channel] = static_cast<int>(step_index);
              held[channel].reset();
            }
            if (!PlayCell(state, pattern, row, channel, first, pattern_break)) continue;
            const Voice& voice = state.voices[channel];
            step.onset[channel] = voice;
            // In drum mode, channels 6 and up are left to CheckDrum instead of the hold tracking.
            if (first && !(state.drums && channel >= 6) && Holds(voice.inst)) {
              Problem at;
              at.pattern = pattern, at.row = row;
              held[channel] = at;
            }
          }
          step.speed = state.speed;
          // Both passes walk the same cells and so the same breaks, so each step_index names the
          // same row in both passes.
          if (first)
            first_pass.push_back(step);
          else if (step_index < first_pass.size())
            CompareWithFirstPass(first_pass[step_index], step, pattern, row, position);
          ++step_index;
          // Effect 01 on any channel ends the pattern, but only after every channel of the row has
          // played.
          if (pattern_break) break;
        }
      }
    }
  }

  // Runs one cell as the player does: the effect first, then the note. Returns
  // whether it starts a note, with the channel's voice as it now stands. Faults
  // are reported on the first pass only.
  bool PlayCell(PlayState& state, int pattern, int row, int channel, bool first, bool& pattern_break) {
    Voice& voice = state.voices[channel];
    const int note = Note(pattern, row, channel), effect = Effect(pattern, row, channel);
    if (note & 0x80) {  // an instrument change runs no effect
      LoadInst(voice, effect);
      return false;
    }
    const int param = effect & 15;
    // Whether the current instrument is additive, taken from bit 0 of its byte 8.
    const bool additive = Inst(voice.inst)[8] & 1;
    auto check_frequency = [&] {
      if (first && (voice.freq < 0 || voice.freq > 1023))
        AddCell(pattern, row, channel,
                "slide takes the frequency number to " + std::to_string(voice.freq) + ", outside 0..1023");
    };
    if (note) voice.slide = 0;
    switch (effect >> 4) {
      case 0:
        if (param == 1) pattern_break = true;
        if (param == 5) state.drums = true;
        break;
      case 1:
      case 2: {
        const int delta = (effect >> 4) == 1 ? param : -param;
        voice.freq += delta;
        voice.slide += delta;
        if (!note) check_frequency();
        break;
      }
      case 6: voice.fb = param; break;
      // TL is 4 x param, so param F gives 60.
      case 0xA: voice.car = 4 * param; break;
      case 0xB: voice.mod = 4 * param; break;
      case 0xC:
        voice.car = 4 * param;
        // Effect C sets the modulator as well only on additive instruments.
        if (additive) voice.mod = 4 * param;
        break;
      // Speed is param + 1, so F5 plays 6 ticks a row.
      case 0xF: state.speed = param + 1; break;
      default: break;
    }
    if (!note) return false;
    const bool drum = state.drums && channel >= 6;
    // A key-off is not an onset, so it never takes part in the comparison after the loop.
    if (note == 0x7F) {
      if (drum && first) AddCell(pattern, row, channel, "key-off does nothing on a drum channel");
      return false;
    }
    if (Empty(voice.inst) && first)
      AddCell(pattern, row, channel,
              "plays a note with instrument " + std::to_string(voice.inst) + ", which is empty (silent)");
    // (note - 1) % 12 picks the semitone, so notes 2 and 14 both use kFnum[1]; the high nibble of
    // instrument byte 11 and the current slide are then added.
    voice.freq = kFnum[(note - 1) % 12] + (Inst(voice.inst)[11] >> 4) + voice.slide;
    check_frequency();
    if (drum && first) CheckDrum(pattern, row, channel, voice.inst);
    return true;
  }

  // After the loop a row must play at the speed it had the first time, and a note
  // must start with the voice it had; each fault is reported once.
  void CompareWithFirstPass(const Step& before, const Step& now, int pattern, int row, std::size_t position) {
    // Speed is compared on every row, but only the first difference in the whole module is
    // reported.
    if (before.speed != now.speed && !speed_reported_) {
      speed_reported_ = true;
      Problem at;
      at.pattern = pattern, at.row = row, at.position = static_cast<int>(position);
      Add(at, "row " + std::to_string(row) + " of position " + std::to_string(position) + " plays at " +
                  std::to_string(now.speed) + " ticks a row after the loop, " + std::to_string(before.speed) +
                  " the first time; set the speed on row 0 of position 0");
    }
    // Only rows where both passes start a note on the channel are compared.
    for (int channel = 0; channel < kChannels; ++channel)
      if (before.onset[channel] && now.onset[channel] && !(*before.onset[channel] == *now.onset[channel]) &&
          !voice_reported_[channel]) {
        voice_reported_[channel] = true;
        AddCell(pattern, row, channel,
                "after the loop this note plays with " + Describe(*now.onset[channel]) + ", the first time with " +
                    Describe(*before.onset[channel]) + "; restore it before the loop");
      }
  }

  // Channel 6 checks the EGT bits of bytes 0 and 1, channel 7 only byte 1, and the other drum
  // channels only byte 0.
  void CheckDrum(int p, int r, int c, int inst) {
    const uint8_t* i = Inst(inst);
    const bool holds = c == 6 ? ((i[0] | i[1]) & 0x20) : c == 7 ? (i[1] & 0x20) : (i[0] & 0x20);
    if (holds) AddCell(p, r, c, "drum instrument " + std::to_string(inst) + " holds (EGT set) and never fades");
  }

  const uint8_t* m_;
  std::size_t size_;
  int patterns_ = 0;
  std::vector<int> orders_;
  std::vector<Problem> out_;
  bool speed_reported_ = false;
  std::array<bool, kChannels> voice_reported_{};
};

}  // namespace

// A new Checker per call means the once-only report flags start cleared each time.
std::vector<Problem> CheckModule(const uint8_t* module, std::size_t size) { return Checker(module, size).Run(); }

// song counts from 1, so song 1 is kSongs[0].
std::vector<Problem> CheckSlot(int song, const uint8_t* module, std::size_t size) {
  std::vector<Problem> out;
  const presentation::SongEntry& e = presentation::kSongs[song - 1];
  if (size < kPatternStart) return {{-1, -1, -1, -1, "module is " + std::to_string(size) + " bytes, too short"}};
  // Integer division drops any partial pattern here.
  const int patterns = static_cast<int>((size - kPatternStart) / kPatternSize);
  int orders = 0;
  while (orders < kMaxOrders && module[kOrderStart + orders] != 0xFF) ++orders;
  const std::string slot = "song " + std::to_string(song) + " of the catalogue has ";
  if (patterns != e.patterns)
    out.push_back(
        {-1, -1, -1, -1, slot + std::to_string(e.patterns) + " patterns; this module has " + std::to_string(patterns)});
  if (orders != e.orders)
    out.push_back({-1, -1, -1, -1,
                   slot + std::to_string(e.orders) + " order entries; this module has " + std::to_string(orders)});
  return out;
}

}  // namespace song_compiler
