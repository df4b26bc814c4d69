// Builds the self-test's tables of known factors. For runs of prime exponents
// it searches k = 1..K for factors q = 2kp+1 of 2^p-1 (Mersenne) and of 2^p+1
// (Wagstaff): a sieve of small primes over k, then 2^p mod q in 64-bit
// Montgomery arithmetic, every hit confirmed prime with GMP. Bit levels beyond
// the search's reach get composite rows q1*q2 of two prime factors of the same
// number, both above the largest prime any sieve setting uses, so that no
// sieve removes them. The rows are laid out by index range around the fixed
// rows that the short test addresses, spread evenly over the bit levels and
// then swapped until the full test's calls without the GPU sieve add up to
// 14717 (Mersenne) and 9857 (Wagstaff). The 268 prime exponents from
// 3321928097 to 3321933971 give fewer rows than their range needs, so there
// some rows stand twice. Each row is checked again with GMP (p prime,
// q = 2kp+1 in its bit level, q mod 8, 2^p mod q) before it is written.
//
// A test/tool program only: it links GMP and is never part of a deliverable.
// Regenerate from the top of the source tree (28 CPU-minutes: about five
// minutes on six idle threads; an optional third argument names a file that
// keeps the search results for the next run):
//   g++ -O2 -std=c++17 -pthread tools/selftest_table_gen.cpp -lgmp -o /tmp/selftest_table_gen
//   /tmp/selftest_table_gen app tests/app
// It writes app/selftest_table_mersenne.cpp, app/selftest_table_wagstaff.cpp
// and tests/app/selftest_table_composites.h; the same source gives the same files.
#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using u128 = unsigned __int128;

// Largest prime that can sieve a candidate: the CPU sieve's 200000th prime
// (SievePrimes at most 200000). The GPU sieve runs only on exponents above all
// its primes, so every candidate 2kp+1 exceeds them.
constexpr uint64_t largest_sieve_prime = 2750159;
// Search bound on k for the exponents that a range must hold.
constexpr uint64_t k_max_required = uint64_t{1} << 30;
constexpr int search_threads = 6;

// ---------------------------------------------------------------- search

struct montgomery {
  uint64_t q, neg_inv, one;  // one = 2^64 mod q; needs q < 2^63
  explicit montgomery(uint64_t modulus) : q(modulus) {
    uint64_t inv = q;  // correct to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i) inv *= 2 - q * inv;
    neg_inv = 0 - inv;
    one = (0 - q) % q;
  }
  uint64_t mul(uint64_t a, uint64_t b) const {
    const u128 t = static_cast<u128>(a) * b;
    const uint64_t lo = static_cast<uint64_t>(t);
    const uint64_t m = lo * neg_inv;
    const uint64_t r = static_cast<uint64_t>(t >> 64) + static_cast<uint64_t>((static_cast<u128>(m) * q) >> 64) + (lo != 0);
    return r >= q ? r - q : r;
  }
  // 2^p in Montgomery form.
  uint64_t pow2(uint64_t p) const {
    uint64_t x = one;
    for (int bit = 63 - __builtin_clzll(p); bit >= 0; --bit) {
      x = mul(x, x);
      if ((p >> bit) & 1) {
        x += x;
        if (x >= q) x -= q;
      }
    }
    return x;
  }
};

std::vector<uint32_t> small_primes() {  // 3 .. 2^15
  std::vector<uint32_t> out;
  std::vector<bool> composite(1 << 15);
  for (uint32_t i = 3; i < composite.size(); i += 2) {
    if (composite[i]) continue;
    out.push_back(i);
    for (uint32_t j = i * i; j < composite.size(); j += 2 * i) composite[j] = true;
  }
  return out;
}

uint64_t inverse_mod(uint64_t a, uint64_t m) {  // a and m coprime
  int64_t t = 0, new_t = 1;
  int64_t r = static_cast<int64_t>(m), new_r = static_cast<int64_t>(a % m);
  while (new_r != 0) {
    const int64_t quotient = r / new_r;
    t -= quotient * new_t; std::swap(t, new_t);
    r -= quotient * new_r; std::swap(r, new_r);
  }
  return static_cast<uint64_t>(t < 0 ? t + static_cast<int64_t>(m) : t);
}

bool is_prime(uint64_t n) {
  mpz_t z;
  mpz_init(z);
  mpz_import(z, 1, 1, sizeof(n), 0, 0, &n);
  const bool prime = mpz_probab_prime_p(z, 30) > 0;
  mpz_clear(z);
  return prime;
}

// Every k in 1..k_max whose q = 2kp+1 is a prime factor.
std::vector<uint64_t> search_exponent(uint64_t p, uint64_t k_max, bool wagstaff, const std::vector<uint32_t>& primes) {
  constexpr uint64_t block = 1 << 16;
  std::vector<uint8_t> candidate(block);
  std::vector<uint64_t> next(primes.size());  // next k to strike, per prime
  for (size_t i = 0; i < primes.size(); ++i) {
    const uint64_t s = primes[i];
    next[i] = (s - inverse_mod(2 * (p % s) % s, s)) % s;  // s | 2kp+1
    if (next[i] == 0) next[i] = s;
  }
  // q mod 8 from k mod 4: Mersenne factors are 1 or 7 mod 8, Wagstaff 1 or 3.
  bool k_mod4_ok[4];
  for (uint64_t r = 0; r < 4; ++r) {
    const uint64_t q8 = (2 * r * (p % 8) + 1) % 8;
    k_mod4_ok[r] = wagstaff ? (q8 == 1 || q8 == 3) : (q8 == 1 || q8 == 7);
  }
  std::vector<uint64_t> found;
  for (uint64_t k0 = 0; k0 <= k_max; k0 += block) {
    for (uint64_t j = 0; j < block; ++j) candidate[j] = k_mod4_ok[(k0 + j) & 3];
    for (size_t i = 0; i < primes.size(); ++i) {
      uint64_t k = next[i];
      for (; k < k0 + block; k += primes[i]) candidate[k - k0] = 0;
      next[i] = k;
    }
    for (uint64_t j = 0; j < block; ++j) {
      const uint64_t k = k0 + j;
      if (!candidate[j] || k == 0 || k > k_max) continue;
      const montgomery m(2 * k * p + 1);
      const uint64_t x = m.pow2(p);
      if (x == (wagstaff ? m.q - m.one : m.one) && is_prime(m.q)) found.push_back(k);
    }
  }
  return found;
}

struct search_job {
  uint64_t p, k_max;
  bool wagstaff;
};

using search_key = std::tuple<uint64_t, uint64_t, bool>;  // p, k_max, wagstaff

// Search results kept between runs (optional), one line per job:
// "p k_max wagstaff k...".
std::map<search_key, std::vector<uint64_t>> read_cache(const char* path) {
  std::map<search_key, std::vector<uint64_t>> cache;
  FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return cache;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    char* at = line;
    const uint64_t p = std::strtoull(at, &at, 10), k_max = std::strtoull(at, &at, 10);
    const bool wagstaff = std::strtoull(at, &at, 10) != 0;
    std::vector<uint64_t>& ks = cache[{p, k_max, wagstaff}];
    ks.clear();  // an exponent searched for two ranges is written twice
    for (char* end;; at = end) {
      const uint64_t k = std::strtoull(at, &end, 10);
      if (end == at) break;
      ks.push_back(k);
    }
  }
  std::fclose(f);
  return cache;
}

// Runs the jobs not in the cache on a few threads; result i belongs to job i.
std::vector<std::vector<uint64_t>> run_search(const std::vector<search_job>& jobs, const char* cache_path) {
  std::map<search_key, std::vector<uint64_t>> cache = read_cache(cache_path);
  const std::vector<uint32_t> primes = small_primes();
  std::vector<std::vector<uint64_t>> results(jobs.size());
  std::vector<size_t> todo;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto hit = cache.find({jobs[i].p, jobs[i].k_max, jobs[i].wagstaff});
    if (hit != cache.end()) {
      results[i] = hit->second;
    } else {
      todo.push_back(i);
    }
  }
  // An exponent in two ranges with the same bound is searched once.
  std::map<search_key, size_t> first_of;
  std::vector<std::pair<size_t, size_t>> copies;  // job, the job it copies
  std::vector<size_t> unique_todo;
  for (size_t i : todo) {
    const auto [at, fresh] = first_of.emplace(search_key{jobs[i].p, jobs[i].k_max, jobs[i].wagstaff}, i);
    if (fresh) {
      unique_todo.push_back(i);
    } else {
      copies.emplace_back(i, at->second);
    }
  }
  todo.swap(unique_todo);
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < search_threads; ++t) {
    pool.emplace_back([&] {
      for (size_t n; (n = next++) < todo.size();) {
        const search_job& j = jobs[todo[n]];
        results[todo[n]] = search_exponent(j.p, j.k_max, j.wagstaff, primes);
      }
    });
  }
  for (auto& t : pool) t.join();
  for (const auto& [i, from] : copies) results[i] = results[from];
  if (FILE* f = cache_path && !todo.empty() ? std::fopen(cache_path, "a") : nullptr) {
    for (size_t i : todo) {
      std::fprintf(f, "%llu %llu %d", static_cast<unsigned long long>(jobs[i].p), static_cast<unsigned long long>(jobs[i].k_max), jobs[i].wagstaff ? 1 : 0);
      for (uint64_t k : results[i]) std::fprintf(f, " %llu", static_cast<unsigned long long>(k));
      std::fprintf(f, "\n");
    }
    std::fclose(f);
  }
  return results;
}

// ---------------------------------------------------------------- rows

struct row {
  uint64_t p;
  int bit;
  uint64_t k;
  uint64_t k1 = 0, k2 = 0;  // composite rows: q = (2 k1 p + 1)(2 k2 p + 1)
  bool fixed = false;       // one of the given rows
  bool composite() const { return k1 != 0; }
};

int bit_level(uint64_t p, uint64_t k) {
  const u128 q = (static_cast<u128>(k) * p << 1) + 1;
  const uint64_t hi = static_cast<uint64_t>(q >> 64);
  return hi ? 127 - __builtin_clzll(hi) : 63 - __builtin_clzll(static_cast<uint64_t>(q));
}

// A range of table indices and what its rows hold. Fixed rows keep their
// index; with `ascending` the rows are sorted by bit level.
struct segment {
  const char* what;
  int first, count;
  uint64_t p_lo, p_hi;
  int bit_lo, bit_hi;
  bool ascending;
  std::vector<std::pair<int, row>> fixed;  // index, row
  std::vector<uint64_t> required_exponents;
  bool may_repeat;       // rows may appear twice when the range holds too few
  int search_exponents;  // how many exponents to search, spread over the range
  uint64_t k_max;        // search bound on k
};

struct table_spec {
  const char* name;
  bool wagstaff;
  int rows;
  uint64_t k_largest;  // no row's k may exceed the largest fixed k
  int kernel_calls;     // calls of the full self-test without the GPU sieve
  std::vector<segment> segments;
};

row fixed_row(uint64_t p, int bit, uint64_t k) { return row{p, bit, k, 0, 0, true}; }

table_spec mersenne_spec() {
  table_spec t{"mersenne", false, 2867, 17856408109488433059ull, 14717, {}};
  t.segments.push_back({"exponents of 44 to 60 million", 0, 679, 44000000, 60000000, 26, 90, false,
                        {{0, fixed_row(50804297, 67, 1777608657747ull)},
                         {2, fixed_row(49635893, 67, 2822192209735ull)},
                         {25, fixed_row(51375383, 69, 6940180143997ull)},
                         {57, fixed_row(47644171, 70, 24735972078953ull)},
                         {70, fixed_row(51038681, 71, 40470748619263ull)},
                         {88, fixed_row(53076719, 73, 120985819416700ull)},
                         {106, fixed_row(53123843, 74, 341136139967028ull)},
                         {210, fixed_row(51612269, 90, 17856408109488433059ull)}},
                        {}, false, 8000, 1 << 20});
  t.segments.push_back({"exponents of 332 to 800 million", 679, 641, 332000000, 800000000, 29, 84, false, {}, {}, false, 6000, 1 << 20});
  t.segments.push_back({"exponents 3321928097 to 3321933971", 1320, 237, 3321928097ull, 3321933971ull, 32, 94, true,
                        {{1547, fixed_row(3321928703ull, 90, 216815004777177520ull)},
                         {1552, fixed_row(3321931973ull, 92, 1239904465059470560ull)},
                         {1556, fixed_row(3321928619ull, 94, 5842180456452690237ull)}},
                        {3321928097ull, 3321933971ull}, true, 1000000, 1 << 28});
  t.segments.push_back({"exponents of 53 to 59 million, large factors", 1557, 1040, 53000000, 59000000, 63, 87, true, {}, {}, false, 12000, 1 << 20});
  t.segments.push_back({"exponents 100003 to 500957", 2597, 270, 100003, 500957, 17, 79, false,
                        {{2597, fixed_row(100043, 17, 1)}, {2866, fixed_row(500953, 79, 895189023449202923ull)}},
                        {100003, 500957}, false, 3000, 1 << 22});
  return t;
}

table_spec wagstaff_spec() {
  table_spec t{"wagstaff", true, 1591, 16907949315317640544ull, 9857, {}};
  // Free rows at 61..87 bits; only the two fixed small factors lie below.
  // 9199937, the range's top, has no factor with k below 2^30 and stays out.
  t.segments.push_back({"exponents 6050381 to 9199937", 0, 1591, 6050381, 9199937, 61, 87, false,
                        {{0, fixed_row(6100483, 25, 3)},
                         {2, fixed_row(6050381, 23, 1)},
                         {26, fixed_row(9119023, 61, 127432480740ull)},
                         {1000, fixed_row(8838391, 69, 54532772882024ull)},
                         {1078, fixed_row(8986573, 70, 130794482529660ull)},
                         {1290, fixed_row(8291839, 74, 2007968985640827ull)},
                         {1291, fixed_row(8334617, 74, 2031542075750565ull)},
                         {1292, fixed_row(9189623, 74, 1852203981465060ull)},
                         {1566, fixed_row(8115403, 85, 4456920670191405432ull)},
                         {1577, fixed_row(9003227, 86, 6728051548627937700ull)},
                         {1587, fixed_row(8111759, 87, 16907949315317640544ull)},
                         {1588, fixed_row(8955971, 87, 16041187235098685160ull)},
                         {1590, fixed_row(9151523, 87, 16089953733123135060ull)}},
                        {}, false, 16000, 1 << 20});
  return t;
}

// Exponents to search for a segment: the required ones, then primes spread
// evenly over the range (every prime when the range holds fewer).
std::vector<uint64_t> segment_exponents(const segment& s) {
  std::set<uint64_t> out(s.required_exponents.begin(), s.required_exponents.end());
  mpz_t z;
  mpz_init(z);
  const uint64_t step = std::max<uint64_t>(1, (s.p_hi - s.p_lo) / s.search_exponents);
  for (uint64_t start = s.p_lo - 1; start < s.p_hi && static_cast<int>(out.size()) < s.search_exponents + 2;) {
    mpz_set_ui(z, 0);
    mpz_import(z, 1, 1, sizeof(start), 0, 0, &start);
    mpz_nextprime(z, z);
    uint64_t p = 0;
    mpz_export(&p, nullptr, 1, sizeof(p), 0, 0, z);
    if (p > s.p_hi) break;
    out.insert(p);
    start = step == 1 ? p : std::max(p, start + step);
  }
  mpz_clear(z);
  return {out.begin(), out.end()};
}

// Prime and composite rows that the factors of one exponent give.
void rows_of_exponent(uint64_t p, const std::vector<uint64_t>& ks, std::vector<row>* out) {
  std::vector<uint64_t> big;  // factors no sieve removes
  for (uint64_t k : ks) {
    if (2 * k * p + 1 <= largest_sieve_prime) continue;
    big.push_back(k);
    out->push_back(row{p, bit_level(p, k), k});
  }
  for (size_t a = 0; a < big.size(); ++a) {
    for (size_t b = a + 1; b < big.size(); ++b) {
      const u128 k = static_cast<u128>(2) * big[a] * big[b] * p + big[a] + big[b];
      if (k >> 64) continue;
      out->push_back(row{p, bit_level(p, static_cast<uint64_t>(k)), static_cast<uint64_t>(k), big[a], big[b]});
    }
  }
}

uint64_t spread_hash(const row& r) {  // a fixed order that mixes exponents
  uint64_t h = r.p * 0x9E3779B97F4A7C15ull ^ r.k * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  return h * 0x94D049BB133111EBull;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "selftest_table_gen: %s\n", why.c_str());
  std::exit(1);
}

// How many CPU-sieve kernels take a one-bit stage at this bit level: the
// self-test's calls for a row without the GPU sieve.
int kernels_at(int bit) {
  const int top = bit + 1;
  const int n = (top <= 71) + (top <= 75) + (top <= 95);
  const int barrett_wide = (bit >= 64) * ((top <= 76) + (top <= 77) + (top <= 79));
  const int barrett_one_bit = (bit >= 65) * ((top <= 87) + (top <= 88) + (top <= 92));
  return n + barrett_wide + barrett_one_bit;
}

using row_key = std::pair<uint64_t, uint64_t>;  // exponent, k

// A run of free table indices whose rows lie in [lo, hi] bits and come from
// one pool; the first `pinned` rows hold the required exponents.
struct slot_run {
  std::vector<int> index;
  int lo, hi;
  bool ascending;
  const std::vector<row>* pool;
  std::vector<row> rows;
  size_t pinned = 0;
  bool may_repeat = false;
};

// Fills a run from its pool, one bit level at a time in turn so that the
// rows cover the levels evenly; the required exponents get a row first.
void pick_rows(slot_run* run, const std::vector<uint64_t>& required, std::set<row_key>* used, const char* what) {
  const size_t n = run->index.size();
  std::map<int, std::vector<row>> by_bit;
  for (const row& r : *run->pool) {
    if (r.bit >= run->lo && r.bit <= run->hi && !used->count({r.p, r.k})) by_bit[r.bit].push_back(r);
  }
  for (auto& [bit, rows] : by_bit) {
    std::sort(rows.begin(), rows.end(), [](const row& a, const row& b) { return spread_hash(a) > spread_hash(b); });
  }
  auto take = [&](const row& r) {
    run->rows.push_back(r);
    used->insert({r.p, r.k});
  };
  for (uint64_t p : required) {
    const row* best = nullptr;
    for (const row& r : *run->pool) {
      if (r.p == p && !used->count({r.p, r.k}) && r.bit >= run->lo && r.bit <= run->hi && (!best || r.bit < best->bit)) best = &r;
    }
    if (!best) fail(std::string(what) + ": no row for exponent " + std::to_string(p));
    take(*best);
  }
  run->pinned = run->rows.size();
  std::map<int, size_t> cursor;
  bool repeating = false;
  while (run->rows.size() < n) {
    bool took = false;
    for (auto& [bit, rows] : by_bit) {
      size_t& c = cursor[bit];
      while (!repeating && c < rows.size() && used->count({rows[c].p, rows[c].k})) ++c;
      if (c == rows.size() || run->rows.size() == n) continue;
      take(rows[c++]);
      took = true;
    }
    if (!took && run->may_repeat && !repeating) {
      // The exponent range holds too few known factors: its rows run twice.
      repeating = true;
      cursor.clear();
      run->pinned = n;  // a repeated row is never swapped out
      continue;
    }
    if (!took) fail(std::string(what) + ": only " + std::to_string(run->rows.size()) + " of " + std::to_string(n) + " rows at " + std::to_string(run->lo) + ".." + std::to_string(run->hi) + " bits");
  }
}

// Cuts a segment into runs: one for a segment in any order, else one between
// each two fixed rows, its bit levels between theirs.
std::vector<slot_run> segment_runs(const segment& s, const std::vector<row>* pool, std::vector<row>* table) {
  std::vector<bool> fixed(s.count);
  for (const auto& [index, r] : s.fixed) {
    (*table)[index] = r;
    fixed[index - s.first] = true;
  }
  std::vector<slot_run> runs;
  slot_run run{{}, s.bit_lo, s.bit_hi, s.ascending, pool, {}, 0, s.may_repeat};
  for (int i = s.first; i < s.first + s.count; ++i) {
    if (!fixed[i - s.first]) {
      run.index.push_back(i);
    } else if (s.ascending) {
      run.hi = (*table)[i].bit;
      if (!run.index.empty()) runs.push_back(run);
      run = slot_run{{}, (*table)[i].bit, s.bit_hi, true, pool, {}, 0, s.may_repeat};
    }
  }
  if (!run.index.empty()) runs.push_back(run);
  return runs;
}

// Swaps rows for others of their run until the rows' kernel calls add up to
// the target, each swap moving toward it by the nearest bit level.
void meet_call_target(std::vector<slot_run>* runs, int total, int target, std::set<row_key>* used, const char* name) {
  while (total != target) {
    bool moved = false;
    for (slot_run& run : *runs) {
      for (size_t j = run.pinned; j < run.rows.size() && total != target; ++j) {
        const int need = target - total;
        const row& old = run.rows[j];
        const row* best = nullptr;
        for (const row& c : *run.pool) {
          if (c.bit < run.lo || c.bit > run.hi || used->count({c.p, c.k})) continue;
          const int delta = kernels_at(c.bit) - kernels_at(old.bit);
          if (delta == 0 || (delta > 0) != (need > 0) || std::abs(delta) > std::abs(need)) continue;
          if (!best || std::abs(c.bit - old.bit) < std::abs(best->bit - old.bit)) best = &c;
        }
        if (!best) continue;
        total += kernels_at(best->bit) - kernels_at(old.bit);
        used->erase({old.p, old.k});
        used->insert({best->p, best->k});
        run.rows[j] = *best;
        moved = true;
      }
    }
    if (!moved) fail(std::string(name) + ": cannot reach " + std::to_string(target) + " kernel calls, stuck at " + std::to_string(total));
  }
}

void place_runs(std::vector<slot_run>* runs, std::vector<row>* table) {
  for (slot_run& run : *runs) {
    std::sort(run.rows.begin(), run.rows.end(), [&](const row& a, const row& b) {
      if (run.ascending && a.bit != b.bit) return a.bit < b.bit;
      return a.p != b.p ? a.p < b.p : a.k < b.k;
    });
    for (size_t j = 0; j < run.rows.size(); ++j) (*table)[run.index[j]] = run.rows[j];
  }
}

// ---------------------------------------------------------------- checks

void check_row(const table_spec& t, int index, const row& r) {
  mpz_t p, k, q, q1, q2, lo, x;
  mpz_inits(p, k, q, q1, q2, lo, x, nullptr);
  mpz_import(p, 1, 1, sizeof(r.p), 0, 0, &r.p);
  mpz_import(k, 1, 1, sizeof(r.k), 0, 0, &r.k);
  mpz_mul(q, k, p);
  mpz_mul_2exp(q, q, 1);
  mpz_add_ui(q, q, 1);
  const std::string where = std::string(t.name) + " row " + std::to_string(index);
  if (mpz_probab_prime_p(p, 30) == 0) fail(where + ": exponent not prime");
  if (mpz_sizeinbase(q, 2) != static_cast<size_t>(r.bit) + 1) fail(where + ": factor outside its bit level");
  const unsigned long q8 = mpz_fdiv_ui(q, 8);
  if (t.wagstaff ? (q8 != 1 && q8 != 3) : (q8 != 1 && q8 != 7)) fail(where + ": factor of the wrong residue mod 8");
  mpz_set_ui(x, 2);
  mpz_powm(x, x, p, q);
  if (t.wagstaff) mpz_add_ui(x, x, 1);
  if (mpz_cmp_ui(x, 1) != 0 && !(t.wagstaff && mpz_cmp(x, q) == 0)) fail(where + ": not a factor");
  if (r.composite()) {
    for (uint64_t ki : {r.k1, r.k2}) {
      mpz_import(q1, 1, 1, sizeof(ki), 0, 0, &ki);
      mpz_mul(q1, q1, p);
      mpz_mul_2exp(q1, q1, 1);
      mpz_add_ui(q1, q1, 1);
      if (mpz_probab_prime_p(q1, 30) == 0 || mpz_cmp_ui(q1, largest_sieve_prime) <= 0 || !mpz_divisible_p(q, q1)) fail(where + ": bad composite");
      mpz_divexact(q, q, q1);
    }
    if (mpz_cmp_ui(q, 1) != 0) fail(where + ": composite is not the product of its two factors");
  } else if (mpz_probab_prime_p(q, 30) == 0) {
    fail(where + ": factor not prime, nor split into two");
  }
  if (r.k > t.k_largest) fail(where + ": k above the largest fixed k");
  mpz_clears(p, k, q, q1, q2, lo, x, nullptr);
}

// ---------------------------------------------------------------- output

void write_table(const table_spec& t, const std::vector<row>& table, const std::string& dir, int composites) {
  const std::string path = dir + "/selftest_table_" + t.name + ".cpp";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) fail("cannot write " + path);
  std::fprintf(f, "// Known factors of %s numbers for the self-test: %d rows, of which %d are\n",
               t.wagstaff ? "Wagstaff" : "Mersenne", t.rows, composites);
  std::fprintf(f, "// products of two prime factors. Generated by tools/selftest_table_gen.cpp\n");
  std::fprintf(f, "// (the command is in its header); do not edit by hand.\n");
  std::fprintf(f, "#include \"app/selftest_table.h\"\n\n");
  std::fprintf(f, "#%s WAGSTAFF\n\n", t.wagstaff ? "ifdef" : "ifndef");
  std::fprintf(f, "const uint32_t selftest_exponent[SELFTEST_CASES] = {\n");
  for (size_t i = 0; i < table.size(); ++i) std::fprintf(f, "%s%llu,%s", i % 8 ? " " : "    ", static_cast<unsigned long long>(table[i].p), i % 8 == 7 || i + 1 == table.size() ? "\n" : "");
  std::fprintf(f, "};\n\nconst int32_t selftest_bit_min[SELFTEST_CASES] = {\n");
  for (size_t i = 0; i < table.size(); ++i) std::fprintf(f, "%s%d,%s", i % 16 ? " " : "    ", table[i].bit, i % 16 == 15 || i + 1 == table.size() ? "\n" : "");
  std::fprintf(f, "};\n\nconst uint64_t selftest_k[SELFTEST_CASES] = {\n");
  for (size_t i = 0; i < table.size(); ++i) std::fprintf(f, "%s%lluull,%s", i % 4 ? " " : "    ", static_cast<unsigned long long>(table[i].k), i % 4 == 3 || i + 1 == table.size() ? "\n" : "");
  std::fprintf(f, "};\n\n#endif\n");
  std::fclose(f);
}

void write_composites(FILE* f, const table_spec& t, const std::vector<row>& table) {
  std::fprintf(f, "inline constexpr composite_row %s_composites[] = {\n", t.name);
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].composite()) std::fprintf(f, "    {%zu, %lluull, %lluull},\n", i, static_cast<unsigned long long>(table[i].k1), static_cast<unsigned long long>(table[i].k2));
  }
  std::fprintf(f, "};\n\n");
}

std::vector<row> build_table(const table_spec& t, const char* cache_path) {
  std::vector<search_job> jobs;
  std::vector<std::vector<uint64_t>> exponents;
  for (const segment& s : t.segments) {
    exponents.push_back(segment_exponents(s));
    for (uint64_t p : exponents.back()) {
      const bool required = std::count(s.required_exponents.begin(), s.required_exponents.end(), p) != 0;
      jobs.push_back({p, required ? std::max(s.k_max, k_max_required) : s.k_max, t.wagstaff});
    }
  }
  const std::vector<std::vector<uint64_t>> found = run_search(jobs, cache_path);

  std::vector<row> table(t.rows);
  std::set<row_key> used;
  int total = 0;
  for (const segment& s : t.segments) {
    for (const auto& [index, r] : s.fixed) {
      used.insert({r.p, r.k});
      total += kernels_at(r.bit);
    }
  }
  std::vector<std::vector<row>> pools(t.segments.size());
  std::vector<slot_run> runs;
  size_t job = 0;
  for (size_t si = 0; si < t.segments.size(); ++si) {
    const segment& s = t.segments[si];
    for (size_t i = 0; i < exponents[si].size(); ++i, ++job) rows_of_exponent(jobs[job].p, found[job], &pools[si]);
    pools[si].erase(std::remove_if(pools[si].begin(), pools[si].end(), [&](const row& r) { return r.k > t.k_largest; }), pools[si].end());
    {
      std::map<int, int> hist;
      for (const row& r : pools[si]) ++hist[r.bit];
      std::string h;
      for (auto [b, n] : hist) h += " " + std::to_string(b) + ":" + std::to_string(n);
      std::fprintf(stderr, "%s pool by bit:%s\n", s.what, h.c_str());
    }
    std::vector<uint64_t> required = s.required_exponents;
    for (slot_run& run : segment_runs(s, &pools[si], &table)) {
      pick_rows(&run, required, &used, s.what);
      required.clear();
      for (const row& r : run.rows) total += kernels_at(r.bit);
      runs.push_back(std::move(run));
    }
    std::fprintf(stderr, "%s %s: %zu exponents searched, %zu candidate rows\n", t.name, s.what, exponents[si].size(), pools[si].size());
  }
  meet_call_target(&runs, total, t.kernel_calls, &used, t.name);
  place_runs(&runs, &table);
  // Fixed rows with a composite factor: split it by the factors found for its
  // exponent, so that the tests can check both parts.
  for (row& r : table) {
    for (size_t j = 0; r.fixed && j < jobs.size(); ++j) {
      if (jobs[j].p != r.p) continue;
      const u128 q = (static_cast<u128>(r.k) * r.p << 1) + 1;
      for (uint64_t k1 : found[j]) {
        const u128 q1 = (static_cast<u128>(k1) * r.p << 1) + 1;
        if (q1 == q || q % q1 != 0 || (q / q1 - 1) % (2 * r.p) != 0) continue;
        r.k1 = k1;
        r.k2 = static_cast<uint64_t>((q / q1 - 1) / (2 * r.p));
        break;
      }
    }
  }
  for (int i = 0; i < t.rows; ++i) check_row(t, i, table[i]);
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <table folder (app)> <test folder (tests/app)> [search cache file]\n", argv[0]);
    return 2;
  }
  const std::string composites_path = std::string(argv[2]) + "/selftest_table_composites.h";
  FILE* f = std::fopen(composites_path.c_str(), "w");
  if (!f) fail("cannot write " + composites_path);
  std::fprintf(f, "// The composite rows of the self-test tables, q = (2 k1 p + 1)(2 k2 p + 1), so\n");
  std::fprintf(f, "// that the tests can check both prime factors. Generated by\n");
  std::fprintf(f, "// tools/selftest_table_gen.cpp; do not edit by hand.\n#pragma once\n\n#include <cstdint>\n\n");
  std::fprintf(f, "struct composite_row {\n  int index;\n  uint64_t k1, k2;\n};\n\n");
  for (const table_spec& t : {mersenne_spec(), wagstaff_spec()}) {
    const std::vector<row> table = build_table(t, argc == 4 ? argv[3] : nullptr);
    const int composites = static_cast<int>(std::count_if(table.begin(), table.end(), [](const row& r) { return r.composite(); }));
    write_table(t, table, argv[1], composites);
    write_composites(f, t, table);
    std::fprintf(stderr, "%s: %d rows, %d composite\n", t.name, t.rows, composites);
  }
  std::fclose(f);
  return 0;
}
