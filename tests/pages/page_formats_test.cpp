// Pages in PNG, SVG and PDF beside the BMP files, through the real binary on the example
// recordings: the PNG's pixels are the BMP's, the vector pages rendered by independent renderers
// agree with the BMP, the PDF's text holds every title and label, and the --pages list and
// failed saves behave as the BMP's do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pages/page_formats.hpp"
#include "tests/pages/example_folder.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

bool have_tools() {
  return !python().empty() && have_program("pdftotext") && have_program("pdftoppm") &&
         have_program("pdfinfo") && have_program("rsvg-convert");
}

// check_formats.py's verdict on a saved or rendered page; the files are kept when it fails.
void expect_check(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {python(),
                                   (source_dir() / "tests/pages/check_formats.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult run = run_program(argv, "");
  EXPECT_EQ(run.out, "ok\n") << args[0] << ' ' << args[1] << ' ' << args[2] << '\n' << run.err;
  if (run.out != "ok\n") {
    for (std::size_t k = 1; k < 3; ++k) {
      fs::copy_file(args[k], output_dir() / fs::path(args[k]).filename(),
                    fs::copy_options::overwrite_existing);
    }
    ADD_FAILURE() << "files kept in " << output_dir();
  }
}

std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(PagesFormats, EveryFormatAgreesWithTheBmpOnBothExamples) {
  EMAP_REQUIRE_OR_SKIP(have_tools(), "Pillow, poppler-utils or librsvg2-bin is not installed");
  for (const std::string name : {"normal", "stemi"}) {
    SCOPED_TRACE(name);
    ExampleFolder plain(name), folder(name);
    const RunResult bmp_only = emap({"--headless", "--data-dir", plain.str()}, name + "\n0\n");
    const RunResult run = emap({"--headless", "--data-dir", folder.str(), "--pages", "png,svg,pdf"},
                               name + "\n0\n", {"SOURCE_DATE_EPOCH=1710411900"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, bmp_only.out);

    std::set<std::string> expected = files_in(plain.path());
    for (const char* suffix : page_suffixes) {
      for (const char* ext : {".png", ".svg"}) expected.insert(name + suffix + ext);
    }
    expected.insert(name + "maps.pdf");
    EXPECT_EQ(files_in(folder.path()), expected);

    const fs::path pdf = folder.path() / (name + "maps.pdf");
    const std::string transcript = folder.write("transcript.txt", run.out).string();
    expect_check({"text", pdf.string(), transcript, name});
    const RunResult info = run_program({"pdfinfo", pdf.string()}, "");
    EXPECT_NE(info.out.find("Title:           " + name + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pages:           4\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CreationDate:    Thu Mar 14 10:25:00 2024 UTC\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Page size:       991 x 621 pts\n"), std::string::npos) << info.out;
    const RunResult fonts = run_program({"pdffonts", pdf.string()}, "");
    EXPECT_EQ(fonts.out.find(" no  "), std::string::npos) << "a font not embedded:\n" << fonts.out;

    ASSERT_EQ(render_pdf(pdf, folder.path() / "rendered"), 0);
    int page = 1;
    for (const char* suffix : page_suffixes) {
      SCOPED_TRACE(suffix);
      const fs::path bmp = folder.path() / (name + suffix + ".bmp");
      EXPECT_EQ(read_file_bytes(bmp), read_file_bytes(plain.path() / bmp.filename()));
      expect_check({"same", bmp.string(), (folder.path() / (name + suffix + ".png")).string()});
      const fs::path svg_rendered = folder.path() / (name + suffix + "-svg.png");
      ASSERT_EQ(run_program({"rsvg-convert", "-o", svg_rendered.string(),
                             (folder.path() / (name + suffix + ".svg")).string()},
                            "")
                    .status,
                0);
      expect_check({"agree", bmp.string(), svg_rendered.string()});
      const fs::path pdf_rendered = folder.path() / ("rendered-" + std::to_string(page++) + ".png");
      expect_check({"agree", bmp.string(), pdf_rendered.string()});
    }
  }
}

TEST(PagesFormats, ListErrorsAreUsageErrorsNamingTheItem) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--pages", "gif"}, "emap: unknown page format 'gif'\n"},
      {{"--pages", "png,GIF,svg"}, "emap: unknown page format 'GIF'\n"},
      {{"--pages", "png,,pdf"}, "emap: unknown page format ''\n"},
      {{"--pages", ""}, "emap: unknown page format ''\n"},
      {{"--pages", "none"}, "emap: unknown page format 'none'\n"},
      {{"--pages"}, "emap: option requires an argument -- '--pages'\n"},
  };
  ExampleFolder folder("normal");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--data-dir", folder.str()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = emap(args, "normal\n0\n");
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + "Try 'emap --help' for more information.\n");
  }
  EXPECT_EQ(files_in(folder.path()).size(), 3u);  // nothing saved
}

// A save that fails warns as the BMP's does and the run goes on; what stood under that name
// stays, and every other file is saved.
TEST(PagesFormats, FailedSavesWarnAndKeepWhatWasThere) {
  ExampleFolder folder("normal");
  for (const char* taken : {"normalst1.png", "normalst2.svg", "normalmaps.pdf"}) {
    fs::create_directory(folder.path() / taken);
    folder.write(std::string(taken) + "/kept", "an older file");
  }
  const RunResult run =
      emap({"--headless", "--data-dir", folder.str(), "--pages", "pdf,svg,png"}, "normal\n0\n");
  EXPECT_EQ(run.status, 0);
  const std::string warning = "emap: warning: page image not saved: " + folder.str() + "/";
  EXPECT_EQ(run.err, warning + "normalst1.png: Is a directory\n" + warning +
                         "normalst2.svg: Is a directory\n" + warning +
                         "normalmaps.pdf: Is a directory\n");
  for (const char* taken : {"normalst1.png", "normalst2.svg", "normalmaps.pdf"}) {
    EXPECT_EQ(read_file_bytes(folder.path() / taken / "kept"), "an older file");
  }
  EXPECT_EQ(files_in(folder.path()).size(), 3u + 4u * 3u + 1u);  // no temporary file left
  for (const char* suffix : page_suffixes) {
    for (const char* ext : {".bmp", ".png", ".svg"}) {
      EXPECT_TRUE(fs::exists(folder.path() / (std::string("normal") + suffix + ext)));
    }
  }
}

TEST(PagesFormats, ListParsing) {
  struct Case {
    std::string list;
    bool none_allowed;
    bool ok;
    pages::PageFormats formats;  // bmp, png, svg, pdf
  };
  const Case cases[] = {
      {"bmp", false, true, {true, false, false, false}},
      {"pdf,png", false, true, {false, true, false, true}},
      {"svg,svg,bmp", false, true, {true, false, true, false}},
      {"none", true, true, {false, false, false, false}},
      {"none,png", true, false, {}},
      {"png,", false, false, {}},
      {"png ", false, false, {}},
  };
  for (const Case& c : cases) {
    std::string bad;
    const auto formats = pages::parse_page_formats(c.list, c.none_allowed, bad);
    ASSERT_EQ(formats.has_value(), c.ok) << c.list;
    if (!c.ok) continue;
    EXPECT_EQ(formats->bmp, c.formats.bmp) << c.list;
    EXPECT_EQ(formats->png, c.formats.png) << c.list;
    EXPECT_EQ(formats->svg, c.formats.svg) << c.list;
    EXPECT_EQ(formats->pdf, c.formats.pdf) << c.list;
  }
}

}  // namespace
}  // namespace emap::test
