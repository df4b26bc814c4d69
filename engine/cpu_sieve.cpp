// The CPU sieve's tables and its three operations. A fresh block is the
// template copied, then the primes below SIEVE_SPLIT cleared by the word
// stride (bit s + j*p + 32*p*r sits at the bit position of s + j*p, r*p words
// on, so each of the 32 starting bits is one AND at a fixed stride), then the
// larger primes bit by bit from their stored first bit. Scanning reads whole
// words as four byte lookups.
#include "engine/cpu_sieve.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct byte_bits_t {
  int32_t pos[8];
  int32_t count;
};

uint32_t mask_set[32];
uint32_t mask_clear[32];
int32_t prime_table[PRIME_TABLE_SIZE];
byte_bits_t byte_bits[256];
uint32_t* sieve = nullptr;
uint32_t* sieve_base = nullptr;
int32_t sieve_prime[SIEVE_PRIMES_MAX];
int32_t k_init[SIEVE_PRIMES_MAX];
int32_t sieve_pos = 0;

constexpr int SIEVE_BYTES = (SIEVE_SIZE + 7) / 8;
constexpr int SIEVE_WHOLE_WORD_END = SIEVE_SIZE / 32 * 32;
constexpr int TEMPLATE_END = SIEVE_FIRST_PRIME_INDEX + SIEVE_TEMPLATE_PRIMES;
// A whole word lists at most 32 candidates; byte lookups write 8 entries.
constexpr int32_t WORD_RESERVE = 33;

void fill_prime_table() {
  int filled = 0;
  for (int32_t candidate = 3; filled < PRIME_TABLE_SIZE; candidate += 2) {
    bool prime = true;
    for (int j = 0; j < filled && prime_table[j] * prime_table[j] <= candidate; ++j) {
      if (candidate % prime_table[j] == 0) {
        prime = false;
        break;
      }
    }
    if (prime) prime_table[filled++] = candidate;
  }
}

void fill_byte_bits() {
  for (int v = 0; v < 256; ++v) {
    byte_bits_t& e = byte_bits[v];
    e = byte_bits_t{};
    for (int bit = 0; bit < 8; ++bit) {
      if (v & (1 << bit)) e.pos[e.count++] = bit;
    }
  }
}

void choose_sieve_primes(uint32_t exp, int32_t sieve_primes) {
  int chosen = 0;
  int next = 0;
  while (chosen < sieve_primes) {
    if (next == PRIME_TABLE_SIZE) {
      std::printf("ERROR: SIEVE_PRIMES_EXTRA is too small, contact the author!\n");
      std::fflush(stdout);
      std::exit(1);
    }
    const int32_t a = prime_table[next++];
    if (!sieve_skips_prime(static_cast<uint32_t>(a), exp)) sieve_prime[chosen++] = a;
  }
}

// The first m >= 0 with 2*exp*(k_start + NUM_CLASSES*m) + 1 = 0 (mod a).
void compute_first_bit(int i, uint32_t exp, uint64_t k_start) {
  const int32_t a = sieve_prime[i];
  const uint64_t ua = static_cast<uint64_t>(a);
  const int32_t ii = static_cast<int32_t>((2 * (k_start % ua) * (exp % ua)) % ua);
  const int32_t jj = static_cast<int32_t>((2 * (NUM_CLASSES % ua) * (exp % ua)) % ua);
  const int32_t k = solve_congruence(jj, a, a - 1 - ii);
  k_init[i] = k;

  const uint64_t check = (2 * uint64_t{exp} * ((k_start + uint64_t{NUM_CLASSES} * static_cast<uint64_t>(k)) % ua)) % ua;
  if (k < 0 || k >= a || check != static_cast<uint64_t>(a - 1)) {
    std::printf("calculation of k_init[%d] failed!\n", i);
    std::printf("  k_start= %llu\n", static_cast<unsigned long long>(k_start));
    std::printf("  exp= %u\n", exp);
    std::printf("  ii= %d\n", ii);
    std::printf("  jj= %d\n", jj);
    std::printf("  k= %d\n", k);
    std::printf("  p= %d\n", a);
    std::printf("  check= %lld\n", static_cast<long long>(check));
  }
}

void build_template() {
  std::memset(sieve_base, 0xFF, SIEVE_WORDS * sizeof(uint32_t));
  for (int t = SIEVE_FIRST_PRIME_INDEX; t < TEMPLATE_END; ++t) {
    for (int32_t bit = k_init[t]; bit < SIEVE_SIZE; bit += sieve_prime[t]) {
      sieve_base[bit >> 5] &= mask_clear[bit & 31];
    }
  }
}

// Bits at and above SIEVE_SIZE in the last word are never read, so the word
// stride clears through the whole last word.
void clear_by_word_stride(int32_t p, int32_t s) {
  for (int j = 0; j < 32; ++j) {
    const int32_t bit = s + j * p;
    const uint32_t mask = mask_clear[bit & 31];
    for (int32_t word = bit >> 5; word < SIEVE_WORDS; word += p) sieve[word] &= mask;
  }
}

void sieve_fresh_block(int32_t sieve_primes) {
  std::memcpy(sieve, sieve_base, SIEVE_BYTES);
  // The template has already cleared the last template prime's bits.
  for (int i = TEMPLATE_END; i < SIEVE_SPLIT; ++i) {
    const int32_t p = sieve_prime[i];
    const int32_t s = k_init[i];
    clear_by_word_stride(p, s);
    const int32_t next = (s - SIEVE_SIZE) % p;
    k_init[i] = next < 0 ? next + p : next;
  }
  for (int i = SIEVE_SPLIT; i < sieve_primes; ++i) {
    const int32_t p = sieve_prime[i];
    int32_t bit = k_init[i];
    for (; bit < SIEVE_SIZE; bit += p) sieve[bit >> 5] &= mask_clear[bit & 31];
    k_init[i] = bit - SIEVE_SIZE;
  }
}

// Lists the set bits of the current block from *b up to end one by one. When
// the list fills, the sieve resumes after the last bit listed.
bool list_bits(int32_t* b, int32_t end, int64_t base, int32_t n, uint32_t* list, int32_t* i) {
  for (; *b < end; ++*b) {
    if (sieve[*b >> 5] & mask_set[*b & 31]) {
      list[(*i)++] = static_cast<uint32_t>(base + *b);
      if (*i == n) {
        sieve_pos = *b + 1;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void sieve_init() {
  for (int j = 0; j < 32; ++j) {
    mask_set[j] = 1u << j;
    mask_clear[j] = ~(1u << j);
  }
  // A second call keeps the bitmaps it already has.
  if (sieve == nullptr) sieve = static_cast<uint32_t*>(std::malloc(SIEVE_WORDS * sizeof(uint32_t)));
  if (sieve_base == nullptr) sieve_base = static_cast<uint32_t*>(std::malloc(SIEVE_WORDS * sizeof(uint32_t)));
  if (sieve == nullptr || sieve_base == nullptr) {
    std::printf("ERROR: can't allocate the CPU sieve's %d-byte bitmaps\n", static_cast<int>(SIEVE_WORDS * 4));
    std::exit(1);
  }
  fill_prime_table();
  fill_byte_bits();
}

void sieve_free() {
  std::free(sieve);
  sieve = nullptr;
  std::free(sieve_base);
  sieve_base = nullptr;
}

bool sieve_skips_prime(uint32_t a, uint32_t exp) {
  if (a == exp) return true;
  if (uint64_t{a} % (2 * uint64_t{exp}) != 1) return false;
#ifdef WAGSTAFF
  // Factors of (2^p+1)/3 are 1 or 3 mod 8.
  return a % 8 == 1 || a % 8 == 3;
#else
  // Factors of 2^p-1 are 1 or 7 mod 8.
  return a % 8 == 1 || a % 8 == 7;
#endif
}

void sieve_init_class(uint32_t exp, int32_t sieve_primes, uint64_t k_start) {
  choose_sieve_primes(exp, sieve_primes);
  for (int i = SIEVE_FIRST_PRIME_INDEX; i < sieve_primes; ++i) compute_first_bit(i, exp, k_start);
  build_template();
  sieve_pos = SIEVE_SIZE;
}

void sieve_candidates(int32_t n, uint32_t* list, int32_t sieve_primes) {
  // base: offset of the current block's bit 0 from the bit where this call
  // started scanning.
  int64_t base = 0;
  int32_t b = 0;
  if (sieve_pos < SIEVE_SIZE) {
    b = sieve_pos;
    base = -static_cast<int64_t>(b);
  } else {
    sieve_fresh_block(sieve_primes);
  }

  int32_t i = 0;
  for (;;) {
    if (list_bits(&b, std::min((b + 31) & ~31, SIEVE_SIZE), base, n, list, &i)) return;
    for (; b < SIEVE_WHOLE_WORD_END && i < n - WORD_RESERVE; b += 32) {
      uint32_t word = sieve[b >> 5];
      uint32_t offset = static_cast<uint32_t>(base + b);
      for (int byte = 0; byte < 4; ++byte, word >>= 8, offset += 8) {
        const byte_bits_t& e = byte_bits[word & 0xFF];
        for (int j = 0; j < 8; ++j) list[i + j] = offset + static_cast<uint32_t>(e.pos[j]);
        i += e.count;
      }
    }
    if (list_bits(&b, SIEVE_SIZE, base, n, list, &i)) return;
    base += SIEVE_SIZE;
    sieve_fresh_block(sieve_primes);
    b = 0;
  }
}

int32_t solve_congruence(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  if (a == 1) return c;
  // Extended Euclid on (b, a) with the coefficients of a scaled by c: each
  // s satisfies s*a = c*r (mod b), so the s beside remainder 1 is the answer.
  int64_t r_prev = b, r = a;
  int64_t s_prev = 0, s = c;
  while (r > 1) {
    const int64_t q = r_prev / r;
    const int64_t r_next = r_prev % r;
    int64_t s_next = (s_prev - q * s) % b;
    if (s_next < 0) s_next += b;
    r_prev = r;
    r = r_next;
    s_prev = s;
    s = s_next;
  }
  return static_cast<int32_t>(s);
}

const int32_t* sieve_prime_table() { return prime_table; }
const int32_t* sieve_class_primes() { return sieve_prime; }
const int32_t* sieve_class_k_init() { return k_init; }
