/* Simulated timer.device: unit 0 gives the system time (local time counted
 * from 1978-01-01), delays that really sleep and the E-clock from a
 * monotonic counter; unit 5 gives entropy from the host's random source. */
#ifndef PLATFORM_TIMER_H
#define PLATFORM_TIMER_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TIMERNAME "timer.device"

#define UNIT_MICROHZ 0
#define UNIT_VBLANK 1
#define UNIT_ECLOCK 2
#define UNIT_WAITUNTIL 3
#define UNIT_WAITECLOCK 4
#define UNIT_ENTROPY 5

#define TR_ADDREQUEST 9  /* a delay of the request's time value */
#define TR_GETSYSTIME 10 /* the system time into the request's time value */
#define TR_SETSYSTIME 11
#define TR_READENTROPY 12 /* unit 5: io_Length bytes into io_Data, io_Actual the count */

struct TimeVal {
    uint32 Seconds;
    uint32 Microseconds;
};

struct TimeRequest {
    struct IORequest Request;
    struct TimeVal Time;
};

struct EClockVal {
    uint32 ev_hi;
    uint32 ev_lo;
};

struct TimerIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct TimerIFace *Self);
    uint32 (*Release)(struct TimerIFace *Self);
    void (*AddTime)(struct TimerIFace *Self, struct TimeVal *dest, const struct TimeVal *src);
    void (*SubTime)(struct TimerIFace *Self, struct TimeVal *dest, const struct TimeVal *src);
    /* -1 when b is later than a (a < b), 0 when equal, 1 when a is later. */
    int32 (*CmpTime)(struct TimerIFace *Self, const struct TimeVal *a, const struct TimeVal *b);
    /* Stores the E-clock count; returns the E-clock frequency in Hz. */
    uint32 (*ReadEClock)(struct TimerIFace *Self, struct EClockVal *dest);
    /* The system time: local time since 1978-01-01 00:00. */
    void (*GetSysTime)(struct TimerIFace *Self, struct TimeVal *dest);
    void (*GetUpTime)(struct TimerIFace *Self, struct TimeVal *dest);
};

#ifdef __cplusplus
}
#endif

#endif
