// Test helpers around GMP, the oracle of the kernel tests: conversions between
// mpz_t and the kernels' multiword records, and 2^exp mod q.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>

#include "engine/int_types.h"

// Owns one GMP integer from construction to destruction, so test code can call the GMP functions
// through get() without init or clear calls. The free functions below build such integers from
// 64-bit values or limb records and cut them back into limbs. Candidates q are built and powers of
// two reduced on the same type, and results are compared by value.
class mpz {
 public:
  mpz() { mpz_init(v_); }
  explicit mpz(unsigned long x) { mpz_init_set_ui(v_, x); }
  explicit mpz(const char* decimal) { mpz_init_set_str(v_, decimal, 10); }
  // A memberwise copy would share the limb storage, and both destructors would clear it.
  mpz(const mpz& o) { mpz_init_set(v_, o.v_); }
  mpz& operator=(const mpz& o) {
    mpz_set(v_, o.v_);
    return *this;
  }
  ~mpz() { mpz_clear(v_); }
  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }
  std::string str() const {
    char* s = mpz_get_str(nullptr, 10, v_);
    std::string r(s);
    void (*freefunc)(void*, size_t);
    // The string comes from GMP's allocator, so GMP's matching free function must release it, with
    // the size including the terminating zero.
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, r.size() + 1);
    return r;
  }

 private:
  mpz_t v_;
};

inline mpz mpz_from_u64(uint64_t x) {
  mpz r;
  mpz_import(r.get(), 1, -1, sizeof x, 0, 0, &x);
  return r;
}

// Words least significant first, `bits` bits per word.
inline mpz mpz_from_words(const uint32_t* w, int n, int bits = 32) {
  mpz r;
  // Top word first: 24-bit words {1, 0, 2^22} give 2^22 * 2^48 + 1 = 2^70 + 1.
  for (int i = n - 1; i >= 0; --i) {
    mpz_mul_2exp(r.get(), r.get(), bits);
    mpz_add_ui(r.get(), r.get(), w[i]);
  }
  return r;
}

inline mpz to_mpz(int96 x) {
  const uint32_t w[3] = {x.limb0, x.limb1, x.limb2};
  return mpz_from_words(w, 3);
}

inline mpz to_mpz(int192 x) {
  const uint32_t w[6] = {x.limb0, x.limb1, x.limb2, x.limb3, x.limb4, x.limb5};
  return mpz_from_words(w, 6);
}

inline mpz to_mpz(int72 x) {
  const uint32_t w[3] = {x.limb0, x.limb1, x.limb2};
  return mpz_from_words(w, 3, 24);
}

// Bits above word i are dropped, so to_int96 keeps x mod 2^96 and to_int72 x mod 2^72.
inline uint32_t word_of(const mpz& x, int i, int bits = 32) {
  mpz t;
  mpz_fdiv_q_2exp(t.get(), x.get(), static_cast<mp_bitcnt_t>(i) * bits);
  mpz_fdiv_r_2exp(t.get(), t.get(), bits);
  return static_cast<uint32_t>(mpz_get_ui(t.get()));
}

inline int96 to_int96(const mpz& x) { return int96{word_of(x, 0), word_of(x, 1), word_of(x, 2)}; }

inline int72 to_int72(const mpz& x) { return int72{word_of(x, 0, 24), word_of(x, 1, 24), word_of(x, 2, 24)}; }

// q = 2*k*exp + 1
inline mpz candidate_of(const mpz& k, uint32_t exp) {
  mpz q;
  mpz_mul_ui(q.get(), k.get(), exp);
  // Doubling the big product avoids 2 * exp, which would wrap in 32 bits from exp = 2^31 up.
  mpz_mul_2exp(q.get(), q.get(), 1);
  mpz_add_ui(q.get(), q.get(), 1);
  return q;
}

// The result lies in 0..q-1; q must not be zero.
inline mpz pow2_mod(uint32_t exp, const mpz& q) {
  mpz two(2), e(exp), r;
  mpz_powm(r.get(), two.get(), e.get(), q.get());
  return r;
}

inline bool operator==(const mpz& a, const mpz& b) { return mpz_cmp(a.get(), b.get()) == 0; }
