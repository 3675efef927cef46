#pragma once
// Loudness as ears weigh it (ITU-R BS.1770): the signal through the K-weighting
// filter (a high shelf that counts the presence range about 4 dB up and a high-pass
// that counts the sub-bass down), in 400 ms blocks every 100 ms, gated at -70 LUFS
// and at 10 LU under the level of what passed that gate. Full-band RMS ranks a
// sub-bass song as loud as a bright one that sounds twice as loud.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loudness {

class Meter {
 public:
  explicit Meter(int rate);
  // Interleaved left/right 16-bit frames, in order; any number per call.
  void Add(const int16_t* stereo, std::size_t frames);
  // Integrated loudness in LUFS of everything added; -HUGE_VAL when every block is
  // gated out (silence).
  double Lufs() const;

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double Run(double x, double state[2]) const;
  };
  Biquad shelf_, highpass_;
  double state_[2][2][2] = {};  // channel, stage, filter memory
  std::size_t step_frames_;     // 100 ms
  std::size_t in_step_ = 0;
  double step_energy_ = 0;
  std::vector<double> steps_;  // summed K-weighted energy of each finished 100 ms step
};

}  // namespace loudness
