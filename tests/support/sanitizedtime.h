#pragma once

// The sanitizer build runs everything several times slower. A time bound that only says "fast
// enough" is widened there, and only there; the plain build keeps the bound as written.
template<typename T>
constexpr T sanitizedTimeBound(T bound)
{
#ifdef ADVERDO_SANITIZED
    return bound * 5;
#else
    return bound;
#endif
}
