// Recordings of other systems: the import of a 64-channel, 10-second, 1 kHz EDF file with the
// three recording files written, that file's reading as EDF and as GDF, and the WFDB reader on a
// format-16 record of 64 signals (from the file and decoding alone), next to a plain copy of the
// same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/import_options.hpp"
#include "formats/biosig_file.hpp"
#include "formats/recording_writer.hpp"
#include "formats/wfdb_signal.hpp"
#include "tools/wfdb_writer.hpp"

namespace {

namespace fs = std::filesystem;

// The bench's own folder under the temporary folder, removed when the program ends.
class Scratch {
 public:
  Scratch()
      : path_(fs::temp_directory_path() / ("emap-formats-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& scratch() {
  static const Scratch folder;
  return folder.path();
}

// The 64-channel, 10-second, 1 kHz recording written as EDF or GDF.
std::string recording_file(emap::formats::ExportFormat format) {
  emap::formats::SignalSet set;
  set.rate_hz = 1000;
  set.start = {true, 2024, 3, 14, 10, 25, 0.0};
  for (int c = 1; c <= 64; ++c) {
    emap::formats::Channel channel{"E" + std::to_string(c), "uV", 1000, 2.5, {}};
    for (int i = 0; i < 10000; ++i) {
      channel.values.push_back(std::round(400.0 * std::sin(i * 0.006 + c)) * 2.5);
    }
    set.channels.push_back(std::move(channel));
  }
  const bool gdf = format == emap::formats::ExportFormat::gdf;
  const std::string file = (scratch() / (gdf ? "x.gdf" : "x.edf")).string();
  emap::formats::write_biosig_file(file, format, set);
  return file;
}

std::string edf_file() {
  static const std::string path = recording_file(emap::formats::ExportFormat::edf);
  return path;
}

std::string gdf_file() {
  static const std::string path = recording_file(emap::formats::ExportFormat::gdf);
  return path;
}

void BM_ImportEdfAndWriteThreeFiles(benchmark::State& state) {
  const std::string input = edf_file();
  const std::string stem = (scratch() / "x").string();
  static emap::input::Recording recording;
  emap::convert::ImportOptions options;
  options.marks = emap::convert::MarksSource::none;
  for (auto _ : state) {
    const emap::convert::ImportResult result =
        emap::convert::import_recording(input, options, recording);
    emap::formats::write_recording_files(stem, recording, result.marks);
  }
}
BENCHMARK(BM_ImportEdfAndWriteThreeFiles)->Unit(benchmark::kMillisecond);

// The same file's reading alone: the data records decoded here, and by libbiosig's sread.
void BM_ReadEdf(benchmark::State& state) {
  const std::string input = edf_file();
  const auto decoding = static_cast<emap::formats::BiosigDecoding>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(emap::formats::read_biosig_file(input, decoding));
  }
  state.SetLabel(decoding == emap::formats::BiosigDecoding::library ? "libbiosig sread"
                                                                    : "decoded here");
}
BENCHMARK(BM_ReadEdf)
    ->Arg(static_cast<int>(emap::formats::BiosigDecoding::direct_when_possible))
    ->Arg(static_cast<int>(emap::formats::BiosigDecoding::library))
    ->Unit(benchmark::kMillisecond);

// The same recording as GDF (32-bit integers, one data record): decoded here, and by sread.
void BM_ReadGdf(benchmark::State& state) {
  const std::string input = gdf_file();
  const auto decoding = static_cast<emap::formats::BiosigDecoding>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(emap::formats::read_biosig_file(input, decoding));
  }
  state.SetLabel(decoding == emap::formats::BiosigDecoding::library ? "libbiosig sread"
                                                                    : "decoded here");
}
BENCHMARK(BM_ReadGdf)
    ->Arg(static_cast<int>(emap::formats::BiosigDecoding::direct_when_possible))
    ->Arg(static_cast<int>(emap::formats::BiosigDecoding::library))
    ->Unit(benchmark::kMillisecond);

struct WfdbRecord {
  std::string header_path, header_text, data;
};

const WfdbRecord& wfdb_record() {
  static const WfdbRecord record = [] {
    constexpr std::int64_t frames = 200000;  // 64 signals: 25.6 MB
    std::vector<emap::tools::WfdbWriterSignal> signals;
    for (int s = 1; s <= 64; ++s) {
      emap::tools::WfdbWriterSignal signal{"w.dat", 16, 1, "200/mV", 0, "E" + std::to_string(s),
                                           {}};
      for (std::int64_t f = 0; f < frames; ++f) {
        signal.adc.push_back(static_cast<std::int32_t>((f * 37 + s * 1001) % 20001) - 10000);
      }
      signals.push_back(std::move(signal));
    }
    WfdbRecord made;
    made.header_text = emap::tools::wfdb_header_text("w", 1000, frames, signals);
    made.data = emap::tools::wfdb_signal_bytes("w.dat", frames, signals);
    made.header_path = (scratch() / "w.hea").string();
    std::FILE* header = std::fopen(made.header_path.c_str(), "wb");
    std::fwrite(made.header_text.data(), 1, made.header_text.size(), header);
    std::fclose(header);
    std::FILE* data = std::fopen((scratch() / "w.dat").string().c_str(), "wb");
    std::fwrite(made.data.data(), 1, made.data.size(), data);
    std::fclose(data);
    return made;
  }();
  return record;
}

// Rates count the record's signal-file bytes, per second of CPU time (the reading thread's,
// system time included). The storage of the signal set is kept from iteration to iteration, as
// a reader of many records keeps it: the fresh-storage case is measured apart, since on this
// kind of machine the first touch of new memory costs more than the decoding.
void BM_WfdbDecodeFormat16FromMemory(benchmark::State& state) {
  const WfdbRecord& record = wfdb_record();
  const emap::formats::WfdbHeader header =
      emap::formats::parse_wfdb_header(record.header_text, "w.hea");
  emap::formats::SignalSet set;
  for (auto _ : state) {
    emap::formats::decode_wfdb_signals(
        header, [&](const std::string&) -> std::string_view { return record.data; }, "w.hea", "",
        set);
    benchmark::DoNotOptimize(set.channels.back().values.back());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.data.size()));
}
BENCHMARK(BM_WfdbDecodeFormat16FromMemory)->Unit(benchmark::kMillisecond);

// From the files, which the first iteration leaves in the page cache.
void BM_WfdbReadFormat16Record(benchmark::State& state) {
  const WfdbRecord& record = wfdb_record();
  emap::formats::SignalSet set;
  for (auto _ : state) {
    emap::formats::read_wfdb_record(record.header_path, set);
    benchmark::DoNotOptimize(set.channels.back().values.back());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.data.size()));
}
BENCHMARK(BM_WfdbReadFormat16Record)->Unit(benchmark::kMillisecond);

// The same with a new signal set each time: every page of its 102 MB touched for the first time.
void BM_WfdbReadFormat16RecordFreshStorage(benchmark::State& state) {
  const WfdbRecord& record = wfdb_record();
  for (auto _ : state) {
    benchmark::DoNotOptimize(emap::formats::read_wfdb_record(record.header_path));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.data.size()));
}
BENCHMARK(BM_WfdbReadFormat16RecordFreshStorage)->Unit(benchmark::kMillisecond);

// The floors, in the same units: the record's bytes copied into a buffer of the signal set's
// size, kept and fresh.
void BM_CopyOfTheSameBytes(benchmark::State& state) {
  const WfdbRecord& record = wfdb_record();
  std::vector<double> out(record.data.size() / 2);
  for (auto _ : state) {
    std::memcpy(out.data(), record.data.data(), record.data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.data.size()));
}
BENCHMARK(BM_CopyOfTheSameBytes)->Unit(benchmark::kMillisecond);

void BM_CopyOfTheSameBytesFreshStorage(benchmark::State& state) {
  const WfdbRecord& record = wfdb_record();
  for (auto _ : state) {
    std::vector<double> out(record.data.size() / 2);
    std::memcpy(out.data(), record.data.data(), record.data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.data.size()));
}
BENCHMARK(BM_CopyOfTheSameBytesFreshStorage)->Unit(benchmark::kMillisecond);

}  // namespace
