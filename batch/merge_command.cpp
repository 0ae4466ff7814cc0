// merge_command: the shard records of a folder checked to be one whole run, then each table
// joined in recording order
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "batch/batch_files.hpp"
#include "batch/commands.hpp"
#include "batch/csv.hpp"
#include "measure/measurements.hpp"
#include "pages/pages_step.hpp"
#include "platform/files.hpp"
#include "platform/replace_file.hpp"

namespace emap::batch {

namespace {

namespace fs = std::filesystem;

constexpr const char* usage_text =
    "Usage: emap merge OUT_DIR\n"
    "Joins the tables that the shards of one `emap batch --shard K/N` run (or of a Slurm array)\n"
    "wrote into OUT_DIR into measurements.csv, maps.csv and failures.csv (and departure.csv of\n"
    "a run with --departure), rows in recording order, the same as one run over the whole list\n"
    "would write. Refuses shards that are missing, duplicated, incomplete or of different runs.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the tables were joined, 2 when they could not be.\n";

// The one failure status of merge: bad arguments and every refusal of the folder's contents both
// exit with it.
constexpr int exit_usage = 2;

// Prints the message with the help hint and ends the process, so callers never see it return.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "emap merge: %s\nTry 'emap merge --help' for more information.\n",
               message.c_str());
  std::exit(exit_usage);
}

// Like usage_error without the help hint; used for folder contents that cannot be joined.
[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "emap merge: %s\n", message.c_str());
  std::exit(exit_usage);
}

// K and N of a name shard.K-of-N.txt, written as the batch writes them.
bool shard_of_file_name(const std::string& name, Shard& shard) {
  constexpr std::string_view prefix = "shard.", suffix = ".txt";
  // The name must be longer than prefix and suffix together, so the middle part "K-of-N" is never
  // empty.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // For "shard.3-of-8.txt" the middle is "3-of-8", `of` is 1, and k and n become 3 and 8.
  const std::size_t of = middle.find("-of-");
  if (of == std::string::npos) return false;
  int k = -1, n = 0;
  try {
    std::size_t used = 0;
    k = std::stoi(middle.substr(0, of), &used);
    // std::stoi stops at the first character it cannot use, so comparing `used` with the part's
    // length rejects a part such as "3x".
    if (used != of) return false;
    n = std::stoi(middle.substr(of + 4), &used);
    if (used != middle.size() - of - 4) return false;
  } catch (const std::exception&) {
    return false;
  }
  shard = {k, n, true};
  // The round trip rejects any spelling other than the one the batch makes from the same K and N.
  return shard_record_file_name(shard) == name;
}

std::string read_or_refuse(const fs::path& file) {
  std::string text, reason;
  if (platform::read_file(file.string(), text, reason) != platform::ReadResult::ok) {
    refuse("cannot read " + file.string() + ": " + reason);
  }
  return text;
}

// One shard's record and its table texts; starts index the records so rows are copied as byte
// ranges, and next_row and next_entry are cursors that the join advances in recording order.
struct ShardTables {
  ShardRecord record;
  std::string text[table_count];
  // Record i spans starts[i] to starts[i+1]; the final entry, the text's size, closes the last
  // record.
  std::vector<std::size_t> starts[table_count];  // record starts after the header, and the end
  std::size_t next_row[table_count] = {};
  std::size_t next_entry = 0;
};

}  // namespace

int merge_command(int argc, char** argv) {
  enum { opt_help = 1, opt_version };
  static const option long_options[] = {
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {nullptr, 0, nullptr, 0},
  };
  // opterr = 0 silences getopt's own messages so usage_error reports them; resetting optind starts
  // the scan at argv[1].
  opterr = 0;
  optind = 1;
  for (;;) {
    // Kept so the message can quote the argument getopt rejected.
    const int previous = optind;
    const int code = getopt_long(argc, argv, "", long_options, nullptr);
    if (code == -1) break;
    if (code == opt_help) {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (code == opt_version) {
      std::puts("emap " EMAP_VERSION);
      return 0;
    }
    usage_error(std::string("unrecognized option '") + argv[previous] + "'");
  }
  if (optind + 1 != argc) usage_error(optind == argc ? "no OUT_DIR given" : "one OUT_DIR only");
  const fs::path folder = argv[optind];

  // Keyed by shard index; std::map iterates them in ascending K.
  std::map<int, ShardTables> shards;
  std::string run_file;  // the first shard record, to name in a complaint
  ShardRecord first;
  std::error_code error;
  fs::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    Shard named;
    // Names with ".tmp." are temporary files not yet renamed into place.
    if (name.rfind("shard.", 0) != 0 || name.find(".tmp.") != std::string::npos) continue;
    if (!shard_of_file_name(name, named)) continue;
    ShardTables tables;
    std::string why;
    if (!parse_shard_record(read_or_refuse(it->path()), tables.record, why)) {
      refuse(it->path().string() + ": " + why + " (an interrupted shard?)");
    }
    // A record whose contents name a different shard than its file name is refused.
    if (tables.record.index != named.index || tables.record.count != named.count) {
      refuse(it->path().string() + " holds shard " + std::to_string(tables.record.index) + "/" +
             std::to_string(tables.record.count) + ": a duplicated or renamed shard");
    }
    // The first record read fixes run, shard count and total; every later one must match all
    // three.
    if (run_file.empty()) {
      run_file = name;
      first = tables.record;
    } else if (tables.record.run != first.run || tables.record.count != first.count ||
               tables.record.total != first.total) {
      refuse("shards of different runs in " + folder.string() + ": " + run_file + " (run " +
             first.run + ", " + std::to_string(first.count) + " shards) and " + name + " (run " +
             tables.record.run + ", " + std::to_string(tables.record.count) +
             " shards); remove the stale ones");
    }
    shards.emplace(tables.record.index, std::move(tables));
  }
  if (error) refuse("cannot read folder " + folder.string() + ": " + error.message());
  if (shards.empty()) refuse("no shard records (shard.K-of-N.txt) in " + folder.string());
  // Every index from 0 to N-1 must have a record.
  for (int k = 0; k < first.count; ++k) {
    if (shards.count(k) == 0) {
      refuse("shard " + std::to_string(k) + " of " + std::to_string(first.count) +
             " is missing: no " + shard_record_file_name({k, first.count, true}) + " in " +
             folder.string());
    }
  }

  // Every recording of the run in exactly one shard, the one its place modulo N names.
  const std::int64_t total = first.total;
  std::int64_t listed = 0;
  // Shard k must list positions k, k+N, k+2N, ...; with N = 3 and total 7, shard 1 lists 1 and 4,
  // ending with expected 7, not below total. Listing only 1 leaves expected 4, too few; listing
  // too many is caught by the sum checked after the loop.
  for (auto& [k, tables] : shards) {
    std::int64_t expected = k;
    for (const ShardRecord::Entry& entry : tables.record.entries) {
      if (entry.position != expected) {
        refuse("shard " + std::to_string(k) + " of " + std::to_string(first.count) +
               " does not list the recordings of its place in the run");
      }
      expected += first.count;
    }
    if (expected < total) {
      refuse("shard " + std::to_string(k) + " lists too few recordings");
    }
    listed += static_cast<std::int64_t>(tables.record.entries.size());
  }
  if (listed != total)
    refuse("the shards do not list the run's " + std::to_string(total) + " recordings");

  // Each shard's tables: their header, and as many records as its recordings give.
  constexpr std::size_t rows_per_success[table_count] = {
      static_cast<std::size_t>(measure::lead_count),
      static_cast<std::size_t>(pages::page_count * pages::maps_per_page), 0,
      static_cast<std::size_t>(measure::lead_count)};
  // A run with a template wrote a departure table in every shard; the run's identity holds the
  // template, so the shards of one run agree on it.
  std::error_code departure_error;
  // Shard 0's departure table decides it: with it every table is joined, without it only the
  // tables before departure_table.
  const int tables_joined =
      fs::exists(folder / table_file_name(departure_table, {0, first.count, true}), departure_error)
          ? table_count
          : departure_table;
  for (auto& [k, tables] : shards) {
    std::size_t ok = 0, failed = 0;
    // Counts the shard's successful and failed recordings, which fix how many records each table
    // must hold.
    for (const ShardRecord::Entry& entry : tables.record.entries) (entry.failed ? failed : ok)++;
    const Shard shard = {k, first.count, true};
    for (int t = 0; t < tables_joined; ++t) {
      const Table table = static_cast<Table>(t);
      const fs::path file = folder / table_file_name(table, shard);
      tables.text[t] = read_or_refuse(file);
      const std::string& header = table_header(table);
      if (tables.text[t].compare(0, header.size(), header) != 0) {
        refuse(file.string() + " does not begin with the header of the " +
               std::string(table_names[t]) + " table");
      }
      // next_record_end keeps a line feed inside quotation marks within its record.
      for (std::size_t at = header.size(); at < tables.text[t].size();
           at = next_record_end(tables.text[t], at)) {
        tables.starts[t].push_back(at);
      }
      tables.starts[t].push_back(tables.text[t].size());
      // With 2 successes and 1 failure, the failures table must hold 1 record and measurements 2 ×
      // lead_count; the text must also end in a line feed, so its last record is complete.
      const std::size_t expected = t == failures_table ? failed : ok * rows_per_success[t];
      if (tables.starts[t].size() - 1 != expected || tables.text[t].back() != record_end) {
        refuse(file.string() + " holds " + std::to_string(tables.starts[t].size() - 1) +
               " records where its shard's recordings give " + std::to_string(expected));
      }
    }
  }

  std::string merged[table_count];
  for (int t = 0; t < tables_joined; ++t) merged[t] = table_header(static_cast<Table>(t));
  std::size_t failures = 0;
  // Position p lives in shard p mod N, as that shard's next entry, since a shard's entries ascend
  // by N: with N = 3, positions 0, 3, 6 are shard 0's entries 0, 1, 2.
  for (std::int64_t position = 0; position < total; ++position) {
    ShardTables& tables = shards.at(static_cast<int>(position % first.count));
    const ShardRecord::Entry& entry = tables.record.entries[tables.next_entry++];
    if (entry.failed) ++failures;
    for (int t = 0; t < tables_joined; ++t) {
      // A failed recording gives one failures row and none elsewhere; a successful one gives
      // rows_per_success[t].
      const std::size_t rows =
          t == failures_table ? (entry.failed ? 1 : 0) : (entry.failed ? 0 : rows_per_success[t]);
      const std::size_t from = tables.starts[t][tables.next_row[t]];
      const std::size_t to = tables.starts[t][tables.next_row[t] + rows];
      // Records are copied byte for byte, never reparsed.
      merged[t].append(tables.text[t], from, to - from);
      tables.next_row[t] += rows;
    }
  }
  // The joined tables replace the folder's as one set: one that cannot be written (a full disk)
  // leaves every table of an earlier merge as it was, never a mix of two runs' tables. A run
  // without a template leaves no departure table of an earlier run beside its own.
  platform::ReplaceSet set;
  for (int t = 0; t < tables_joined; ++t) {
    const fs::path target = folder / table_file_name(static_cast<Table>(t), Shard{});
    // Any table that cannot be staged discards the whole set, so no table is replaced.
    if (const int failed = set.stage(target.string(), merged[t]); failed != 0) {
      set.discard();
      refuse("cannot write " + target.string() + ": " + std::strerror(failed));
    }
  }
  // commit returns the targets it could not replace; the first is reported.
  if (const auto failed = set.commit(); !failed.empty()) {
    refuse("cannot write " + failed.front().target + ": " + std::strerror(failed.front().error));
  }
  if (tables_joined == departure_table) {
    std::error_code ignored;
    // Removed only after the commit succeeds.
    fs::remove(folder / table_file_name(departure_table, Shard{}), ignored);
  }
  // The summary goes to stderr, leaving stdout for --help and --version.
  std::fprintf(stderr, "emap merge: %d shards, %lld recordings, %zu failed: joined into %s\n",
               first.count, static_cast<long long>(total), failures, folder.string().c_str());
  return 0;
}

}  // namespace emap::batch
