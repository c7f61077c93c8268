// The DER of a value as bytes, through its i2d writer (measured, then
// written into the vector).
#pragma once

#include <cstddef>
#include <vector>

namespace vnrtest {

template <class T>
std::vector<unsigned char> der(const T *value, int (*i2d)(const T *, unsigned char **)) {
    std::vector<unsigned char> out;
    int len = i2d(value, nullptr);
    if (len <= 0) return out;
    out.resize(static_cast<std::size_t>(len));
    unsigned char *p = out.data();
    if (i2d(value, &p) != len) out.clear();
    return out;
}

}  // namespace vnrtest
