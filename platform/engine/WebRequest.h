// HTTP(S) and file requests on libcurl, advanced by the frame loop without blocking it.
//
// Build a request (Get, Post, or the constructor for another method), set headers, an upload body, a time-out
// and, when needed, an extra certificate authority; then Send() it. Sending hands the transfer to one curl
// multi handle shared by the process; the frame loop polls it once per frame (a frame hook installed on the
// first Send, or WebRequest::PollAll() called by hand). No thread of ours is involved. A routine waits with
//     co_await eng::WaitUntil{[op] { return op->isDone(); }};
// When done, the request tells its outcome (result(), resultText()), the HTTP status, the error text and the
// response body as text and as bytes.
//
// Certificates: peer and host name are always verified, against the system's trust store. SetExtraCaFile /
// SetExtraCaPem add certificate authorities to that store for this request only (both the system store and
// the extra authorities are trusted); connections made with an extra authority are never reused by other
// requests.
//
// Outcomes: "success" (transfer done, HTTP status below 400, or a file read), "connection error" (no answer:
// refused, unresolved, time-out, TLS or certificate failure, file not found, abort), "protocol error" (an
// HTTP status of 400 or more, a malformed answer, a bad or unsupported URL, too many redirects), "data
// processing error" (the answer could not be stored or decoded, or exceeded the size limit), "in progress"
// before the end.
//
// Protocols: http, https and file; redirects (at most 32) are followed to http and https only, and a request
// that starts on https follows https redirects only: a redirect to http fails with "protocol error" and an
// error text naming the refused location (nothing is sent to it).
//
// Threads: main thread only (build, send, poll and read on the thread that runs the frame loop). Requests in
// flight are kept alive by the poller, so dropping every handle does not cancel a transfer; Abort() does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng {

enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

// "in progress", "success", "connection error", "protocol error", "data processing error".
std::string_view WebRequestResultText(WebRequestResult result);

class WebRequest;

// What Send() returns: the transfer in flight. isDone() turns true in the frame poll that finishes it.
class WebRequestOperation {
  public:
    explicit WebRequestOperation(std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}
    bool isDone() const;
    WebRequest& webRequest() const { return *request_; }
    const std::shared_ptr<WebRequest>& request() const { return request_; }

  private:
    std::shared_ptr<WebRequest> request_;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
  public:
    using Header = std::pair<std::string, std::string>;

    static constexpr size_t kDefaultMaxResponseBytes = 64u * 1024 * 1024;

    // method is sent as given ("GET", "POST", "PUT", ...). Use through std::make_shared or the factories.
    WebRequest(std::string method, std::string url);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    static std::shared_ptr<WebRequest> Get(std::string url);
    // A POST with a form body: the text is sent as it stands with content type
    // "application/x-www-form-urlencoded" (an empty text gives an empty form body).
    static std::shared_ptr<WebRequest> Post(std::string url, std::string formBody = "");

    const std::string& method() const { return method_; }
    const std::string& url() const { return url_; }

    // Sets a request header, replacing one of the same name (names compare without regard to case).
    void SetRequestHeader(std::string name, std::string value);
    std::optional<std::string> GetRequestHeader(std::string_view name) const;
    const std::vector<Header>& requestHeaders() const { return requestHeaders_; }

    // The raw upload and the content type it is sent with (unless a "Content-Type" request header is set,
    // which wins).
    void SetUploadBody(std::vector<uint8_t> body, std::string contentType);
    const std::vector<uint8_t>& uploadBody() const { return uploadBody_; }
    const std::string& uploadContentType() const { return uploadContentType_; }

    // Whole-transfer time-out in seconds; 0 (the default) waits without limit. Negative values count as 0.
    void SetTimeout(int seconds) { timeout_ = seconds < 0 ? 0 : seconds; }
    int timeout() const { return timeout_; }

    // Extra certificate authorities trusted for this request besides the system's store: a PEM file, or PEM
    // text in memory. A file or text holding no certificate makes the request fail with "connection error".
    void SetExtraCaFile(std::string path) { extraCaFile_ = std::move(path); }
    void SetExtraCaPem(std::string pem) { extraCaPem_ = std::move(pem); }

    // Answers larger than this fail with "data processing error".
    void SetMaxResponseBytes(size_t bytes) { maxResponseBytes_ = bytes; }

    // Starts the transfer. Throws std::logic_error when the request was sent before. A request that cannot
    // be set up (bad URL, libcurl failure) still returns an operation; it is done at the next poll with the
    // failure as its outcome.
    std::shared_ptr<WebRequestOperation> Send();
    // Ends a transfer in flight: it is done at once with "connection error" and the error "Request aborted".
    void Abort();

    bool isSent() const { return sent_; }
    bool isDone() const { return result_ != WebRequestResult::InProgress; }
    WebRequestResult result() const { return result_; }
    std::string_view resultText() const { return WebRequestResultText(result_); }
    bool isSuccess() const { return result_ == WebRequestResult::Success; }
    // The HTTP status of the last answer; 0 when none arrived (and for file URLs).
    long responseCode() const { return responseCode_; }
    // Empty on success.
    const std::string& error() const { return error_; }
    // The response body as text (its bytes as they came) and as bytes.
    std::string text() const { return std::string(body_.begin(), body_.end()); }
    const std::vector<uint8_t>& data() const { return body_; }
    // Headers of the last answer; names as the server wrote them.
    const std::vector<Header>& responseHeaders() const { return responseHeaders_; }
    std::optional<std::string> GetResponseHeader(std::string_view name) const;

    // Advances every transfer in flight; finishes those that ended. Costs a single comparison when nothing is
    // in flight. Called once per frame by the frame hook; tests and tools without a frame loop call it
    // themselves.
    static void PollAll();
    static size_t InFlightCount();

  private:
    friend class WebRequestPoller;
    // Creates and sets up the curl handle; returns the failure text when that is impossible.
    std::optional<std::string> Configure();
    // Called by the poller when curl reports the transfer done (curlCode is a CURLcode).
    void Complete(int curlCode);
    void Finish(WebRequestResult result, std::string error);
    // Frees the curl handle and header list.
    void Release();
    static size_t CurlBody(char* data, size_t size, size_t count, void* user);
    static size_t CurlHeader(char* data, size_t size, size_t count, void* user);
    size_t AppendBody(const char* data, size_t count);
    void AppendHeader(std::string_view line);

    std::string method_;
    std::string url_;
    std::vector<Header> requestHeaders_;
    std::vector<uint8_t> uploadBody_;
    std::string uploadContentType_;
    int timeout_ = 0;
    std::optional<std::string> extraCaFile_;
    std::optional<std::string> extraCaPem_;
    size_t maxResponseBytes_ = kDefaultMaxResponseBytes;

    bool sent_ = false;
    WebRequestResult result_ = WebRequestResult::InProgress;
    long responseCode_ = 0;
    std::string error_;
    std::vector<uint8_t> body_;
    std::vector<Header> responseHeaders_;
    std::string statusLine_;
    bool tooLarge_ = false;
    bool startedOnHttps_ = false;

    // libcurl state while in flight (opaque here).
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
    std::string extraCaText_;
    char errorBuffer_[256] = {};
};

}  // namespace eng
