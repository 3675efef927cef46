// The HTTP side is libmicrohttpd's: connections, parsing, multipart. Here are only the
// decisions: what is refused before the body is read, what after, and the receipt.
#include "inbox/server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "inbox/inbox.h"

namespace inbox {

namespace {

using Clock = std::chrono::steady_clock;

// The daemon's thread pool size and its connection limits, in total and per client address.
constexpr unsigned kThreads = 4;
constexpr unsigned kConnectionLimit = 1024, kConnectionsPerAddress = 256;
// The buffer size given to each multipart parser.
constexpr size_t kPostBuffer = 16 * 1024;
// Once more addresses than this are tracked, full buckets are dropped before the next one is
// added.
constexpr size_t kMaxTrackedAddresses = 4096;

// One token bucket per client address: each holds at most burst_ tokens, gains one every refill_
// seconds and loses one per accepted application.
class RateLimit {
 public:
  RateLimit(unsigned burst, double refill_seconds) : burst_(burst), refill_(refill_seconds) {}
  // Takes one token for the address; false (and the seconds to wait) when none is left.
  bool Take(const std::string& address, unsigned& wait_seconds) {
    // A refill time of zero or less turns the limit off entirely.
    if (refill_ <= 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point now = Clock::now();
    if (buckets_.size() > kMaxTrackedAddresses) Forget(now);
    // A new address starts with a full bucket, so it may send burst_ applications at once.
    auto [it, added] = buckets_.try_emplace(address, Bucket{static_cast<double>(burst_), now});
    Bucket& b = it->second;
    // Tokens are brought up to now even when the request is then refused, and a refusal costs
    // nothing.
    b.tokens = Tokens(b, now);
    b.since = now;
    if (b.tokens < 1) {
      // With refill 60 and 0.5 tokens left (30 s after the bucket ran dry) the wait is 0.5*60 + 1
      // = 31 seconds; from empty it is 61.
      wait_seconds = static_cast<unsigned>((1 - b.tokens) * refill_) + 1;
      return false;
    }
    b.tokens -= 1;
    return true;
  }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point since;
  };
  // Tokens earned since the last visit, capped at burst_: with refill 60, 90 seconds add 1.5
  // tokens.
  double Tokens(const Bucket& b, Clock::time_point now) const {
    double refilled = std::chrono::duration<double>(now - b.since).count() / refill_;
    return std::min(static_cast<double>(burst_), b.tokens + refilled);
  }
  // A full bucket is the same as none.
  void Forget(Clock::time_point now) {
    std::erase_if(buckets_, [&](const auto& kv) { return Tokens(kv.second, now) >= burst_; });
  }
  unsigned burst_;
  double refill_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

struct Request;

// The one writer: requests wait (their connections suspended, so the server's threads
// go on with others) while it stores whatever has queued up, each application in its
// own transaction and one sync for the lot.
class Writer {
 public:
  // The thread starts in the initializer and runs Run at once, so it relies on db_, mutex_, wake_,
  // queue_ and stopping_ being declared, and so built, before thread_.
  explicit Writer(std::unique_ptr<Database> db) : db_(std::move(db)), thread_([this] { Run(); }) {}
  // Run leaves only once the queue is empty, so the join waits until every queued request has its
  // receipt and its connection is resumed.
  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  // The writer thread fills in r and resumes c; both must stay valid until it has.
  void Queue(Request* r, MHD_Connection* c) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back({r, c});
    }
    wake_.notify_one();
  }

 private:
  struct Waiting {
    Request* request;
    MHD_Connection* connection;
  };
  void Run();
  std::unique_ptr<Database> db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Waiting> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// options is a reference, so the ServeOptions given to Service::Start must outlive the service.
struct Server {
  const ServeOptions& options;
  RateLimit limit;
  std::unique_ptr<Writer> writer;
};

// One request while its body arrives.
struct Request {
  MHD_PostProcessor* parser = nullptr;
  int status = 0;  // set at the first problem; the rest of the body is skipped
  std::string why;
  Application application;
  bool handle_seen = false;
  // queued is set once the request goes to the writer; stored once receipt holds the writer's
  // answer.
  bool queued = false, stored = false;  // with the writer; its answer in receipt
  Receipt receipt;
  // The part being read, to tell a new part from more of the same one.
  std::string part_key, part_file;
  size_t part_bytes = 0;
  bool in_part = false;
  ~Request() {
    if (parser) MHD_destroy_post_processor(parser);
  }
  // Only the first refusal counts: its status and reason are the ones answered.
  void Refuse(int code, std::string reason) {
    if (status) return;
    status = code;
    why = std::move(reason);
  }
};

// The body is copied into the response, so the local string may go once this returns.
MHD_Result Queue(MHD_Connection* connection, const Server& server, int status, std::string body,
                 unsigned retry_after = 0) {
  body += '\n';
  MHD_Response* response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ORIGIN);
  // Cross-origin headers are added only when the request's Origin equals the configured origin
  // exactly; the method, header and max-age lines only on the 204 answer to a preflight.
  if (origin && !server.options.origin.empty() && server.options.origin == origin) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, origin);
    MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Origin");
    if (status == MHD_HTTP_NO_CONTENT) {
      MHD_add_response_header(response, "Access-Control-Allow-Methods", "POST");
      MHD_add_response_header(response, "Access-Control-Allow-Headers", "Content-Type");
      MHD_add_response_header(response, "Access-Control-Max-Age", "600");
    }
  }
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "POST, OPTIONS");
  // Retry-After is sent only for a non-zero wait, as given by the rate limit.
  if (retry_after) MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(retry_after).c_str());
  MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return result;
}

// The client's numeric address as the rate limit's key; "?" when the daemon gives none, so such
// clients share one bucket.
std::string ClientAddress(MHD_Connection* connection, bool forwarded_for) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  char host[NI_MAXHOST] = "?";
  bool loopback = false;
  if (info && info->client_addr) {
    const sockaddr* sa = info->client_addr;
    // getnameinfo needs the length of the real address type, chosen here by family.
    socklen_t len = sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    loopback = std::strncmp(host, "127.", 4) == 0 || std::strcmp(host, "::1") == 0;
  }
  // X-Forwarded-For is believed only when asked for and when the connection comes from this
  // machine.
  if (forwarded_for && loopback) {
    // The web server appends the address it saw last.
    if (const char* f = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For")) {
      std::string list = f;
      size_t comma = list.rfind(',');
      std::string last = list.substr(comma == std::string::npos ? 0 : comma + 1);
      last.erase(0, last.find_first_not_of(' '));
      // An empty or overlong entry falls back to the socket's own address.
      if (!last.empty() && last.size() < 64) return last;
    }
  }
  return host;
}

// Called by the multipart parser for each slice of each part; it always returns MHD_YES, so after
// a refusal the body is still read to its end and answered afterwards.
MHD_Result OnPart(void* cls, MHD_ValueKind, const char* key, const char* filename, const char*, const char*,
                  const char* data, uint64_t offset, size_t size) {
  auto& r = *static_cast<Request*>(cls);
  if (r.status) return MHD_YES;
  std::string k = key ? key : "", file = filename ? filename : "";
  // More of the same part comes with a non-zero offset and the same field and file names.
  bool same = r.in_part && offset != 0 && k == r.part_key && file == r.part_file;
  // An empty first call and the data that follows it are the same part.
  if (!same && !(r.in_part && offset == 0 && r.part_bytes == 0 && k == r.part_key && file == r.part_file)) {
    r.in_part = true;
    r.part_key = k;
    r.part_file = file;
    r.part_bytes = 0;
    if (k == "handle" && file.empty()) {
      if (r.handle_seen) r.Refuse(MHD_HTTP_BAD_REQUEST, "a second handle");
      r.handle_seen = true;
    } else if (k == "form" && !file.empty()) {
      // Every form part, even one with a repeated file name, starts a new Form.
      r.application.forms.push_back(Form{.name = file, .bytes = {}});
    } else {
      r.Refuse(MHD_HTTP_BAD_REQUEST, "a field other than handle and form");
      // Returns before appending, since with no form part there would be no forms.back() to append
      // to.
      return MHD_YES;
    }
  }
  r.part_bytes += size;
  if (k == "handle") {
    // The byte limit allows four UTF-8 bytes per character (120 bytes); the exact character count
    // is left to CheckApplication. The slice that crosses the limit is still appended, and later
    // slices are skipped by the status check.
    if (r.application.handle.size() + size > kMaxHandleChars * 4)
      r.Refuse(MHD_HTTP_UNPROCESSABLE_CONTENT, "a handle longer than 30 characters");
    r.application.handle.append(data, size);
  } else {
    std::string& bytes = r.application.forms.back().bytes;
    if (bytes.size() + size > kMaxFormBytes) r.Refuse(MHD_HTTP_UNPROCESSABLE_CONTENT, file + ": larger than any form");
    bytes.append(data, size);
  }
  return MHD_YES;
}

// Each pass takes the whole queue and unlocks while storing, so connection threads can keep
// queuing into the next batch.
void Writer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nobody waits
    std::vector<Waiting> batch;
    batch.swap(queue_);
    lock.unlock();
    std::vector<Application> applications;
    // Moving the application out leaves the request's copy empty; only the receipt is read
    // afterwards.
    for (Waiting& w : batch) applications.push_back(std::move(w.request->application));
    // checked is true because Store ran CheckApplication before queuing; receipts come back in the
    // batch's order.
    std::vector<Receipt> receipts = db_->AddAll(std::move(applications), true);
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i].request->receipt = std::move(receipts[i]);
      // The receipt is set before stored, and both before the resume, which lets OnRequest answer.
      batch[i].request->stored = true;
      MHD_resume_connection(batch[i].connection);
    }
    lock.lock();
  }
}

// Storage and disk errors go in full to stderr only; the client gets a short message with 507 or
// 503.
MHD_Result Answer(MHD_Connection* connection, Server& server, const Receipt& receipt) {
  switch (receipt.failure) {
    case Receipt::Failure::kNone: return Queue(connection, server, MHD_HTTP_CREATED, std::to_string(receipt.id));
    case Receipt::Failure::kRefused: return Queue(connection, server, MHD_HTTP_UNPROCESSABLE_CONTENT, receipt.error);
    case Receipt::Failure::kDiskFull:
      std::fprintf(stderr, "quarvel-inbox: %s\n", receipt.error.c_str());
      return Queue(connection, server, MHD_HTTP_INSUFFICIENT_STORAGE, "the inbox is full; please try later");
    case Receipt::Failure::kStorage: break;
  }
  std::fprintf(stderr, "quarvel-inbox: %s\n", receipt.error.c_str());
  return Queue(connection, server, MHD_HTTP_SERVICE_UNAVAILABLE, "the inbox cannot store now; please try later");
}

// The whole body is in: refuse it, or hand it to the writer and wait.
MHD_Result Store(MHD_Connection* connection, Server& server, Request& r) {
  // The call after the writer resumed the connection: the receipt is in, so only the answer
  // remains.
  if (r.stored) return Answer(connection, server, r.receipt);
  // Destroying the parser finishes parsing and reports a body that ended mid-part; parser is
  // cleared so ~Request does not destroy it again.
  if (r.parser && MHD_destroy_post_processor(r.parser) != MHD_YES)
    r.Refuse(MHD_HTTP_BAD_REQUEST, "a form body cut short or malformed");
  r.parser = nullptr;
  if (!r.handle_seen) r.Refuse(MHD_HTTP_BAD_REQUEST, "no handle field");
  if (r.status) return Queue(connection, server, r.status, r.why);
  // Checked here, where many threads share the work, rather than by the one writer.
  if (std::string why = CheckApplication(r.application); !why.empty())
    return Queue(connection, server, MHD_HTTP_UNPROCESSABLE_CONTENT, why);
  // Suspended before queuing, so the writer's resume can never come before the suspend.
  MHD_suspend_connection(connection);
  r.queued = true;
  server.writer->Queue(&r, connection);
  return MHD_YES;
}

// The decisions made before any of the body is read.
MHD_Result Begin(MHD_Connection* connection, Server& server, const std::string& method, void** state) {
  // Checks run in this order: origin, preflight, method, rate limit, length, type. Only POSTs
  // reaching the rate limit spend a token, even ones then refused for length or type.
  const ServeOptions& o = server.options;
  const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ORIGIN);
  // A request with no Origin header, such as one not sent by a browser, passes this check.
  if (origin && !o.origin.empty() && o.origin != origin)
    return Queue(connection, server, MHD_HTTP_FORBIDDEN, "this inbox takes applications from its own page only");
  if (method == MHD_HTTP_METHOD_OPTIONS) {
    if (!origin || o.origin.empty()) return Queue(connection, server, MHD_HTTP_FORBIDDEN, "no cross-origin sending");
    return Queue(connection, server, MHD_HTTP_NO_CONTENT, "");
  }
  if (method != MHD_HTTP_METHOD_POST) return Queue(connection, server, MHD_HTTP_METHOD_NOT_ALLOWED, "POST only");
  unsigned wait = 0;
  if (!server.limit.Take(ClientAddress(connection, o.forwarded_for), wait))
    return Queue(connection, server, MHD_HTTP_TOO_MANY_REQUESTS, "too many applications from this address", wait);
  // A body without a length could not be refused before it is read: browsers always
  // send one with a form.
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (!length) return Queue(connection, server, MHD_HTTP_LENGTH_REQUIRED, "send a Content-Length");
  char* end = nullptr;
  unsigned long long n = std::strtoull(length, &end, 10);
  // Empty or non-numeric lengths are treated like ones above max_body.
  if (*length == '\0' || *end != '\0' || n > o.max_body)
    return Queue(connection, server, MHD_HTTP_CONTENT_TOO_LARGE, "the application is larger than any six forms");
  const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  // Only the prefix is compared, so "multipart/form-data; boundary=..." passes; the parser then
  // needs the boundary.
  if (!type || std::strncmp(type, MHD_HTTP_POST_ENCODING_MULTIPART_FORMDATA,
                            std::strlen(MHD_HTTP_POST_ENCODING_MULTIPART_FORMDATA)) != 0)
    return Queue(connection, server, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE, "send multipart/form-data");
  auto r = std::make_unique<Request>();
  r->application.channel = "web";
  r->parser = MHD_create_post_processor(connection, kPostBuffer, OnPart, r.get());
  if (!r->parser) return Queue(connection, server, MHD_HTTP_BAD_REQUEST, "a multipart body without a boundary");
  *state = r.release();
  return MHD_YES;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload_data, size_t* upload_data_size, void** state) {
  Server& server = *static_cast<Server*>(cls);
  if (!*state) {
    // kSendPath is checked only on a request's first call, before any state exists.
    if (std::strcmp(url, kSendPath) != 0) return Queue(connection, server, MHD_HTTP_NOT_FOUND, "nothing here");
    return Begin(connection, server, method, state);
  }
  Request& r = *static_cast<Request*>(*state);
  // After a suspend the handler may be called again before the writer is done; MHD_YES without a
  // response keeps waiting.
  if (r.queued && !r.stored) return MHD_YES;  // woken early: still with the writer
  // A call with no data comes once the whole body has arrived, and again after the writer resumes
  // the connection.
  if (*upload_data_size == 0) return Store(connection, server, r);
  if (!r.status && MHD_post_process(r.parser, upload_data, *upload_data_size) != MHD_YES)
    r.Refuse(MHD_HTTP_BAD_REQUEST, "a malformed form body");
  *upload_data_size = 0;
  return MHD_YES;
}

// Runs for every request, including ones answered before any state was made, where *state is null
// and the delete does nothing.
void OnDone(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Request*>(*state);
  *state = nullptr;
}

// Splits at the last colon so IPv6 works: "[::1]:8470" gives host "::1" and port 8470; a leading
// colon (no host) is refused.
bool ParseListen(const std::string& listen, sockaddr_storage& address, bool& ipv6) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = listen.substr(0, colon), port = listen.substr(colon + 1);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  // Numeric host and port only, so no name lookup happens; the first result is the one used.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  ipv6 = found->ai_family == AF_INET6;
  freeaddrinfo(found);
  return true;
}

}  // namespace

struct Service::State {
  Server server;
  MHD_Daemon* daemon = nullptr;
};

// The address is checked and the database opened before the daemon starts; the writer's thread is
// already running when MHD_start_daemon is called.
std::unique_ptr<Service> Service::Start(const ServeOptions& options, std::string& error) {
  sockaddr_storage address{};
  bool ipv6 = false;
  if (!options.listen.empty() && !ParseListen(options.listen, address, ipv6)) {
    error = "--listen wants ADDRESS:PORT, such as 127.0.0.1:8470";
    return nullptr;
  }
  std::unique_ptr<Database> db = Database::Open(options.db_path, error);
  // Open has set error, which is passed up as is.
  if (!db) return nullptr;
  std::unique_ptr<Service> service(new Service);
  service->state_.reset(new State{
      Server{options, RateLimit(options.burst, options.refill_seconds), std::make_unique<Writer>(std::move(db))}});
  // With no listen address there is no listening socket: connections come only through
  // Service::Add.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
                   (ipv6 ? MHD_USE_IPv6 : 0) | (options.listen.empty() ? MHD_USE_NO_LISTEN_SOCKET : 0);
  // Without an address the option list ends before it.
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, OnRequest, &service->state_->server, MHD_OPTION_THREAD_POOL_SIZE, kThreads,
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, options.idle_seconds, MHD_OPTION_NOTIFY_COMPLETED, OnDone, nullptr,
      options.listen.empty() ? MHD_OPTION_END : MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_END);
  // The service's destructor then returns early, since daemon is still null, and the writer drains
  // and joins as State is freed.
  if (!daemon) {
    error = "cannot listen on " + options.listen;
    return nullptr;
  }
  service->state_->daemon = daemon;
  return service;
}

// Order matters: stop accepting, let the writer finish and resume every waiting connection, then
// stop the daemon.
Service::~Service() {
  if (!state_ || !state_->daemon) return;
  // No new connections; the writer answers everyone it has, then the rest close.
  if (MHD_socket listening = MHD_quiesce_daemon(state_->daemon); listening != MHD_INVALID_SOCKET) close(listening);
  // Resetting the writer joins its thread, so nothing touches a connection once the daemon stops.
  state_->server.writer.reset();
  MHD_stop_daemon(state_->daemon);
}

// The port actually bound, which differs from the one asked for when port 0 was given; 0 when the
// daemon cannot say.
unsigned Service::port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

// Hands an already accepted socket to the daemon, the only way connections reach it when no
// address was given.
bool Service::Add(int fd, const sockaddr* peer, socklen_t length) {
  return MHD_add_connection(state_->daemon, fd, peer, length) == MHD_YES;
}

int Serve(const ServeOptions& options) {
  // A file size limit shows as a failed write (refused with 5xx), not as the end.
  signal(SIGXFSZ, SIG_IGN);
  // Writes to a closed connection then fail with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before Start, so every thread it makes inherits the mask and SIGINT or SIGTERM is only
  // ever taken by sigwait here.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server's threads inherit this
  std::string error;
  std::unique_ptr<Service> service = Service::Start(options, error);
  if (!service) {
    std::fprintf(stderr, "quarvel-inbox: %s\n", error.c_str());
    // A bad --listen is a usage problem (status 2); any other failure to start is status 1.
    return error.starts_with("--listen") ? 2 : 1;
  }
  // The host is whatever comes before the last colon, while the port is the one bound, so asking
  // for port 0 prints the real one.
  std::string host = options.listen.substr(0, options.listen.rfind(':'));
  std::printf("listening on %s:%u\n", host.c_str(), service->port());
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  // Returning destroys the service, which stops intake and answers everything already queued
  // before the process ends.
  return 0;
}

}  // namespace inbox
