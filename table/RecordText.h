// The table adapter's record text and record buffer layout: code-point
// arithmetic on UTF-8 record texts, and packing a record text into the
// thirteen text segments of a 3340-byte record buffer.
//
// Buffer layout (bytes):
//   0            int32  record number of the fetch that filled the buffer
//   4 + 256*k    text segment k (k = 0 .. 12): one length byte, then up to
//                255 bytes of UTF-8 text
//   3332         int32  bookmark: engine record number of the held record
//   3336         byte   bookmark flag
//   3337..3339   unused
//
// Record texts count characters as Unicode code points, but a segment holds
// bytes. A segment's length byte is the number of UTF-8 bytes it holds, and
// packing puts as many whole code points into a segment as fit in its 255
// bytes, never cutting one. For texts of single-byte characters this is 255
// characters a segment and 3315 in all; multi-byte characters fill the
// segments sooner. A text that does not fit is cut after the last whole code
// point that does; every text that fits reads back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdb::recordtext {

constexpr int kSegmentCount = 13;
constexpr int kSegmentBytes = 255;
constexpr int kSegmentStride = 256;
constexpr int kFirstSegment = 4;
// Bytes of record text a buffer can hold at most.
constexpr int kTextCapacity = kSegmentCount * kSegmentBytes;
constexpr int kBookmarkOffset = kFirstSegment + kSegmentCount * kSegmentStride;  // 3332
constexpr int kBookmarkFlagOffset = kBookmarkOffset + 4;                          // 3336
constexpr int kBufferSize = kBookmarkOffset + 8;                                  // 3340

// ---- Code points of UTF-8 texts ----

// Number of code points (bytes that do not continue a sequence).
int Length(std::string_view text);
// Code points Start .. Start + Count - 1 (Start counts from 1), fewer where
// the text ends; empty when Start lies behind it.
std::string_view Mid(std::string_view text, int Start, int Count);
// Code points Start .. Start + Count - 1 when the text holds all of them
// (it has at least Start + Count - 1 code points), otherwise nothing.
std::optional<std::string_view> Span(std::string_view text, int Start, int Count);
// Appends spaces until the text has at least Size code points.
void PadRight(std::string& text, int Size);
// Whether every byte is a character code up to 32 (an empty text counts).
bool IsBlank(std::string_view text);
// The text without leading and trailing characters with codes up to 32.
// Bytes of multi-byte characters are all above 127, so trimming bytes
// never touches them.
std::string_view Trim(std::string_view text);
// Replaces code points Start .. Start + Size - 1 of Text with the first
// Size code points of Value padded with spaces to Size; a text shorter than
// Start + Size - 1 is first padded with spaces to that length.
void Overwrite(std::string& Text, int Start, int Size, std::string_view Value);

// ---- Record buffers ----

std::int32_t ReadInt(const std::uint8_t* Buffer, int Offset);
void WriteInt(std::uint8_t* Buffer, int Offset, std::int32_t Value);
// Sets the length byte of every text segment to 0.
void ClearSegments(std::uint8_t* Buffer);
// Stores Text into the segments (see the header comment); the segments
// behind the text are left empty.
void PackSegments(std::uint8_t* Buffer, std::string_view Text);
// The concatenation of the thirteen segments in order.
std::string UnpackSegments(const std::uint8_t* Buffer);
// The same text without copying when it lies in the first segment alone;
// otherwise it is put together in Scratch. Valid while both are unchanged.
std::string_view SegmentsView(const std::uint8_t* Buffer, std::string& Scratch);
// Bytes held by segment Index (0 .. 12).
int SegmentLength(const std::uint8_t* Buffer, int Index);

}  // namespace qdb::recordtext
