// The packet writer and reader on a ClientHello-sized handshake message:
// nested 3-, 2- and 1-byte length prefixes, a dozen extensions; the writer
// beside a plain writer of the same bytes (a fixed buffer and a stack of
// open length fields, no checks beyond the buffer's end), with the ratio.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "internal/der_writer.h"
#include "internal/packet.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Times building and parsing one fixed 685-byte ClientHello, and building a small DER structure.
// write_client_hello drives the packet writer over a growable or a fixed buffer, while
// plain_client_hello emits the same bytes through plain_writer as the yardstick. The two sequences
// must change together, since BM_PlainWriteClientHello compares their output before it times
// anything. read_client_hello walks the same nesting, so a change of layout must reach it as well.
const unsigned char kRandom[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kKeyShare[32] = {0x42};

int write_client_hello(PACKET_WRITER *w) {
    // The 3-byte body length opened here stays open until the end of the function. Its final value
    // is 681: 2 + 32 + 33 + 34 + 2 for the fields before the extensions, then 2 + 576 for the
    // extensions.
    if (!PACKET_WRITER_put_int(w, 1, 1) || !PACKET_WRITER_open_len(w, 3) || !PACKET_WRITER_put_int(w, 0x0303, 2) ||
        !PACKET_WRITER_put_bytes(w, kRandom, sizeof(kRandom)) ||
        !PACKET_WRITER_put_sub_bytes(w, kRandom, sizeof(kRandom), 1))
        return 0;
    // Cipher suites.
    if (!PACKET_WRITER_open_len(w, 2)) return 0;
    for (unsigned s = 0; s < 16; ++s)
        if (!PACKET_WRITER_put_int(w, 0x1301 + s, 2)) return 0;
    // The close ends the suite list at 32 bytes; the literal then supplies the single zero byte of
    // the compression list.
    if (!PACKET_WRITER_close(w) || !PACKET_WRITER_put_sub_bytes(w, "\0", 1, 1)) return 0;
    // Extensions, some with nested lists.
    if (!PACKET_WRITER_open_len(w, 2)) return 0;
    for (unsigned e = 0; e < 12; ++e) {
        // An extension takes 48 bytes: type 2, length 2, list length 2, four entries of 2, and the
        // share's 2 + 32. The inner length is therefore 42 and the outer one 44.
        if (!PACKET_WRITER_put_int(w, e, 2) || !PACKET_WRITER_open_len(w, 2) || !PACKET_WRITER_open_len(w, 2))
            return 0;
        for (unsigned i = 0; i < 4; ++i)
            if (!PACKET_WRITER_put_int(w, 0x001D + i, 2)) return 0;
        // The share lies inside the inner list, so both closes follow it: first the list, then the
        // extension.
        if (!PACKET_WRITER_put_sub_bytes(w, kKeyShare, sizeof(kKeyShare), 2) || !PACKET_WRITER_close(w) ||
            !PACKET_WRITER_close(w))
            return 0;
    }
    // The extensions close before the body that contains them; by the time of the complete call,
    // no length opened here is still open.
    return PACKET_WRITER_close(w) && PACKET_WRITER_close(w) && PACKET_WRITER_complete(w);
}

// Returns a sum over the values read, so that the result depends on the parsing; 0 means a read
// failed. For the message above the suites add 77960 and each of the twelve extensions 154, which
// gives 79808.
int read_client_hello(const unsigned char *msg, size_t len) {
    PACKET_READER r, body, sess, suites, comp, exts;
    unsigned int type, version, v;
    if (!PACKET_READER_init(&r, msg, len) || !PACKET_READER_get_u8(&r, &type) ||
        !PACKET_READER_as_prefixed_3(&r, &body) || !PACKET_READER_get_be16(&body, &version) ||
        !PACKET_READER_forward(&body, 32) || !PACKET_READER_get_prefixed_1(&body, &sess) ||
        !PACKET_READER_get_prefixed_2(&body, &suites) || !PACKET_READER_get_prefixed_1(&body, &comp) ||
        !PACKET_READER_as_prefixed_2(&body, &exts))
        return 0;
    unsigned sum = 0;
    while (PACKET_READER_get_be16(&suites, &v)) sum += v;
    while (PACKET_READER_remaining(&exts) > 0) {
        PACKET_READER ext, list, share;
        if (!PACKET_READER_get_be16(&exts, &type) || !PACKET_READER_get_prefixed_2(&exts, &ext) ||
            !PACKET_READER_as_prefixed_2(&ext, &list))
            return 0;
        // Exactly four entries are read because the writer puts four; what is left of the list is
        // the prefixed share.
        for (unsigned i = 0; i < 4; ++i) {
            if (!PACKET_READER_get_be16(&list, &v)) return 0;
            sum += v;
        }
        if (!PACKET_READER_as_prefixed_2(&list, &share)) return 0;
        sum += PACKET_READER_remaining(&share);
    }
    return static_cast<int>(sum);
}

void BM_PacketWriteClientHelloGrowable(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    // One BUF_MEM serves all iterations, which keeps its creation and release out of the timed
    // loop.
    BUF_MEM *buf = BUF_MEM_create();
    for (auto _ : state) {
        PACKET_WRITER w{};
        // SkipWithError marks the run as failed but does not leave the loop body, so the discard
        // below is still reached.
        if (!PACKET_WRITER_init_buffer(&w, buf) || !write_client_hello(&w)) state.SkipWithError("write failed");
        PACKET_WRITER_discard(&w);
        benchmark::DoNotOptimize(buf->data);
    }
    BUF_MEM_destroy(buf);
}
BENCHMARK(BM_PacketWriteClientHelloGrowable);

void BM_PacketWriteClientHelloFixed(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    unsigned char out[2048];
    for (auto _ : state) {
        PACKET_WRITER w{};
        if (!PACKET_WRITER_init_static(&w, out, sizeof(out), 0) || !write_client_hello(&w))
            state.SkipWithError("write failed");
        PACKET_WRITER_discard(&w);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PacketWriteClientHelloFixed);

// The plain writer.
struct plain_writer {
    unsigned char *out;
    size_t cap, pos = 0;
    // Start positions and widths of the open length fields, the innermost last. At most eight may
    // be open at once; this message needs four (body, extensions, extension, list).
    size_t open[8];
    unsigned open_size[8];
    int depth = 0;
    // Once false it stays false, so a caller can make all its writes and test it once at the end.
    bool ok = true;
    void put(unsigned v, unsigned n) {
        if (pos + n > cap) {
            ok = false;
            return;
        }
        // The most significant byte goes first: put(0x1301, 2) stores 0x13, then 0x01.
        for (unsigned i = n; i-- > 0;) out[pos++] = static_cast<unsigned char>(v >> (8 * i));
    }
    void bytes(const void *p, size_t n) {
        if (pos + n > cap) {
            ok = false;
            return;
        }
        std::memcpy(out + pos, p, n);
        pos += n;
    }
    void open_len(unsigned n) {
        // The position is saved before the zero placeholder is written, so that close can find the
        // field and fill it in.
        open[depth] = pos;
        open_size[depth++] = n;
        put(0, n);
    }
    void close() {
        --depth;
        // The length counts only what follows the field, hence the subtraction of n. It is stored
        // from its last byte backwards: the body's 681 (0x2A9) becomes 00 02 A9.
        size_t at = open[depth], n = open_size[depth], len = pos - at - n;
        for (size_t i = n; i-- > 0; len >>= 8) out[at + i] = static_cast<unsigned char>(len);
    }
    void sub_bytes(const void *p, size_t len, unsigned n) {
        put(static_cast<unsigned>(len), n);
        bytes(p, len);
    }
};

size_t plain_client_hello(unsigned char *out, size_t cap) {
    plain_writer w{out, cap};
    w.put(1, 1);
    w.open_len(3);
    w.put(0x0303, 2);
    w.bytes(kRandom, sizeof(kRandom));
    w.sub_bytes(kRandom, sizeof(kRandom), 1);
    w.open_len(2);
    for (unsigned s = 0; s < 16; ++s) w.put(0x1301 + s, 2);
    w.close();
    w.sub_bytes("\0", 1, 1);
    w.open_len(2);
    for (unsigned e = 0; e < 12; ++e) {
        w.put(e, 2);
        w.open_len(2);
        w.open_len(2);
        for (unsigned i = 0; i < 4; ++i) w.put(0x001D + i, 2);
        w.sub_bytes(kKeyShare, sizeof(kKeyShare), 2);
        w.close();
        w.close();
    }
    w.close();
    w.close();
    // Zero stands for a message that did not fit; it can't equal the packet writer's length, so
    // the comparison below reports it.
    return w.ok ? w.pos : 0;
}

void BM_PlainWriteClientHello(benchmark::State &state) {
    unsigned char out[2048];
    {
        // Both writers give the same message.
        vnrtest::UnitOpener opener;
        unsigned char ours[2048];
        PACKET_WRITER w{};
        size_t len = 0;
        if (!PACKET_WRITER_init_static(&w, ours, sizeof(ours), 0) || !write_client_hello(&w) ||
            !PACKET_WRITER_total_written(&w, &len))
            return state.SkipWithError("write failed");
        PACKET_WRITER_discard(&w);
        if (plain_client_hello(out, sizeof(out)) != len || std::memcmp(out, ours, len) != 0)
            return state.SkipWithError("the writers differ");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_client_hello(out, sizeof(out)));
        // DoNotOptimize covers only the returned length. The clobber makes the stores into out
        // count as observed, so the compiler can't drop them.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainWriteClientHello);
// The last argument is the goal for the ratio, here three times the plain writer's time. The two
// names must match the registered benchmarks exactly.
VNR_BENCH_PAIR("packet writer, ClientHello, fixed buffer / plain", "BM_PacketWriteClientHelloFixed",
               "BM_PlainWriteClientHello", 3);
VNR_BENCH_PAIR("packet writer, ClientHello, growable / plain", "BM_PacketWriteClientHelloGrowable",
               "BM_PlainWriteClientHello", 3);

void BM_PacketReadClientHello(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    unsigned char out[2048];
    PACKET_WRITER w{};
    size_t len = 0;
    if (!PACKET_WRITER_init_static(&w, out, sizeof(out), 0) || !write_client_hello(&w) ||
        !PACKET_WRITER_total_written(&w, &len)) {
        state.SkipWithError("write failed");
        return;
    }
    // The message lies in this function's own array, so the reader can use it after the writer is
    // gone.
    PACKET_WRITER_discard(&w);
    for (auto _ : state) benchmark::DoNotOptimize(read_client_hello(out, len));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}
BENCHMARK(BM_PacketReadClientHello);

// A small DER structure (RSASSA-PSS-style parameters) written backwards.
void BM_DerWriteStructure(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    static const unsigned char kOid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
    unsigned char out[128];
    for (auto _ : state) {
        PACKET_WRITER w{};
        // The structure grows from its end, so the fields are given last to first: the [2] salt
        // length before the [0] algorithm, and the NULL before the identifier it follows in the
        // output. Each sequence is closed with the tag argument it was opened with.
        int ok = PACKET_WRITER_init_der(&w, out, sizeof(out)) && vnr_der_w_seq_open(&w, -1) &&
                 vnr_der_w_uint32(&w, 2, 32) && vnr_der_w_seq_open(&w, 0) && vnr_der_w_null(&w, -1) &&
                 vnr_der_w_preencoded(&w, -1, kOid, sizeof(kOid)) && vnr_der_w_seq_close(&w, 0) &&
                 vnr_der_w_seq_close(&w, -1) && PACKET_WRITER_complete(&w);
        if (!ok) state.SkipWithError("write failed");
        PACKET_WRITER_discard(&w);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DerWriteStructure);

}  // namespace

VNR_BENCH_RATIO_MAIN();
