// The descriptor set that the loop's wait watches.
#pragma once

#include "base/os.h"

struct fd_watch {
    fd_bits read_set;     // descriptors the wait watches
    int max_fd_plus_one;  // highest descriptor in read_set plus one, 0 when empty
};

// Enters fd (0 to 1023) into the set; a negative fd is returned untouched.
int fd_register(fd_watch& watch, int fd);
// Takes fd out of the set and leaves it open (a hung-up terminal is still restored at exit).
void fd_unregister(fd_watch& watch, int fd);
// Closes fd and takes it out of the set; returns -1 for the caller to store back.
int fd_close(os_api& os, fd_watch& watch, int fd);
