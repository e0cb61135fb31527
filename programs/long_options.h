// --help and --version: whole words of the command line, answered on standard output
// before the option letters are scanned.
#pragma once

struct os_api;

// When a word of the command line is exactly "--help" or "--version" (the first one
// found counts), prints the usage or the version text on standard output and returns
// 0, or the error number when that write failed. Returns -1 when there is neither.
int answer_long_option(os_api& os, int argc, char** argv);
