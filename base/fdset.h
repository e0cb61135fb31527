// The descriptor set that the loop's wait watches.
#pragma once

struct frame_state;
struct program_state;

// Enters fd (0 to 1023) into the set; a negative fd is returned untouched.
int fd_register(frame_state& frame, int fd);
// Takes fd out of the set and leaves it open (a hung-up terminal is still restored at exit).
void fd_unregister(frame_state& frame, int fd);
// Closes fd and takes it out of the set; returns -1 for the caller to store back.
int fd_close(program_state& s, int fd);
