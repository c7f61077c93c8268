#include "fuzz_support.h"

#include "dravik/crypto.h"

#include <cstdio>
#include <cstdlib>

namespace vnrfuzz {
namespace {

void *c_alloc(size_t n, const char *, int) { return std::malloc(n); }
void *c_resize(void *p, size_t n, const char *, int) { return std::realloc(p, n); }
void c_dealloc(void *p, const char *, int) { std::free(p); }

vnrtest::UnitOpener *&the_opener() {
    static vnrtest::UnitOpener *o = nullptr;
    return o;
}

void close_opener() {
    delete the_opener();
    the_opener() = nullptr;
}

}  // namespace

vnrtest::UnitOpener &opener() {
    vnrtest::UnitOpener *&o = the_opener();
    if (o == nullptr) {
        o = new vnrtest::UnitOpener();
        if (!o->ok() || CRYPTO_set_allocator(c_alloc, c_resize, c_dealloc) != 1) {
            std::fputs("fuzz: cannot open the library with the C allocator\n", stderr);
            std::abort();
        }
        std::atexit(close_opener);
    }
    return *o;
}

}  // namespace vnrfuzz
