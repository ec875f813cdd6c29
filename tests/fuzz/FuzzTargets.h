// The fuzz targets: each takes one input and checks what the suite makes of
// it. The same functions run under libFuzzer (one program per target) and
// in the replay test, which feeds them every saved input.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qdb::fuzz {

// A check that failed. It is not a qdb::Exception, so that no target
// mistakes it for a refusal it expects.
class FuzzFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what);

// A folder for the targets' files, made once per process and removed at
// exit. A memory-backed folder is preferred: the targets write data files
// with synchronous commits thousands of times.
const std::string& ScratchFolder();

// Text quoted for a failure message: bytes outside printable ASCII as \xNN.
std::string Show(std::string_view text);

// Filter lines, one per input line, on a small open table; accepted lines and
// the records they select are compared with the documented semantics.
void FilterLines(std::string_view input);
// A schema file: loaded, compared with the documented format, then created
// as a data file, filled, reopened and saved again.
void SchemaText(std::string_view input);
// Form text read into registered classes; the text written back must read
// back into objects that write the same text.
void FormText(std::string_view input);
// A data file's bytes: opened read-only and read-write, walked with every
// field read, then an edit and an append posted.
void DamagedDataFile(std::string_view input);

struct Target {
  const char* name;  // also the folder of its saved inputs
  void (*run)(std::string_view input);
};
const std::vector<Target>& Targets();

}  // namespace qdb::fuzz
