#pragma once
// The on-disk format of a box. Everything the store writes follows this header; files written
// by earlier installations must keep opening, so nothing here may change.
//
// FILES OF A BOX
//   A box named N (lower-cased) lives in the store directory D:
//     D/N.zbox    the box file: frames back to back from offset 0, no file header
//     D/N.zboxc   the compaction file: the new box file while it is being written
//     D/N.lock    empty, held under an exclusive lock (flock) while the box is open, deleted
//                 when it is closed; a second process cannot open the box meanwhile
//
// FRAME (all integers little-endian)
//   +0       u32   L: length of the whole frame, this field and the checksum included (>= 8)
//   +4       k     key
//   +4+k     L-8-k value: empty in a deletion frame; otherwise a typed value (or, in an
//                  encrypted box, its encrypted form)
//   +L-4     u32   checksum: CRC-32 (zlib) of bytes 0 .. L-5 as stored, started from the seed
//   One frame is written for every put of a key and for every deletion of a present key.
//
// KEY
//   0x00 u32            integer key 0 .. 4,294,967,295
//   0x01 u8 n, n bytes  string key, n bytes of UTF-8 (so at most 255 bytes; longer keys are
//                       refused before anything is written)
//   Any other first byte: "Unsupported key type. Frame might be corrupted."
//
// TYPED VALUE: one tag byte, then the payload ("count" and "len" are u32, numbers are f64)
//   0  null
//   1  integer                       f64 holding the integer; read back truncated toward zero
//   2  floating-point number         f64
//   3  boolean                       u8, 1 true / 0 false (any non-zero reads as true)
//   4  string                        len, UTF-8 bytes
//   5  byte list                     count, bytes
//   6  integer list                  count, one f64 each
//   7  floating-point list           count, one f64 each
//   8  boolean list                  count, one u8 (0/1) each
//   9  string list                   count, then len + UTF-8 bytes each
//   10 list of any values            count, one typed value each
//   11 map                           count, then a typed key and a typed value per entry
//   12 reserved, never written; reading it fails
//   16 date-time without time zone   f64 milliseconds since the epoch; read as local time
//   17 big integer                   u8 length, that many ASCII characters of the decimal number
//   18 date-time                     f64 milliseconds since the epoch, then u8 1 for UTC, 0 local
//   32+t record of registered type t (0 <= t <= 223): u8 field count n, then n times a u8
//        field number and a typed value. Fields are written in ascending number order; the
//        reader collects them into a table, so their order and presence are up to the codec.
//   Tags 13-15, 19-31 and unregistered record tags fail with
//   "Cannot read, unknown typeId: <tag>. Did you forget to register an adapter?".
//   Reading past the end of the value fails with "Not enough bytes available.".
//   The writer picks the tag from the value's kind; integers are never written as tag 2 and
//   date-times always as tag 18 with millisecond precision (microseconds floored).
//
// ENCRYPTED VALUE (a box opened with a 32-byte key; deletion frames stay empty)
//   +0   16 bytes  initialisation vector, fresh from the secure random source for every frame
//   +16  AES-256-CBC of the typed value under the box key and that vector, PKCS#7 padded
//        (a whole block of padding when the plaintext is a multiple of 16 bytes)
//   Length, key and checksum are never encrypted.
//
// CHECKSUM SEED
//   Without a key the seed is 0 (plain CRC-32). With a key it is the key checksum: the plain
//   CRC-32 of the SHA-256 digest of the key. A frame written under one key therefore fails the
//   check under any other key and without a key.
//
// READING A BOX FILE, frame by frame from offset 0
//   Fewer than 4 bytes left, L < 8, L running past the end of the file, or a checksum mismatch:
//   the frame there is damaged. Reading looks for the next offset where a whole frame passes
//   its length and checksum check (and its key and value decode), and goes on from there: the
//   damaged bytes in between are skipped, so damage costs the frames it touches and no more. A
//   skipped put leaves the key's earlier value (or none), a skipped deletion leaves the entry
//   it deleted. The search is bounded (frame_reader.h, FrameScanner).
//   At open the skipped bytes are first copied, flushed, into N + ".skipped-" + UTC time
//   (YYYYMMDD-HHMMSS) + "-at-" + offset + ".bytes" beside the box file, the range goes to
//   standard error and the log, and the box file is then compacted once, so that the damage is
//   reported at that open only.
//   Damage with no sound frame after it is a damaged tail: it is cut off ("Recovering
//   corrupted box.") and the frames before it survive. The cut bytes are first copied, flushed,
//   into N + ".cut-" + UTC time (YYYYMMDD-HHMMSS) + ".tail" beside the box file; the cut frames
//   (counted by their length fields), the bytes and the copy's name go to standard error and
//   the log. When a copy cannot be made the open fails and nothing is cut.
//   One exception: when no frame of the file passes and its first frame is complete but fails
//   its checksum, the file was written under another key (or with/without one) or is damaged
//   throughout; the open is refused and the file is left untouched. A first frame that is
//   merely cut short, with nothing sound after it, is an ordinary torn tail.
//   A frame read in sequence whose checksum is right but whose key or value cannot be decoded
//   fails the open.
//
// DURABILITY
//   A write is complete when its bytes are in the file (the page cache). sync() flushes a box's
//   file to the device (fdatasync); the program asks for it at the points that end a level.
//
// INDEX
//   Keys are ordered integer keys first (ascending), then string keys by UTF-16 code units.
//   The deleted-entries counter grows by one whenever a frame replaces a live entry or a
//   deletion frame removes one, at open and when writing.
//
// COMPACTION
//   After a write, when deleted entries > 60 and deleted / live > 0.15 (no live entries counts
//   as exceeding), the live frames are copied unchanged in file order into the compaction file
//   through a 64,000-byte buffer; that file is synced and renamed over the box file. At open a
//   compaction file next to a box file is an unfinished compaction and is deleted; a compaction
//   file without a box file is a finished one ("Restoring compacted file.") and becomes the box
//   file. The directory is synced after that rename, after every compaction's rename and after
//   a new box file is created, so that a name is durable before any frame in its file is
//   counted on.
#include <cstddef>
#include <cstdint>

namespace zelvar::boxformat {

inline constexpr char kBoxExtension[] = ".zbox";  // five characters, the same for every box
inline constexpr char kCompactionExtension[] = ".zboxc";
inline constexpr char kLockExtension[] = ".lock";
inline constexpr char kCutTailExtension[] = ".tail";   // a damaged tail cut off at open
inline constexpr char kSkippedExtension[] = ".bytes";  // damaged bytes skipped at open

// A little-endian 32-bit integer (lengths, integer keys, counts), read from or written to
// four bytes.
inline std::uint32_t readLe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}
inline void writeLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline constexpr std::size_t kLengthSize = 4;
inline constexpr std::size_t kChecksumSize = 4;
inline constexpr std::uint32_t kMinFrameLength = 8;

inline constexpr std::uint8_t kIntKey = 0x00;
inline constexpr std::uint8_t kStringKey = 0x01;
inline constexpr std::size_t kMaxStringKeyBytes = 255;

namespace tag {
inline constexpr std::uint8_t null = 0;
inline constexpr std::uint8_t integer = 1;
inline constexpr std::uint8_t real = 2;
inline constexpr std::uint8_t boolean = 3;
inline constexpr std::uint8_t string = 4;
inline constexpr std::uint8_t byteList = 5;
inline constexpr std::uint8_t intList = 6;
inline constexpr std::uint8_t realList = 7;
inline constexpr std::uint8_t boolList = 8;
inline constexpr std::uint8_t stringList = 9;
inline constexpr std::uint8_t list = 10;
inline constexpr std::uint8_t map = 11;
inline constexpr std::uint8_t reserved = 12;
inline constexpr std::uint8_t dateTimeNoZone = 16;
inline constexpr std::uint8_t bigInt = 17;
inline constexpr std::uint8_t dateTime = 18;
inline constexpr std::uint8_t recordBase = 32;
}  // namespace tag

inline constexpr int kMaxRecordTypeId = 223;

inline constexpr std::size_t kKeySize = 32;  // AES-256
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kBlockSize = 16;

inline constexpr std::size_t kCompactionBufferSize = 64000;
inline constexpr std::uint64_t kCompactionMinDeleted = 60;  // strictly more than this
inline constexpr double kCompactionRatio = 0.15;            // strictly more than this

}  // namespace zelvar::boxformat
