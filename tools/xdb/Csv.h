// Comma-separated values as xdb reads and writes them (RFC 4180, UTF-8):
// a streaming reader that names each record by the physical line it starts
// on, and the writers of one record as a CSV line or as a JSON object line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qdb::xdb {

// Reads records from a stream, a buffer at a time (memory does not grow with
// the input).
//  - Cells are separated by commas, records by CRLF or LF; a cell in double
//    quotes may hold commas, line breaks and doubled quotes ("").
//  - A line with nothing on it is no record (a record of one empty cell is
//    written as "").
//  - A UTF-8 byte order mark at the very start is skipped.
//  - Cell text is taken as it is: blanks stay, bytes are not checked here.
// A record that breaks the rules is reported as Bad with the reason, and
// reading goes on at the next line outside quotes; a quote still open at the
// end of the input is Bad too, and ends the input.
class CsvReader {
 public:
  explicit CsvReader(std::FILE* in) : in_(in) {}

  enum class Result { Record, Bad, End };
  // Reads the next record into cells (reusing their storage).
  Result Next(std::vector<std::string>& cells);
  // The physical line (from 1) the last record read starts on.
  std::int64_t Line() const { return recordLine_; }
  // Why the last record was Bad.
  const std::string& Problem() const { return problem_; }
  // Bytes read from the stream so far.
  std::int64_t BytesRead() const { return bytesRead_; }

 private:
  static constexpr int kEnd = -1;
  int Peek() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool Fill();
  // Skips the rest of a broken record's line.
  void SkipLine();
  Result Fail(std::string problem);

  std::FILE* in_;
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  std::size_t pos_ = 0, len_ = 0;
  bool started_ = false;
  std::int64_t line_ = 1;
  std::int64_t recordLine_ = 0;
  std::int64_t bytesRead_ = 0;
  std::string problem_;
};

// Appends one record as a CSV line ending in CRLF. A cell is quoted only
// when it must be: it holds a quote, a comma, CR or LF, starts or ends with a
// blank or tab (so that a reader that trims cells keeps them), or it is the
// only cell of the record and empty (else the line would be blank).
void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& cells);

// Appends one JSON object line {"name":"value",...}: names and values as JSON
// strings, control characters escaped, other characters as they are.
void AppendJsonRecord(std::string& out, const std::vector<std::string>& names,
                      const std::vector<std::string_view>& values);

}  // namespace qdb::xdb
