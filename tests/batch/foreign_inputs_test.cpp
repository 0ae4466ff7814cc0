// emap batch on recording files of other systems, through the real binary: each is mapped as
// `emap import` followed by `emap batch` on the imported files maps it, byte for byte, without
// the three recording files being written; a bad file is a failure row like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/lead_map.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

fs::path example(const std::string& file) {
  return source_dir() / "examples" / file;
}

// Every file below `folder`, by path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).string()] = read_file_bytes(entry.path());
    }
  }
  return files;
}

// An example recording exported by the program to `format`, as `folder`/NAME.FORMAT.
std::string exported(const ScratchFolder& folder, const std::string& name,
                     const std::string& format) {
  const std::string file = (folder.path() / (name + "." + format)).string();
  const RunResult run =
      emap({"export", "--data-dir", example("").string(), name, "--to", format, file}, "");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return file;
}

TEST(BatchForeignInputs, MappedAsImportThenBatch) {
  ScratchFolder sources;
  // LUDB record 1 (12 leads at 500 Hz): every position fed from lead V1, or V2 and V3 mixed.
  std::string leads;
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    leads += formats::position_name(lead) + (lead % 2 == 0 ? ",v1\n" : ",v2:0.5;v3:0.5\n");
  }
  const std::string lead_file = sources.write("leads.csv", leads).string();
  const std::string ludb = (source_dir() / "tests/formats/data/1.hea").string();
  // A recording of the program's own beside the others, copied beside the imported ones too
  // so that the recordings come in the same order.
  const auto copy_own = [](const fs::path& folder) {
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(example(std::string("normal") + ext), folder / (std::string("own") + ext));
    }
    return (folder / "own").string();
  };
  const std::string own = copy_own(sources.path());

  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"GDF with its own marks, and an own recording",
       {exported(sources, "normal", "gdf"), exported(sources, "stemi", "gdf"), own},
       {}},
      {"EDF with a mark file",
       {exported(sources, "stemi", "edf")},
       {"--marks", example("stemi.se").string()}},
      {"WFDB record with a lead file and a beat's window",
       {ludb},
       {"--leads", lead_file, "--annotator", "ii", "--beat", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder imported, direct_out, imported_out;
    std::vector<std::string> args = {"batch", "--jobs", "2", "--out", direct_out.str()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const RunResult direct = emap(args, "");
    ASSERT_EQ(direct.status, 0) << direct.err;

    std::vector<std::string> stems;
    for (const std::string& input : c.inputs) {
      if (input == own) {
        stems.push_back(copy_own(imported.path()));
        continue;
      }
      const std::string stem = (imported.path() / fs::path(input).stem()).string();
      std::vector<std::string> import = {"import"};
      import.insert(import.end(), c.options.begin(), c.options.end());
      import.insert(import.end(), {input, stem});
      const RunResult run = emap(import, "");
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      ASSERT_EQ(run.err, "") << run.out;
      stems.push_back(stem);
    }
    std::vector<std::string> again = {"batch", "--jobs", "1", "--out", imported_out.str()};
    again.insert(again.end(), stems.begin(), stems.end());
    const RunResult batch = emap(again, "");
    ASSERT_EQ(batch.status, 0) << batch.err;

    const auto direct_files = files_below(direct_out.path());
    EXPECT_EQ(direct_files.size(), 3 + 4 * c.inputs.size());
    const auto imported_files = files_below(imported_out.path());
    for (const auto& [file, bytes] : direct_files) {
      EXPECT_TRUE(imported_files.count(file) == 1 && imported_files.at(file) == bytes) << file;
    }
    EXPECT_EQ(direct_files.size(), imported_files.size());
    // Nothing written beside the inputs.
    for (const std::string& input : c.inputs) {
      if (input != own) {
        EXPECT_FALSE(fs::exists(fs::path(input).replace_extension(".ds"))) << input;
      }
    }
  }
}

TEST(BatchForeignInputs, BadFilesAreFailureRows) {
  ScratchFolder sources, out;
  const std::string good = exported(sources, "normal", "gdf");
  // The stemi example without its mark file, as EDF: a recording with no marks.
  ScratchFolder unmarked;
  for (const std::string ext : {".ds", ".id"}) {
    fs::copy_file(example("stemi" + ext), unmarked.path() / ("stemi" + ext));
  }
  const std::string edf = (sources.path() / "stemi.edf").string();
  ASSERT_EQ(emap({"export", "--data-dir", unmarked.str(), "stemi", "--to", "edf", edf}, "").status,
            0);
  const std::string whole = read_file_bytes(edf);
  const std::string cut = sources.write("cut.edf", whole.substr(0, whole.size() / 2)).string();
  const std::string missing = (sources.path() / "missing.hea").string();
  const RunResult run = emap({"batch", "--out", out.str(), good, edf, cut, missing}, "");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string failures = read_file_bytes(out.path() / "failures.csv");
  // recording, kind, file: the EDF without marks, the cut file, the missing record.
  for (const std::string& row :
       std::vector<std::string>{"stemi,no marks for the window," + edf + ",", "cut,",
                                "missing,file not found," + missing}) {
    EXPECT_NE(failures.find("\n" + row), std::string::npos) << row << "\n" << failures;
  }
  EXPECT_NE(run.err.find("emap: error: no marks for the window: " + edf), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(out.path() / "normalst3.bmp"));
  EXPECT_FALSE(fs::exists(out.path() / "stemiarea.bmp"));
  EXPECT_FALSE(fs::exists(out.path() / "cutarea.bmp"));
}

TEST(BatchForeignInputs, OptionErrorsBeforeAnyWork) {
  ScratchFolder sources, out;
  const std::string good = exported(sources, "normal", "gdf");
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--marks", "none"}, "--marks none"},
      {{"--gain-code", "9"}, "invalid value '9' for --gain-code"},
      {{"--start", "10", "--beat", "1"}, "--start and --beat"},
      {{"--leads"}, "requires an argument"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"batch", "--out", (out.path() / "o").string(), good};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = emap(args, "");
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out.path() / "o")) << c.message;
  }
}

}  // namespace
}  // namespace emap::test
