/*
 * Tallies trace records by state and prints two tables that set what was sent against what was
 * answered. Add puts a record into one of four maps, chosen by its direction and name. Print then
 * joins commands with their answers, and events with theirs, by the state text, so messages are
 * paired by count and not one by one. The join works because both sides of a pair use the same
 * masked text as key.
 */
#include "MockAppSummary.h"

#include <exception>

#include "platform/engine/JsonModel.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Redact.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"

namespace mockapp {

using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceRecord;

void Summary::Add(const TraceRecord& r) {
    if (r.dir == TraceRecord::Dir::Log || r.dir == TraceRecord::Dir::Net) return;
    // Counted before the body is looked at, so a message without JSON is in the headline number
    // but in neither table.
    ++records_;
    if (r.dir == TraceRecord::Dir::SdkToApp) {
        if (r.name == MockAppTrace::kCallGameCommand)
            ++commands_[eng::MaskSecrets(r.state.value_or("(null)"))];
        else
            ++eventAnswers_[eng::MaskSecrets(r.state.value_or("(null)"))];
        return;
    }
    if (!r.json) return;
    try {
        if (r.name == MockAppTrace::kEntryAppEvent) {
            // An unreadable body may show as an empty result or as an exception; both end in the
            // "(unreadable)" entry.
            auto m = eng::FromJson<Kor::KorMGSDK::AppCustomCommandEventModel>(*r.json);
            ++events_[m ? eng::MaskSecrets(m->State()) : "(unreadable)"];
        } else {
            auto m = eng::FromJson<Kor::KorMGSDK::GameCustomCommandCallbackModel>(*r.json);
            auto& counts = answers_[m ? eng::MaskSecrets(m->State()) : "(unreadable)"];
            (m && m->IsSuccess() ? counts.first : counts.second)++;
        }
    } catch (const std::exception&) {
        if (r.name == MockAppTrace::kEntryAppEvent)
            ++events_["(unreadable)"];
        else
            ++answers_["(unreadable)"].second;
    }
}

void Summary::Print(std::FILE* out, long frames) const {
    std::fprintf(out, "\nmock host summary: %lld messages crossed the host boundary in %ld frames\n",
                 static_cast<long long>(records_), frames);

    std::fprintf(out,
                 "\n  game commands (sdk->app onGameCustomCommand) and answers (app->sdk "
                 "OnGameCustomCommandCallback)\n");
    std::fprintf(out, "    %-42s %6s %9s %7s\n", "state", "sent", "answered", "failed");
    int sent = 0, answered = 0, failed = 0;
    std::string unanswered;
    // Prints one line and adds it to the totals. The lookup uses find because Print is const and
    // must not create entries.
    auto row = [&](const std::string& state, int n) {
        auto it = answers_.find(state);
        int ok = it == answers_.end() ? 0 : it->second.first;
        int bad = it == answers_.end() ? 0 : it->second.second;
        std::fprintf(out, "    %-42s %6d %9d %7d\n", eng::LogLineText(state).c_str(), n, ok + bad, bad);
        sent += n;
        answered += ok + bad;
        failed += bad;
        // A failed answer is still an answer: 3 sent with 1 success and 1 failure gives 2
        // answered, and 2 < 3 puts the state on the list. A row with n = 0 can never get there.
        if (ok + bad < n) unanswered += " " + eng::LogLineText(state);
    };
    for (const auto& [state, n] : commands_) row(state, n);
    // Answers of no command that was sent (unreadable ones among them).
    for (const auto& [state, counts] : answers_)
        if (!commands_.count(state)) row(state, 0);
    std::fprintf(out, "    total: %d sent, %d answered (%d failed)%s%s\n", sent, answered, failed,
                 unanswered.empty() ? "" : "; not answered:", unanswered.c_str());

    std::fprintf(out,
                 "\n  app events (app->sdk OnAppCustomCommandEvent) and answers (sdk->app "
                 "onAppCustomCommandEventCallback)\n");
    std::fprintf(out, "    %-42s %6s %9s\n", "state", "sent", "answered");
    int events = 0, eventAnswers = 0;
    std::string unansweredEvents;
    for (const auto& [state, n] : events_) {
        // Events have no failed column, since their answers are counted without a result.
        auto it = eventAnswers_.find(state);
        int a = it == eventAnswers_.end() ? 0 : it->second;
        std::fprintf(out, "    %-42s %6d %9d\n", eng::LogLineText(state).c_str(), n, a);
        events += n;
        eventAnswers += a;
        if (a < n) unansweredEvents += " " + eng::LogLineText(state);
    }
    std::fprintf(out, "    total: %d sent, %d answered%s%s\n", events, eventAnswers,
                 unansweredEvents.empty() ? "" : "; not answered:", unansweredEvents.c_str());
    std::fflush(out);
}

}  // namespace mockapp
