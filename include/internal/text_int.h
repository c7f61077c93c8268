// Text-to-integer readings: the plain one of the legacy key methods' text
// controls, and the whole-text one with a range that every setting read
// from text is checked with where it is set.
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

// The whole text as a decimal number in [min, max]: an optional minus sign
// and at least one digit, nothing before or after them (no white space, no
// plus sign, no trailing characters).  False, *out untouched, for any other
// text or a value outside the range; no error is raised (the caller names
// the setting in its own reason).
inline bool text_to_int_whole(const char *s, long long min, long long max, long long *out) {
    if (s == nullptr) return false;
    const bool neg = *s == '-';
    if (neg) s++;
    if (*s < '0' || *s > '9') return false;
    // Accumulated as a negative number, whose range is the larger.
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        const int d = *s - '0';
        if (v < (LLONG_MIN + d) / 10) return false;
        v = v * 10 - d;
    }
    if (*s != '\0') return false;
    if (!neg) {
        if (v == LLONG_MIN) return false;
        v = -v;
    }
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

// The same into an int.
inline bool text_to_int_whole(const char *s, int min, int max, int *out) {
    long long v = 0;
    if (!text_to_int_whole(s, static_cast<long long>(min), static_cast<long long>(max), &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace vnr
