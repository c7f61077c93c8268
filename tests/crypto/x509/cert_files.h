// Certificate test files: the bytes of a file, and the DER of its n-th PEM
// block (or of the whole file when it holds no PEM).
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dravik/bio.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/pem.h"

namespace certfiles {

using bytes = std::vector<unsigned char>;

inline bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bytes der_of(const std::string &path, int index = 0) {
    bytes file = read_file(path);
    BIO *bio = BIO_new_mem_buf(file.data(), int(file.size()));
    bytes der;
    for (int i = 0; i <= index; ++i) {
        char *name = nullptr, *header = nullptr;
        unsigned char *data = nullptr;
        long len = 0;
        if (!PEM_read_bio(bio, &name, &header, &data, &len)) {
            ERR_clear_queue();
            if (i == 0) der = file;
            break;
        }
        if (i == index) der.assign(data, data + len);
        CRYPTO_dealloc(name, nullptr, 0);
        CRYPTO_dealloc(header, nullptr, 0);
        CRYPTO_dealloc(data, nullptr, 0);
    }
    BIO_free(bio);
    return der;
}

}  // namespace certfiles
