// encode_page_png: a rectangle lying wholly on the page image as a PNG file, written here
// without a general compressor.
//
// A page is white with thin lines and small text, so with the Up filter (each byte less the one
// above it) almost every byte is zero, and the rest is short runs and single bytes. The
// compressed stream is what zlib's run-length strategy makes of it: one dynamic Huffman block
// whose matches all have distance 1 (a byte repeated), each run found by comparing 8 bytes at a
// time. The Adler-32 of the filtered bytes is summed a run at a time.
//
// File: the PNG signature, IHDR (8-bit RGB, no interlace), one IDAT holding the zlib stream
// (header 78 01, the block, Adler-32), IEND; each chunk with its CRC-32.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/png.hpp"

namespace emap::platform {

namespace {

// Literal 0-255, end of block 256, or a run of `length` (3..258) copies of the byte before.
struct Token {
  std::uint16_t literal;
  std::uint16_t length;  // 0 for a literal
};

constexpr int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

int length_code(int length) {  // 0..28, symbol 257 + code
  int code = 28;
  while (length_base[code] > length) --code;
  return code;
}

constexpr std::uint32_t adler_modulus = 65521;

class Tokens {
 public:
  std::vector<Token> list;
  std::uint32_t s1 = 1, s2 = 0;  // Adler-32 of the bytes taken

  void literal(std::uint8_t byte) {
    flush_run();
    list.push_back({byte, 0});
    s1 = (s1 + byte) % adler_modulus;
    s2 = (s2 + s1) % adler_modulus;
    last_ = byte;
    have_last_ = true;
  }
  // `count` more bytes equal to the last one taken.
  void repeat(std::uint64_t count) { run_ += count; }
  bool repeats(std::uint8_t byte) const { return have_last_ && byte == last_; }
  std::uint8_t last() const { return last_; }

  void flush_run() {
    if (run_ == 0) return;
    const std::uint64_t n = run_, b = last_;
    s2 = static_cast<std::uint32_t>(
        (s2 + n % adler_modulus * s1 + b * (n * (n + 1) / 2 % adler_modulus)) % adler_modulus);
    s1 = static_cast<std::uint32_t>((s1 + n % adler_modulus * b) % adler_modulus);
    std::uint64_t left = run_;
    while (left >= 258 + 3 || left == 258) {
      list.push_back({0, 258});
      left -= 258;
    }
    if (left > 258) {  // 259 or 260: two matches of at least 3
      list.push_back({0, static_cast<std::uint16_t>(left - 3)});
      left = 3;
    }
    if (left >= 3) {
      list.push_back({0, static_cast<std::uint16_t>(left)});
    } else {
      for (; left > 0; --left) list.push_back({last_, 0});
    }
    run_ = 0;
  }

 private:
  std::uint64_t run_ = 0;
  std::uint8_t last_ = 0;
  bool have_last_ = false;
};

// The bytes of `row` taken: runs of the last byte skipped 8 bytes at a time.
void take_row(Tokens& tokens, const std::uint8_t* row, std::size_t size) {
  std::size_t k = 0;
  while (k < size) {
    if (!tokens.repeats(row[k])) {
      tokens.literal(row[k++]);
      continue;
    }
    std::uint64_t pattern = 0x0101010101010101ull * tokens.last();
    std::size_t start = k;
    for (std::uint64_t word; k + 8 <= size; k += 8) {
      std::memcpy(&word, row + k, 8);
      if (word != pattern) break;
    }
    while (k < size && row[k] == tokens.last()) ++k;
    tokens.repeat(k - start);
  }
}

// Code lengths of at most `limit` bits for `freq` (Huffman's, the counts halved until they fit).
std::vector<std::uint8_t> code_lengths(std::vector<std::uint32_t> freq, int limit) {
  const std::size_t n = freq.size();
  std::vector<std::uint8_t> lengths(n, 0);
  for (;;) {
    struct Node {
      std::uint64_t weight;
      int parent;
    };
    std::vector<Node> nodes;
    std::vector<int> leaf_of(n, -1);
    std::vector<std::pair<std::uint64_t, int>> heap;  // (weight, node), a min-heap
    for (std::size_t s = 0; s < n; ++s) {
      if (freq[s] == 0) continue;
      leaf_of[s] = static_cast<int>(nodes.size());
      heap.push_back({freq[s], static_cast<int>(nodes.size())});
      nodes.push_back({freq[s], -1});
    }
    const auto greater = [](const auto& a, const auto& b) { return a > b; };
    std::make_heap(heap.begin(), heap.end(), greater);
    while (heap.size() > 1) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      const auto a = heap.back();
      heap.pop_back();
      std::pop_heap(heap.begin(), heap.end(), greater);
      const auto b = heap.back();
      heap.pop_back();
      const int parent = static_cast<int>(nodes.size());
      nodes.push_back({a.first + b.first, -1});
      nodes[static_cast<std::size_t>(a.second)].parent = parent;
      nodes[static_cast<std::size_t>(b.second)].parent = parent;
      heap.push_back({a.first + b.first, parent});
      std::push_heap(heap.begin(), heap.end(), greater);
    }
    int longest = 0;
    for (std::size_t s = 0; s < n; ++s) {
      if (leaf_of[s] < 0) {
        lengths[s] = 0;
        continue;
      }
      int depth = 0;
      for (int node = leaf_of[s]; nodes[static_cast<std::size_t>(node)].parent >= 0;
           node = nodes[static_cast<std::size_t>(node)].parent) {
        ++depth;
      }
      lengths[s] = static_cast<std::uint8_t>(std::max(depth, 1));
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return lengths;
    for (std::uint32_t& f : freq) {
      if (f > 0) f = (f + 1) / 2;
    }
  }
}

// Canonical codes of `lengths`, bit-reversed for writing from the low bit up.
std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
  int count[16] = {};
  for (std::uint8_t length : lengths) ++count[length];
  count[0] = 0;
  int next[16] = {};
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const int code = next[length]++;
    int reversed = 0;
    for (int bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1) << (length - 1 - bit);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
  return codes;
}

class Bits {
 public:
  explicit Bits(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    buffer_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  void finish() {
    if (filled_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_));
    buffer_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
};

// The tokens as one final dynamic Huffman block.
void write_block(const std::vector<Token>& tokens, std::vector<std::uint8_t>& out) {
  std::vector<std::uint32_t> freq(286, 0);
  for (const Token& t : tokens) {
    ++freq[t.length == 0 ? t.literal : 257 + length_code(t.length)];
  }
  ++freq[256];
  if (std::count_if(freq.begin(), freq.end(), [](std::uint32_t f) { return f > 0; }) < 2) {
    ++freq[0];  // a code of at least two symbols
  }
  const std::vector<std::uint8_t> lit_lengths = code_lengths(freq, 15);
  const std::vector<std::uint16_t> lit_codes = canonical_codes(lit_lengths);
  // Every match has distance 1 (code 0); codes 0 and 1 of one bit each make a complete code.
  const std::vector<std::uint8_t> dist_lengths = {1, 1};
  const std::vector<std::uint16_t> dist_codes = canonical_codes(dist_lengths);

  std::size_t lit_count = 286;
  while (lit_count > 257 && lit_lengths[lit_count - 1] == 0) --lit_count;
  std::vector<std::uint8_t> all(lit_lengths.begin(),
                                lit_lengths.begin() + static_cast<std::ptrdiff_t>(lit_count));
  all.insert(all.end(), dist_lengths.begin(), dist_lengths.end());

  // The code lengths run-length coded: 16 repeats the previous 3-6 times, 17 and 18 give 3-10
  // and 11-138 zeros.
  struct Run {
    std::uint8_t symbol, extra_bits, extra;
  };
  std::vector<Run> runs;
  for (std::size_t k = 0; k < all.size();) {
    const std::uint8_t length = all[k];
    std::size_t same = 1;
    while (k + same < all.size() && all[k + same] == length) ++same;
    std::size_t left = same;
    if (length == 0) {
      while (left >= 11) {
        const std::size_t n = std::min<std::size_t>(left, 138);
        runs.push_back({18, 7, static_cast<std::uint8_t>(n - 11)});
        left -= n;
      }
      if (left >= 3) {
        runs.push_back({17, 3, static_cast<std::uint8_t>(left - 3)});
        left = 0;
      }
    } else {
      runs.push_back({length, 0, 0});
      --left;
      while (left >= 3) {
        const std::size_t n = std::min<std::size_t>(left, 6);
        runs.push_back({16, 2, static_cast<std::uint8_t>(n - 3)});
        left -= n;
      }
    }
    for (; left > 0; --left) runs.push_back({length, 0, 0});
    k += same;
  }
  std::vector<std::uint32_t> run_freq(19, 0);
  for (const Run& r : runs) ++run_freq[r.symbol];
  if (std::count_if(run_freq.begin(), run_freq.end(), [](std::uint32_t f) { return f > 0; }) < 2) {
    ++run_freq[run_freq[0] == 0 ? 0 : 1];
  }
  const std::vector<std::uint8_t> run_lengths = code_lengths(run_freq, 7);
  const std::vector<std::uint16_t> run_codes = canonical_codes(run_lengths);
  static constexpr int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
  int order_count = 19;
  while (order_count > 4 && run_lengths[order[order_count - 1]] == 0) --order_count;

  Bits bits(out);
  bits.put(1, 1);  // the final block
  bits.put(2, 2);  // dynamic Huffman codes
  bits.put(static_cast<std::uint32_t>(lit_count - 257), 5);
  bits.put(static_cast<std::uint32_t>(dist_lengths.size() - 1), 5);
  bits.put(static_cast<std::uint32_t>(order_count - 4), 4);
  for (int k = 0; k < order_count; ++k) bits.put(run_lengths[order[k]], 3);
  for (const Run& r : runs) {
    bits.put(run_codes[r.symbol], run_lengths[r.symbol]);
    if (r.extra_bits > 0) bits.put(r.extra, r.extra_bits);
  }
  for (const Token& t : tokens) {
    if (t.length == 0) {
      bits.put(lit_codes[t.literal], lit_lengths[t.literal]);
      continue;
    }
    const int code = length_code(t.length);
    bits.put(lit_codes[257 + code], lit_lengths[257 + code]);
    if (length_extra[code] > 0) {
      bits.put(static_cast<std::uint32_t>(t.length - length_base[code]), length_extra[code]);
    }
    bits.put(dist_codes[0], dist_lengths[0]);  // distance 1
  }
  bits.put(lit_codes[256], lit_lengths[256]);
  bits.finish();
}

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t k = 0; k < size; ++k) crc = table[(crc ^ data[k]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk whose data is already in `out` from `data_at` on, after 8 bytes left for its length
// and type.
void close_chunk(std::vector<std::uint8_t>& out, std::size_t chunk_at) {
  const auto length = static_cast<std::uint32_t>(out.size() - chunk_at - 8);
  for (int k = 0; k < 4; ++k)
    out[chunk_at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
  put_u32_be(out, crc32_of(out.data() + chunk_at + 4, length + 4, 0));
}

std::size_t open_chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
  const std::size_t at = out.size();
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), type, type + 4);
  return at;
}

}  // namespace

bool encode_page_png(const PageImage& image, int x1, int y1, int x2, int y2,
                     std::vector<std::uint8_t>& bytes) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (!PageImage::inside(x1, y1) || !PageImage::inside(x2, y2)) return false;
  const int width = x2 - x1 + 1, height = y2 - y1 + 1;
  const std::size_t row_size = static_cast<std::size_t>(width) * 3;

  Tokens tokens;
  tokens.list.reserve(1 << 16);
  std::vector<std::uint8_t> filtered(row_size + 1);
  filtered[0] = 2;  // Up: each byte less the byte above it (none above the first row)
  static const std::vector<std::uint8_t> nothing_above(static_cast<std::size_t>(page_width) * 3, 0);
  for (int y = y1; y <= y2; ++y) {
    const std::uint8_t* row = image.pixel(x1, y);
    const std::uint8_t* above = y > y1 ? image.pixel(x1, y - 1) : nothing_above.data();
    std::uint8_t* out = filtered.data() + 1;
    std::size_t k = 0;
    // Eight pixels at a time that equal the row above filter to zeros.
    for (; k + 24 <= row_size; k += 24) {
      if (std::memcmp(row + k, above + k, 24) == 0) {
        std::memset(out + k, 0, 24);
        continue;
      }
      for (std::size_t p = k; p < k + 24; p += 3) {
        out[p] = static_cast<std::uint8_t>(row[p + 2] - above[p + 2]);  // the image is B, G, R
        out[p + 1] = static_cast<std::uint8_t>(row[p + 1] - above[p + 1]);
        out[p + 2] = static_cast<std::uint8_t>(row[p] - above[p]);
      }
    }
    for (; k < row_size; k += 3) {
      out[k] = static_cast<std::uint8_t>(row[k + 2] - above[k + 2]);
      out[k + 1] = static_cast<std::uint8_t>(row[k + 1] - above[k + 1]);
      out[k + 2] = static_cast<std::uint8_t>(row[k] - above[k]);
    }
    take_row(tokens, filtered.data(), filtered.size());
  }
  tokens.flush_run();

  bytes.clear();
  bytes.reserve(1 << 17);
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  bytes.insert(bytes.end(), signature, signature + 8);
  std::size_t chunk = open_chunk(bytes, "IHDR");
  put_u32_be(bytes, static_cast<std::uint32_t>(width));
  put_u32_be(bytes, static_cast<std::uint32_t>(height));
  bytes.insert(bytes.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
  close_chunk(bytes, chunk);
  chunk = open_chunk(bytes, "IDAT");
  bytes.insert(bytes.end(), {0x78, 0x01});
  write_block(tokens.list, bytes);
  put_u32_be(bytes, (tokens.s2 << 16) | tokens.s1);
  close_chunk(bytes, chunk);
  chunk = open_chunk(bytes, "IEND");
  close_chunk(bytes, chunk);
  return true;
}

}  // namespace emap::platform
