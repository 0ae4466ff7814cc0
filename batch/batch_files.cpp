// table_file_name, shard_record_file_name: the files' names
// table_header: the columns of each table
// run_identity: the value that ties the shards of one run together
// shard_record_text, parse_shard_record: the shard record
#include "batch/batch_files.hpp"

#include <charconv>

namespace emap::batch {

namespace {

// Gives ".2-of-8" for shard 2 of 8 and nothing when no shard was named. An unsharded run's names
// are measurements.csv and shard.txt, while shard 2 of 8 uses measurements.2-of-8.csv and
// shard.2-of-8.txt.
std::string shard_suffix(const Shard& shard) {
  return shard.sharded() ? "." + std::to_string(shard.index) + "-of-" + std::to_string(shard.count)
                         : std::string();
}

// The record's first line, which parse_shard_record compares whole.
constexpr std::string_view record_title = "emap batch shard";

// Like the command's parse_count, but for 64-bit values and refusing negatives; empty text fails
// inside from_chars.
bool parse_number(std::string_view text, std::int64_t& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0;
}

}  // namespace

// table_names is indexed by Table, so the two must keep one order.
std::string table_file_name(Table table, const Shard& shard) {
  return std::string(table_names[table]) + shard_suffix(shard) + ".csv";
}

std::string shard_record_file_name(const Shard& shard) {
  return "shard" + shard_suffix(shard) + ".txt";
}

// Indexed by Table in the order of table_names: measurements, maps, failures, departure. Each
// header ends in a newline, so the rows written after it start on their own line.
const std::string& table_header(Table table) {
  static const std::string headers[] = {
      "recording,lead,channel,column,ring,AQRST (uV*ms),AQRS (uV*ms),ASTT (uV*ms),ST-0 (uV),"
      "ST-40 (uV),ST-80 (uV),ST-120 (uV),ST-160 (uV),ST-200 (uV),ST-240 (uV),ST-280 (uV),R (uV),"
      "date and time,amplifier code,gain,QRS onset,mark 2,J point,T end,bad lead,suspect,marks\n",
      "recording,map,unit,interval,max,min\n",
      "recording,kind,file,place,found\n",
      "recording,lead,channel,column,ring,AQRST (SD),AQRS (SD),ASTT (SD),ST-0 (SD),ST-40 (SD),"
      "ST-80 (SD),ST-120 (SD),ST-160 (SD),ST-200 (SD),ST-240 (SD),ST-280 (SD),R (SD)\n",
  };
  return headers[table];
}

// FNV-1a with the 64-bit offset basis and prime. It hashes the formats text, then, for each
// recording in list order, its input path (or its stem when there is none) and its output name.
// The same recordings in another order give a different value.
std::string run_identity(const std::vector<ListedRecording>& list, std::string_view page_formats) {
  std::uint64_t hash = 14695981039346656037u;
  const auto add = [&](std::string_view bytes) {
    for (const char ch : bytes) {
      hash ^= static_cast<unsigned char>(ch);
      hash *= 1099511628211u;
    }
    hash ^= 0xff;  // a byte no name ends in, so that ("ab", "c") and ("a", "bc") differ
    hash *= 1099511628211u;
  };
  add(page_formats);
  for (const ListedRecording& recording : list) {
    add(recording.input.empty() ? recording.stem : recording.input);
    add(recording.name);
  }
  // Sixteen hex digits, most significant first; the string is built from those 16 characters, so
  // no terminating zero is needed.
  char text[17];
  static constexpr char hex[] = "0123456789abcdef";
  for (int k = 0; k < 16; ++k) text[k] = hex[(hash >> (60 - 4 * k)) & 0xf];
  return std::string(text, 16);
}

// Writes the title; "run" and the identity; "shard K N"; "recordings", the run's total and the
// entry count; one "position ok" or "position failed" per entry; and "end". For example, shard 2
// of 8 in a run of 20 lists positions 2, 10 and 18, so its fourth line is "recordings 20 3".
std::string shard_record_text(const ShardRecord& record) {
  std::string text(record_title);
  text += "\nrun " + record.run;
  text += "\nshard " + std::to_string(record.index) + " " + std::to_string(record.count);
  text += "\nrecordings " + std::to_string(record.total) + " " +
          std::to_string(record.entries.size()) + "\n";
  for (const ShardRecord::Entry& entry : record.entries) {
    text += std::to_string(entry.position);
    text += entry.failed ? " failed\n" : " ok\n";
  }
  text += "end\n";
  return text;
}

// Every line must end in a newline. words splits on single spaces, so a doubled or trailing space
// yields an empty word and the line fails its word count.
bool parse_shard_record(std::string_view text, ShardRecord& record, std::string& error) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      error = "the last line is cut short";
      return false;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto words = [](std::string_view line) {
    std::vector<std::string_view> found;
    for (std::size_t start = 0; start <= line.size();) {
      std::size_t end = line.find(' ', start);
      if (end == std::string_view::npos) end = line.size();
      found.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    return found;
  };
  // Five lines is the least a record can have: title, run, shard, recordings and end, with no
  // entries.
  if (lines.size() < 5 || lines[0] != record_title) {
    error = "not a shard record of emap batch";
    return false;
  }
  const auto run = words(lines[1]), shard = words(lines[2]), count = words(lines[3]);
  std::int64_t index = 0, shards = 0, total = 0, entries = 0;
  // The declared entry count must equal the number of lines between the header and "end".
  if (run.size() != 2 || run[0] != "run" || shard.size() != 3 || shard[0] != "shard" ||
      !parse_number(shard[1], index) || !parse_number(shard[2], shards) || shards < 1 ||
      index >= shards || shards > 1000000 || count.size() != 3 || count[0] != "recordings" ||
      !parse_number(count[1], total) || !parse_number(count[2], entries) ||
      lines.size() != static_cast<std::size_t>(entries) + 5 || lines.back() != "end") {
    error = "a malformed or incomplete shard record";
    return false;
  }
  // The header fields are stored before any entry is read, so on a false return the record may
  // already hold them, with its entries cleared or partly filled.
  record.run = std::string(run[1]);
  record.index = static_cast<int>(index);
  record.count = static_cast<int>(shards);
  record.total = total;
  record.entries.clear();
  // Entries run from the fifth line up to the one before "end". Each position must be below the
  // run's total and its word exactly ok or failed, and the error names the line counting from 1.
  for (std::size_t k = 4; k + 1 < lines.size(); ++k) {
    const auto entry = words(lines[k]);
    ShardRecord::Entry parsed;
    if (entry.size() != 2 || !parse_number(entry[0], parsed.position) || parsed.position >= total ||
        (entry[1] != "ok" && entry[1] != "failed")) {
      error = "a malformed entry on line " + std::to_string(k + 1);
      return false;
    }
    parsed.failed = entry[1] == "failed";
    record.entries.push_back(parsed);
  }
  return true;
}

}  // namespace emap::batch
