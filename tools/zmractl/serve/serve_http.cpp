#include "serve/serve_http.h"

#include "service/failure.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zmractl {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

constexpr auto kPollStop = std::chrono::milliseconds(50);
constexpr auto kRetryAccept = std::chrono::milliseconds(50);
// After a stop, how long requests that wait for the camera may take to
// finish before the server gives them up.
constexpr auto kStopGrace = std::chrono::milliseconds(200);
// After a refusal, what is still arriving is read and dropped for a short
// while before the connection closes: closing with unread bytes would reset
// it, and the client could lose the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 1024 * 1024;
constexpr size_t kReadChunk = 4096;
// The head, one read's worth beyond it, and a pipelined request behind it.
constexpr size_t kLargestBuffered = 2 * HttpLimits::kLargestHead + 64 * 1024;
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
// An idle event stream sends a comment this often, and so learns when its
// page has gone.
constexpr auto kEventKeepAlive = std::chrono::seconds(5);

// Threads for API requests, which may wait for the camera. A thread is
// added whenever every one is busy, so that a request that needs no camera
// (the state, the events) never waits behind those that do. Their number
// stays bounded by the connection cap: a connection has one request at a
// time, and one whose request runs is never closed to make room.
class RequestThreads {
public:
    using Job = std::function<void()>;

    ~RequestThreads() {
        for (std::thread &thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

    void Post(Job job) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
        if (idle_ == 0) {
            threads_.emplace_back([this] { Loop(); });
        } else {
            wake_.notify_one();
        }
    }

    // Drops the queued jobs and waits up to `grace` for the running ones.
    // True when all have finished (the threads are then joined); false
    // when some still run (their threads are left to them).
    bool Stop(std::chrono::milliseconds grace) {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        wake_.notify_all();
        if (!done_.wait_for(lock, grace, [this] { return running_ == 0; })) {
            for (std::thread &thread : threads_) thread.detach();
            return false;
        }
        lock.unlock();
        for (std::thread &thread : threads_) thread.join();
        threads_.clear();
        return true;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                --idle_;
            }
            if (stopping_) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
            lock.unlock();
            job();
            job = nullptr;  // what it holds goes before the count says it is done
            lock.lock();
            --running_;
            if (running_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    size_t running_ = 0;
    bool stopping_ = false;
};

class Connection;

// Everything of one running server. Its handlers all run on the thread that
// runs `io`; only the request threads work beside it, and they hand their
// answers back through `io`.
struct Server {
    Server(const ApiHandler &api, const MediaHandler &media) : api(api), media(media) {}

    bool Admit();  // makes room for one more connection, if it can
    void Accept();
    void PollStop();
    void Shutdown();

    const ApiHandler &api;
    const MediaHandler &media;
    PanelEvents *events = nullptr;
    std::function<bool()> stopRequested;
    std::list<Connection *> open;  // before io: handlers go first
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer poll{io};
    asio::steady_timer retry{io};
    std::optional<PanelRequests> rules;
    RequestThreads threads;
    bool stopping = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Server &server)
        : stream_(std::move(socket)), server_(server), buffer_(kLargestBuffered) {}
    ~Connection() { Forget(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void Start() {
        entry_ = server_.open.insert(server_.open.end(), this);
        listed_ = true;
        ErrorCode ignored;
        // Without it, an answer's last segment waits for the client's
        // delayed acknowledgement of the one before (about 40 ms).
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        ReadRequest();
    }

    // Whether it may be closed to make room: any connection but one whose
    // request runs.
    bool Evictable() const { return !closed_ && phase_ != Phase::Handling; }
    Clock::time_point Since() const { return since_; }

    void Close() {
        if (closed_) return;
        closed_ = true;
        Forget();
        ErrorCode ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

private:
    enum class Phase { Reading, Handling, Writing, Lingering };

    void Enter(Phase phase) {
        phase_ = phase;
        since_ = Clock::now();
    }

    void Forget() {
        if (!listed_) return;
        listed_ = false;
        server_.open.erase(entry_);
    }

    void ReadRequest() {
        Enter(Phase::Reading);
        parser_.emplace();
        ApplyLimits(*parser_);
        if (!keptAlive_ || buffer_.size() > 0) {
            ReadHead();
            return;
        }
        // A kept-alive connection may wait for its next request longer than
        // a head may take to arrive.
        stream_.expires_after(std::chrono::seconds(HttpLimits::kKeepAliveIdleSeconds));
        stream_.async_read_some(buffer_.prepare(kReadChunk),
                                [self = shared_from_this()](ErrorCode error, size_t got) {
                                    if (self->closed_) return;
                                    if (error) return self->Close();
                                    self->buffer_.commit(got);
                                    self->Enter(Phase::Reading);
                                    self->ReadHead();
                                });
    }

    void ReadHead() {
        stream_.expires_after(std::chrono::seconds(HttpLimits::kHeadSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](ErrorCode error, size_t) {
                                    self->OnHead(error);
                                });
    }

    void OnHead(ErrorCode error) {
        if (closed_) return;
        if (error) return GiveUp(error);
        const HttpRequest &head = parser_->get();
        if (auto refusal = server_.rules->CheckHead(head)) return Write(std::move(*refusal));
        stream_.expires_after(std::chrono::seconds(HttpLimits::kBodySeconds));
        if (beast::iequals(head[http::field::expect], "100-continue") && head.version() >= 11 &&
            !parser_->is_done()) {
            asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = shared_from_this()](ErrorCode error, size_t) {
                                  if (self->closed_) return;
                                  if (error) return self->Close();
                                  self->ReadBody();
                              });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](ErrorCode error, size_t) {
                             self->OnRequest(error);
                         });
    }

    void OnRequest(ErrorCode error) {
        if (closed_) return;
        if (error) return GiveUp(error);
        HttpRequest request = parser_->release();
        if (IsEventStream(request)) return StartEventStream(request);
        if (!PanelRequests::ForApi(request)) return Write(server_.rules->Respond(request));
        Enter(Phase::Handling);
        Server &server = server_;
        server.threads.Post([self = shared_from_this(), request = std::move(request),
                             &server]() mutable {
            if (std::optional<MediaAnswer> media = MediaAnswered(server, request)) {
                const unsigned version = request.version();
                const bool keepAlive = request.keep_alive();
                asio::post(server.io, [self = std::move(self), media = std::move(*media), version,
                                       keepAlive]() mutable {
                    if (self->closed_) return;
                    if (media.stream) return self->StartStream(std::move(media), version);
                    self->Write(PanelRequests::MediaResponse(media, version, keepAlive));
                });
                return;
            }
            HttpResponse response = Answered(server, request);
            // The connection is handed back whole: it must end on the
            // thread that runs io, never on this one.
            asio::post(server.io, [self = std::move(self), response = std::move(response)]() mutable {
                if (!self->closed_) self->Write(std::move(response));
            });
        });
    }

    static HttpResponse Answered(Server &server, const HttpRequest &request) {
        try {
            return server.rules->Respond(request);
        } catch (const std::exception &unexpected) {
            return PanelRequests::JsonAnswer(
                ErrorAnswer(500, std::string("unexpected failure in the server: ") + unexpected.what()),
                request.version(), false);
        }
    }

    static std::optional<MediaAnswer> MediaAnswered(Server &server, const HttpRequest &request) {
        try {
            return server.rules->Media(request);
        } catch (const std::exception &unexpected) {
            MediaAnswer failed;
            failed.json = ErrorAnswer(500, std::string("unexpected failure in the server: ") + unexpected.what());
            return failed;
        }
    }

    // A streamed answer: its head, then each part as it comes. Waiting for
    // a part takes a request thread; writing it takes none, so a client
    // that reads slowly holds up only its own stream. The connection
    // closes when the stream ends.
    void StartStream(MediaAnswer media, unsigned version) {
        streaming_ = std::move(media.stream);
        StreamPart head;
        head.head = PanelRequests::StreamHead(media, version);
        WriteStreamed(std::move(head), true);
    }

    // One write of the part's three pieces, the body from where it is.
    void WriteStreamed(StreamPart part, bool more) {
        streamed_ = std::move(part);
        std::vector<asio::const_buffer> pieces{asio::buffer(streamed_.head)};
        if (streamed_.body) pieces.push_back(asio::buffer(*streamed_.body));
        pieces.push_back(asio::buffer(streamed_.tail));
        stream_.expires_after(std::chrono::seconds(HttpLimits::kWriteSeconds));
        asio::async_write(stream_, pieces, [self = shared_from_this(), more](ErrorCode error, size_t) {
            if (self->closed_) return;
            if (error || !more) return self->Close();
            self->NextPart();
        });
    }

    void NextPart() {
        Server &server = server_;
        server.threads.Post([self = shared_from_this(), &server] {
            StreamPart part;
            const bool more = self->streaming_->Next(part);
            asio::post(server.io, [self, part = std::move(part), more]() mutable {
                if (self->closed_) return;
                if (part.Empty() && more) return self->NextPart();
                self->WriteStreamed(std::move(part), more);
            });
        });
    }

    // ---- GET /api/events: an answer that goes on (serve_events.h) ----

    bool IsEventStream(const HttpRequest &request) const {
        if (server_.events == nullptr || request.method() != http::verb::get) return false;
        const std::string target(request.target());
        return target == "/api/events" || target.rfind("/api/events?", 0) == 0;
    }

    // The head, then one chunk per batch of events, until the stream ends
    // or the page goes. The connection is never kept alive after it.
    void StartEventStream(const HttpRequest &request) {
        std::optional<ApiRequest> target = ParseTarget(std::string(request.target()));
        if (!target) return Write(PanelRequests::JsonAnswer(ErrorAnswer(400, "malformed request"), request.version(), false));
        try {
            subscription_ = server_.events->Subscribe(*target);
        } catch (const Failure &failure) {
            return Write(PanelRequests::JsonAnswer(FailureAnswer(failure), request.version(), false));
        }
        Enter(Phase::Handling);  // not closed to make room, as a request that runs
        // The headers every answer carries, as a JSON answer gets them.
        response_ = PanelRequests::JsonAnswer(Answer{200, nlohmann::json::object()}, request.version(), false);
        response_.set(http::field::content_type, "text/event-stream");
        response_.body().clear();
        response_.chunked(true);
        serializer_.emplace(response_);
        stream_.expires_after(std::chrono::seconds(HttpLimits::kWriteSeconds));
        http::async_write_header(stream_, *serializer_, [self = shared_from_this()](ErrorCode error, size_t) {
            if (self->closed_) return;
            if (error) return self->Close();
            self->NextEvents();
        });
    }

    // Waiting for events blocks: on a request thread, and the writing back
    // on io, one chunk at a time.
    void NextEvents() {
        Server &server = server_;
        server.threads.Post([self = shared_from_this(), &server] {
            std::optional<std::string> text = self->subscription_->Next(kEventKeepAlive);
            asio::post(server.io, [self = std::move(self), text = std::move(text)]() mutable {
                if (self->closed_) return;
                if (!text) return self->EndEventStream();
                self->chunk_ = std::move(*text);
                self->stream_.expires_after(std::chrono::seconds(HttpLimits::kWriteSeconds));
                asio::async_write(self->stream_, http::make_chunk(asio::buffer(self->chunk_)),
                                  [self](ErrorCode error, size_t) {
                                      if (self->closed_) return;
                                      if (error) return self->Close();
                                      self->NextEvents();
                                  });
            });
        });
    }

    void EndEventStream() {
        stream_.expires_after(std::chrono::seconds(HttpLimits::kWriteSeconds));
        asio::async_write(stream_, http::make_chunk_last(), [self = shared_from_this()](ErrorCode, size_t) {
            self->Close();
        });
    }

    // A request that broke off (the client went, or took too long) is not
    // answered; one the parser refused is.
    void GiveUp(ErrorCode error) {
        const bool refused = error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                             error != http::error::end_of_stream &&
                             error != http::error::partial_message;
        if (!refused) return Close();
        Write(PanelRequests::ForParseError(error));
    }

    // One write for the whole answer, head and body together.
    void Write(HttpResponse response) {
        Enter(Phase::Writing);
        response_ = std::move(response);
        stream_.expires_after(std::chrono::seconds(HttpLimits::kWriteSeconds));
        http::async_write(stream_, response_, [self = shared_from_this()](ErrorCode error, size_t) {
            self->OnWritten(error);
        });
    }

    void OnWritten(ErrorCode error) {
        if (closed_) return;
        if (error) return Close();
        if (!response_.need_eof()) {
            keptAlive_ = true;
            return ReadRequest();
        }
        Linger();
    }

    void Linger() {
        Enter(Phase::Lingering);
        ErrorCode ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        buffer_.clear();
        DropWhatArrives();
    }

    void DropWhatArrives() {
        stream_.async_read_some(buffer_.prepare(kReadChunk),
                                [self = shared_from_this()](ErrorCode error, size_t got) {
                                    if (self->closed_) return;
                                    self->lingered_ += got;
                                    if (error || self->lingered_ > kLingerBytes) return self->Close();
                                    self->DropWhatArrives();
                                });
    }

    beast::tcp_stream stream_;
    Server &server_;
    beast::flat_buffer buffer_;
    std::optional<HttpParser> parser_;
    HttpResponse response_;
    std::shared_ptr<PartStream> streaming_;
    StreamPart streamed_;  // the part being written
    // An event stream's subscription, head and chunk in flight.
    std::shared_ptr<EventSubscription> subscription_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    std::string chunk_;
    Phase phase_ = Phase::Reading;
    Clock::time_point since_ = Clock::now();
    std::list<Connection *>::iterator entry_;
    bool listed_ = false;
    bool closed_ = false;
    bool keptAlive_ = false;
    size_t lingered_ = 0;
};

bool Server::Admit() {
    if (open.size() < HttpLimits::kMostConnections) return true;
    Connection *oldest = nullptr;
    for (Connection *connection : open) {
        if (connection->Evictable() && (oldest == nullptr || connection->Since() < oldest->Since())) {
            oldest = connection;
        }
    }
    if (oldest == nullptr) return false;
    oldest->Close();
    return true;
}

void Server::Accept() {
    acceptor.async_accept(io, [this](ErrorCode error, tcp::socket socket) {
        if (stopping) return;
        if (error) {
            // Out of descriptors, or a connection that went before it was
            // taken: try again shortly rather than spin.
            retry.expires_after(kRetryAccept);
            retry.async_wait([this](ErrorCode waited) {
                if (!waited && !stopping) Accept();
            });
            return;
        }
        if (Admit()) {
            std::make_shared<Connection>(std::move(socket), *this)->Start();
        } else {
            ErrorCode ignored;
            socket.close(ignored);
        }
        Accept();
    });
}

void Server::PollStop() {
    poll.expires_after(kPollStop);
    poll.async_wait([this](ErrorCode error) {
        if (error || stopping) return;
        if (stopRequested()) return Shutdown();
        PollStop();
    });
}

void Server::Shutdown() {
    stopping = true;
    // Streams waiting for events end now, so that their threads are free.
    if (events != nullptr) events->EndAll();
    ErrorCode ignored;
    acceptor.close(ignored);
    retry.cancel();
    poll.cancel();
    while (!open.empty()) open.front()->Close();
}

// The port is this server's alone: no SO_REUSEPORT, which would let
// another program listen on it too and take some of the connections.
void ListenOnlyAlone(tcp::acceptor &acceptor) {
#if defined(_WIN32)
    const BOOL on = TRUE;
    setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char *>(&on), sizeof on);
#else
    // Restarting right after a stop still works while old connections wait
    // out their TIME_WAIT.
    ErrorCode ignored;
    acceptor.set_option(tcp::acceptor::reuse_address(true), ignored);
#endif
}

// Listens on the first address of `bind` that takes the port; the port it
// got, or 0.
int Listen(tcp::acceptor &acceptor, asio::io_context &io, const HttpOptions &options) {
    ErrorCode error;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(options.bind, std::to_string(options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service,
                                            error);
    if (error) return 0;
    for (const auto &entry : endpoints) {
        ErrorCode failed;
        acceptor.open(entry.endpoint().protocol(), failed);
        if (failed) continue;
        ListenOnlyAlone(acceptor);
        acceptor.bind(entry.endpoint(), failed);
        if (!failed) acceptor.listen(asio::socket_base::max_listen_connections, failed);
        if (!failed) return acceptor.local_endpoint().port();
        acceptor.close(failed);
    }
    return 0;
}

}  // namespace

HttpStop ServeHttp(const ApiHandler &api, const MediaHandler &media, const HttpOptions &options,
                   const std::function<void(int port)> &listening,
                   const std::function<bool()> &stopRequested) {
    auto server = std::make_unique<Server>(api, media);
    server->events = options.events;
    server->stopRequested = stopRequested;
    const int port = Listen(server->acceptor, server->io, options);
    if (port == 0) {
        throw Failure(ExitStatus::FileError,
                      "cannot listen on " + options.bind +
                          (options.port ? " port " + std::to_string(options.port) : "") +
                          " (in use, or not an address of this machine)");
    }
    // The host names are known with the port; the checks are set up before
    // the first request can be taken.
    server->rules.emplace(HostNames(options.bind, port), options.token, api);
    server->rules->SetMedia(media);
    server->Accept();
    server->PollStop();
    // Connections wait in the listen queue until io runs.
    listening(port);
    server->io.run();
    if (!server->threads.Stop(kStopGrace)) {
        // Their threads still use the server (and the caller's API); it is
        // left to them, and the caller leaves the process.
        server.release();
        return HttpStop::RequestsStillRunning;
    }
    return HttpStop::Finished;
}

}  // namespace zmractl
