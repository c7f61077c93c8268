// The non-blocking test filter: lets random calls ask for a retry and
// moves at most 7 bytes per call, to exercise callers' retry handling.

#include "internal/bio_local.h"
#include "internal/mem.h"

namespace {

struct NBIO_TEST {
    int lrn;
    int lwn;
};

int nbiof_new(BIO *b) {
    auto *nt = static_cast<NBIO_TEST *>(VNR_zalloc(sizeof(NBIO_TEST)));
    if (!nt) return 0;
    nt->lrn = -1;
    nt->lwn = -1;
    b->ptr = nt;
    b->init = 1;
    return 1;
}

int nbiof_free(BIO *b) {
    if (!b) return 0;
    VNR_free(b->ptr);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// The low three bits of one private random byte, or -1 when none can be had.
int random_size() {
    unsigned char n;
    if (RAND_priv_bytes(&n, 1) <= 0) return -1;
    return n & 7;
}

int nbiof_read(BIO *b, char *out, int outl) {
    if (!out || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int n = random_size();
    if (n < 0) return -1;
    if (n == 0) {
        vnr_bio_set_retry_read(b);
        return -1;
    }
    int num = outl < n ? outl : n;
    int ret = BIO_read(b->next_bio, out, num);
    if (ret < 0) BIO_copy_retry_from_next(b);
    return ret;
}

int nbiof_write(BIO *b, const char *in, int inl) {
    auto *nt = static_cast<NBIO_TEST *>(b->ptr);
    if (!in || inl <= 0 || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int n;
    if (nt->lwn > 0) {
        // A retried write gets the size of the one that failed.
        n = nt->lwn;
        nt->lwn = 0;
    } else {
        n = random_size();
        if (n < 0) return -1;
    }
    if (n == 0) {
        vnr_bio_set_retry_write(b);
        return -1;
    }
    int num = inl < n ? inl : n;
    int ret = BIO_write(b->next_bio, in, num);
    if (ret < 0) {
        BIO_copy_retry_from_next(b);
        nt->lwn = num;
    }
    return ret;
}

constexpr BIO_METHOD nbio_test_method = {
    BIO_TYPE_NBIO_TEST, const_cast<char *>("non-blocking IO test filter"), bio_write_via_int,
    nbiof_write, bio_read_via_int, nbiof_read, bio_pass_puts, bio_pass_gets, bio_pass_ctrl, nbiof_new,
    nbiof_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_nbio_test_method(void) { return &nbio_test_method; }
