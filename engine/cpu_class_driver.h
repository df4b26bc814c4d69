// The class drivers of the CPU-sieve kernels: the host sieves tables of
// candidate offsets into a pool of pinned tables while the device tests
// earlier tables on up to NumStreams streams; at the end of the class the
// driver reads the result buffer, records the statistics, prints the
// progress line and the factors, and steers SievePrimes by the time it waited.
// The nine drivers are one routine parameterised by the kernel's table entry.
#pragma once

#include <cstdint>

struct mystuff_t;
struct kernel_entry;

// SievePrimes for the next class: up by 9/8 (to at most upper_limit) when the
// host waited more than 6 % of the class time, down by 7/8 (to at least
// lower_limit) below 2 %.
int32_t adjusted_sieve_primes(int32_t sieve_primes, float cpu_wait, int32_t upper_limit, int32_t lower_limit);

// Percent of the class time the host waited for a free table, or -1 when the
// class had too few tables (grid_count <= 2 * num_streams) to tell.
float class_cpu_wait(uint64_t wait_sum_us, uint64_t class_time_ms, int32_t grid_count, int32_t num_streams);

// The next pause between polls: 1.5 times longer, at most half a second.
uint32_t next_sleep_us(uint32_t sleep_us);

// Trial-factors the class k_min, k_min + NUM_CLASSES, ... up to k_max with
// the kernel of entry, on candidates from the CPU sieve that sieve_init_class
// prepared for k_min. Returns the number of factors (RES word 0); a stream
// that reports an error ends the class early, with the error left pending.
int run_class_cpu(const kernel_entry& kernel, mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);

int run_class_71(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_75(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_95(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett76(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett77(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett79(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett87(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett88(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
int run_class_barrett92(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);
