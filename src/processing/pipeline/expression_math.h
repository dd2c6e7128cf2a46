#pragma once
// Element-wise arithmetic of the expression language, shared by scalar and
// array evaluation. Division rounded down and the remainder follow the
// floor-division rules of the language (the remainder takes the divisor's
// sign: -7 % 3 is 2, 1 // 0.1 is 9.0); minimum and maximum propagate NaN.
#include <cmath>
#include <limits>

namespace kelvara::pipeline::math {

inline double floor_div(double a, double b) {
    if (b == 0.0) return a / b;
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0.0) {
        if ((b < 0) != (mod < 0)) div -= 1.0;
    }
    if (div != 0.0) {
        double floordiv = std::floor(div);
        if (div - floordiv > 0.5) floordiv += 1.0;
        return floordiv;
    }
    return std::copysign(0.0, a / b);
}

inline double remainder(double a, double b) {
    double mod = std::fmod(a, b);
    if (b == 0.0) return mod;
    if (mod != 0.0) {
        if ((b < 0) != (mod < 0)) mod += b;
    } else {
        mod = std::copysign(0.0, b);
    }
    return mod;
}

inline double minimum(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return b < a ? b : a;
}

inline double maximum(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return b > a ? b : a;
}

inline double degrees(double x) { return x * (180.0 / 3.141592653589793); }
inline double radians(double x) { return x * (3.141592653589793 / 180.0); }

inline double truth(bool b) { return b ? 1.0 : 0.0; }

}  // namespace kelvara::pipeline::math
