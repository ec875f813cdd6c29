// What the fuzz targets share: failing a check, the scratch folder, and the
// list of targets.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tests/fuzz/FuzzTargets.h"

namespace qdb::fuzz {
namespace {

class Scratch {
 public:
  Scratch() {
    // /dev/shm is used when it is writable; otherwise the system temporary folder is used.
    std::string base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/qdb-fuzz-XXXXXX";
    // mkdtemp replaces XXXXXX in place with a unique name and creates the folder. Without a folder
    // no target can run, so the process aborts.
    if (!::mkdtemp(pattern.data())) {
      std::perror("qdb fuzz: cannot make a scratch folder");
      std::abort();
    }
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void Fail(const std::string& what) { throw FuzzFailure(what); }

const std::string& ScratchFolder() {
  // Made on the first call and destroyed at exit, which removes the folder.
  static const Scratch scratch;
  return scratch.Path();
}

std::string Show(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Backslash is escaped too, so \x in the result always starts an escape; a tab, for example,
    // shows as \x09.
    if (u >= 0x20 && u < 0x7f && c != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[u >> 4];
      shown += kHex[u & 15];
    }
  }
  return shown + "'";
}

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"filter_lines", &FilterLines},
      {"schema_text", &SchemaText},
      {"form_text", &FormText},
      {"damaged_data_file", &DamagedDataFile},
  };
  return targets;
}

}  // namespace qdb::fuzz
