// Preloaded into the program by a test that lets time pass at once (a pause of 15 minutes ended by
// its timer): the wall clock reads the seconds in the file named by PELLMORA_TEST_CLOCK_SHIFT
// (a decimal number the test rewrites) later than it is. The file is read at most every 100 ms of
// the monotonic clock, which is left alone, as are the other clocks.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int (*ClockGettime)(clockid_t, struct timespec *);

static ClockGettime realClockGettime(void)
{
    static _Atomic(ClockGettime) real;
    ClockGettime f = atomic_load(&real);
    if (!f) {
        f = (ClockGettime)dlsym(RTLD_NEXT, "clock_gettime");
        atomic_store(&real, f);
    }
    return f;
}

// The shift in nanoseconds.
static long long shiftNanoseconds(void)
{
    static _Atomic long long shift;
    static _Atomic long long readAt = -1;
    struct timespec now;
    if (realClockGettime()(CLOCK_MONOTONIC, &now) != 0)
        return atomic_load(&shift);
    const long long at = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    const long long last = atomic_load(&readAt);
    if (last >= 0 && at - last < 100000000LL)
        return atomic_load(&shift);
    atomic_store(&readAt, at);
    const char *path = getenv("PELLMORA_TEST_CLOCK_SHIFT");
    if (!path)
        return 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return atomic_load(&shift);
    char text[64] = {0};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n > 0)
        atomic_store(&shift, (long long)(strtod(text, NULL) * 1e9));
    return atomic_load(&shift);
}

static void shifted(struct timespec *ts)
{
    const long long shift = shiftNanoseconds();
    long long seconds = (long long)ts->tv_sec + shift / 1000000000LL;
    long long nanoseconds = (long long)ts->tv_nsec + shift % 1000000000LL;
    if (nanoseconds >= 1000000000LL) {
        nanoseconds -= 1000000000LL;
        ++seconds;
    } else if (nanoseconds < 0) {
        nanoseconds += 1000000000LL;
        --seconds;
    }
    ts->tv_sec = (time_t)seconds;
    ts->tv_nsec = (long)nanoseconds;
}

int clock_gettime(clockid_t clock, struct timespec *ts)
{
    const int result = realClockGettime()(clock, ts);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        shifted(ts);
    return result;
}

int gettimeofday(struct timeval *tv, void *zone)
{
    (void)zone;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t *out)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return (time_t)-1;
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
