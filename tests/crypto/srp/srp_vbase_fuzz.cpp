// Fuzzes the verifier-file loader: the first byte picks whether the base has
// a seed key, the rest is the file's text.  Every user the base then holds
// is looked up and copied, and an unknown user is answered.

#include "fuzz_support.h"

#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/srp.h"
#include "internal/srp.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 65536) return 0;
    char seed[] = "fuzz seed";
    SRP_VBASE *vb = SRP_VBASE_new((data[0] & 1) ? seed : nullptr);
    BIO *in = BIO_new_mem_buf(data + 1, static_cast<int>(size - 1));
    if (vb != nullptr && in != nullptr) {
        int r = vnr_srp_vbase_init_bio(vb, in);
        vnrfuzz::check(r >= SRP_NO_ERROR && r <= SRP_ERR_MEMORY, "result code in range");
        for (int i = 0; i < VELNOR_sk_count(vb->users_pwd); i++) {
            auto *u = static_cast<SRP_user_pwd *>(VELNOR_sk_get(vb->users_pwd, i));
            vnrfuzz::check(u->id != nullptr && u->s != nullptr && u->v != nullptr && u->N != nullptr,
                           "a loaded user is complete");
            std::string name(u->id);
            vnrfuzz::check(SRP_VBASE_get_by_user(vb, name.data()) != nullptr, "a loaded user is found");
            SRP_user_pwd *copy = SRP_VBASE_get1_by_user(vb, name.data());
            vnrfuzz::check(copy != nullptr && std::strcmp(copy->id, u->id) == 0, "the copy is the user's");
            SRP_user_pwd_free(copy);
        }
        if (r == SRP_NO_ERROR && (data[0] & 1)) {
            char nobody[] = "\x01no such user";
            SRP_user_pwd *sub = SRP_VBASE_get1_by_user(vb, nobody);
            vnrfuzz::check(sub != nullptr || SRP_VBASE_get_by_user(vb, nobody) != nullptr,
                           "a seeded base answers every name");
            SRP_user_pwd_free(sub);
        }
    }
    BIO_free(in);
    SRP_VBASE_free(vb);
    ERR_clear_queue();
    return 0;
}
