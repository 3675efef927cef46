// libFuzzer: whole requests to the inbox's service, over a socket pair, through
// libmicrohttpd and every decision of ours (origin, size, type, multipart parts,
// the checks). Every request is answered; an application is stored only with a 201,
// and what is stored passes the checks.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "inbox/inbox.h"
#include "inbox/server.h"

namespace {

struct Fixture {
  inbox::ServeOptions options;
  std::unique_ptr<inbox::Service> service;
  std::unique_ptr<inbox::Database> db;
  int64_t stored = 0;
  std::string dir;
  Fixture() {
    char templ[] = "/tmp/quarvel-inbox-fuzz-XXXXXX";
    dir = mkdtemp(templ);
    options.db_path = dir + "/inbox.db";
    options.listen = "";
    options.origin = "http://page.test";
    options.refill_seconds = 0;
    options.max_body = 64 * 1024;
    // A request shorter than its length waits for the rest until this runs out.
    options.idle_seconds = 1;
    std::string error;
    service = inbox::Service::Start(options, error);
    db = inbox::Database::Open(options.db_path, error);
    if (!service || !db) std::abort();
  }
  ~Fixture() {
    service.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

std::string Exchange(Fixture& f, const uint8_t* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  sockaddr_in6 peer{};
  peer.sin6_family = AF_INET6;
  peer.sin6_addr.s6_addr[15] = 1;
  if (!f.service->Add(pair[0], reinterpret_cast<sockaddr*>(&peer), sizeof peer)) std::abort();
  std::string response;
  size_t sent = 0;
  bool closed_write = false;
  for (;;) {
    pollfd p{pair[1], static_cast<short>(POLLIN | (closed_write ? 0 : POLLOUT)), 0};
    // The service answers, or drops an idle connection after its timeout, well before.
    if (poll(&p, 1, 10000) <= 0) std::abort();
    if (p.revents & POLLIN) {
      char buffer[4096];
      ssize_t n = read(pair[1], buffer, sizeof buffer);
      if (n <= 0) break;
      response.append(buffer, static_cast<size_t>(n));
    } else if (p.revents & POLLOUT) {
      ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 || sent == size) {
        shutdown(pair[1], SHUT_WR);
        closed_write = true;
      }
    } else {
      break;
    }
  }
  close(pair[1]);
  return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  std::string response = Exchange(f, data, size);
  int64_t now = f.db->Count().applications;
  // Requests may follow one another on the connection: one stored for each 201.
  int64_t created = 0;
  for (size_t at = 0; (at = response.find("HTTP/1.1 201 ", at)) != std::string::npos; ++at) ++created;
  if (!response.empty() && !response.starts_with("HTTP/1.")) std::abort();
  if (now != f.stored + created) std::abort();
  for (int64_t id = f.stored + 1; id <= now; ++id) {
    auto stored = f.db->Get(id);
    if (!stored || !inbox::CheckApplication(*stored).empty()) std::abort();
  }
  f.stored = now;
  return 0;
}
