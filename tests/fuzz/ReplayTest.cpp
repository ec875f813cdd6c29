// Replays every saved input of every fuzz target (its seed corpus and the
// inputs kept from failures) as an ordinary test, so that the sanitizer
// build checks them on every run, with or without a fuzzer at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "tests/fuzz/FuzzTargets.h"

namespace {

using qdb::fuzz::Target;

std::vector<std::filesystem::path> SavedInputs(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

}  // namespace

namespace qdb::fuzz {
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
}  // namespace qdb::fuzz

namespace {

TEST_P(FuzzReplay, EverySavedInputPassesItsChecks) {
  const Target& target = GetParam();
  const std::string base = QDB_FUZZ_INPUTS;
  const auto corpus = SavedInputs(base + "/corpus/" + target.name);
  const auto kept = SavedInputs(base + "/regressions/" + target.name);
  // A target without seeds would replay nothing and pass.
  ASSERT_FALSE(corpus.empty()) << "no seed corpus for " << target.name;
  std::vector<std::filesystem::path> inputs = corpus;
  inputs.insert(inputs.end(), kept.begin(), kept.end());
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
      target.run(bytes);
    } catch (const qdb::fuzz::FuzzFailure& failure) {
      ADD_FAILURE() << path.string() << ": " << failure.what();
    } catch (const qdb::Exception& error) {
      ADD_FAILURE() << path.string() << ": unexpected " << error.Message();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(qdb::fuzz::Targets()),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
