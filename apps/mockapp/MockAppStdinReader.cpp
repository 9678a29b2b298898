/*
 * Reads standard input on a detached thread, because getline blocks, and queues the lines under a
 * mutex for Take to poll without waiting for input. The thread uses this object until input ends,
 * so the reader must outlive it.
 */
#include "MockAppStdinReader.h"

#include <iostream>
#include <thread>
#include <utility>

namespace mockapp {

void StdinReader::Start() {
    std::thread([this] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        eof_ = true;
    }).detach();
}

std::optional<std::string> StdinReader::Take(bool& eof) {
    std::lock_guard<std::mutex> lock(mutex_);
    eof = false;
    if (!lines_.empty()) {
        std::string l = std::move(lines_.front());
        lines_.pop_front();
        return l;
    }
    // The end is reported only once the queue is empty, so lines read before it are still handed
    // out.
    eof = eof_;
    return std::nullopt;
}

}  // namespace mockapp
