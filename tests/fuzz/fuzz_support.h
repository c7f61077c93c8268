// What the fuzz targets share: the opener every input runs in, and the
// replay driver's entry point (replay_main.cpp) that runs the targets over
// their corpus without libFuzzer.
#pragma once

#include "unit_fixture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vnrfuzz {

// The opener of the process, made on first use and closed at exit (before
// the leak checker looks).  The C library's allocator is installed before the
// library allocates anything: the opener's pool keeps every block on a list,
// so a block the library loses would otherwise stay reachable and no leak
// would ever be reported.  Aborts when the allocator cannot be installed.
vnrtest::UnitOpener &opener();

// Appends the UTF-8 form of a code point (RFC 3629: at most 0x10FFFF, no
// surrogates; the caller checks that).
void append_utf8(std::string &out, uint32_t cp);

// Decodes strict UTF-8 (RFC 3629: shortest forms only, no surrogates, at
// most max, 0x10FFFF unless a caller allows every four-byte form) into code
// points; false on any malformed sequence.
bool decode_utf8(const unsigned char *p, size_t n, std::vector<uint32_t> &out, uint32_t max = 0x10FFFF);

// Whether n bytes are strict UTF-8.
bool valid_utf8(const unsigned char *p, size_t n);

// Aborts: the oracle of a target did not hold.
[[noreturn]] void fail(const char *what);

// Aborts with what when ok is false.
inline void check(bool ok, const char *what) {
    if (!ok) fail(what);
}

}  // namespace vnrfuzz
