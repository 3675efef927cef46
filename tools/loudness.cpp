#include "tools/loudness.h"

#include <cmath>

namespace loudness {

double Meter::Biquad::Run(double x, double state[2]) const {
  // Transposed direct form II.
  const double y = b0 * x + state[0];
  state[0] = b1 * x - a1 * y + state[1];
  state[1] = b2 * x - a2 * y;
  return y;
}

Meter::Meter(int rate) : step_frames_(static_cast<std::size_t>(std::lround(rate * 0.1))) {
  // The standard gives the two stages' coefficients at 48 kHz; these are the analogue
  // designs they come from, through the bilinear transform at any rate.
  const double pi = std::acos(-1.0);
  {
    const double k = std::tan(pi * 1681.974450955533 / rate), q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    shelf_ = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
  {
    const double k = std::tan(pi * 38.13547087602444 / rate), q = 0.5003270373238773;
    const double a0 = 1 + k / q + k * k;
    highpass_ = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
}

void Meter::Add(const int16_t* stereo, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double x = stereo[2 * i + static_cast<std::size_t>(c)] / 32768.0;
      const double y = highpass_.Run(shelf_.Run(x, state_[c][0]), state_[c][1]);
      step_energy_ += y * y;
    }
    if (++in_step_ == step_frames_) {
      steps_.push_back(step_energy_);
      step_energy_ = 0;
      in_step_ = 0;
    }
  }
}

double Meter::Lufs() const {
  // Blocks of four steps (400 ms) overlapping by three; a block's loudness counts
  // both channels' mean squares with weight 1.
  auto level = [](double mean_square) { return -0.691 + 10 * std::log10(mean_square); };
  std::vector<double> blocks;
  for (std::size_t i = 0; i + 4 <= steps_.size(); ++i)
    blocks.push_back((steps_[i] + steps_[i + 1] + steps_[i + 2] + steps_[i + 3]) / double(4 * step_frames_));
  auto gated_mean = [&](double threshold) {
    double sum = 0;
    std::size_t n = 0;
    for (double z : blocks)
      if (z > 0 && level(z) > threshold) {
        sum += z;
        ++n;
      }
    return n ? sum / double(n) : 0.0;
  };
  const double absolute = gated_mean(-70);
  if (absolute <= 0) return -HUGE_VAL;
  const double relative = gated_mean(level(absolute) - 10);
  return level(relative);
}

}  // namespace loudness
