// Times, generation from text and DER over transports beside Botan: parsing
// a GeneralizedTime to broken-down time (Botan's ASN1_Time from the same
// text), printing it, building a small SEQUENCE from a generation string
// (Botan's DER encoder building the same bytes), reading one object from a
// memory transport (Botan's BER decoder on a memory source), and the DER
// structure dump (Botan's pretty printer), with the ratios.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "internal/asn1_local.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>

#include <botan/asn1_obj.h>
#include <botan/asn1_print.h>
#include <botan/ber_dec.h>
#include <botan/data_src.h>
#include <botan/der_enc.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// A leap day, valid because 2024 is a leap year, with seconds and the Z for UTC. All four time
// benchmarks use it, so a replacement has to be accepted by both libraries.
const char kTime[] = "20240229123456Z";

// The string object is made once outside the loop; only the conversion is timed. Both the return
// value and the filled tm are kept alive, so that neither the call nor its stores can be removed.
void BM_TimeParse(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    ASN1_STRING *s = ASN1_STRING_new_of_type(V_ASN1_GENERALIZEDTIME);
    ASN1_STRING_set(s, kTime, -1);
    struct tm tm {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(vnr_asn1_time_to_tm(&tm, s));
        benchmark::DoNotOptimize(tm);
    }
    ASN1_STRING_free(s);
}
BENCHMARK(BM_TimeParse);

void BM_BotanTimeParse(benchmark::State &state) {
    // Converted to std::string ahead of the loop, so that this copy is not charged to the parse.
    const std::string t(kTime);
    for (auto _ : state) {
        Botan::ASN1_Time bt(t, Botan::GENERALIZED_TIME);
        benchmark::DoNotOptimize(bt);
    }
}
BENCHMARK(BM_BotanTimeParse);
VNR_BENCH_PAIR("GeneralizedTime parse / Botan ASN1_Time", "BM_TimeParse", "BM_BotanTimeParse", 1.0);

void BM_TimePrint(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    ASN1_STRING *s = ASN1_STRING_new_of_type(V_ASN1_GENERALIZEDTIME);
    ASN1_STRING_set(s, kTime, -1);
    BIO *b = BIO_new(BIO_mem_method());
    for (auto _ : state) {
        ASN1_TIME_print_flags(b, s, ASN1_DTFLGS_ISO8601);
        // Empties the transport after each print. Without it the text would pile up over the
        // iterations and the cost of growing the buffer would enter the timing.
        BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr);
    }
    BIO_free(b);
    ASN1_STRING_free(s);
}
BENCHMARK(BM_TimePrint);

void BM_BotanTimePrint(benchmark::State &state) {
    const Botan::ASN1_Time bt(kTime, Botan::GENERALIZED_TIME);
    // Each pass returns a new std::string, whereas the benchmark above writes into one transport
    // that it reuses.
    for (auto _ : state) benchmark::DoNotOptimize(bt.readable_string());
}
BENCHMARK(BM_BotanTimePrint);
VNR_BENCH_PAIR("time print / Botan readable_string", "BM_TimePrint", "BM_BotanTimePrint", 1.0);

// The generation string is parsed anew on each pass. It describes an INTEGER inside a SEQUENCE:
// 1234567 is 0x12D687, so the DER is 30 05 02 03 12 D6 87, seven bytes.
void BM_Generate(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const char *gen = "SEQWRAP,INT:1234567";
    for (auto _ : state) {
        ASN1_TYPE *t = ASN1_generate_v3(gen, nullptr);
        unsigned char *der = nullptr;
        benchmark::DoNotOptimize(i2d_ASN1_TYPE(t, &der));
        VNR_free(der);
        ASN1_TYPE_free(t);
    }
}
BENCHMARK(BM_Generate);

void BM_BotanDerBuild(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<uint8_t> out;
        Botan::DER_Encoder enc(out);
        // The cast picks the overload that writes an INTEGER; a plain int would be ambiguous
        // between the bool and size_t overloads. end_cons closes the SEQUENCE, whose length is
        // known only then.
        enc.start_cons(Botan::SEQUENCE).encode(static_cast<size_t>(1234567)).end_cons();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BotanDerBuild);
VNR_BENCH_PAIR("generate SEQUENCE{INTEGER} from text, encoded / Botan DER build", "BM_Generate",
               "BM_BotanDerBuild", 0);

// A 4 KiB OCTET STRING inside a SEQUENCE.
std::vector<unsigned char> object_bytes() {
    // Two nested headers with two-byte lengths: the inner 0x1000 is the 4096 content bytes, the
    // outer 0x1004 adds the four bytes of the inner header. The whole is 4104 bytes; a change of
    // size must be made in both lengths and in the resize.
    std::vector<unsigned char> v = {0x30, 0x82, 0x10, 0x04, 0x04, 0x82, 0x10, 0x00};
    v.resize(v.size() + 4096, 0x5A);
    return v;
}

void BM_ReadObjectFromTransport(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const std::vector<unsigned char> der = object_bytes();
    for (auto _ : state) {
        // Reading uses up the transport, so each pass opens a new one over the same bytes; opening
        // and freeing it are part of the time.
        BIO *b = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
        // Starts null and is set by the read to a buffer that the caller must destroy, separately
        // from the transport.
        BUF_MEM *buf = nullptr;
        benchmark::DoNotOptimize(asn1_d2i_read_bio(b, &buf));
        BUF_MEM_destroy(buf);
        BIO_free(b);
    }
}
BENCHMARK(BM_ReadObjectFromTransport);

void BM_BotanReadObjectFromSource(benchmark::State &state) {
    const std::vector<unsigned char> der = object_bytes();
    for (auto _ : state) {
        // The source is likewise rebuilt on each pass, since the decoder consumes it.
        Botan::DataSource_Memory src(der.data(), der.size());
        Botan::BER_Decoder dec(src);
        Botan::BER_Object obj = dec.get_next_object();
        benchmark::DoNotOptimize(obj.length());
    }
}
BENCHMARK(BM_BotanReadObjectFromSource);
VNR_BENCH_PAIR("one object from a memory transport / Botan BER from memory source", "BM_ReadObjectFromTransport",
               "BM_BotanReadObjectFromSource", 1.0);

const std::vector<unsigned char> &dump_bytes() {
    // Built on the first call and then shared, so later calls in the timed loops cost little more
    // than returning a reference. The outer length 0x19 is 25, the sum of the elements' 11, 2, 4
    // and 8 bytes, and must follow any change to them.
    static const std::vector<unsigned char> v = {
        0x30, 0x19, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00,
        0x02, 0x02, 0x01, 0x00, 0x0C, 0x06, 'd', 'r', 'a', 'v', 'i', 'k'};
    return v;
}

void BM_DumpStructure(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    BIO *b = BIO_new(BIO_mem_method());
    for (auto _ : state) {
        ASN1_dump_structure(b, dump_bytes().data(), static_cast<long>(dump_bytes().size()), 0, 0);
        // As in the time print, the reset keeps the output from growing with the number of
        // iterations.
        BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr);
    }
    BIO_free(b);
}
BENCHMARK(BM_DumpStructure);

void BM_BotanPrettyPrint(benchmark::State &state) {
    // The printer is set up once, so only the printing and the string it returns are timed.
    const Botan::ASN1_Pretty_Printer printer;
    for (auto _ : state) benchmark::DoNotOptimize(printer.print(dump_bytes().data(), dump_bytes().size()));
}
BENCHMARK(BM_BotanPrettyPrint);
VNR_BENCH_PAIR("structure dump / Botan pretty printer", "BM_DumpStructure", "BM_BotanPrettyPrint", 0);

}  // namespace

VNR_BENCH_RATIO_MAIN();
