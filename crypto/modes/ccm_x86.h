// CCM's last message block beside counter block 0 with AES-NI (x86-64):
// the blocks given are encrypted in place side by side, under an AES-NI
// schedule.
//
// Constant time: in the key and data.
#pragma once

#if defined(__x86_64__)
void vnr_ccm_aesni_encrypt2(const void *key, unsigned char a[16], unsigned char b[16]);
void vnr_ccm_aesni_encrypt3(const void *key, unsigned char a[16], unsigned char b[16], unsigned char c[16]);
#endif
