/*
 * Attaches a sink to the root logger for the lifetime of a LogCapture and stores a copy of what
 * reaches it. Logging threads append under the sink's mutex, while the queries filter a snapshot
 * taken under that same mutex, so they hold no lock while comparing.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>

namespace kelvara::testing {

// base_sink locks mutex_ around sink_it_, so the methods called from outside that path must take
// it themselves.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedRecord> snapshot() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

protected:
    // The mutex is already held here and is not recursive, so locking it again would deadlock. The
    // name and payload are views into the caller's data and are copied because the record outlives
    // the call.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        CapturedRecord r;
        r.logger.assign(msg.logger_name.data(), msg.logger_name.size());
        r.level = log::from_spdlog(msg.level);
        r.message.assign(msg.payload.data(), msg.payload.size());
        // The exception text is fetched while the record is being logged; without one exc_text
        // stays empty.
        if (const auto* exc = log::current_exception_text()) r.exc_text = *exc;
        records_.push_back(std::move(r));
    }
    void flush_() override {}

private:
    std::vector<CapturedRecord> records_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { log::add_root_sink(sink_); }

LogCapture::~LogCapture() { log::remove_root_sink(sink_); }

std::vector<CapturedRecord> LogCapture::records() const { return sink_->snapshot(); }

std::vector<CapturedRecord> LogCapture::records_of(const std::string& logger) const {
    auto all = records();
    std::vector<CapturedRecord> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const CapturedRecord& r) { return r.logger == logger; });
    return out;
}

std::vector<std::string> LogCapture::messages(const std::string& logger, log::Level level) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
        if (r.logger == logger && r.level == level) out.push_back(r.message);
    }
    return out;
}

// The message must match in full, not as a substring.
size_t LogCapture::count(const std::string& logger, log::Level level, const std::string& message) const {
    auto all = records();
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const CapturedRecord& r) {
        return r.logger == logger && r.level == level && r.message == message;
    }));
}

bool LogCapture::contains(const std::string& logger, log::Level level, const std::string& message) const {
    return count(logger, level, message) > 0;
}

void LogCapture::clear() { sink_->reset(); }

}  // namespace kelvara::testing
