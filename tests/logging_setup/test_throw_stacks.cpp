// The stack an error had where it was thrown, read where it is caught.
#include "logging_setup/throw_stacks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kelvara::logging_setup {
namespace {

// An error type that does not derive from std::exception, so its name cannot depend on that base.
// It also lies in a namespace that the short name must leave out.
struct Plain {};

// Kept out of line so that each of the two functions has a frame of its own for the tests to find
// by name.
[[gnu::noinline]] void innermost_thrower() { throw std::domain_error("deep"); }
[[gnu::noinline]] void middle_caller() {
    innermost_thrower();
    asm volatile("");  // keeps the call from becoming a tail call
}

// Looks for a part of the name, since a frame's function text may also hold the namespace and the
// parameters.
bool has_function(const std::vector<StackFrame>& frames, const std::string& name) {
    return std::any_of(frames.begin(), frames.end(),
                       [&](const StackFrame& f) { return f.function.find(name) != std::string::npos; });
}

TEST(ThrowStacks, TheThrowSiteIsKnownWhereTheErrorIsCaught) {
    std::exception_ptr caught;
    try {
        middle_caller();
    } catch (...) {
        caught = std::current_exception();
    }
    const auto frames = stack_at_throw(caught);
    ASSERT_TRUE(frames.has_value());
    ASSERT_FALSE(frames->empty());
    // The frames run from the outermost call to the innermost, so the throwing function is the
    // last one.
    EXPECT_THAT(frames->back().function, ::testing::HasSubstr("innermost_thrower"));
    EXPECT_THAT(frames->back().file, ::testing::EndsWith("test_throw_stacks.cpp"));
    EXPECT_GT(frames->back().line, 0);
    EXPECT_TRUE(has_function(*frames, "middle_caller"));
    // Rethrowing keeps the record of the first throw.
    std::exception_ptr rethrown;
    try {
        try {
            middle_caller();
        } catch (...) {
            throw;
        }
    } catch (...) {
        rethrown = std::current_exception();
    }
    ASSERT_TRUE(stack_at_throw(rethrown).has_value());
    EXPECT_THAT(stack_at_throw(rethrown)->back().function, ::testing::HasSubstr("innermost_thrower"));
}

// Stacks are looked up per thread: the pointer from the other thread holds a valid error, yet its
// stack is unknown here. The join makes sure that the pointer has been written before it is read.
TEST(ThrowStacks, UnknownWithoutAThrowOnThisThread) {
    EXPECT_FALSE(stack_at_throw(nullptr).has_value());
    std::exception_ptr elsewhere;
    std::thread([&] {
        try {
            innermost_thrower();
        } catch (...) {
            elsewhere = std::current_exception();
        }
    }).join();
    EXPECT_FALSE(stack_at_throw(elsewhere).has_value());
    // current_stack() needs no error. TestBody is the method into which googletest puts the body
    // of a test.
    EXPECT_TRUE(has_function(current_stack(), "TestBody"));
}

TEST(ThrowStacks, UnqualifiedTypeNames) {
    EXPECT_EQ(unqualified_type_name(std::make_exception_ptr(std::domain_error("x"))), "domain_error");
    EXPECT_EQ(unqualified_type_name(std::make_exception_ptr(Plain{})), "Plain");
    // A thrown value need not be of class type.
    EXPECT_EQ(unqualified_type_name(std::make_exception_ptr(42)), "int");
}

}  // namespace
}  // namespace kelvara::logging_setup
