// parse_wfdb_annotations: the word stream of an annotation file
// annotation_mnemonic, is_beat_code: the standard code table
// annotation_events: annotations as SignalSet events
#include "formats/wfdb_annotation.hpp"

#include <array>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace emap::formats {

namespace {

using platform::default_error;

// The modifier codes. Codes 1..49 are annotations and reach the default case of the parse loop.
constexpr int code_skip = 59, code_num = 60, code_sub = 61, code_chn = 62, code_aux = 63;

// The standard mnemonics, by code 0..49.
constexpr std::array<std::string_view, 50> mnemonics = {
    "",  "N", "L", "R", "a", "V",  "F", "J", "A", "S", "E", "j", "/", "Q", "~", "",  "|",
    "",  "s", "T", "*", "D", "\"", "=", "p", "B", "^", "t", "+", "u", "?", "!", "[", "]",
    "e", "n", "@", "x", "f", "(",  ")", "r", "",  "",  "",  "",  "",  "",  "",  ""};

std::string at_byte(std::size_t offset) {
  return "byte " + std::to_string(offset);
}

}  // namespace

std::vector<Annotation> parse_wfdb_annotations(std::string_view bytes, std::string_view where) {
  std::vector<Annotation> annotations;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  std::int64_t time = 0;
  int channel = 0, number = 0;
  // Words are little-endian: bytes 0x01 0x04 give 0x0401, which is code 1 (N) and field 1, a
  // normal beat one sample after the previous annotation.
  const auto word_at = [&](std::size_t offset) {
    if (offset + 2 > bytes.size()) {
      default_error(platform::kind::end_of_file, where, at_byte(offset),
                    "the file ends inside a word");
    }
    return static_cast<unsigned>(data[offset] | (data[offset + 1] << 8));
  };
  for (;;) {
    const std::size_t word_offset = at;
    // Running out of bytes here, at a word boundary, means the closing word 0 never came.
    if (at >= bytes.size()) {
      default_error(platform::kind::end_of_file, where, at_byte(at),
                    "the file ends without its closing word");
    }
    const unsigned word = word_at(at);
    at += 2;
    const int code = static_cast<int>(word >> 10);
    const int field = static_cast<int>(word & 0x3FF);
    // Only the whole word 0 ends the file; code 0 with a nonzero field reaches the default case
    // and is reported there.
    if (word == 0) break;
    switch (code) {
      case code_skip: {
        const unsigned high = word_at(at), low = word_at(at + 2);
        at += 4;
        // The 32-bit interval is signed, so a skip may go back, but not before sample 0. It moves
        // time only, and the next annotation's field adds to it.
        time += static_cast<std::int32_t>((high << 16) | low);
        if (time < 0) {
          default_error(platform::kind::conversion, where, at_byte(word_offset),
                        "a skip before sample 0");
        }
        break;
      }
      case code_num:
      case code_sub:
      case code_chn:
      case code_aux: {
        // Before the first annotation, AUX text is stepped over with its pad byte and SUB has no
        // effect.
        if (annotations.empty()) {
          // A modifier before the first annotation only sets the values that carry over.
          if (code == code_aux) at += static_cast<std::size_t>(field + (field & 1));
          // The field's low 8 bits are taken as signed, so a field of 255 gives -1.
          if (code == code_num) number = static_cast<int>(static_cast<std::int8_t>(field));
          if (code == code_chn) channel = field & 0xFF;
          break;
        }
        Annotation& last = annotations.back();
        // NUM and CHN set both this annotation and the value later annotations start with; SUB
        // sets this one only.
        if (code == code_num)
          last.number = number = static_cast<int>(static_cast<std::int8_t>(field));
        if (code == code_sub) last.subtype = static_cast<int>(static_cast<std::int8_t>(field));
        if (code == code_chn) last.channel = channel = field & 0xFF;
        if (code == code_aux) {
          const auto length = static_cast<std::size_t>(field);
          if (at + length > bytes.size()) {
            default_error(platform::kind::end_of_file, where, at_byte(word_offset),
                          "the auxiliary text runs past the end of the file");
          }
          // Trailing NUL bytes are dropped. An odd length also skips one pad byte, so 3 bytes of
          // text advance `at` by 4.
          last.aux.assign(bytes.data() + at, length);
          while (!last.aux.empty() && last.aux.back() == '\0') last.aux.pop_back();
          at += length + (length & 1);
        }
        break;
      }
      default:
        // Codes 59..63 were handled above and 6 bits reach no further, so this rejects code 0 and
        // codes 50..58.
        if (code == 0 || code >= 50) {
          default_error(platform::kind::conversion, where, at_byte(word_offset),
                        "annotation code " + std::to_string(code));
        }
        // The new annotation sits `field` samples after the previous one (plus any skip). It takes
        // the carried channel and number, subtype 0 and no text.
        time += field;
        annotations.push_back({time, code, 0, channel, number, {}});
        break;
    }
  }
  return annotations;
}

std::vector<Annotation> read_wfdb_annotation_file(const std::string& path) {
  std::string bytes;
  platform::read_existing_file(path, bytes, path);
  return parse_wfdb_annotations(bytes, path);
}

std::string_view annotation_mnemonic(int code) {
  // Codes outside 0..49 give "", as do the empty table entries.
  return code >= 0 && code < static_cast<int>(mnemonics.size()) ? mnemonics[code] : "";
}

bool is_beat_code(int code) {
  return (code >= 1 && code <= 13) || code == 25 || code == 30 || (code >= 34 && code <= 38) ||
         code == 41;
}

std::vector<Event> annotation_events(const std::vector<Annotation>& annotations) {
  std::vector<Event> events;
  events.reserve(annotations.size());
  for (const Annotation& annotation : annotations) {
    std::string text(annotation_mnemonic(annotation.code));
    // The text is the mnemonic, a blank, then the aux text, or the aux text alone: code 1 with aux
    // "(AFIB" gives "N (AFIB".
    if (!annotation.aux.empty()) text += (text.empty() ? "" : " ") + annotation.aux;
    // Annotation channel 0 stays 0, which the event reads as every channel; any other channel n
    // becomes n + 1.
    events.push_back({annotation.sample, annotation.code, std::move(text),
                      annotation.channel == 0 ? 0 : annotation.channel + 1});
  }
  return events;
}

}  // namespace emap::formats
