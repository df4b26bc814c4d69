// Packs the sieve primes into the GPU sieve's tables, row by row in the order
// of layout.h: plain rows, the full row, then each packed group as its leader
// followed by passes of 3 (first group) or 4 rows per column, each pass
// against the column's prime just above it.
#include "gpusieve/tables.h"

#include <cassert>
#include <cstdio>

#include "gpusieve/layout.h"

bool gpu_sieve_rows_allowed(uint32_t rows) {
  if (rows <= 1) return true;
  if (rows <= 25) return (rows - 1) % 3 == 0;
  if (rows == 26) return false;
  if (rows <= 48) return (rows - 26) % 3 == 1;
  if (rows <= 317) return rows % 4 == 1;
  return (rows - 317) % 4 == 1;
}

gpu_sieve_count adjust_gpu_sieve_primes(int32_t configured) {
  if (configured > GPU_SIEVE_PRIMES_MAX) configured = GPU_SIEVE_PRIMES_MAX;
  // Below 54 there is no whole row: 54 primes, no rows.
  int32_t primes = configured < 54 ? 54 : (configured - 54) / 256 * 256 + 54;
  for (;;) {
    const uint32_t rows = static_cast<uint32_t>(primes - 54) / 256;
    if (gpu_sieve_rows_allowed(rows)) return {primes, static_cast<int32_t>(rows)};
    primes += 256;
  }
}

namespace {

// floor((2^32 - 1) / x), the plain rows' and first group's reciprocal
// without its + 1.
uint32_t reciprocal_floor(uint32_t x) { return 0xFFFFFFFFu / x; }

// floor(2^32 / x - 0.5) in double precision, the second and third groups'.
uint32_t reciprocal_rounded(uint32_t x) { return static_cast<uint32_t>(4294967296.0 / x - 0.5); }

template <class Group>
uint32_t group_reciprocal(uint32_t x) {
  return Group::rounded_reciprocal ? reciprocal_rounded(x) : reciprocal_floor(x);
}

struct table_writer {
  const uint32_t* primes;
  uint32_t* pinfo;    // words
  int32_t* rowinfo;   // words
  uint32_t offset;    // bytes used of pinfo so far
  uint32_t bad_compress;

  void row_entry(uint32_t row, uint32_t row_offset, uint32_t first_prime, uint32_t group_size, uint32_t mask) {
    assert(row_offset == gs_row_offset(row));
    rowinfo[RI_ROW_OFFSET + row] = static_cast<int32_t>(row_offset);
    rowinfo[RI_ROW_FIRST_PRIME + row] = static_cast<int32_t>(first_prime);
    rowinfo[RI_ROW_GROUP_SIZE + row] = static_cast<int32_t>(group_size);
    rowinfo[RI_ROW_MASK + row] = static_cast<int32_t>(mask);
  }

  uint32_t* words() { return pinfo + offset / 4; }

  void plain_row(uint32_t row) {
    const uint32_t first = GS_ROW_PRIMES_START + row * GS_ROW_PRIMES;
    row_entry(row, offset, first, 1, PLAIN_ROW_MASK);
    uint32_t* w = words();
    for (uint32_t j = 0; j < GS_ROW_PRIMES; ++j) {
      const uint32_t p = primes[first + j];
      w[j] = p << 16;
      w[GS_ROW_PRIMES + j] = reciprocal_floor(p) + 1;
    }
    offset += PLAIN_ROW_BYTES;
  }

  // The full row and the leaders: bit to clear, reciprocal, prime.
  void wide_row(uint32_t row, uint32_t first, uint32_t group_size, bool rounded) {
    row_entry(row, offset, first, group_size, 0);
    uint32_t* w = words();
    for (uint32_t j = 0; j < GS_ROW_PRIMES; ++j) {
      const uint32_t p = primes[first + j * group_size];
      w[j] = 0;
      w[GS_ROW_PRIMES + j] = rounded ? reciprocal_rounded(p) : reciprocal_floor(p) + 1;
      w[2 * GS_ROW_PRIMES + j] = p;
    }
    offset += WIDE_ROW_BYTES;
  }

  template <class Group>
  void packed_group(uint32_t rows) {
    const uint32_t size = rows - Group::leader_row;  // G
    const uint32_t first = Group::first_prime;
    wide_row(Group::leader_row, first, size, Group::rounded_reciprocal);
    const uint32_t mask = ~((1u << Group::shift) - 1);
    for (uint32_t i = 1; i < size; ++i) {
      row_entry(Group::leader_row + i, offset + (i - 1) * PACKED_ROW_BYTES, first + i, size, mask);
    }
    uint32_t* packed = words();  // packed row i at packed + 256 * (i - 1)
    for (uint32_t pass = 0; pass < (size - 1) / Group::step; ++pass) {
      for (uint32_t j = 0; j < GS_ROW_PRIMES; ++j) {
        const uint32_t* column = primes + first + j * size;
        const uint32_t ref = column[Group::step * pass];
        for (uint32_t k = 1; k <= Group::step; ++k) {
          const uint32_t i = Group::step * pass + k;
          const uint32_t p = column[i];
          const uint32_t h = (p - ref) / 2;
          const uint32_t d = group_reciprocal<Group>(ref) - group_reciprocal<Group>(p);
          if (h > GS_H_LIMIT || d > Group::d_limit) {
            std::printf("Bad compress: %d, %d, %d\n", static_cast<int>(p), static_cast<int>(h),
                        static_cast<int>(d));
            ++bad_compress;
          }
          packed[GS_ROW_PRIMES * (i - 1) + j] = ((d << 7) + h) << Group::shift;
        }
      }
    }
    offset += (size - 1) * PACKED_ROW_BYTES;
  }
};

}  // namespace

gpu_sieve_packing pack_gpu_sieve_tables(const uint32_t* primes, int32_t rows_signed, uint8_t* pinfo,
                                        uint8_t* rowinfo) {
  const uint32_t rows = static_cast<uint32_t>(rows_signed);
  assert(gpu_sieve_rows_allowed(rows) && rows <= GPU_SIEVE_MAX_ROWS);
  table_writer out{primes, reinterpret_cast<uint32_t*>(pinfo), reinterpret_cast<int32_t*>(rowinfo),
                   PINFO_HEAD_BYTES, 0};

  for (uint32_t r = 0; r < rows && r < GS_PLAIN_ROWS; ++r) out.plain_row(r);
  if (rows >= 27) out.wide_row(GS_FULL_ROW, GS_FULL_ROW_FIRST_PRIME, 1, false);
  if (rows > gs_group1::leader_row) out.packed_group<gs_group1>(rows < gs_group1::end_row ? rows : gs_group1::end_row);
  if (rows > gs_group2::leader_row) out.packed_group<gs_group2>(rows < gs_group2::end_row ? rows : gs_group2::end_row);
  if (rows > gs_group3::leader_row) out.packed_group<gs_group3>(rows);

  const uint32_t count = GS_ROW_PRIMES_START + GS_ROW_PRIMES * rows;
  for (uint32_t i = GS_FIRST_SIEVE_PRIME; i < count; ++i) {
    out.rowinfo[RI_PRIME_ENTRIES + 2 * i] = static_cast<int32_t>(primes[i]);
  }
  return {out.offset, out.bad_compress};
}
