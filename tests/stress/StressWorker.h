// What every process of the shared-table stress run has in common: its random
// choices, its tokens (values nobody else writes) and its log.
#pragma once

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/stress/StressLog.h"

namespace qdb::stress {

constexpr int kRecords = 4;  // the workers share these few records
constexpr int kKeySize = 4;

class Worker {
 public:
  Worker(const std::string& prefix, unsigned seed, std::ofstream& log)
      : name_(prefix + std::to_string(seed)), random_(seed), log_(log) {}
  virtual ~Worker() = default;
  virtual void Step() = 0;

 protected:
  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  // A value nobody else ever writes (each worker of a run has its own seed).
  std::string Token() { return name_ + "-" + std::to_string(++sequence_); }
  const std::string& RandomField() { return kValueFields[static_cast<std::size_t>(Pick(3))]; }
  // The pause of a user between reading a record and changing it.
  void Think() { std::this_thread::sleep_for(std::chrono::microseconds(Pick(3000))); }

  void Stored(const std::string& record, const std::string& field, const std::string& from, const std::string& to) {
    log_ << FormatStored(record, field, from, to) << '\n';
    log_.flush();
  }
  void Refused(const std::string& message) {
    const bool lock = message.find("try again") != std::string::npos;
    log_ << FormatMessage(lock ? Entry::Retried : Entry::Refused, message) << '\n';
    log_.flush();
  }

  std::string name_;
  std::mt19937 random_;
  std::ofstream& log_;
  int sequence_ = 0;
};

}  // namespace qdb::stress
