/*
 * Serves the page, its snapshots and an event stream over loopback HTTP, and passes POST bodies to
 * handlers the program registers. Start draws the token, registers the routes, binds and only then
 * lets connections in; from there each request passes the pre-routing checks before its route.
 * Publish and SetSnapshot store data under mutex_ and wake changed_, and Next, called repeatedly
 * by each open stream, turns what that stream has not seen into event text. Stop raises stopping_,
 * which ends the streams through the same condition variable. Post must come before Start, which
 * builds the routes.
 */
#include "mockapp/web/panel/PanelServer.h"

#include <algorithm>
#include <chrono>

#include "PanelPage.h"  // generated from panel.html
#include "mockapp/web/panel/GuardedHttpServer.h"
#include "platform/engine/RandomBytes.h"

namespace Kor::MockApp::Web {

namespace {

// Compares without stopping at the first difference.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences pile up in diff, so the time taken does not tell how many leading characters
    // matched; only the length check above returns early.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A Host header that names this machine's loopback: 127.0.0.1, localhost or [::1], without a port or with
// ours.
bool LoopbackHost(const std::string& host, int port) {
    std::string name = host, hostPort;
    // An IPv6 address holds colons itself, so its brackets are found first: "[::1]:8080" splits
    // into "[::1]" and ":8080".
    if (!name.empty() && name.front() == '[') {
        size_t close = name.find(']');
        if (close == std::string::npos) return false;
        hostPort = name.substr(close + 1);
        name = name.substr(0, close + 1);
    } else if (size_t colon = name.find(':'); colon != std::string::npos) {
        hostPort = name.substr(colon);
        name = name.substr(0, colon);
    }
    if (!hostPort.empty() && hostPort != ":" + std::to_string(port)) return false;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A request a browser sent on behalf of another site: an Origin that is not the panel's own, or a
// Sec-Fetch-Site other than same-origin (the page's own requests) or none (typed in, a bookmark).
bool CrossSite(const httplib::Request& req, int port) {
    if (req.has_header("Origin")) {
        std::string origin = req.get_header_value("Origin");
        std::transform(origin.begin(), origin.end(), origin.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const std::string p = ":" + std::to_string(port);
        if (origin != "http://127.0.0.1" + p && origin != "http://localhost" + p &&
            origin != "http://[::1]" + p)
            return true;
    }
    if (req.has_header("Sec-Fetch-Site")) {
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        if (site != "same-origin" && site != "none") return true;
    }
    return false;
}

// Makes a JSON object text safe inside the page's <script type="application/json"> element.
std::string ScriptSafe(std::string json) {
    Replace(json, "</", "<\\/");
    Replace(json, "<!--", "<\\u0021--");
    return json;
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

}  // namespace

struct PanelServer::Impl {
    GuardedHttpServer server;
    std::vector<std::pair<std::string, PostHandler>> posts;
};

PanelServer::PanelServer(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}

PanelServer::~PanelServer() {
    Stop();
}

void PanelServer::Post(const std::string& path, PostHandler handler) {
    impl_->posts.emplace_back(path, std::move(handler));
}

bool PanelServer::Start(int port) {
    if (port_ > 0) return true;
    try {
        // The token must exist before a request can arrive, since the checks compare against it;
        // without random bytes the start fails.
        token_ = eng::RandomHex(16);
        runId_ = eng::RandomHex(8);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    Route();
    const int bound = impl_->server.Bind("127.0.0.1", port);
    if (bound <= 0) {
        error_ = port == 0 ? "cannot bind 127.0.0.1" : "cannot bind 127.0.0.1:" + std::to_string(port);
        return false;
    }
    // Set before the accepting thread starts, because the handlers compare the Host and Origin
    // ports with port_; with port 0 it holds the port the system chose.
    port_ = bound;
    impl_->server.Start();
    return true;
}

void PanelServer::Stop() {
    {
        // Set under the mutex so that a stream between its check and its wait cannot miss the
        // wake-up. The lock is dropped before the server stops, as ending streams need it to leave
        // Next and give back their slots.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    impl_->server.Stop();
}

void PanelServer::Publish(const std::string& kind, std::string json) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the id under the lock keeps events_ sorted by id, which the binary search in Next
        // relies on.
        events_.push_back(Event{nextId_++, kind, std::move(json)});
        if (events_.size() > kHistory) events_.pop_front();
    }
    changed_.notify_all();
}

void PanelServer::SetSnapshot(const std::string& kind, std::string json) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Snapshot& s = snapshots_[kind];
        // Version 0 marks a kind that was never set, so its first text is always stored; later an
        // equal text wakes nobody.
        if (s.version != 0 && json == s.json) return;
        s.json = std::move(json);
        // One counter serves all kinds: state may get 1, net 2, then state 3. Streams only compare
        // for inequality, so one that was busy skips to the newest text.
        s.version = ++snapshotVersion_;
    }
    changed_.notify_all();
}

bool PanelServer::QuitRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return quit_;
}

bool PanelServer::Next(int64_t& since, std::map<std::string, uint64_t>& seen, std::string& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto newer = [&] {
        // Looking up a kind this stream has not met creates a 0, which differs from any stored
        // version, so a new stream gets every snapshot at once.
        for (const auto& [kind, s] : snapshots_)
            if (seen[kind] != s.version) return true;
        return false;
    };
    auto ready = [&] { return stopping_ || newer() || (!events_.empty() && events_.back().id > since); };
    changed_.wait_for(lock, std::chrono::seconds(1), ready);
    if (stopping_) return false;
    out.clear();
    for (const auto& [kind, s] : snapshots_) {
        if (seen[kind] == s.version) continue;
        // Snapshots carry no id, so a browser's last event id still names a numbered event. The
        // JSON must be free of line breaks, as one would end the data line.
        out += "event: " + kind + "\ndata: " + s.json + "\n\n";
        seen[kind] = s.version;
    }
    // Events after since, at most a batch at a time so that one write stays small.
    auto it = std::lower_bound(events_.begin(), events_.end(), since + 1,
                               [](const Event& e, int64_t id) { return e.id < id; });
    // The search starts at the oldest kept event when since has been dropped already. With 1200
    // waiting, three calls send 500, 500 and 200; the wait returns at once while since is behind
    // the last id.
    for (int n = 0; it != events_.end() && n < 500; ++it, ++n) {
        out += "id: " + std::to_string(it->id) + "\nevent: " + it->kind + "\ndata: " + it->json + "\n\n";
        since = it->id;
    }
    // After a quiet second a comment line goes out, which keeps the stream active and lets a write
    // to a vanished peer fail.
    if (out.empty()) out = ": ping\n\n";
    return true;
}

void PanelServer::Route() {
    httplib::Server& server = impl_->server;

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (req.remote_addr != "127.0.0.1") {
            Refuse(res, 403, "the panel answers 127.0.0.1 only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!LoopbackHost(req.get_header_value("Host"), port_)) {
            Refuse(res, 403, "the panel answers requests for 127.0.0.1 or localhost only");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only the API is checked here, so a link on another site can still open the page.
        if (req.path.rfind("/api/", 0) == 0 && CrossSite(req, port_)) {
            Refuse(res, 403, "the panel refuses requests of other sites");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "POST" && !SameSecret(req.get_header_value("X-Panel-Token"), token_)) {
            Refuse(res, 403, "missing or wrong panel token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        std::string page = kPanelPage;
        Replace(page, "__PANEL_TOKEN__", token_);
        Replace(page, "__PANEL_RUN__", runId_);
        Replace(page, "__PANEL_APP__", options_.app);
        // Comes last, so placeholder names inside the data stay as they are.
        Replace(page, "__PANEL_DATA__", ScriptSafe(options_.pageData));
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                       "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
                       "form-action 'none'");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_content(page, "text/html; charset=utf-8");
    });

    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = snapshots_.find("state");
        res.set_content(it == snapshots_.end() ? std::string("{}") : it->second.json, "application/json");
    });

    server.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        int64_t since = 0;
        // A browser that re-opens a stream names the last event it got; that wins over the page's ?since.
        std::string from = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                           : req.get_param_value("since");
        if (!from.empty()) {
            try {
                since = std::stoll(from);
            } catch (const std::exception&) {
                Refuse(res, 400, "since: not a number");
                return;
            }
        }
        // The token comes as a query parameter because a browser's EventSource cannot set headers.
        // Streams with it are counted apart, so others cannot take up the page's slots.
        const bool page = req.has_param("token");
        if (page && !SameSecret(req.get_param_value("token"), token_)) {
            Refuse(res, 403, "wrong panel token");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            int& open = page ? pageStreams_ : streams_;
            if (open >= (page ? kPageStreams : kMaxStreams)) {
                Refuse(res, 503, "too many event streams open");
                return;
            }
            // From here the slot is given back only by the release callback at the end, so no
            // refusal may follow.
            ++open;
        }
        struct Cursor {
            int64_t since;
            std::map<std::string, uint64_t> seen;
            bool hello = false;
        };
        // Shared, because the provider is stored as a copyable function and called again for each
        // piece; copies must advance the same position.
        auto cursor = std::make_shared<Cursor>(Cursor{since, {}});
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor](size_t, httplib::DataSink& sink) {
                std::string out;
                if (!cursor->hello) {
                    cursor->hello = true;
                    out = "retry: 1000\nevent: hello\ndata: {\"run\":\"" + runId_ + "\",\"app\":\"" +
                          options_.app + "\"}\n\n";
                    return sink.write(out.data(), out.size());
                }
                if (!Next(cursor->since, cursor->seen, out)) {
                    sink.done();
                    return true;
                }
                return sink.write(out.data(), out.size());
            },
            [this, page](bool) {
                std::lock_guard<std::mutex> lock(mutex_);
                --(page ? pageStreams_ : streams_);
            });
    });

    server.Post("/api/quit", [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        res.set_content("{\"quit\":true}", "application/json");
    });

    for (const auto& [path, handler] : impl_->posts)
        server.Post(path, [handler = handler](const httplib::Request& req, httplib::Response& res) {
            // Runs on the connection's thread, so the handler must guard what it shares with the
            // main loop.
            Reply reply = handler(req.body);
            if (reply.status == 200)
                res.set_content(reply.text, "application/json");
            else
                Refuse(res, reply.status, reply.text);
        });
}

}  // namespace Kor::MockApp::Web
