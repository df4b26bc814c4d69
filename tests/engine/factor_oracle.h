// The oracle for factors: whether q divides the number (2^p-1, or
// (2^p+1)/3 in the Wagstaff builds), and every factor among the k of one
// class, by GMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/params.h"
#include "tf_gmp_util.h"

// For q = 2kp + 1 > 3: q divides the number.
inline bool divides_number(uint32_t exp, const mpz& q) {
  mpz residue = pow2_mod(exp, q);
#ifdef WAGSTAFF
  mpz_add_ui(residue.get(), residue.get(), 1);
  return mpz_cmp(residue.get(), q.get()) == 0;
#else
  return mpz_cmp_ui(residue.get(), 1) == 0;
#endif
}

// The k = k_min, k_min + NUM_CLASSES, ... <= k_max whose q divides the number.
inline std::vector<uint64_t> gmp_factor_ks(uint32_t exp, uint64_t k_min, uint64_t k_max) {
  std::vector<uint64_t> ks;
  for (uint64_t k = k_min; k <= k_max; k += NUM_CLASSES) {
    if (divides_number(exp, candidate_of(mpz_from_u64(k), exp))) ks.push_back(k);
  }
  return ks;
}

// k of the decimal factor text q = 2kp + 1, or 0 when q is not of that form.
inline uint64_t k_of_factor(uint32_t exp, const std::string& text) {
  mpz k(text.c_str());
  mpz_sub_ui(k.get(), k.get(), 1);
  if (mpz_fdiv_ui(k.get(), 2ul * exp) != 0) return 0;
  mpz_fdiv_q_ui(k.get(), k.get(), 2ul * exp);
  uint64_t v = 0;
  mpz_export(&v, nullptr, -1, sizeof v, 0, 0, k.get());
  return v;
}
