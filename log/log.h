// The event log: millisecond clock, one line per record, size limit and fsync policy.
// The last 256 KiB of the 4 MiB are kept for the records of the flight and the failsafe.
// A writer composes its text in record_text and calls log_record with the length:
//     log_format(s.log, "LINK,%d", 1);
// or, for text that is data and never a format, copies it and calls log_record.
#pragma once

#include <cstdint>

struct log_state;
struct os_api;
struct timespec;

// Points the log at the operating system and at the program's start time, from which
// every record's stamp counts (done by the state reset).
void log_bind(log_state& log, os_api& os, const timespec& start_time);

// Opens (or empties) the event log file; logging stays off when it cannot be opened.
void log_open(log_state& log, const char* path);
// Start-up, after BOOT: sets the space of the reserve (the last 256 KiB of the 4 MiB)
// aside on the device without changing the file's size, so that a device filled by
// others still takes the flight's records there; one LOGR,NOALLOC record when the
// file system cannot.
void log_set_reserve_aside(log_state& log);
// Closes the file without fsync (the last records may still be in the page cache);
// nothing more is written.
void log_close(log_state& log);

int log_record(log_state& log, int length);
void log_sync(log_state& log);
// Formats into record_text (cut to the buffer) and writes the record.
int log_format(log_state& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Copies bytes into record_text as they are (cut to the buffer) and writes the record.
// Such data (a bridge line, a command text) is never kept in the log's reserve.
int log_text(log_state& log, const char* text, int length);
