# Provider ciphers.  Paths are relative to this directory.
target_sources(vnr_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cipher_aes_cbc_hmac_sha.cpp
)
