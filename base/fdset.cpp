// Descriptor set bookkeeping: the read bits and the highest descriptor plus one.
#include "base/fdset.h"

int fd_register(fd_watch& watch, int fd) {
    // A descriptor of 1024 or more would index past the 32 words.
    if (fd < 0 || fd >= 1024) return fd;
    watch.read_set.words[fd / 32] |= 1u << (fd % 32);
    if (fd >= watch.max_fd_plus_one) watch.max_fd_plus_one = fd + 1;
    return fd;
}

void fd_unregister(fd_watch& watch, int fd) {
    if (fd < 0 || fd >= 1024) return;
    watch.read_set.words[fd / 32] &= ~(1u << (fd % 32));
    // With 3 and 7 watched, dropping 7 walks the bound from 8 down to 4.
    while (watch.max_fd_plus_one > 0 && !fd_bits_test(watch.read_set, watch.max_fd_plus_one - 1))
        watch.max_fd_plus_one--;
}

int fd_close(os_api& os, fd_watch& watch, int fd) {
    if (fd < 0) return -1;
    os.close_fd(fd);
    // A closed descriptor left in the set would make select() fail with EBADF.
    fd_unregister(watch, fd);
    return -1;
}
