/*
 * Runs transfers on curl's multi interface without blocking, driven by a frame hook on the main
 * thread. Send() turns the request's fields into a curl easy handle through Configure(), hands it
 * to the process-wide poller and installs the hook. PollAll() then lets curl progress; curl calls
 * back into the request to collect headers and body, and a finished transfer goes through
 * Complete(), which sets the result. The poller's map shares ownership of a request while it is in
 * flight, so the pointers curl holds into it stay valid.
 */
#include "platform/engine/WebRequest.h"

#include "platform/engine/Engine.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace eng {

namespace {

// Transfers in flight; read by the per-frame poll before anything else so that an idle frame costs one
// comparison. Main thread only.
size_t g_inFlight = 0;
// The frame hook that polls; re-installed on every Send, since Engine::Reset forgets hooks.
int g_hookId = 0;

// The stored id is removed before a new one is taken, so repeated sends leave one hook rather than
// one per request.
void EnsureFrameHook() {
    if (g_hookId != 0) Engine::RemoveFrameHook(g_hookId);
    g_hookId = Engine::AddFrameHook(&WebRequest::PollAll);
}

// The size test must come first: std::equal() reads as many characters from b as a has. The casts
// to unsigned char are needed because tolower() is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Failures to reach the server, such as name lookup, time-outs and TLS, fall to the default case.
// An HTTP error status does not arrive here, since curl reports CURLE_OK for a plain 404;
// Complete() sorts those by status.
WebRequestResult Classify(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return WebRequestResult::Success;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_RANGE_ERROR:
            return WebRequestResult::ProtocolError;
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_CONV_FAILED:
            return WebRequestResult::DataProcessingError;
        default:
            return WebRequestResult::ConnectionError;
    }
}

}  // namespace

std::string_view WebRequestResultText(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress:
            return "in progress";
        case WebRequestResult::Success:
            return "success";
        case WebRequestResult::ConnectionError:
            return "connection error";
        case WebRequestResult::ProtocolError:
            return "protocol error";
        case WebRequestResult::DataProcessingError:
            return "data processing error";
    }
    return "in progress";
}

bool WebRequestOperation::isDone() const {
    return request_->isDone();
}

// The one curl multi handle of the process and the requests it carries.
class WebRequestPoller {
  public:
    static WebRequestPoller& Instance() {
        static WebRequestPoller poller;
        return poller;
    }

    WebRequestPoller() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
    }

    // Each easy handle has to leave the multi handle before Release() frees it, and the multi
    // handle is cleaned up last.
    ~WebRequestPoller() {
        for (auto& [easy, request] : active_) {
            curl_multi_remove_handle(multi_, easy);
            request->Release();
        }
        active_.clear();
        g_inFlight = 0;
        if (multi_) curl_multi_cleanup(multi_);
    }

    // Returns the failure text when the transfer could not be handed to curl.
    std::optional<std::string> Start(const std::shared_ptr<WebRequest>& request) {
        if (!multi_) return "curl multi handle unavailable";
        CURL* easy = static_cast<CURL*>(request->easy_);
        CURLMcode rc = curl_multi_add_handle(multi_, easy);
        // Returning before the map and the counter are touched keeps g_inFlight equal to
        // active_.size().
        if (rc != CURLM_OK) return std::string(curl_multi_strerror(rc));
        active_.emplace(easy, request);
        ++g_inFlight;
        return std::nullopt;
    }

    void Remove(WebRequest& request) {
        CURL* easy = static_cast<CURL*>(request.easy_);
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        std::shared_ptr<WebRequest> keep = std::move(it->second);  // the request may be held only here
        active_.erase(it);
        --g_inFlight;
        curl_multi_remove_handle(multi_, easy);
        keep->Release();
    }

    // Transfers advance only inside this call: curl_multi_perform() does whatever network work is
    // ready and runs the body and header callbacks, then the message loop collects the transfers
    // that ended. Several may end in one poll.
    void Poll() {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            // The result is copied out now because msg is invalid once curl_multi_remove_handle()
            // has run.
            CURLcode code = msg->data.result;
            auto it = active_.find(easy);
            if (it == active_.end()) continue;
            // This local pointer keeps the request alive through Complete() even if the caller has
            // dropped it.
            std::shared_ptr<WebRequest> request = std::move(it->second);
            active_.erase(it);
            --g_inFlight;
            curl_multi_remove_handle(multi_, easy);
            request->Complete(code);
        }
    }

    size_t Count() const { return active_.size(); }

  private:
    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, std::shared_ptr<WebRequest>> active_;
};

WebRequest::WebRequest(std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)) {}

WebRequest::~WebRequest() {
    Release();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>("GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string formBody) {
    auto request = std::make_shared<WebRequest>("POST", std::move(url));
    // formBody is sent byte for byte, so the caller must have form-encoded it.
    request->SetUploadBody(std::vector<uint8_t>(formBody.begin(), formBody.end()),
                           "application/x-www-form-urlencoded");
    return request;
}

// Setting "accept" after "Accept" replaces the value and keeps the first spelling. The checks
// throw before anything is changed: a line break would split the header, and a colon would shift
// the boundary between name and value.
void WebRequest::SetRequestHeader(std::string name, std::string value) {
    if (name.empty() || HasLineBreak(name) || name.find(':') != std::string::npos)
        throw std::invalid_argument("WebRequest: invalid header name \"" + name + "\"");
    if (HasLineBreak(value))
        throw std::invalid_argument("WebRequest: header value of " + name + " has a line break");
    for (auto& header : requestHeaders_) {
        if (EqualsNoCase(header.first, name)) {
            header.second = std::move(value);
            return;
        }
    }
    requestHeaders_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
    for (const auto& header : requestHeaders_)
        if (EqualsNoCase(header.first, name)) return header.second;
    return std::nullopt;
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    for (const auto& header : responseHeaders_)
        if (EqualsNoCase(header.first, name)) return header.second;
    return std::nullopt;
}

void WebRequest::SetUploadBody(std::vector<uint8_t> body, std::string contentType) {
    if (HasLineBreak(contentType)) throw std::invalid_argument("WebRequest: content type has a line break");
    uploadBody_ = std::move(body);
    uploadContentType_ = std::move(contentType);
}

namespace {

// Adds the request's extra certificate authorities to the store that curl filled from the system's.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
    // user points to the request's extraCaText_, which must outlive Configure() because curl calls
    // this later, while it sets up the TLS connection.
    const std::string& pem = *static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio || !store) {
        if (bio) BIO_free(bio);
        return CURLE_SSL_CACERT_BADFILE;
    }
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);  // fails only when already present: trusted all the same
        X509_free(cert);
        ++added;
    }
    // Left in the queue, the error could be taken for a failure of the TLS calls that follow.
    ERR_clear_error();  // the loop ends on a "no start line" error, which is expected
    BIO_free(bio);
    // Text without a single readable certificate fails the connection instead of going on with the
    // system's authorities alone.
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

size_t WebRequest::CurlBody(char* data, size_t size, size_t count, void* user) {
    return static_cast<WebRequest*>(user)->AppendBody(data, size * count);
}

// curl passes one complete header line per call, not null-terminated, hence the explicit length.
// Returning the full size tells curl to go on, whatever AppendHeader() made of the line.
size_t WebRequest::CurlHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<WebRequest*>(user)->AppendHeader(std::string_view(data, size * count));
    return size * count;
}

size_t WebRequest::AppendBody(const char* data, size_t count) {
    // A body of exactly maxResponseBytes_ is accepted. With a limit of 100 and 90 bytes held, a
    // chunk of 10 fits and one of 11 sets tooLarge_, which lets Complete() name the cause.
    if (body_.size() + count > maxResponseBytes_) {
        tooLarge_ = true;
        return 0;  // ends the transfer with a write error
    }
    body_.insert(body_.end(), data, data + count);
    return count;
}

void WebRequest::AppendHeader(std::string_view line) {
    line = Trim(line);
    if (line.empty()) return;
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect or an interim 1xx): forget the headers of the previous one.
        responseHeaders_.clear();
        statusLine_ = std::string(line);
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    responseHeaders_.emplace_back(std::string(Trim(line.substr(0, colon))),
                                  std::string(Trim(line.substr(colon + 1))));
}

// Builds the easy handle from the request's fields and returns the failure text, or nullopt on
// success. A failure leaves what was created so far in easy_ and headerList_, and Send() then
// frees it through Release().
std::optional<std::string> WebRequest::Configure() {
    CURL* easy = curl_easy_init();
    if (!easy) return std::string("curl_easy_init failed");
    easy_ = easy;
    // curl fills the buffer only when it has details; while it stays empty, Complete() falls back
    // to curl_easy_strerror().
    errorBuffer_[0] = '\0';

    CURLcode rc = CURLE_OK;
    // After the first failure the remaining calls do nothing, so one check of rc covers a whole
    // group of options and reports the original error.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A request that starts on https never falls back to plain http on a redirect: whatever it sends or
    // fetches stays encrypted.
    startedOnHttps_ = StartsWithNoCase(url_, "https://");
    set(CURLOPT_REDIR_PROTOCOLS_STR, startedOnHttps_ ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 32L);
    set(CURLOPT_TIMEOUT, static_cast<long>(timeout_));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_WRITEFUNCTION, &WebRequest::CurlBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &WebRequest::CurlHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));

    bool hasBody = false;
    // A body set on a GET or HEAD request is ignored. Methods other than these and POST go out
    // under their own name through CURLOPT_CUSTOMREQUEST and carry a body only when it is not
    // empty.
    if (method_ == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method_ == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (method_ == "POST") {
            set(CURLOPT_POST, 1L);
        } else {
            set(CURLOPT_CUSTOMREQUEST, method_.c_str());
        }
        if (method_ == "POST" || !uploadBody_.empty()) {
            // The body stays in this object, which lives until the transfer ends.
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadBody_.size()));
            set(CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(uploadBody_.data()));
            hasBody = true;
        }
    }
    if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));

    curl_slist* headers = nullptr;
    auto add = [&](const std::string& line) {
        // curl_slist_append() returns null on failure and leaves the old list intact; assigning
        // that null would lose the list.
        if (curl_slist* next = curl_slist_append(headers, line.c_str())) headers = next;
    };
    for (const auto& [name, value] : requestHeaders_) add(std::string(name).append(": ").append(value));
    // An explicit Content-Type header wins over the type given to SetUploadBody().
    if (hasBody && !GetRequestHeader("Content-Type") && !uploadContentType_.empty())
        add("Content-Type: " + uploadContentType_);
    add("Expect:");  // no "100-continue" round trip before the body
    // Stored before the option is set, so that Release() frees the list even if that fails.
    headerList_ = headers;
    set(CURLOPT_HTTPHEADER, headers);
    if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));

    if (extraCaFile_ || extraCaPem_) {
        extraCaText_.clear();
        // The line break keeps the file's first certificate marker on a line of its own when this
        // text lacks a final one.
        if (extraCaPem_) extraCaText_ += *extraCaPem_ + "\n";
        if (extraCaFile_) {
            std::ifstream in(*extraCaFile_, std::ios::binary);
            if (!in) return "cannot read the certificate authority file " + *extraCaFile_;
            extraCaText_.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // These connections trust more than the system does: keep them out of the shared pool and the
        // shared certificate cache.
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
        if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));
        // Called directly rather than through set(), since a refusal here is not an error but
        // selects the other branch.
        CURLcode ctx = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
        if (ctx == CURLE_OK) {
            set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&extraCaText_));
        } else {
            // A TLS back end without context access: the given authorities replace the system store.
            curl_blob blob{extraCaText_.data(), extraCaText_.size(), CURL_BLOB_NOCOPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
        if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));
    }
    return std::nullopt;
}

// One-shot: a second call throws. A failure to set up or start the transfer does not throw but
// ends the request at once as a connection error, so the caller still gets an operation. The
// request must be owned by a shared_ptr, as Get() and Post() create it, or shared_from_this()
// throws.
std::shared_ptr<WebRequestOperation> WebRequest::Send() {
    if (sent_) throw std::logic_error("WebRequest: " + url_ + " was sent already");
    sent_ = true;
    auto self = shared_from_this();
    auto op = std::make_shared<WebRequestOperation>(self);
    std::optional<std::string> failure = Configure();
    if (!failure) failure = WebRequestPoller::Instance().Start(self);
    if (!failure) EnsureFrameHook();
    if (failure) {
        Release();
        Finish(WebRequestResult::ConnectionError, *failure);
    }
    return op;
}

// Has no effect before Send() or once the request is done. Remove() detaches the transfer from
// curl, so no callback adds data afterwards.
void WebRequest::Abort() {
    if (!sent_ || isDone()) return;
    WebRequestPoller::Instance().Remove(*this);
    Finish(WebRequestResult::ConnectionError, "Request aborted");
}

void WebRequest::Complete(int curlCode) {
    CURLcode code = static_cast<CURLcode>(curlCode);
    // Everything taken from the easy handle, such as the status and the redirect target, has to be
    // read before Release() frees it.
    CURL* easy = static_cast<CURL*>(easy_);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    responseCode_ = status;
    std::string error = errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(code));
    // A refused redirect from https to http shows as an unsupported protocol with the status still
    // that of the redirect, for example 302. The generic curl text is then replaced by one that
    // names the target.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && startedOnHttps_ && status >= 300 && status < 400) {
        std::optional<std::string> location = GetResponseHeader("Location");
        if (!location) {
            char* next = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) location = next;
        }
        error = "redirect to " + location.value_or("another scheme") +
                " refused: a request that starts on https follows only https redirects";
    }
    Release();

    // Checked first because curl reports the deliberate stop in AppendBody() as a plain write
    // error.
    if (code == CURLE_WRITE_ERROR && tooLarge_) {
        Finish(WebRequestResult::DataProcessingError,
               "response larger than " + std::to_string(maxResponseBytes_) + " bytes");
    } else if (code != CURLE_OK) {
        // Transfer errors take precedence over the status: a 200 whose connection breaks off
        // midway is still a failure. A completed 404 reaches the next branch and reports its
        // status line.
        Finish(Classify(code), error);
    } else if (status >= 400) {
        Finish(WebRequestResult::ProtocolError,
               statusLine_.empty() ? "HTTP error " + std::to_string(status) : statusLine_);
    } else {
        Finish(WebRequestResult::Success, "");
    }
}

void WebRequest::Finish(WebRequestResult result, std::string error) {
    result_ = result;
    error_ = std::move(error);
}

// May be called repeatedly, as the pointers are nulled. The easy handle goes first because it
// still refers to the header list.
void WebRequest::Release() {
    if (easy_) {
        curl_easy_cleanup(static_cast<CURL*>(easy_));
        easy_ = nullptr;
    }
    if (headerList_) {
        curl_slist_free_all(static_cast<curl_slist*>(headerList_));
        headerList_ = nullptr;
    }
}

void WebRequest::PollAll() {
    if (g_inFlight == 0) return;
    WebRequestPoller::Instance().Poll();
}

size_t WebRequest::InFlightCount() {
    return g_inFlight;
}

}  // namespace eng
