#pragma once
// What the stand-in client recorded of its starts, one JSON line each. The
// client runs on its own, so the records are waited for.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tallemor::testing {

inline std::vector<nlohmann::json> stand_in_records(const std::filesystem::path& file) {
  std::vector<nlohmann::json> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// The records once there are `count` of them, or what there is when `limit`
// runs out: only a guard against a client that never starts.
inline std::vector<nlohmann::json> stand_in_records_when_written(const std::filesystem::path& file, std::size_t count,
                                                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto records = stand_in_records(file);
    if (records.size() >= count || std::chrono::steady_clock::now() > deadline) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tallemor::testing
