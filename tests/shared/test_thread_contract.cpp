// Thread contracts: a check passes on the thread its contract names and
// stops the program, naming the contract, the function and both threads, on
// any other.
#include "shared/threading/thread_contract.h"

#include "support/other_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvara {
namespace {

using testing::broken_contract_pattern;
using testing::run_on_thread;

// These texts must match the start of the report word for word. ONE_THREAD begins with the name
// given to the owner in Owned, so the two have to change together.
const std::string UI_ONLY = "runs on the user-interface thread only";
const std::string ONE_THREAD = "a test object is used from one thread only";

// A named function of its own, because the report gives the name of the function that made the
// check and the death test looks for this one.
void ui_entry_point() { assert_ui_thread(); }

// use() is const and yet its first call binds the owner, so even a const object, like the copy
// made in a case below, can take a thread.
struct Owned {
    ThreadOwner owner{"a test object"};
    void use() const { owner.check(); }
};

struct Allowed {
    const char* name;
    std::function<void()> run;
};

TEST(ThreadContract, ChecksPassOnTheThreadTheContractNames) {
    // A case passes simply by returning, since a broken contract would end the whole test program.
    const std::vector<Allowed> cases = {
        {"the UI thread itself", [] { ui_entry_point(); }},
        {"an owner built on one thread binds the thread of its first use",
         [] {
             // Built here but first used on the worker, so construction alone must not bind a
             // thread. The second use then checks against the owner the first one set.
             Owned o;
             run_on_thread("Worker", [&] {
                 o.use();
                 o.use();
             });
         }},
        {"a released owner takes the next thread",
         [] {
             Owned o;
             o.use();
             o.owner.release();
             run_on_thread("Worker", [&] { o.use(); });
         }},
        {"a copy of an owned object starts without an owner",
         [] {
             Owned o;
             o.use();
             // The original is already bound to this thread. Had the copy taken that owner along,
             // its use on the worker would stop the program.
             const Owned copy = o;
             run_on_thread("Worker", [&] { copy.use(); });
         }},
        {"an assignment keeps the owner assigned to",
         [] {
             Owned o;
             Owned other;
             // Binds the other object to the worker while o is bound here. The final use on this
             // thread passes only if the assignment left o's owner alone.
             run_on_thread("Worker", [&] { other.use(); });
             o.use();
             o = other;
             o.use();
         }},
    };
    for (const Allowed& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(ThreadContractDeathTest, AUiCheckOnAnotherThreadNamesTheFunctionAndBothThreads) {
    KELVARA_REQUIRE_THREAD_CHECKS();
    // The statement runs in a child process, so only that one dies, and the pattern is matched
    // against its error output. ElfReader is the thread that breaks the contract; the part added
    // at the end describes the owner.
    EXPECT_DEATH(run_on_thread("ElfReader", [] { ui_entry_point(); }),
                 broken_contract_pattern(UI_ONLY, "ui_entry_point", "ElfReader") +
                     ".*owner is  '[^']+' \\(tid [0-9]+\\), the user-interface thread");
}

TEST(ThreadContractDeathTest, AnOwnedObjectUsedFromASecondThreadStops) {
    KELVARA_REQUIRE_THREAD_CHECKS();
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"used here, then on a worker",
         [] {
             Owned o;
             o.use();
             run_on_thread("Worker", [&] { o.use(); });
         },
         broken_contract_pattern(ONE_THREAD, "Owned::use", "Worker") + ".*owner is  '[^']+' \\(tid [0-9]+\\)"},
        // The owner's thread has ended by the second use: the report says so.
        {"used on a worker, then here",
         [] {
             // The worker binds the object and this thread is the offender, so the pattern expects
             // the owner as a bare thread id marked as ended, without a name.
             Owned o;
             run_on_thread("Worker", [&] { o.use(); });
             o.use();
         },
         ONE_THREAD + ".*Owned::use.*owner is  tid [0-9]+ \\(ended\\)"},
        {"used after a release on two threads",
         [] {
             // After the release First becomes the owner without complaint, so the report has to
             // name Second.
             Owned o;
             o.use();
             o.owner.release();
             run_on_thread("First", [&] { o.use(); });
             run_on_thread("Second", [&] { o.use(); });
         },
         broken_contract_pattern(ONE_THREAD, "Owned::use", "Second")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.run(), c.pattern);
    }
}

}  // namespace
}  // namespace kelvara
