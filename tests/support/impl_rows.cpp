/*
 * Words, for the test log, which code paths a run reached and why it missed others. The capability
 * bits come from the library's two processor queries, less those that an environment setting
 * switches off. The caller decides what was reached and passes in both lists; the reporter only
 * turns the masks of each miss into names and prints the line. Lines already printed are
 * remembered for the whole process, under a lock.
 */
#include "impl_rows.h"

#include "internal/init.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace vnrtest {

uint64_t caps_off_setting() {
    // Read as the library reads it: a number in C notation, else nothing.
    const char *v = std::getenv(VNR_CAPS_OFF_ENV);
    if (!v || !*v) return 0;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 0);
    // The whole string must parse: "0x10" gives 16 and "010" gives 8, but "12abc" stops early and
    // gives 0, so nothing is switched off.
    return end && *end == 0 ? static_cast<uint64_t>(n) : 0;
}

// Both sets share one 64-bit mask, which works only while their bits do not overlap.
uint64_t opener_caps() { return static_cast<uint64_t>(vnr_cpu_caps()) | vnr_cpu_caps_x86(); }

uint64_t reachable_caps() { return opener_caps() & ~caps_off_setting(); }

std::string caps_text(uint64_t mask) {
    static const struct {
        uint64_t bit;
        const char *name;
    } kNames[] = {
        {VNR_CAP_PPC_FPU64, "fpu64"},   {VNR_CAP_PPC_ALTIVEC, "altivec"},  {VNR_CAP_PPC_FPU, "fpu"},
        {VNR_CAP_X86_SSSE3, "ssse3"},   {VNR_CAP_X86_AESNI, "aes-ni"},     {VNR_CAP_X86_PCLMULQDQ, "pclmulqdq"},
        {VNR_CAP_X86_AVX2, "avx2"},     {VNR_CAP_X86_AVX512F, "avx512f"},  {VNR_CAP_X86_AVX512VL, "avx512vl"},
        {VNR_CAP_X86_AVX512BW, "avx512bw"}, {VNR_CAP_X86_VAES, "vaes"},    {VNR_CAP_X86_VPCLMULQDQ, "vpclmulqdq"},
        {VNR_CAP_X86_SHA, "sha"},       {VNR_CAP_X86_BMI2, "bmi2"},        {VNR_CAP_X86_ADX, "adx"},
    };
    std::string s;
    for (const auto &n : kNames) {
        if (!(mask & n.bit)) continue;
        if (!s.empty()) s += ", ";
        s += n.name;
        // Clearing each named bit leaves just the unknown ones, which are then shown together in
        // hexadecimal.
        mask &= ~n.bit;
    }
    if (mask) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s0x%llx", s.empty() ? "" : ", ", static_cast<unsigned long long>(mask));
        s += buf;
    }
    return s;
}

void report_rows(const std::string &primitive, const std::vector<std::string> &reached,
                 const std::vector<row_miss> &unreached) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::string line = "rows " + primitive + ": reached ";
    for (size_t i = 0; i < reached.size(); ++i) line += (i ? ", " : "") + reached[i];
    if (!unreached.empty()) {
        line += "; not reached:";
        for (size_t i = 0; i < unreached.size(); ++i) {
            const row_miss &m = unreached[i];
            // What the processor lacks, and what the environment's setting
            // switched off.
            std::string why = m.absent ? "no " + caps_text(m.absent) : "";
            if (m.off) why += (why.empty() ? "" : "; ") + std::string(VNR_CAPS_OFF_ENV " clears ") + caps_text(m.off);
            // Nothing absent and nothing switched off means the row could have run, but an earlier
            // one was chosen.
            if (why.empty()) why = "shadowed by a row before it";
            line += (i ? ", " : " ") + m.name + " (" + why + ")";
        }
    }
    std::lock_guard<std::mutex> g(lock);
    // The full text is the key, so a primitive is reported again only when its outcome differs.
    if (!said.insert(line).second) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (const char *log = std::getenv("VNR_ROWS_LOG"); log && *log) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

}  // namespace vnrtest
