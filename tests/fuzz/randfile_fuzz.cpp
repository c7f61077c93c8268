// Fuzzes the seed-file reader: the first two bytes choose the byte count
// (negative: the whole file), the rest is the file's content, written to a
// file of this process and loaded with RAND_load_file.

#include "drbg_choice.h"
#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "dravik/rand.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string &seed_path() {
    static const std::string p = [] {
        const char *dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vnr_randfile_fuzz_" + std::to_string(getpid());
    }();
    return p;
}

VNR_PROVIDER *g_default = nullptr;

// Unloaded before the opener closes (registered after it).
void release() { VNR_PROVIDER_unload(g_default); }

bool setup() {
    g_default = VNR_PROVIDER_load(nullptr, "default");
    std::atexit(release);
    return vnrtest::use_available_drbg();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    static const bool ready = setup();
    if (!ready || size < 2 || size > 8192) return 0;
    long count = static_cast<int16_t>(data[0] << 8 | data[1]);
    FILE *f = std::fopen(seed_path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);
    int n = RAND_load_file(seed_path().c_str(), count);
    long expect = count < 0 ? static_cast<long>(size - 2) : std::min<long>(count, static_cast<long>(size - 2));
    if (count == 0) expect = 0;
    if (n != -1 && n != expect) std::abort();
    ERR_clear_queue();
    std::remove(seed_path().c_str());
    return 0;
}
