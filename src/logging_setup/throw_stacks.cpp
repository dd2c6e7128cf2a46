#include "logging_setup/throw_stacks.h"

#include "shared/threading/synchronized.h"

#include <backtrace.h>
#include <boost/stacktrace.hpp>
#include <cxxabi.h>
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kelvara::logging_setup {
namespace {

struct Thrown {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    boost::stacktrace::stacktrace stack{0, 0};
};

constexpr std::size_t KEPT_THROWS = 8;

// Set once the thread's ring is destroyed (at thread exit), so that a throw
// from a later thread-exit destructor does not touch it.
thread_local bool t_ring_gone = false;

struct ThrowRing {
    std::array<Thrown, KEPT_THROWS> kept;
    std::size_t next = 0;
    ~ThrowRing() { t_ring_gone = true; }
};

ThrowRing& ring() {
    static thread_local ThrowRing instance;
    return instance;
}

thread_local bool t_recording = false;

// libstdc++ keeps the thrown object's address as exception_ptr's only member.
const void* object_of(const std::exception_ptr& error) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, &error, sizeof object);
    return object;
}

// libbacktrace's state (null when it could not be made), used by one caller
// at a time.
Synchronized<backtrace_state*>& symbol_state() {
    static Synchronized<backtrace_state*> state(backtrace_create_state(nullptr, 1, nullptr, nullptr));
    return state;
}

std::string demangle(const char* name) {
    if (name == nullptr) return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// The functions at pc, innermost first: the function itself, then, when it
// was inlined, each function it was inlined into.
std::vector<StackFrame> resolve(std::uintptr_t pc) {
    std::vector<StackFrame> chain;
    const auto locked = symbol_state().lock();
    backtrace_state* const state = *locked;
    if (state == nullptr) return {StackFrame{}};
    backtrace_pcinfo(
        state, pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char* function) -> int {
            if (file == nullptr && function == nullptr) return 0;
            static_cast<std::vector<StackFrame>*>(data)->push_back(
                StackFrame{file != nullptr ? file : "", line, demangle(function)});
            return 0;
        },
        [](void*, const char*, int) {}, &chain);
    if (chain.empty()) {
        StackFrame frame;
        backtrace_syminfo(
            state, pc,
            [](void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
                static_cast<StackFrame*>(data)->function = demangle(symbol);
            },
            [](void*, const char*, int) {}, &frame);
        chain.push_back(frame);
    }
    return chain;
}

std::vector<StackFrame> frames_of(const boost::stacktrace::stacktrace& stack, std::size_t skip) {
    std::vector<StackFrame> out;
    const auto& frames = stack.as_vector();
    for (std::size_t i = frames.size(); i > skip; --i) {
        // A return address points past the call; look the call itself up.
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i - 1].address());
        if (pc == 0) continue;
        const std::vector<StackFrame> chain = resolve(pc - 1);
        out.insert(out.end(), chain.rbegin(), chain.rend());
    }
    return out;
}

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

}  // namespace

std::optional<std::vector<StackFrame>> stack_at_throw(const std::exception_ptr& error) {
    if (!error || t_ring_gone) return std::nullopt;
    const void* object = object_of(error);
    const std::type_info* type = error.__cxa_exception_type();
    const ThrowRing& r = ring();
    // The most recent throw of this object first (an address may be reused).
    for (std::size_t k = 1; k <= KEPT_THROWS; ++k) {
        const Thrown& t = r.kept[(r.next + KEPT_THROWS - k) % KEPT_THROWS];
        if (t.object == object && t.type != nullptr && type != nullptr && *t.type == *type && !t.stack.empty())
            return frames_of(t.stack, 0);
    }
    return std::nullopt;
}

std::vector<StackFrame> current_stack(std::size_t skip) {
    return frames_of(boost::stacktrace::stacktrace(skip + 1, 64), 0);
}

std::string unqualified_type_name(const std::exception_ptr& error) {
    std::string name;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        name = type != nullptr ? demangle(type->name()) : std::string("unknown");
    }
    if (const auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

}  // namespace kelvara::logging_setup

// Every throw passes here first: its stack is recorded on the throwing
// thread, then the runtime's own __cxa_throw raises it. (Defined in the
// runtime's namespace, where <cxxabi.h> declares it.)
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    using namespace kelvara::logging_setup;
    static const CxaThrow real = reinterpret_cast<CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!t_recording && !t_ring_gone) {
        t_recording = true;
        try {
            ThrowRing& r = ring();
            Thrown& slot = r.kept[r.next];
            r.next = (r.next + 1) % KEPT_THROWS;
            slot.object = object;
            slot.type = type;
            slot.stack = boost::stacktrace::stacktrace(1, 64);
        } catch (...) {
        }
        t_recording = false;
    }
    real(object, type, destructor);
    std::abort();  // not reached
}
}  // namespace __cxxabiv1
