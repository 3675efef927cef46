#pragma once
// quarvel-inbox serve: applications in over HTTP, one POST each, nothing out.
#include <sys/socket.h>

#include <cstddef>
#include <memory>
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
  unsigned idle_seconds = 15;  // a sender that stalls this long is dropped
};

// The request body: multipart/form-data with one "handle" field and one "form" file
// per position, its file name the form's (CODER.ANS ...). The answer is text/plain:
// the receipt number (201) or one line saying why not (4xx, 5xx).
inline constexpr const char* kSendPath = "/applications";

// The service itself, without signals or output: Serve runs one, tests hand one
// connections directly.
class Service {
 public:
  // With options.listen empty it listens nowhere and takes connections only from Add.
  static std::unique_ptr<Service> Start(const ServeOptions& options, std::string& error);
  // Stops taking connections, answers every application already with the writer, stops.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  unsigned port() const;
  // Serves a connected socket (the service closes it); peer is the caller's address.
  bool Add(int fd, const sockaddr* peer, socklen_t length);

 private:
  Service() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// Runs until SIGINT or SIGTERM; prints "listening on ADDRESS:PORT" once ready.
// Returns the exit status.
int Serve(const ServeOptions& options);

}  // namespace inbox
