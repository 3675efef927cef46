// libFuzzer: the inbox's check of a whole application, on input split at NUL bytes
// into a handle and then form names and bytes. An accepted application has a plain
// handle, one to six known positions each once and forms that pass alone; the zip
// name made from any handle is one file name that cannot leave its directory.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "inbox/inbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t end = in.find('\0', start);
    parts.emplace_back(in.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  inbox::Application a{.channel = "web", .handle = parts[0], .forms = {}};
  for (size_t i = 1; i + 1 < parts.size(); i += 2) a.forms.push_back({parts[i], parts[i + 1]});
  if (inbox::CheckApplication(a).empty()) {
    if (!inbox::CheckHandle(a.handle).empty() || a.forms.empty() || a.forms.size() > 6) std::abort();
    std::set<std::string> names;
    for (const inbox::Form& f : a.forms)
      if (!names.insert(f.name).second || !inbox::CheckForm(f.bytes).empty()) std::abort();
  }
  if (inbox::CheckHandle(parts[0]).empty()) {
    if (parts[0].find('/') != std::string::npos || parts[0].find_first_of("\n\r\t\x1B") != std::string::npos ||
        parts[0][0] == '.')
      std::abort();
  }
  std::string zip = inbox::ZipStem(parts[0]);
  if (zip.empty() || zip[0] == '.' || zip.find('/') != std::string::npos || zip.find('\0') != std::string::npos)
    std::abort();
  for (char c : zip)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      std::abort();
  return 0;
}
