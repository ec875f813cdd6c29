// Code-point arithmetic on record texts and the segment packing of record
// buffers.
#include "table/RecordText.h"

#include <algorithm>
#include <cstring>

namespace qdb::recordtext {
namespace {

// A byte of the form 10xxxxxx continues a sequence; every other byte starts a code point, so
// counting and walking code points only need this test.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset of code point Index (from 0), or text.size() when the text has
// fewer code points.
std::size_t ByteOffset(std::string_view text, int Index) {
  std::size_t pos = 0;
  // Each step passes one lead byte and its continuation bytes. For "aéb" (bytes 61 C3 A9 62) and
  // Index 2, pos goes 1, then 3, the offset of 'b'. An Index past the end stops at text.size().
  while (Index > 0 && pos < text.size()) {
    ++pos;
    while (pos < text.size() && IsContinuation(text[pos])) ++pos;
    --Index;
  }
  return pos;
}

// Whether the first n bytes are all single-byte characters, eight at a time.
bool AsciiPrefix(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // The mask tests the top bit of all eight bytes at once, whatever the byte order; memcpy reads
    // the word without needing alignment.
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) & 0x80) return false;
  return true;
}

// Segment k starts at 4 + 256 * k, so segment 12 starts at 3076 and ends at byte 3331, just before
// the bookmark.
std::uint8_t* Segment(std::uint8_t* Buffer, int Index) { return Buffer + kFirstSegment + Index * kSegmentStride; }
const std::uint8_t* Segment(const std::uint8_t* Buffer, int Index) {
  return Buffer + kFirstSegment + Index * kSegmentStride;
}

}  // namespace

int Length(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

std::string_view Mid(std::string_view text, int Start, int Count) {
  if (Start < 1 || Count <= 0) return {};
  const std::size_t begin = ByteOffset(text, Start - 1);
  // ByteOffset clamps to the end of the rest, so end never passes the text's size.
  const std::size_t end = begin + ByteOffset(text.substr(begin), Count);
  return text.substr(begin, end - begin);
}

std::optional<std::string_view> Span(std::string_view text, int Start, int Count) {
  // Unlike Mid, a Count of 0 is allowed; it answers an empty view when the first Start - 1 code
  // points exist.
  if (Start < 1 || Count < 0) return std::nullopt;
  const std::size_t size = text.size();
  // Record texts are mostly single-byte characters: positions are bytes then.
  const std::size_t needed = static_cast<std::size_t>(Start - 1) + static_cast<std::size_t>(Count);
  // If all of the first min(needed, size) bytes are ASCII, code points are bytes here. For
  // "abcdef" with Start 3 and Count 2, needed is 4 and the answer is "cd". When size < needed, the
  // whole text is ASCII and too short.
  if (AsciiPrefix(text, std::min(needed, size))) {
    if (size < needed) return std::nullopt;
    return text.substr(static_cast<std::size_t>(Start - 1), static_cast<std::size_t>(Count));
  }
  std::size_t pos = 0;
  // Skips n code points from pos; false when the text ends first.
  auto skip = [&](int n) {
    for (; n > 0; --n) {
      if (pos >= size) return false;
      ++pos;
      while (pos < size && IsContinuation(text[pos])) ++pos;
    }
    return true;
  };
  if (!skip(Start - 1)) return std::nullopt;
  const std::size_t begin = pos;
  if (!skip(Count)) return std::nullopt;
  return text.substr(begin, pos - begin);
}

void PadRight(std::string& text, int Size) {
  const int length = Length(text);
  if (length < Size) text.append(static_cast<std::size_t>(Size - length), ' ');
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void Overwrite(std::string& Text, int Start, int Size, std::string_view Value) {
  if (Start < 1 || Size <= 0) return;
  // For Text "ab" with Start 4, Size 2 and Value "xyz", Text becomes "ab   ", value becomes "xy",
  // and bytes 3..4 are replaced, giving "ab xy". Byte lengths may differ, so the byte size can
  // change.
  PadRight(Text, Start + Size - 1);
  std::string value(Mid(Value, 1, Size));
  PadRight(value, Size);
  const std::size_t begin = ByteOffset(Text, Start - 1);
  const std::size_t end = begin + ByteOffset(std::string_view(Text).substr(begin), Size);
  Text.replace(begin, end - begin, value);
}

std::int32_t ReadInt(const std::uint8_t* Buffer, int Offset) {
  std::int32_t value;
  std::memcpy(&value, Buffer + Offset, sizeof value);
  return value;
}

void WriteInt(std::uint8_t* Buffer, int Offset, std::int32_t Value) {
  std::memcpy(Buffer + Offset, &Value, sizeof Value);
}

void ClearSegments(std::uint8_t* Buffer) {
  // Only the length bytes are zeroed; older bytes behind them stay but are never read.
  for (int k = 0; k < kSegmentCount; ++k) Segment(Buffer, k)[0] = 0;
}

void PackSegments(std::uint8_t* Buffer, std::string_view Text) {
  ClearSegments(Buffer);
  std::size_t pos = 0;
  for (int k = 0; k < kSegmentCount && pos < Text.size(); ++k) {
    // After 254 ASCII bytes and an "é", take starts at 255, steps back to 254 off the continuation
    // byte, and the "é" begins the next segment. Text beyond the thirteenth segment is dropped.
    std::size_t take = std::min<std::size_t>(kSegmentBytes, Text.size() - pos);
    // Leave a code point whole for the next segment rather than cut it.
    if (pos + take < Text.size())
      while (take > 0 && IsContinuation(Text[pos + take])) --take;
    std::uint8_t* segment = Segment(Buffer, k);
    segment[0] = static_cast<std::uint8_t>(take);
    std::memcpy(segment + 1, Text.data() + pos, take);
    pos += take;
  }
}

std::string UnpackSegments(const std::uint8_t* Buffer) {
  std::string text;
  for (int k = 0; k < kSegmentCount; ++k) {
    const std::uint8_t* segment = Segment(Buffer, k);
    text.append(reinterpret_cast<const char*>(segment + 1), segment[0]);
  }
  return text;
}

std::string_view SegmentsView(const std::uint8_t* Buffer, std::string& Scratch) {
  // Packing fills segments in order, so for a packed buffer an empty segment 1 means the text lies
  // in segment 0 alone.
  if (Segment(Buffer, 1)[0] == 0)
    return std::string_view(reinterpret_cast<const char*>(Segment(Buffer, 0) + 1), Segment(Buffer, 0)[0]);
  Scratch = UnpackSegments(Buffer);
  return Scratch;
}

int SegmentLength(const std::uint8_t* Buffer, int Index) { return Segment(Buffer, Index)[0]; }

}  // namespace qdb::recordtext
