// Build parameters shared by every subsystem and by the device code.
// The switches WAGSTAFF and MORE_CLASSES come from the build; everything
// else here is fixed at compile time for all six deliverables.
#pragma once

#define PROGRAM_VERSION "0.21"

// Every kernel launch uses blocks of this many threads; the host backend sizes
// its per-thread arrays by it.
#define THREADS_PER_BLOCK 256

// Residue classes of k: 4*3*5*7, times 11 with MORE_CLASSES. NUM_CLASSES_TESTED
// is how many of them survive the class filter for any prime exponent.
#ifdef MORE_CLASSES
#define NUM_CLASSES 4620
#define NUM_CLASSES_TESTED 960
#else
#define NUM_CLASSES 420
#define NUM_CLASSES_TESTED 96
#endif

// CPU sieve block: at most 32 kiB; SIEVE_SIZE is the largest multiple of the
// product of the four template primes that fits (5*11*13*17*19, or
// 2*13*17*19*23 with MORE_CLASSES).
#define SIEVE_SIZE_LIMIT 32
#ifdef MORE_CLASSES
#define SIEVE_SIZE 193154
#else
#define SIEVE_SIZE 230945
#endif
#define SIEVE_SPLIT 250

#define NUM_STREAMS_MAX 10
#define CPU_STREAMS_MAX 5
#define RES_MAX_FACTORS 10

#ifdef WAGSTAFF
#define NUMBER_PREFIX "W"
#else
#define NUMBER_PREFIX "M"
#endif

// Results that travel back from tf through its ordinary return value.
#define RET_CUDA_ERROR 1000000001
#define RET_QUIT 1000000002

static_assert(THREADS_PER_BLOCK % 32 == 0, "a block must be whole warps");
static_assert(SIEVE_SIZE <= SIEVE_SIZE_LIMIT * 1024 * 8, "a sieve block must fit SIEVE_SIZE_LIMIT");
