// A plain text-to-integer reading for the text controls of key methods.
#pragma once

#include <climits>

namespace vnr {

// Leading white space, an optional sign, then digits up to the first other
// character (none gives 0); saturates at the int range.
inline int text_to_int(const char *s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (*s - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

}  // namespace vnr
