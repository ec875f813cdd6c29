// The sqlite3 shell as another program of the storage tests.
#include <stdio.h>

#include <filesystem>

#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {

// Writes the SQL to a script beside the data file, feeds it to the sqlite3 shell, which stops at
// the first error, and answers all it printed, errors included; a nonzero exit fails the test.
std::string RunSqliteShell(const std::string& path, const std::string& sql) {
  const std::string script = path + ".sql";
  {
    std::FILE* out = std::fopen(script.c_str(), "w");
    EXPECT_NE(out, nullptr);
    // Answers empty text here; the EXPECT above already failed the test.
    if (!out) return {};
    std::fputs(sql.c_str(), out);
    std::fclose(out);
  }
  const std::string command = "sqlite3 -batch -bail '" + path + "' < '" + script + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return {};
  std::string printed;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) printed.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << sql << "\n" << printed;
  std::filesystem::remove(script);
  return printed;
}

}  // namespace qdb::test
