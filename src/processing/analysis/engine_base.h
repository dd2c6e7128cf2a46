#pragma once
// The collect / run / apply pattern shared by every measurement engine.
//
//   collect (UI thread)  advances the generation, asks the scope for each
//                        signal's fingerprint and copies out the samples of
//                        the stale ones into an immutable request of jobs;
//   run (any thread)     a static, pure function of the request alone;
//   apply (UI thread)    folds the results into the per-id cache of
//                        (fingerprint, result) and answers for the ids asked.
//
// A request is self-contained (jobs hold private copies of their samples)
// and carries the generation of the collect that made it; a result is applied
// only while that generation is current. The cache and the generation are
// touched on the UI thread only and take no lock: every operation that
// changes them checks that it runs on the engine's one thread.
//
// An engine derives from EngineBase<Job, Result>, writes its own collect()
// (using next_generation() and is_cached()) and a static run(), and inherits
// apply(), is_current(), reset(), supersede(), forget() and the lookups.

#include "processing/analysis/fingerprint.h"
#include "shared/threading/thread_contract.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <algorithm>
#include <utility>
#include <vector>

namespace kelvara::analysis {

// A job of a request: the id it is cached under, the fingerprint it was
// collected under and how many samples it holds.
template <typename J>
concept EngineJob = requires(const J& job) {
    { job.id() } -> std::convertible_to<const std::string&>;
    { job.fingerprint } -> std::convertible_to<const Fingerprint&>;
    { job.size() } -> std::convertible_to<std::size_t>;
};

// An immutable request: the jobs of one collect and its generation.
template <EngineJob Job>
class EngineRequest {
public:
    using JobType = Job;

    EngineRequest() = default;
    EngineRequest(std::vector<Job> jobs, std::uint64_t generation)
        : jobs_(std::move(jobs)), generation_(generation) {}

    const std::vector<Job>& jobs() const { return jobs_; }
    std::uint64_t generation() const { return generation_; }
    // The jobs, handed back for their room once the request has been used.
    std::vector<Job> release() && { return std::move(jobs_); }
    // Sum of the jobs' sample counts: what decides inline versus pool.
    std::size_t total_samples() const {
        std::size_t total = 0;
        for (const auto& job : jobs_) total += job.size();
        return total;
    }
    bool empty() const { return jobs_.empty(); }
    explicit operator bool() const { return !jobs_.empty(); }

private:
    std::vector<Job> jobs_;
    std::uint64_t generation_ = 0;
};

// What run() returns: id -> result.
template <typename Result>
using ResultMap = std::unordered_map<std::string, Result>;

// What apply() returns: (id, result) for every id asked, in the order asked.
template <typename Result>
using OrderedResults = std::vector<std::pair<std::string, Result>>;

template <EngineJob Job, typename Result>
class EngineBase {
public:
    using Request = EngineRequest<Job>;
    using Results = ResultMap<Result>;
    using Answer = OrderedResults<Result>;

    explicit EngineBase(Result empty_result) : empty_(std::move(empty_result)) {}

    // Stores every job's result under its fingerprint (the empty result when
    // `results` lacks the job's id), drops every cached id not in `ids`, and
    // answers the cached result of every id of `ids`, in order. Does not test
    // the generation: callers that ran the request elsewhere check
    // is_current() first.
    Answer apply(const EngineRequest<Job>& request, const Results& results,
                 const std::vector<std::string>& ids) {
        owner_.check();
        for (const auto& job : request.jobs()) {
            const auto found = results.find(job.id());
            keep(job, found != results.end() ? found->second : empty_);
        }
        retain_only(ids);
        return lookup(ids);
    }
    // The same with the results in the order of the request's jobs (the
    // empty result past their end), answering nothing: a steady recompute
    // over the same ids reuses the cache's entries and allocates nothing.
    void store(const EngineRequest<Job>& request, const std::vector<Result>& results,
               const std::vector<std::string>& ids) {
        owner_.check();
        const auto& jobs = request.jobs();
        for (std::size_t i = 0; i < jobs.size(); ++i) keep(jobs[i], i < results.size() ? results[i] : empty_);
        retain_only(ids);
    }

    // True while no later collect has happened.
    bool is_current(const EngineRequest<Job>& request) const {
        owner_.check();
        return request.generation() == generation_;
    }

    // Forgets every result. The entries stay, emptied, for their room: the
    // next results for the same ids reuse them.
    void reset() {
        owner_.check();
        for (auto& [id, entry] : cache_) {
            entry.live = false;
            entry.result = empty_;
            entry.fingerprint.clear();
        }
    }
    // reset(), and every request collected so far stops being current: what
    // is still computing describes data the engine no longer measures.
    void supersede() {
        reset();
        next_generation();
    }
    void forget(const std::string& id) {
        owner_.check();
        cache_.erase(id);
    }

    // The cached result of one id, or the empty result.
    const Result& cached(const std::string& id) const {
        const auto found = cache_.find(id);
        return found != cache_.end() && found->second.live ? found->second.result : empty_;
    }
    // The cached result of each id, in order (the empty result for uncached).
    Answer lookup(const std::vector<std::string>& ids) const {
        Answer out;
        out.reserve(ids.size());
        for (const auto& id : ids) out.emplace_back(id, cached(id));
        return out;
    }
    // Every cached result by id.
    Results cached_results() const {
        Results out;
        for (const auto& [id, entry] : cache_) {
            if (entry.live) out.emplace(id, entry.result);
        }
        return out;
    }
    bool contains(const std::string& id) const {
        const auto found = cache_.find(id);
        return found != cache_.end() && found->second.live;
    }
    std::size_t cache_size() const {
        return static_cast<std::size_t>(
            std::count_if(cache_.begin(), cache_.end(), [](const auto& item) { return item.second.live; }));
    }
    std::uint64_t generation() const { return generation_; }
    const Result& empty_result() const { return empty_; }

protected:
    ~EngineBase() = default;

    // Collect step one: every collect advances the generation, so any request
    // still in flight becomes stale.
    std::uint64_t next_generation() {
        owner_.check();
        return ++generation_;
    }

    // Whether the cache holds `id` under an equal (bitwise) fingerprint.
    bool is_cached(const std::string& id, const Fingerprint& fingerprint) const {
        const auto found = cache_.find(id);
        return found != cache_.end() && found->second.live && found->second.fingerprint == fingerprint;
    }

private:
    struct Entry {
        Fingerprint fingerprint;
        Result result;
        bool live = true;  // false once reset: kept only for its room
    };

    // Caches one job's result, in the id's entry when there is one.
    void keep(const Job& job, const Result& result) {
        const auto found = cache_.find(job.id());
        if (found == cache_.end()) {
            cache_.emplace(job.id(), Entry{job.fingerprint, result, true});
            return;
        }
        Entry& entry = found->second;
        entry.fingerprint = job.fingerprint;
        entry.result = result;
        entry.live = true;
    }

    void retain_only(const std::vector<std::string>& ids) {
        // A plain scan: an instrument measures a handful of members, and a set
        // built here would allocate on every recompute.
        std::erase_if(cache_, [&](const auto& item) { return std::find(ids.begin(), ids.end(), item.first) == ids.end(); });
    }

    Result empty_;
    std::unordered_map<std::string, Entry> cache_;
    std::uint64_t generation_ = 0;
    [[no_unique_address]] ThreadOwner owner_{"a measurement engine"};
};

}  // namespace kelvara::analysis
