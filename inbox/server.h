#pragma once
// quarvel-inbox serve: applications in over HTTP, one POST each, nothing out.
#include <cstddef>
#include <string>

namespace inbox {

struct ServeOptions {
  std::string db_path;
  std::string listen = "127.0.0.1:8470";  // address:port; port 0 picks a free one
  std::string origin;                     // the page's origin for CORS; empty: none
  // Each address may send this many applications at once, then one per refill.
  unsigned burst = 5;
  double refill_seconds = 12;  // 0: no rate limit
  // Behind a web server on this machine: the rate limit keys on its
  // X-Forwarded-For, taken only from a peer on a loopback address.
  bool forwarded_for = false;
  size_t max_body = 256 * 1024;
};

// The request body: multipart/form-data with one "handle" field and one "form" file
// per position, its file name the form's (CODER.ANS ...). The answer is text/plain:
// the receipt number (201) or one line saying why not (4xx, 5xx).
inline constexpr const char* kSendPath = "/applications";

// Runs until SIGINT or SIGTERM; prints "listening on ADDRESS:PORT" once ready.
// Returns the exit status.
int Serve(const ServeOptions& options);

}  // namespace inbox
