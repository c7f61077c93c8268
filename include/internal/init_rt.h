// The calling task's error queue as the error texts and the initialisation
// read it: taking the oldest entry with everything it carries, and setting
// the queue aside while the error texts are loaded.
#pragma once

#include <stdint.h>

// Takes the oldest entry; 0 when the queue is empty.  Texts stay owned by
// the queue.
uint32_t vnr_rt_err_take_oldest_all(const char **file, int *line, const char **func,
                                    const char **data, int *flags);
int vnr_rt_err_shelve(void **saved);
void vnr_rt_err_unshelve(void *saved);
