// The event log: millisecond clock, one line per record, size limit and fsync policy.
// The last 256 KiB of the 4 MiB are kept for the records of the flight and the failsafe.
// A writer composes its text in record_text and calls log_record with the length:
//     log_format(s, "LINK,%d", 1);
// or, for text that is data and never a format, copies it and calls log_record.
#pragma once

#include <cstdint>

struct program_state;

int log_record(program_state& s, int length);
void log_sync(program_state& s);
// Formats into record_text (cut to the buffer) and writes the record.
int log_format(program_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Copies bytes into record_text as they are (cut to the buffer) and writes the record.
// Such data (a bridge line, a command text) is never kept in the log's reserve.
int log_text(program_state& s, const char* text, int length);
