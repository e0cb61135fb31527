// Descriptor set bookkeeping: the read bits and the highest descriptor plus one.
#include "base/fdset.h"

#include "programs/state.h"

int fd_register(frame_state& frame, int fd) {
    if (fd < 0 || fd >= 1024) return fd;
    frame.read_set.words[fd / 32] |= 1u << (fd % 32);
    if (fd >= frame.max_fd_plus_one) frame.max_fd_plus_one = fd + 1;
    return fd;
}

void fd_unregister(frame_state& frame, int fd) {
    if (fd < 0 || fd >= 1024) return;
    frame.read_set.words[fd / 32] &= ~(1u << (fd % 32));
    while (frame.max_fd_plus_one > 0 && !fd_bits_test(frame.read_set, frame.max_fd_plus_one - 1))
        frame.max_fd_plus_one--;
}

int fd_close(program_state& s, int fd) {
    if (fd < 0) return -1;
    s.os->close_fd(fd);
    fd_unregister(s.frame, fd);
    return -1;
}
