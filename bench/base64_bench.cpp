// Base64 encode and decode of 16 KiB beside nettle's in the same run; the
// ratios follow the table.  Encoding: the one-shot block function and the
// context (lines of 64 characters) beside nettle's base64_encode_raw and its
// incremental encoder; decoding: the context over text in lines and the block
// function over unbroken text, beside nettle's decoder over the same texts.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp_encode.h"

#include <benchmark/benchmark.h>
#include <nettle/base64.h>

#include <string>
#include <vector>

namespace {

// Times Base64 coding over one fixed buffer, which is encoded directly or decoded back from text
// built out of it. The texts and output buffers are made before the timed loops. Rates count the
// binary bytes in both directions, so encoding and decoding figures can be compared. The pairs at
// the end are matched by name to the timings that run_main collects.
constexpr int kLen = 16384;

std::vector<unsigned char> input() {
    std::vector<unsigned char> v(kLen);
    uint32_t x = 0x12345678;
    for (auto &b : v) {
        // The product wraps modulo 2^32, and the fixed start value gives the same bytes on every
        // run. The top byte is used because the low bits of such a generator repeat after short
        // periods.
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

const std::vector<unsigned char> &data() {
    static const std::vector<unsigned char> d = input();
    return d;
}

std::string lined_text() {
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    // 16384 / 48 gives 341 full lines of 64 characters and a newline, 22165 in all. The last 16
    // bytes add 24 characters and a newline, which the extra 130 covers.
    std::string out(kLen / 48 * 65 + 130, '\0');
    int a = 0, b = 0;
    EVP_EncodeInit(ctx);
    EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &a, data().data(), kLen);
    EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char *>(out.data()) + a, &b);
    EVP_ENCODE_CTX_free(ctx);
    // Cuts off the unused zero bytes, which the decoders would otherwise receive as part of the
    // text.
    out.resize(static_cast<size_t>(a + b));
    return out;
}

std::string flat_text() {
    std::string out(BASE64_ENCODE_RAW_LENGTH(kLen), '\0');
    base64_encode_raw(out.data(), kLen, data().data());
    return out;
}

void BM_EncodeBlock(benchmark::State &s) {
    // The block encoder puts a zero byte after its 21848 characters and leaves it out of the
    // returned length, hence the extra byte.
    std::vector<unsigned char> out(BASE64_ENCODE_RAW_LENGTH(kLen) + 1);
    for (auto _ : s) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data().data(), kLen));
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(s.iterations() * kLen);
}
BENCHMARK(BM_EncodeBlock);

void BM_NettleEncodeRaw(benchmark::State &s) {
    std::vector<char> out(BASE64_ENCODE_RAW_LENGTH(kLen));
    for (auto _ : s) {
        base64_encode_raw(out.data(), kLen, data().data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(s.iterations() * kLen);
}
BENCHMARK(BM_NettleEncodeRaw);

void BM_EncodeCtx(benchmark::State &s) {
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    std::vector<unsigned char> out(kLen / 48 * 65 + 130);
    for (auto _ : s) {
        int a = 0, b = 0;
        // Restarting the context here lets one allocation serve the whole loop and stay out of the
        // timing.
        EVP_EncodeInit(ctx);
        EVP_EncodeUpdate(ctx, out.data(), &a, data().data(), kLen);
        EVP_EncodeFinal(ctx, out.data() + a, &b);
        benchmark::DoNotOptimize(b);
        benchmark::ClobberMemory();
    }
    EVP_ENCODE_CTX_free(ctx);
    s.SetBytesProcessed(s.iterations() * kLen);
}
BENCHMARK(BM_EncodeCtx);

void BM_NettleEncodeCtx(benchmark::State &s) {
    std::vector<char> out(BASE64_ENCODE_LENGTH(kLen) + BASE64_ENCODE_FINAL_LENGTH);
    for (auto _ : s) {
        base64_encode_ctx ctx;
        base64_encode_init(&ctx);
        size_t n = base64_encode_update(&ctx, out.data(), kLen, data().data());
        n += base64_encode_final(&ctx, out.data() + n);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(s.iterations() * kLen);
}
BENCHMARK(BM_NettleEncodeCtx);

void BM_DecodeCtx(benchmark::State &s) {
    const std::string text = lined_text();
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    std::vector<unsigned char> out(kLen + 64);
    for (auto _ : s) {
        int a = 0, b = 0;
        EVP_DecodeInit(ctx);
        int rv = EVP_DecodeUpdate(ctx, out.data(), &a, reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
        EVP_DecodeFinal(ctx, out.data() + a, &b);
        // A return of 0 is success too: it means the padded end of the text was reached.
        if (rv < 0 || a + b != kLen) s.SkipWithError("decode failed");
        benchmark::ClobberMemory();
    }
    EVP_ENCODE_CTX_free(ctx);
    s.SetBytesProcessed(s.iterations() * kLen);
}
BENCHMARK(BM_DecodeCtx);

void nettle_decode(benchmark::State &s, const std::string &text) {
    std::vector<uint8_t> out(BASE64_DECODE_LENGTH(text.size()));
    for (auto _ : s) {
        base64_decode_ctx ctx;
        base64_decode_init(&ctx);
        size_t n = out.size();
        int ok = base64_decode_update(&ctx, &n, out.data(), text.size(), text.data());
        if (!ok || !base64_decode_final(&ctx) || n != kLen) s.SkipWithError("nettle decode failed");
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(s.iterations() * kLen);
}

void BM_NettleDecodeLined(benchmark::State &s) { nettle_decode(s, lined_text()); }
BENCHMARK(BM_NettleDecodeLined);

void BM_DecodeBlock(benchmark::State &s) {
    const std::string text = flat_text();
    std::vector<unsigned char> out(kLen + 3);
    for (auto _ : s) {
        int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                static_cast<int>(text.size()));
        // 16384 bytes are 5461 groups of three and one byte over, so the text ends in two padding
        // characters. The block decoder counts those as bytes and returns 16386, so equality with
        // kLen would fail.
        if (n < kLen) s.SkipWithError("decode failed");
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(s.iterations() * kLen);
}
BENCHMARK(BM_DecodeBlock);

void BM_NettleDecodeFlat(benchmark::State &s) { nettle_decode(s, flat_text()); }
BENCHMARK(BM_NettleDecodeFlat);

// The ratio is our time over the peer's, so 12 us against 10 us prints 1.20x. With no target
// given, neither "ok" nor "SHORT" follows.
VNR_BENCH_PAIR("Base64 encode 16 KiB, one shot", "BM_EncodeBlock", "BM_NettleEncodeRaw");
VNR_BENCH_PAIR("Base64 encode 16 KiB, context", "BM_EncodeCtx", "BM_NettleEncodeCtx");
VNR_BENCH_PAIR("Base64 decode 16 KiB, context, lines", "BM_DecodeCtx", "BM_NettleDecodeLined");
VNR_BENCH_PAIR("Base64 decode 16 KiB, one shot", "BM_DecodeBlock", "BM_NettleDecodeFlat");

}  // namespace

int main(int argc, char **argv) {
    // The benchmarks here make no opener of their own, so this one must live until run_main
    // returns.
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    return vnrbench::run_main(argc, argv);
}
