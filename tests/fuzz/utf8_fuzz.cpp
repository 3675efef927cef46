// libFuzzer: the UTF-8 reader on any bytes. A character it gives is a Unicode
// scalar value whose shortest form is exactly the bytes it took; more bytes after
// a character never change it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontends/terminal/keys.h"
#include "platform/cp437.h"

using terminal::Utf8Reading;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  while (!s.empty()) {
    Utf8Reading r = terminal::ReadUtf8(s);
    if (r.length < 1 || r.length > 4 || r.length > s.size()) std::abort();
    if (r.outcome == Utf8Reading::kCharacter) {
      if (r.c > 0x10FFFF || (r.c >= 0xD800 && r.c <= 0xDFFF)) std::abort();
      std::string shortest;
      cp437::AppendUtf8(shortest, r.c);
      if (shortest != s.substr(0, r.length)) std::abort();  // an overlong form got through
      if (r.c < 0x80 && r.length != 1) std::abort();
    }
    if (r.outcome == Utf8Reading::kNeedMore && r.length != s.size()) std::abort();  // only at the end
    // One more byte at the end changes nothing already decided.
    std::string longer(s);
    longer += '\x80';
    Utf8Reading again = terminal::ReadUtf8(longer);
    if (r.outcome != Utf8Reading::kNeedMore && (again.outcome != r.outcome || again.length != r.length)) std::abort();
    s.remove_prefix(r.length);
  }
  return 0;
}
