// The configuration file "velkor.ini": key=value lines read once at start-up
// into the state record, with a warning wherever a default or a bound has to
// stand in for what the file says.
#pragma once

#include <cstdint>
#include <cstdio>

struct mystuff_t;

// Reads the 23 settings from "velkor.ini" in the current directory into
// mystuff, printing warnings and (by mystuff->verbosity) the listing of the
// values in effect. A missing file only means defaults. Always returns 0.
int read_config(mystuff_t* mystuff);

// Searches the open file for the first line "key=<number>" and stores the
// number in *value. Lines are read in pieces of at most 99 characters, each
// tested as a line. Closes file in every case. 0 when found, 1 when not.
int read_ini_int(const char* key, int32_t* value, FILE* file);

// Searches the named file for the first line "key=<text>" with a non-empty
// text (line end dropped) and copies at most size-1 characters of it into
// buffer. Lines are read in pieces of at most 249 characters, each tested as
// a line. 0 when found, 1 when not (buffer then undefined).
int read_ini_string(const char* file_name, const char* key, char* buffer, int size);
