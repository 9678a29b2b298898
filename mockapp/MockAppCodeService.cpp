/*
 * Runs a small HTTPS server inside the process that hands out random login codes, with
 * certificates it makes itself on each start. Start builds an authority, a server certificate
 * signed by it and the listening socket, then serves on a thread of its own; request handlers read
 * options_, which stays unchanged while the service runs. Stop undoes this in a fixed order: it
 * releases handlers held in a delay, ends the accept loop, joins the thread and only then frees
 * the server. FaultOptionsFromEnvironment turns test variables into the options that Start takes.
 */
#include "mockapp/MockAppCodeService.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "mockapp/MockAppCfg.h"
#include "platform/engine/Environment.h"
#include "platform/engine/RandomBytes.h"
#include "platform/engine/Uuid.h"

namespace Kor::MockApp {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Null when OpenSSL cannot make the key; Start checks for it.
KeyPtr NewKey() {
    return KeyPtr(EVP_EC_gen("P-256"));
}

// Adds one v3 extension from its OpenSSL text form. The context names issuer and subject because
// values such as "hash" and "keyid:always" are computed from those certificates. X509_add_ext
// stores a copy, so the extension made here is freed on success and failure alike.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for key, signed by signKey; issuer null makes it self-signed.
CertPtr MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* signKey, bool isCa) {
    CertPtr cert(X509_new());
    if (!cert) return nullptr;
    // The version field counts from zero, so 2 means X.509 v3, the version that may carry
    // extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    try {
        eng::FillRandomBytes(serial);
    } catch (const eng::RandomSourceError&) {
        return nullptr;
    }
    // With the top bit set, the DER integer would need a leading zero byte to stay positive and
    // grow to 17 bytes. Clearing it keeps the serial within 16: a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn) return nullptr;
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Validity starts 300 seconds in the past, so a check against a clock slightly behind still
    // passes.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -300);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kor mock host"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate is its own issuer. Its subject name and public key must be set by
    // now: the issuer name is copied from that subject, and the key identifier below is a hash of
    // that key.
    X509* issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    bool ok = true;
    if (isCa) {
        // A path length of 0 lets this authority sign end certificates but no further authority
        // beneath it.
        ok = ok && AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
        ok = ok && AddExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        // Clients match the host they connect to against these entries. baseUrl() uses the numeric
        // address, which needs the IP entry; the DNS entry covers a URL written with localhost.
        ok = ok && AddExtension(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        ok = ok && AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
        // Taken from the issuer's subject key identifier, so the authority must have been built
        // with its own extensions before this certificate is made.
        ok = ok && AddExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all fields and extensions set above.
    // X509_sign returns the signature's length, and 0 means failure.
    if (!ok || X509_sign(cert.get(), signKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

std::string ToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // The data pointer refers to memory the BIO owns, so the text is copied before the BIO is
    // freed.
    std::string pem(data, static_cast<size_t>(len > 0 ? len : 0));
    BIO_free(bio);
    return pem;
}

// The request body is an object with text values for user_id and app_id.
bool ValidRequest(const std::string& body) {
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so a deeply nested body cannot exhaust the
    // thread's call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    auto user = doc.FindMember("user_id");
    auto app = doc.FindMember("app_id");
    return user != doc.MemberEnd() && user->value.IsString() && app != doc.MemberEnd() &&
           app->value.IsString();
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Keeps the OpenSSL and httplib types out of the header. Members are destroyed in reverse order,
// so the server goes before the certificates and keys it was built from.
struct MockAppCodeService::Impl {
    KeyPtr caKey, serverKey;
    CertPtr caCert, serverCert;
    std::unique_ptr<httplib::SSLServer> server;
};

MockAppCodeService::MockAppCodeService() : impl_(std::make_unique<Impl>()) {}

MockAppCodeService::~MockAppCodeService() {
    // Destroying a thread object that is still joinable would terminate the process, so the
    // service is stopped first.
    Stop();
}

std::string MockAppCodeService::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

bool MockAppCodeService::Start(Options options) {
    // New options passed to a running service are ignored; they take effect only after Stop and
    // another Start.
    if (running_) return true;
    options_ = std::move(options);
    error_.clear();
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        // Cleared for a restart: left true from an earlier Stop, it would end each configured
        // delay at once.
        stopping_ = false;
    }

    impl_->caKey = NewKey();
    impl_->serverKey = NewKey();
    if (!impl_->caKey || !impl_->serverKey) {
        error_ = "cannot make keys";
        return false;
    }
    impl_->caCert =
        MakeCert(impl_->caKey.get(), "Kor mock host local authority", nullptr, impl_->caKey.get(), true);
    if (!impl_->caCert) {
        error_ = "cannot make the certificate authority";
        return false;
    }
    impl_->serverCert =
        MakeCert(impl_->serverKey.get(), "127.0.0.1", impl_->caCert.get(), impl_->caKey.get(), false);
    if (!impl_->serverCert) {
        error_ = "cannot make the server certificate";
        return false;
    }
    caPem_ = ToPem(impl_->caCert.get());
    if (options_.fault == Fault::Untrusted) {
        // Hand out another authority than the one that signed the server's certificate.
        KeyPtr otherKey = NewKey();
        CertPtr other = otherKey ? MakeCert(otherKey.get(), "Kor mock host other authority", nullptr,
                                            otherKey.get(), true)
                                 : nullptr;
        if (!other) {
            error_ = "cannot make the second authority";
            return false;
        }
        caPem_ = ToPem(other.get());
    }

    impl_->server = std::make_unique<httplib::SSLServer>(impl_->serverCert.get(), impl_->serverKey.get());
    if (!impl_->server->is_valid()) {
        error_ = "the TLS server could not be set up";
        impl_->server.reset();
        return false;
    }
    httplib::SSLServer& server = *impl_->server;
    // One request a connection: a connection kept alive holds Stop() until its keep-alive time-out (5 s),
    // which a run that ends soon after its last fetch (a fast fixed-step run) would wait out.
    server.set_keep_alive_max_count(1);
    server.Post(MockAppCfg::kGetCodePath, [this](const httplib::Request& req, httplib::Response& res) {
        // Counted on arrival, before the delay and the body check, so refused requests count too.
        ++requests_;
        if (options_.delayMs > 0) {
            std::unique_lock<std::mutex> lock(waitMutex_);
            // The wait releases the mutex, so several delayed requests wait side by side and Stop
            // can take the lock to set stopping_.
            waitCv_.wait_for(lock, std::chrono::milliseconds(options_.delayMs), [this] { return stopping_; });
        }
        if (!ValidRequest(req.body)) {
            res.status = 400;
            res.set_content(R"({"ret_code":400,"ret_msg":"bad request"})", "application/json");
            return;
        }
        // A fixed body takes precedence over the faults in the switch below. The delay, and the
        // certificate choice of Untrusted, have already had their effect by this point.
        if (options_.body) {
            res.set_content(*options_.body, "application/json");
            return;
        }
        std::string code = eng::NewUuidHex();
        int retCode = 0;
        switch (options_.fault) {
            case Fault::Status500:
                res.status = 500;
                res.set_content("internal error", "text/plain");
                return;
            case Fault::NotJson:
                res.set_content("<html>not json</html>", "text/html");
                return;
            case Fault::RetCode1:
                retCode = 1;
                break;
            case Fault::EmptyCode:
                code.clear();
                break;
            // None and Untrusted end here with an ordinary answer; the latter shows in the TLS
            // handshake instead.
            default:
                break;
        }
        // The code is hexadecimal or empty, so it needs no JSON escaping. The expiry lies 3600 *
        // 1000 = 3,600,000 ms ahead, one hour.
        std::string body = "{\"ret_code\":" + std::to_string(retCode) + ",\"data\":{\"code\":\"" + code +
                           "\",\"expire_date\":" + std::to_string(NowMs() + 3600L * 1000) +
                           ",\"avatar_url\":\"\"}}";
        res.set_content(body, "application/json");
    });

    // Binding happens before the thread starts, so port_ and baseUrl() are usable as soon as Start
    // returns.
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        error_ = "cannot bind 127.0.0.1";
        impl_->server.reset();
        return false;
    }
    running_ = true;
    // The captured reference stays valid because Stop joins this thread before it resets the
    // server.
    thread_ = std::thread([&server] { server.listen_after_bind(); });
    // The socket listens already; wait until the accept loop runs so that Stop() can always end it.
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void MockAppCodeService::Stop() {
    // Without a server there is nothing to undo: never started, failed to start or already
    // stopped. This makes a second call harmless, such as the destructor's after an explicit Stop.
    if (!impl_->server) return;
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        // Set under the mutex so that a handler between testing the flag and going to sleep cannot
        // miss the notification.
        stopping_ = true;
    }
    waitCv_.notify_all();
    impl_->server->stop();
    if (thread_.joinable()) thread_.join();
    impl_->server.reset();
    running_ = false;
}

std::optional<MockAppCodeService::Options> MockAppCodeService::FaultOptionsFromEnvironment(
    std::string* error) {
    // Read once on the main thread while the host starts, before the service's threads exist; nothing in the
    // process sets the environment.
    const auto v = eng::EnvironmentValue("KOR_TEST_CODE_SERVICE_FAULT");
    const auto bodyFile = eng::EnvironmentValue("KOR_TEST_CODE_SERVICE_BODY_FILE");
    // An empty result has two meanings: no variable set, which leaves the error text untouched, or
    // a bad value, which fills it. A caller tells them apart by that text.
    if (!v && !bodyFile) return std::nullopt;
    Options o;
    if (bodyFile) {
        std::ifstream in(*bodyFile, std::ios::binary);
        if (!in) {
            if (error) *error = "cannot read KOR_TEST_CODE_SERVICE_BODY_FILE " + *bodyFile;
            return std::nullopt;
        }
        // Read in binary, so the bytes are served unchanged. An empty file still counts as a body
        // and gives empty answers.
        o.body = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!v) return o;
    const std::string& s = *v;
    if (s == "500") {
        o.fault = Fault::Status500;
    } else if (s == "not-json") {
        o.fault = Fault::NotJson;
    } else if (s == "ret-code-1") {
        o.fault = Fault::RetCode1;
    } else if (s == "empty-code") {
        o.fault = Fault::EmptyCode;
    } else if (s == "untrusted") {
        o.fault = Fault::Untrusted;
    } else if (s.rfind("delay:", 0) == 0) {
        char* end = nullptr;
        // The number starts after the six characters of the prefix: "delay:250" gives 250 ms,
        // while "delay:5x" stops at the x and is refused. The upper limit of 600000 ms is ten
        // minutes, which fits the int field.
        long ms = std::strtol(s.c_str() + 6, &end, 10);
        if (!end || *end || ms < 0 || ms > 600000) {
            if (error) *error = "bad KOR_TEST_CODE_SERVICE_FAULT value " + s;
            return std::nullopt;
        }
        o.delayMs = static_cast<int>(ms);
    } else {
        if (error) *error = "unknown KOR_TEST_CODE_SERVICE_FAULT value " + s;
        return std::nullopt;
    }
    return o;
}

}  // namespace Kor::MockApp
