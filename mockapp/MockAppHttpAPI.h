// The mock host's one network call: the HTTPS POST that fetches a login code.
//
// getCode returns a routine; the caller starts it on one of its components, the frame loop resumes it until
// the request has completed (the transfer itself runs in the engine's web request, polled by the frame loop),
// and the callback is then called once, on the main thread, with (ret_code, code) of a parsed answer or with
// (-1, "") when the request failed or the answer is not a response model. The certificate of the server is
// verified (the system's authorities plus MockAppCfg::kGetCodeCaFile / kGetCodeCaPem); a URL that is not
// https is refused like a failed request, since the answer carries a credential; so is a redirect to http.
// The code of an answer is registered as a secret before anything logs the answer (AnswerForLog). If the
// component that runs the routine is destroyed first, the routine ends with it and the callback is not
// called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/Routine.h"

namespace Kor::MockApp {

using OnGetCodeAction = std::function<void(int32_t retCode, const std::string& code)>;
using OnDoPostAction = std::function<void(const std::string& respData)>;

class MockAppHttpAPI {
  public:
    static constexpr const char* kTag = "KorCPPTestHttp";
    // Whole-request time-out of a code fetch, in seconds.
    static constexpr int32_t kGetCodeTimeoutSeconds = 10;

    static eng::Routine getCode(OnGetCodeAction call);

    // What the fetch's log lines show of an answer. The codes in it ("code" members at any depth, escaped
    // keys and embedded JSON texts included) are registered as secrets first, so every line masks them; a
    // body that is not JSON, where a code cannot be told apart, is shown only by its size.
    static std::string AnswerForLog(const std::string& text);

    // The time-out of later fetches (seconds, at least 1) in place of kGetCodeTimeoutSeconds; 0 restores that
    // value, as does a ProcessState scope.
    static void SetTimeoutOverride(int32_t seconds);
    static int32_t Timeout();

  private:
    static eng::Routine doPost(std::string url, std::string body, int32_t timeout, OnDoPostAction listener);
};

}  // namespace Kor::MockApp
