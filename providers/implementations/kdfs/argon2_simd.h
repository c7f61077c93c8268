// The permutation P of Argon2's G (RFC 9106 section 3.6) on vectors of
// 64-bit words, for the x86-64 rows (argon2_avx2.cpp, argon2_avx512.cpp;
// included only by files built for their instruction sets).  Ops gives the
// vector type V and its steps: blamka(x, y) (x + y + 2 * lo(x) * lo(y) in
// each word), x_or, ror<R> (each word turned right by R bits) and
// turn<Imm> (the words of each group of four reordered as VPERMQ's
// immediate says).
//
// P over v0..v15 held as a = v0..v3, b = v4..v7, c = v8..v11, d = v12..v15:
// the columns, then the diagonals (v0, v5, v10, v15) ... (v3, v4, v9,
// v14), which are columns once b, c and d are turned by one, two and three
// words.  N independent sets at once, each step for every set before the
// next step: the sets' chains side by side in the scheduler (one set's
// chain alone left the vector units idle).
//
// Constant time: in the data.
#pragma once

#include <immintrin.h>

namespace vnr_argon2::simd {

// GB on the columns of each set.
template <class Ops, int N, class V = typename Ops::V>
[[gnu::always_inline]] inline void gb(V (&a)[N], V (&b)[N], V (&c)[N], V (&d)[N]) {
    for (int n = 0; n < N; ++n) a[n] = Ops::blamka(a[n], b[n]);
    for (int n = 0; n < N; ++n) d[n] = Ops::template ror<32>(Ops::x_or(d[n], a[n]));
    for (int n = 0; n < N; ++n) c[n] = Ops::blamka(c[n], d[n]);
    for (int n = 0; n < N; ++n) b[n] = Ops::template ror<24>(Ops::x_or(b[n], c[n]));
    for (int n = 0; n < N; ++n) a[n] = Ops::blamka(a[n], b[n]);
    for (int n = 0; n < N; ++n) d[n] = Ops::template ror<16>(Ops::x_or(d[n], a[n]));
    for (int n = 0; n < N; ++n) c[n] = Ops::blamka(c[n], d[n]);
    for (int n = 0; n < N; ++n) b[n] = Ops::template ror<63>(Ops::x_or(b[n], c[n]));
}

// Turns b, c and d of each set by one, two and three words (Dir 1) or back
// (Dir -1).
template <class Ops, int Dir, int N, class V = typename Ops::V>
[[gnu::always_inline]] inline void turn(V (&b)[N], V (&c)[N], V (&d)[N]) {
    constexpr int kB = Dir > 0 ? _MM_SHUFFLE(0, 3, 2, 1) : _MM_SHUFFLE(2, 1, 0, 3);
    constexpr int kD = Dir > 0 ? _MM_SHUFFLE(2, 1, 0, 3) : _MM_SHUFFLE(0, 3, 2, 1);
    for (int n = 0; n < N; ++n) {
        b[n] = Ops::template turn<kB>(b[n]);
        c[n] = Ops::template turn<_MM_SHUFFLE(1, 0, 3, 2)>(c[n]);
        d[n] = Ops::template turn<kD>(d[n]);
    }
}

template <class Ops, int N, class V = typename Ops::V>
[[gnu::always_inline]] inline void permute(V (&a)[N], V (&b)[N], V (&c)[N], V (&d)[N]) {
    gb<Ops>(a, b, c, d);
    turn<Ops, 1>(b, c, d);
    gb<Ops>(a, b, c, d);
    turn<Ops, -1>(b, c, d);
}

}  // namespace vnr_argon2::simd
