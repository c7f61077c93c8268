#!/usr/bin/env bash
# check-new-component.sh -- a new component plugs in without central lists.
#
# Copies the committed tree (git archive of HEAD) into a scratch directory,
# adds a component "scratch" there the way CONTRIBUTING.md ("Adding a
# component") describes -- one public operation, an area block, two reason
# texts, a context part, a test, a benchmark and a fuzz target -- and a
# scratch provider component that the default provider offers by name: a
# digest, a key manager and a signature, with their rows in the folder's own
# algorithms.txt ("Offering an implementation" in providers/README.md) --
# writing only new files (crypto/scratch/, tests/crypto/scratch/,
# bench/scratch_bench.cpp, include/dravik/scratch.h,
# include/internal/scratch_block.h, providers/implementations/scratch/,
# tests/providers/implementations/scratch/) and the lock row the slot
# generator writes.  Then it checks that no existing file but
# src/slots/released.lock changed and that the layer check passes on the
# tree, configures a quick build (no sanitizers, the tests and benchmarks),
# builds the components' tests, benchmark and fuzz replay, runs the layer
# check on the calls of the built objects and then the programs (the
# provider's test digests, generates a key, signs and verifies, each by
# name), and checks that the area block, the reason texts, the context part,
# the fuzz target, the operation's slot and the provider's rows are where the
# declarations put them.
#
#   tools/ci/check-new-component.sh [work directory]
#
# The work directory (default build-newcomp) is made afresh; VNR_CI_JOBS
# sets the build's parallelism.  VNR_NEWCOMP_WORKTREE=1 copies the working
# tree (the files git tracks or would track, as they are now) in place of
# HEAD, to try the check before committing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=${1:-$ROOT/build-newcomp}
JOBS=${VNR_CI_JOBS:-2}
SRC=$WORK/src
BUILD=$WORK/build
problems=0
problem() { echo "check-new-component: FAILED: $*" >&2; problems=$((problems + 1)); }
say() { echo "check-new-component: $*"; }

rm -rf "$WORK"
mkdir -p "$SRC"
if [[ ${VNR_NEWCOMP_WORKTREE:-0} == 1 ]]; then
  (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
     tar -c --null -T - -f -) | tar -x -C "$SRC"
else
  git -C "$ROOT" archive HEAD | tar -x -C "$SRC"
fi
# The tree as it was, to compare with afterwards.
(cd "$SRC" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$WORK/before.sums"

cd "$SRC"
mkdir -p crypto/scratch tests/crypto/scratch/scratch_corpus

# --- the component's declaration -------------------------------------------
cat >crypto/scratch/CMakeLists.txt <<'EOF'
# crypto/scratch: a component as small as one can be, to show what a new
# one declares in its own folder.
vnr_component(scratch SOURCES scratch.cpp
  TESTS scratch_test.cpp
  BENCH scratch_bench.cpp
  AREA 10000 internal/scratch_block.h vnr_scratch_block scratch
  PART SCRATCH 25 vnr_scratch_part_new vnr_scratch_part_free 21 21 required
  FUZZ scratch scratch_fuzz.cpp scratch_corpus 64 1000
  HEADERS dravik/scratch.h internal/scratch_block.h
)
EOF

# --- the public operation and its slot ---------------------------------------
cat >crypto/scratch/slots.list <<'EOF'
# The scratch component's operations.
range 6990 6999
header dravik/scratch.h
6990 int SCRATCH_twice(int x)
EOF
cat >include/dravik/scratch.h <<'EOF'
/* The scratch component: one operation. */
#ifndef DRAVIK_SCRATCH_H
#define DRAVIK_SCRATCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Twice x; counts the calls in the opener's area. */
int SCRATCH_twice(int x);

#ifdef __cplusplus
}
#endif

#endif
EOF

# --- its block of the opener's area ---------------------------------------
cat >include/internal/scratch_block.h <<'EOF'
// The scratch component's block of the opener's area.
#pragma once

struct vnr_scratch_block {
    int calls = 0;        // SCRATCH_twice
    int parts_made = 0;   // context parts made
    int parts_freed = 0;  // and freed
};
EOF

# --- its reason texts ------------------------------------------------------
cat >crypto/scratch/reasons.txt <<'EOF'
# The scratch component's reasons: its library, then one reason a line.
library SCRATCH 100 vnr_err_load_SCRATCH_strings
1 first scratch reason
2 second scratch reason
EOF

# --- its code: the operation and the context part ---------------------------
cat >crypto/scratch/scratch.cpp <<'EOF'
// The scratch component: one operation and one library-context part.

#include "dravik/scratch.h"

#include "internal/area.h"
#include "internal/context_part_table.h"
#include "internal/mem.h"

extern "C" int SCRATCH_twice(int x) {
    ++vnr_g().scratch.calls;
    return 2 * x;
}

void *vnr_scratch_part_new(VNR_LIB_CTX *) {
    ++vnr_g().scratch.parts_made;
    return VNR_zalloc(sizeof(int));
}

void vnr_scratch_part_free(void *part) {
    ++vnr_g().scratch.parts_freed;
    VNR_free(part);
}
EOF

# --- its test ----------------------------------------------------------------
cat >tests/crypto/scratch/scratch_test.cpp <<'EOF'
// The scratch component: its operation, area block, context part and
// reason texts.

#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/errtext.h"
#include "dravik/scratch.h"
#include "internal/area.h"
#include "internal/context.h"
#include "internal/errtext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Scratch, OperationCountsInTheArea) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    EXPECT_EQ(SCRATCH_twice(21), 42);
    EXPECT_EQ(vnr_g().scratch.calls, 1);
    // The new block lies after every block that was there.
    EXPECT_GT(reinterpret_cast<const char *>(&vnr_g().scratch), reinterpret_cast<const char *>(&vnr_g().rand));
}

TEST(Scratch, ContextPartMadeAndFreed) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    const int made = vnr_g().scratch.parts_made, freed = vnr_g().scratch.parts_freed;
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(vnr_g().scratch.parts_made, made + 1);
    EXPECT_NE(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_SCRATCH), nullptr);
    VNR_LIB_CTX_free(ctx);
    EXPECT_EQ(vnr_g().scratch.parts_freed, freed + 1);
}

TEST(Scratch, ReasonTexts) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    ASSERT_EQ(vnr_err_load_all_strings(), 1);
    const char *first = ERR_reason_text((100u << 23) | 1);
    const char *second = ERR_reason_text((100u << 23) | 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first, "first scratch reason");
    EXPECT_STREQ(second, "second scratch reason");
}

}  // namespace
EOF

# --- its benchmark -----------------------------------------------------------
cat >bench/scratch_bench.cpp <<'EOF'
// The scratch component's operation.

#include "unit_fixture.h"

#include "dravik/scratch.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ScratchTwice(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    int x = 1;
    for (auto _ : state) benchmark::DoNotOptimize(x = SCRATCH_twice(x) & 0xFFFF);
}
BENCHMARK(BM_ScratchTwice);

}  // namespace

BENCHMARK_MAIN();
EOF

# --- its fuzz target and seeds ---------------------------------------------
cat >tests/crypto/scratch/scratch_fuzz.cpp <<'EOF'
// Fuzzes the scratch operation with the first bytes of the input.

#include "fuzz_support.h"

#include "dravik/scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const int x = size ? data[0] : 0;
    if (SCRATCH_twice(x) != 2 * x) std::abort();
    return 0;
}
EOF
printf 'a' >tests/crypto/scratch/scratch_corpus/one
printf 'zz' >tests/crypto/scratch/scratch_corpus/two

# --- a digest and a key type of the default provider ---------------------------
mkdir -p providers/implementations/scratch tests/providers/implementations/scratch
cat >providers/implementations/scratch/CMakeLists.txt <<'EOF'
# providers/implementations/scratch: a digest and a key type the default
# provider offers, as small as they can be, to show what a new one declares
# in its own folder (its rows in algorithms.txt).
vnr_component(prov_scratch SOURCES scratch_prov.cpp
  ROWS algorithms.txt
  TESTS scratch_prov_test.cpp
)
EOF
cat >providers/implementations/scratch/algorithms.txt <<'EOF'
# The scratch digest, key manager and signature of the default provider
# (the format is in providers/README.md): each row with a rank above every
# row of its operation.
[digests default]
100000 SCRATCH-MD | vnr_scratch_md_functions

[keymgmt default]
100000 SCRATCH-KEY | vnr_scratch_keymgmt_functions | desc=scratch key type

[signature default]
100000 SCRATCH-KEY | vnr_scratch_signature_functions
EOF
cat >providers/implementations/scratch/scratch_prov.cpp <<'EOF'
// The scratch digest (FNV-1a, 64 bits) and the scratch key type: a key of
// 32 random bytes whose "signature" is the scratch digest of the key and the
// message.  Neither is cryptography; they show the plumbing.

#include "dravik/rand.h"
#include "implementations/digests/digestcommon.h"
#include "internal/ct.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "tables/digests.h"
#include "tables/keymgmt.h"
#include "tables/signature.h"

#include <cstdint>

namespace {

struct scratch_md_state {
    uint64_t h;
};
int md_init(scratch_md_state *s) {
    s->h = 0xcbf29ce484222325ULL;
    return 1;
}
int md_update(scratch_md_state *s, const void *in, size_t len) {
    for (size_t i = 0; i < len; ++i) s->h = (s->h ^ static_cast<const unsigned char *>(in)[i]) * 0x100000001b3ULL;
    return 1;
}
int md_final(unsigned char *out, scratch_md_state *s) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(s->h >> (56 - 8 * i));
    return 1;
}
using ScratchMd = vnr::prov::fixed_digest<scratch_md_state, md_init, md_update, md_final, 1, 8, 0>;

constexpr size_t kKeyLen = 32, kTagLen = 8;
struct scratch_key {
    unsigned char secret[kKeyLen];
};

void *key_new(void *) { return VNR_zalloc(sizeof(scratch_key)); }
void key_free(void *k) { VNR_clear_free(k, sizeof(scratch_key)); }
int key_has(const void *k, int) { return k != nullptr; }
void *gen_init(void *provctx, int, const VNR_PARAM[]) { return provctx; }
void *gen(void *provctx, VNR_CALLBACK *, void *) {
    auto *k = static_cast<scratch_key *>(key_new(provctx));
    if (k && RAND_bytes_ex(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), k->secret, kKeyLen, 0) <= 0) {
        key_free(k);
        return nullptr;
    }
    return k;
}
void gen_cleanup(void *) {}

// A signature context holds the key it was started with.
void *sig_newctx(void *, const char *) { return VNR_zalloc(sizeof(scratch_key *)); }
void sig_freectx(void *c) { VNR_free(c); }
int sig_init(void *c, void *key, const VNR_PARAM[]) {
    *static_cast<scratch_key **>(c) = static_cast<scratch_key *>(key);
    return key != nullptr;
}
void tag(void *c, const unsigned char *tbs, size_t tbslen, unsigned char out[kTagLen]) {
    scratch_md_state s;
    md_init(&s);
    md_update(&s, (*static_cast<scratch_key **>(c))->secret, kKeyLen);
    md_update(&s, tbs, tbslen);
    md_final(out, &s);
}
int sig_sign(void *c, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs, size_t tbslen) {
    *siglen = kTagLen;
    if (!sig) return 1;
    if (sigsize < kTagLen) return 0;
    tag(c, tbs, tbslen, sig);
    return 1;
}
int sig_verify(void *c, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
    unsigned char want[kTagLen];
    tag(c, tbs, tbslen, want);
    return siglen == kTagLen && vnr::ct::mask_equal_bytes(sig, want, kTagLen) != 0;
}

}  // namespace

VNR_FIXED_DIGEST_TABLE(vnr_scratch_md_functions, ScratchMd);

const VNR_DISPATCH vnr_scratch_keymgmt_functions[] = {
    VNR_FN(KEYMGMT_NEW, key_new),           VNR_FN(KEYMGMT_FREE, key_free),
    VNR_FN(KEYMGMT_HAS, key_has),           VNR_FN(KEYMGMT_GEN_INIT, gen_init),
    VNR_FN(KEYMGMT_GEN, gen),               VNR_FN(KEYMGMT_GEN_CLEANUP, gen_cleanup),
    {0, nullptr},
};

const VNR_DISPATCH vnr_scratch_signature_functions[] = {
    VNR_FN(SIGNATURE_NEWCTX, sig_newctx),   VNR_FN(SIGNATURE_FREECTX, sig_freectx),
    VNR_FN(SIGNATURE_SIGN_INIT, sig_init),  VNR_FN(SIGNATURE_SIGN, sig_sign),
    VNR_FN(SIGNATURE_VERIFY_INIT, sig_init), VNR_FN(SIGNATURE_VERIFY, sig_verify),
    {0, nullptr},
};
EOF
cat >tests/providers/implementations/scratch/scratch_prov_test.cpp <<'EOF'
// The scratch digest and key type, by name through the default provider.

#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ScratchProv, DigestByName) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    EVP_MD *md = EVP_MD_fetch(nullptr, "SCRATCH-MD", nullptr);
    ASSERT_NE(md, nullptr);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outlen = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, out, &outlen, md, nullptr), 1);
    EVP_MD_free(md);
    // FNV-1a of "abc", written out here.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : {'a', 'b', 'c'}) h = (h ^ c) * 0x100000001b3ULL;
    ASSERT_EQ(outlen, 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], static_cast<unsigned char>(h >> (56 - 8 * i)));
}

TEST(ScratchProv, KeyGeneratesSignsAndVerifiesByName) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    EVP_PKEY_CTX *gctx = EVP_PKEY_CTX_new_from_name(nullptr, "SCRATCH-KEY", nullptr);
    ASSERT_NE(gctx, nullptr);
    EVP_PKEY *key = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_init(gctx), 1);
    ASSERT_EQ(EVP_PKEY_generate(gctx, &key), 1);
    EVP_PKEY_CTX_free(gctx);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    ASSERT_NE(ctx, nullptr);
    const unsigned char msg[] = "attack at dawn";
    unsigned char sig[16];
    size_t siglen = sizeof sig;
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_sign(ctx, sig, &siglen, msg, sizeof msg), 1);
    ASSERT_EQ(siglen, 8u);
    ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_verify(ctx, sig, siglen, msg, sizeof msg), 1);
    sig[0] ^= 1;
    EXPECT_EQ(EVP_PKEY_verify(ctx, sig, siglen, msg, sizeof msg), 0);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
}

}  // namespace
EOF

# --- the lock row the slot generator writes ------------------------------------
if python3 tools/gen_slots.py --slots src/slots --lock src/slots/released.lock --update-lock; then
  grep -qE '(^|[[:space:]])SCRATCH_twice([[:space:]]|$)' src/slots/released.lock ||
    problem "the slot generator wrote no lock row for SCRATCH_twice (it does not read crypto/scratch/slots.list)"
else
  problem "the slot generator refused the tree with crypto/scratch/slots.list"
fi

# --- no existing file changed but the lock -----------------------------------
(find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$WORK/after.sums"
changed=$(join -j 2 <(sort -k2 "$WORK/before.sums") <(sort -k2 "$WORK/after.sums") |
          awk '$2 != $3 { print $1 }' | grep -vx './src/slots/released.lock' || true)
gone=$(join -v 1 -j 2 <(sort -k2 "$WORK/before.sums") <(sort -k2 "$WORK/after.sums") | awk '{ print $1 }')
[[ -z $changed ]] || problem "existing files changed: $changed"
[[ -z $gone ]] || problem "existing files went: $gone"

# --- the layers: every new file on its component's layer, no include up ------
python3 tools/ci/check-layers.py --root . || problem "the layer check (includes) fails on the tree with the component"

# --- a quick build of what the component adds ---------------------------------
say "configuring $BUILD"
export CCACHE_BASEDIR=$SRC
if ! cmake -S . -B "$BUILD" -G Ninja -DBUILD_TESTING=ON -DVNR_BUILD_BENCH=ON -DVNR_WERROR=ON \
      -DCMAKE_BUILD_TYPE=Release >"$WORK/configure.log" 2>&1; then
  tail -n 30 "$WORK/configure.log"
  problem "configure"
  exit 1
fi

gen=$BUILD/generated/include/internal
grep -q 'vnr_scratch_block scratch;' "$gen/area_blocks.h" || problem "no scratch block in the generated area"
[[ $(grep -E '^    vnr_[a-z0-9_]+ [a-z0-9_]+; \\$' "$gen/area_blocks.h" | tail -1) == *"vnr_scratch_block scratch;"* ]] ||
  problem "the scratch block is not the area's last"
grep -q 'VNR_LIB_CTX_PART_SCRATCH = 25,' "$gen/context_part_ids.h" || problem "no scratch part index"
grep -q 'VNR_LIB_CTX_PART_COUNT = 26,' "$gen/context_part_ids.h" || problem "the part count did not grow"
grep -q 'ROW(SCRATCH, vnr_scratch_part_new, vnr_scratch_part_free, 21, 21, false)' "$gen/context_part_table.h" ||
  problem "no scratch row in the part table"
grep -qE '^scratch 64 1000 tests/crypto/scratch/scratch_corpus$' "$BUILD/fuzz_targets.txt" ||
  problem "the fuzz target is not in fuzz_targets.txt"

say "building"
if ! cmake --build "$BUILD" --parallel "$JOBS" --target scratch_test scratch_prov_test scratch_bench scratch_replay \
      >"$WORK/build.log" 2>&1; then
  grep -E 'error|FAILED' -A3 "$WORK/build.log" | head -n 40
  problem "build"
  exit 1
fi
python3 tools/ci/check-layers.py --root . --calls "$BUILD" ||
  problem "the layer check (calls) fails on the built objects with the component"
grep -q 'first scratch reason' "$BUILD/generated/src/err_component_reasons.cpp" ||
  problem "the reason texts are not in the generated table"
tables=$BUILD/generated
[[ $(grep 'provider=default' "$tables/providers/tables/digests.cpp" | tail -1) == *vnr_scratch_md_functions* ]] ||
  problem "SCRATCH-MD is not the last row of the default provider's digests"
grep -qF '{"SCRATCH-KEY", "provider=default", vnr_scratch_keymgmt_functions, "scratch key type"},' \
  "$tables/keys/tables/keymgmt.cpp" || problem "no SCRATCH-KEY row in the generated key managers"
grep -qF '{"SCRATCH-KEY", "provider=default", vnr_scratch_signature_functions, nullptr},' \
  "$tables/keys/tables/signature.cpp" || problem "no SCRATCH-KEY row in the generated signatures"
if grep -q 'SCRATCH_twice' "$BUILD/generated/include/dravik/interface.h" 2>/dev/null; then
  say "the operation has its slot in the main interface"
else
  problem "SCRATCH_twice is not in the generated main interface"
fi

say "running the test, the fuzz replay and the benchmark"
ctest --test-dir "$BUILD" -R '^(Scratch\.|ScratchProv\.|fuzz_corpus_replay\.scratch$)' --output-on-failure --no-tests=error ||
  problem "tests"
n=$(ctest --test-dir "$BUILD" -N -R '^(Scratch\.|ScratchProv\.|fuzz_corpus_replay\.scratch$)' | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
[[ $n == 6 ]] || problem "expected 6 tests of the components (5 unit tests, 1 replay), found ${n:-none}"
"$BUILD/bench/scratch_bench" --benchmark_min_time=0.01 </dev/null || problem "benchmark"

if ((problems)); then
  echo "check-new-component: $problems problem(s)" >&2
  exit 1
fi
say "a new component and a provider's new digest and key type plug in touching only their own files and the lock"
