// The files a batch run writes beside the pages: the three tables, their header records, the
// names a shard gives them, and the shard record that lets `emap merge` join the shards.
//
// Shard: which part of the sorted recording list a run processes
// table_file_name: measurements.csv, or measurements.K-of-N.csv for a shard
// table_header: the first record of each table
// run_identity: one value for a recording list and the options that change the tables
// ShardRecord: the shard's place in its run and the outcome of each of its recordings
// shard_record_text, parse_shard_record: the shard record as a file
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/recording_list.hpp"

namespace emap::batch {

struct Shard {
  int index = 0;       // K, from 0
  int count = 1;       // N; 1 without sharding
  bool named = false;  // given by --shard or by a Slurm array task: the files carry K-of-N
  bool sharded() const { return named; }
};

// The departure table is written only by a run with a template (--departure).
inline constexpr std::string_view table_names[] = {"measurements", "maps", "failures", "departure"};
enum Table { measurements_table, maps_table, failures_table, departure_table, table_count };

std::string table_file_name(Table table, const Shard& shard);
std::string shard_record_file_name(const Shard& shard);  // shard.K-of-N.txt

const std::string& table_header(Table table);

// An FNV-1a hash of every stem and output name of the list, and of whether pages are saved.
std::string run_identity(const std::vector<ListedRecording>& list, std::string_view page_formats);

struct ShardRecord {
  std::string run;         // run_identity
  int index = 0;           // K
  int count = 1;           // N
  std::int64_t total = 0;  // recordings in the whole run
  struct Entry {
    std::int64_t position = 0;  // in the whole run's sorted list
    bool failed = false;
  };
  std::vector<Entry> entries;  // the shard's recordings in order
};

std::string shard_record_text(const ShardRecord& record);
// False with `error` saying what is wrong when the text is not a whole shard record.
bool parse_shard_record(std::string_view text, ShardRecord& record, std::string& error);

}  // namespace emap::batch
