// Errors that keep the failure they answer: the chain a log line shows, and
// the transport failures that keep the library's own error as their cause.
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/shared_segment.h"
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <system_error>

namespace kelvara {
namespace {

// What body threw.
std::exception_ptr thrown_by(const std::function<void()>& body) {
    // The exception_ptr shares ownership of the thrown object, so a test can still inspect the
    // error after this handler has ended.
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    // ADD_FAILURE records the failure and carries on; the fatal assertions need a function that
    // returns void.
    ADD_FAILURE() << "nothing was thrown";
    return nullptr;
}

// Raises outer with what inner throws as its cause.
template <typename Outer>
void wrap(Outer outer, const std::function<void()>& inner) {
    // throw_with_cause has to run inside the handler, because only there is the error from inner
    // still the one being handled. If inner throws nothing, outer is dropped and the call returns
    // normally.
    try {
        inner();
    } catch (...) {
        throw_with_cause(std::move(outer));
    }
}

// Keeps the order of the chain, outermost error first, so that one comparison checks both the
// depth and the kinds.
std::vector<std::string> kinds(const std::vector<ErrorLevel>& chain) {
    std::vector<std::string> out;
    for (const auto& level : chain) out.push_back(level.kind);
    return out;
}

TEST(ErrorChain, RendersEveryLevelOnce) {
    struct Case {
        std::string name;
        std::function<void()> body;
        std::string line;
        std::vector<std::string> kinds;
    };
    // The line joins the texts with ": " from the outside in, while the kinds keep their
    // namespaces. A text that already quotes its cause is not extended: "Cannot open queue q:
    // gone" over "gone" stays as it is, yet the chain still has two levels.
    const std::vector<Case> cases{
        {"no cause", [] { throw ValueError("bad value"); }, "bad value", {"kelvara::ValueError"}},
        {"a plain standard error", [] { throw std::out_of_range("index 9"); }, "index 9", {"std::out_of_range"}},
        {"one cause",
         [] { wrap(StateError("reset refused"), [] { throw LookupError("no core 3"); }); },
         "reset refused: no core 3",
         {"kelvara::StateError", "kelvara::LookupError"}},
        {"an outer text that quotes its cause",
         [] { wrap(ipc::QueueError("Cannot open queue q: gone"), [] { throw ValueError("gone"); }); },
         "Cannot open queue q: gone",
         {"kelvara::ipc::QueueError", "kelvara::ValueError"}},
        {"two levels down to a standard error",
         [] {
             // The innermost lambda throws first and each wrap adds one level around it. The
             // system_error puts its own "read: " before the message of the error code, so three
             // levels give four parts in the line. The expected message is asked from the error
             // code, since its wording belongs to the platform.
             wrap(Error("capture failed"), [] {
                 wrap(ValueError("header unreadable"),
                      [] { throw std::system_error(std::make_error_code(std::errc::io_error), "read"); });
             });
         },
         "capture failed: header unreadable: read: " + std::make_error_code(std::errc::io_error).message(),
         {"kelvara::Error", "kelvara::ValueError", "std::system_error"}},
        {"a cause that is not a standard exception",
         [] { wrap(Error("callback failed"), [] { throw 42; }); },
         "callback failed: int",
         {"kelvara::Error", "int"}},
        {"a cause nested by the standard library",
         [] {
             try {
                 throw std::runtime_error("disk full");
             } catch (...) {
                 // The standard library throws an object of a type derived from both
                 // std::logic_error and std::nested_exception. That is why the expected kind is
                 // the wrapper's name while the text is still "flush failed".
                 std::throw_with_nested(std::logic_error("flush failed"));
             }
         },
         "flush failed: disk full",
         {"std::_Nested_exception<std::logic_error>", "std::runtime_error"}},
        {"an error without text shows its kind",
         [] { wrap(Error("write failed"), [] { throw ValueError(""); }); },
         "write failed: ValueError",
         {"kelvara::Error", "kelvara::ValueError"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = thrown_by(c.body);
        EXPECT_EQ(describe_error_chain(error), c.line);
        EXPECT_EQ(kinds(error_chain(error)), c.kinds);
        // The overload that takes a reference must give the same line as the one that takes a
        // pointer. It needs a std::exception, hence the rethrow.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            EXPECT_EQ(describe_error_chain(e), c.line);
        } catch (...) {
        }
    }
    // An int has no text to show, so the name of its type is the whole line.
    EXPECT_EQ(describe_error_chain(thrown_by([] { throw 7; })), "int");
}

TEST(ErrorChain, ALoopingCauseIsCut) {
    std::exception_ptr looped;
    try {
        throw ValueError("again");
    } catch (ValueError& e) {
        // The error becomes its own cause, so following the causes would never end without a
        // limit.
        e.set_cause(std::current_exception());
        looped = std::current_exception();
    }
    EXPECT_EQ(error_chain(looped).size(), MAX_ERROR_CHAIN);
    // Each level repeats the text "again", which the line already ends with, so it is shown once
    // however many levels were collected.
    EXPECT_EQ(describe_error_chain(looped), "again");
    // Undo the loop so that the error can be freed.
    try {
        std::rethrow_exception(looped);
    } catch (ValueError& e) {
        // While the error holds a pointer to itself its reference count cannot reach zero. The
        // catch is by non-const reference so that the stored object is changed.
        e.set_cause(nullptr);
    }
}

TEST(ThrowWithCause, KeepsTheThrownTypeAndTheHandledError) {
    try {
        wrap(LookupError("no probe 3"), [] { throw std::runtime_error("detached"); });
        FAIL() << "nothing thrown";
    } catch (const LookupError& e) {
        // The error itself, not a wrapper: its type names it in log lines.
        EXPECT_EQ(typeid(e), typeid(LookupError));
        // This name comes without its namespace, unlike the kinds in a chain.
        EXPECT_EQ(exception_kind_name(e), "LookupError");
        EXPECT_STREQ(e.what(), "no probe 3");
        ASSERT_TRUE(e.cause());
        EXPECT_EQ(describe_error_chain(e.cause()), "detached");
    }
    // Outside a handler there is nothing to keep.
    try {
        throw_with_cause(StateError("not running"));
    } catch (const StateError& e) {
        EXPECT_FALSE(e.cause());
    }
}

TEST(TransportErrors, KeepTheLibraryErrorAsTheirCause) {
    // The process id keeps test runs at the same time from meeting on one name.
    const std::string name = fmt::format("kelvara_test_missing_{}", ::getpid());
    struct Case {
        std::string name;
        std::function<void()> open;
        std::string text;
    };
    const std::vector<Case> cases{
        {"queue", [&] { ipc::InterprocessTransport::open(name); }, "Cannot open queue " + name + ": "},
        {"segment", [&] { ipc::SharedSegment::open(name); }, "Cannot open segment " + name + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.open();
            ADD_FAILURE() << "opened a missing " << c.name;
        } catch (const ipc::IpcError& e) {
            // Only the prefix is fixed here; what follows is the library's own wording, compared
            // below.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
            const auto chain = error_chain(e);
            // Fatal, because the next lines index the second level.
            ASSERT_EQ(chain.size(), 2u);
            EXPECT_EQ(chain[1].kind, "boost::interprocess::interprocess_exception");
            EXPECT_EQ(c.text + chain[1].text, e.what());
        }
    }
}

}  // namespace
}  // namespace kelvara
