#pragma once
// A failure that names its own kind more finely than its type does (a probe
// failure names its transfer fault or time-out); exception_kind_name reports
// that name. Mixed into an error class beside its Error base.
#include <string>

namespace kelvara {

class KindNamed {
public:
    virtual ~KindNamed() = default;
    virtual std::string kind_name() const = 0;
};

}  // namespace kelvara
