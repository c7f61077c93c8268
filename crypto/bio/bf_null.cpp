// The pass-through filter: forwards everything unchanged.

#include "internal/bio_local.h"

namespace {

// Hands calls on to next_bio and gives back its result. After a read or write the retry flags of
// next_bio are copied up, so a caller that looks only at this BIO can tell a retry from a failure.
// No state is kept here, and with no next_bio the answer is 0. The bio_pass functions have
// external linkage because other filters put them in their method tables too.
int nullf_read(BIO *b, char *out, int outl) {
    if (!out || !b->next_bio) return 0;
    int ret = BIO_read(b->next_bio, out, outl);
    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return ret;
}

int nullf_write(BIO *b, const char *in, int inl) {
    if (!in || inl <= 0 || !b->next_bio) return 0;
    int ret = BIO_write(b->next_bio, in, inl);
    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return ret;
}

}  // namespace

int bio_pass_puts(BIO *b, const char *text) { return b->next_bio ? BIO_puts(b->next_bio, text) : 0; }

int bio_pass_gets(BIO *b, char *buf, int size) {
    return b->next_bio ? BIO_gets(b->next_bio, buf, size) : 0;
}

long bio_pass_ctrl(BIO *b, int cmd, long num, void *ptr) {
    if (!b->next_bio) return 0;
    switch (cmd) {
    // Answered here, so the duplication request does not travel further down the chain.
    case BIO_CTRL_DUP:
        return 0;
    // This step can stop for a retry just as a read can, so the flags are cleared before it and
    // copied after it.
    case BIO_C_DO_STATE_MACHINE: {
        vnr_bio_clear_retry(b);
        long ret = BIO_ctrl(b->next_bio, cmd, num, ptr);
        BIO_copy_retry_from_next(b);
        return ret;
    }
    default:
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    }
}

long bio_pass_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp) {
    return b->next_bio ? BIO_callback_ctrl(b->next_bio, cmd, fp) : 0;
}

namespace {

// The two null entries after bio_pass_ctrl are the create and destroy slots: there is no state to
// set up or release.
constexpr BIO_METHOD null_filter_method = {
    BIO_TYPE_NULL_FILTER, const_cast<char *>("NULL filter"), bio_write_via_int, nullf_write,
    bio_read_via_int, nullf_read, bio_pass_puts, bio_pass_gets, bio_pass_ctrl, nullptr, nullptr,
    bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_null_filter_method(void) { return &null_filter_method; }
