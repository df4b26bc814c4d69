// A state record with the streams and buffers a class driver uses, created
// on the device layer as start-up creates them and released afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/mystuff.h"
#include "device/runtime.h"
#include "engine/cpu_sieve.h"

// Builds a state record that a class driver can run on without the program's start-up. The
// constructor copies a stream_setup into the record, sets the sieve limits and then creates the
// streams and buffers; the destructor releases them by the counts kept in the record. Tests may
// change other fields between runs, but must leave both stream counts alone.
struct stream_setup {
  int32_t num_streams;
  int32_t cpu_streams;
  int32_t threads_per_grid;
  int32_t allow_sleep;
};

class class_device_record {
 public:
  explicit class_device_record(const stream_setup& s) : m_(std::make_unique<mystuff_t>()) {
    // A function-local static runs sieve_init once per process, however many records are built.
    static const bool sieve_ready = (sieve_init(), true);
    (void)sieve_ready;
    m_->num_streams = s.num_streams;
    m_->cpu_streams = s.cpu_streams;
    m_->threads_per_grid = s.threads_per_grid;
    m_->allow_sleep = s.allow_sleep;
    m_->mode = MODE_NORMAL;
    m_->sieve_primes = 25000;
    m_->sieve_primes_min = SIEVE_PRIMES_MIN;
    m_->sieve_primes_max = SIEVE_PRIMES_MAX;
    m_->sieve_primes_upper_limit = SIEVE_PRIMES_MAX;
    m_->sieve_primes_adjust = 0;
    const size_t table_bytes = static_cast<size_t>(s.threads_per_grid) * sizeof(uint32_t);
    for (int j = 0; j < s.num_streams; ++j) {
      // EXPECT, because gtest's fatal assertions cannot be used in a constructor.
      EXPECT_EQ(dev_stream_create(&m_->stream[j]), DEV_SUCCESS);
      EXPECT_EQ(dev_malloc(reinterpret_cast<void**>(&m_->d_ktab[j]), table_bytes), DEV_SUCCESS);
    }
    // CPU streams add host tables only: 3 streams and 2 CPU streams give three device tables and
    // five host tables.
    for (int j = 0; j < s.num_streams + s.cpu_streams; ++j) {
      EXPECT_EQ(dev_host_alloc(reinterpret_cast<void**>(&m_->h_ktab[j]), table_bytes), DEV_SUCCESS);
    }
    // A count word and ten factors of three words take 31 of the 32.
    EXPECT_EQ(dev_host_alloc(reinterpret_cast<void**>(&m_->h_RES), 32 * sizeof(uint32_t)), DEV_SUCCESS);
    EXPECT_EQ(dev_malloc(reinterpret_cast<void**>(&m_->d_RES), 32 * sizeof(uint32_t)), DEV_SUCCESS);
  }
  ~class_device_record() {
    // Queued work may still use the buffers, so it must finish before they are freed.
    dev_synchronize();
    for (int j = 0; j < m_->num_streams; ++j) {
      // A test that destroys a stream itself must null its entry, or it would be destroyed twice.
      if (m_->stream[j] != nullptr) dev_stream_destroy(m_->stream[j]);
      dev_free(m_->d_ktab[j]);
    }
    for (int j = 0; j < m_->num_streams + m_->cpu_streams; ++j) dev_free_host(m_->h_ktab[j]);
    dev_free_host(m_->h_RES);
    dev_free(m_->d_RES);
  }
  class_device_record(const class_device_record&) = delete;
  class_device_record& operator=(const class_device_record&) = delete;
  mystuff_t* get() { return m_.get(); }
  mystuff_t* operator->() { return m_.get(); }

 private:
  std::unique_ptr<mystuff_t> m_;
};
