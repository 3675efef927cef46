/*
 * Handles both directions of the telnet byte stream. AppendEscaped doubles each 0xFF going out.
 * Reader::Feed is a byte-at-a-time state machine whose state lasts between calls, so a command
 * split across reads is still parsed. EndSubnegotiation turns a finished window-size
 * subnegotiation into new columns and rows.
 */
#include "frontends/door/telnet.h"

namespace door::telnet {

void AppendEscaped(std::string_view data, std::string& out) {
  size_t start = 0;
  // Each 0xFF is copied and then followed by another, so "a\xffb" becomes "a\xff\xffb".
  for (size_t at = data.find('\xff'); at != std::string_view::npos; at = data.find('\xff', start)) {
    out.append(data, start, at + 1 - start);
    out += '\xff';
    start = at + 1;
  }
  out.append(data, start);
}

void Reader::EndSubnegotiation() {
  // A NAWS payload is the option byte, then width and height as big-endian 16-bit pairs: 31, 0,
  // 80, 0, 25 gives 80 columns and 25 rows. Any other subnegotiation is dropped.
  if (!sub_overlong_ && sub_.size() == 5 && static_cast<uint8_t>(sub_[0]) == kWindowSize) {
    auto byte = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(sub_[i])); };
    columns_ = byte(1) << 8 | byte(2);
    rows_ = byte(3) << 8 | byte(4);
    resized_ = true;
  }
  sub_.clear();
  sub_overlong_ = false;
  state_ = State::kData;
}

void Reader::Feed(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0 || b == '\n') break;  // the CR already stood for Enter
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kCommand;
        } else {
          out += c;
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kCommand:
        if (b == kIac) {
          out += c;
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // a two-byte command: nothing for the program
        }
        break;
      case State::kOption: state_ = State::kData; break;
      case State::kSub:
        if (b == kIac)
          state_ = State::kSubIac;
        else if (sub_.size() < kMaxSub)
          sub_ += c;
        else
          sub_overlong_ = true;
        break;
      case State::kSubIac:
        if (b == kIac) {
          if (sub_.size() < kMaxSub)
            sub_ += c;
          else
            sub_overlong_ = true;
          state_ = State::kSub;
        } else {
          // SE, or a client that forgot it: the subnegotiation is over either way.
          EndSubnegotiation();
        }
        break;
    }
  }
}

}  // namespace door::telnet
