// Preloaded into the program by a test: flock() fails as it does on a network home mounted
// without its lock service. SQLite's own locks (fcntl) are left alone.
#define _GNU_SOURCE
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation)
{
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
