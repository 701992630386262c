#include "common/numberrange.h"

#include <cmath>
#include <limits>

qint64 truncatedOr(double value, qint64 fallback)
{
    // 2^63 is exact as a double; anything at or above it (or NaN) does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit))
        return fallback;
    return static_cast<qint64>(value);
}

bool wholeNumberOf(double value, qint64 &number)
{
    constexpr double limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit) || std::trunc(value) != value)
        return false;
    number = static_cast<qint64>(value);
    return true;
}

bool wholeNumberOf(double value, int &number)
{
    if (!(value >= double(std::numeric_limits<int>::min()) && value <= double(std::numeric_limits<int>::max()))
        || std::trunc(value) != value)
        return false;
    number = static_cast<int>(value);
    return true;
}
