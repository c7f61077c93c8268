// Time of day, calendar time and sleeping, through the calling task's
// timer.device requests (the entropy and nonce sources over the same
// requests are the random generators', internal/rand.h).
#pragma once

#include "dravik/crypto_time.h"
#include "internal/frame.h"
#include "platform/timer.h"

#include <time.h>

// Seconds and microseconds since 1970 UTC.
struct vnr_timeval {
    int64 tv_sec;
    int32 tv_usec;
};

struct vnr_timezone {
    int tz_minuteswest;
    int tz_dsttime;
};

// The task's unit-0 and unit-5 requests, opened on first use; NULL when they
// cannot be opened.
TimeRequest *task_timer_time(TASK_RECORD *record);
IOStdReq *task_timer_entropy(TASK_RECORD *record);
// Closes and frees both requests, drops the timer interface and frees the
// reply port.
void task_timer_close(TASK_RECORD *record);
// The timer.device interface the unit-0 request opened (NULL before).
TimerIFace *task_timer_iface(TASK_RECORD *record);
// One delay on the time request; false when the device refused it.
bool task_timer_delay(TimeRequest *request, uint32 seconds, uint32 microseconds);

// 0, or -1 when the task's time request cannot be opened.
int frame_gettimeofday(struct vnr_timeval *tv, struct vnr_timezone *tz);
// Calendar time in seconds since 1970 UTC from the DOS date stamp; also
// stored through out when it is not NULL.
time_t vnr_time(time_t *out);
// The current time; 0 on failure (with a system error raised).
VNR_TIME vnr_time_now(void);
