// A recording named in Japanese, through the real binary: the name in every page heading is drawn
// from an installed Japanese font wherever the page font lacks its characters, in the BMP and PNG
// pixels, in the PDF (the font embedded, the text extractable) and in the SVG (the font's family
// named for those characters); typed on a code page 932 console, the same name draws the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pages/example_folder.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

const std::string name = "\xe5\xbf\x83\xe9\x9b\xbb\xe5\x9b\xb3";  // 心電図, 9 bytes in UTF-8
const std::string name_cp932 = "\x90\x53\x93\x64\x90\x7d";        // the same in code page 932

// The example recording stemi under the file names of `stem`.
struct NamedFolder : ScratchFolder {
  explicit NamedFolder(const std::string& stem) {
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(source_dir() / "examples" / (std::string("stemi") + ext),
                    path() / (stem + ext));
    }
  }
};

bool have_tools() {
  return !python().empty() && have_program("pdftotext") && have_program("pdftoppm") &&
         have_program("pdffonts") && have_program("pdfinfo") && have_program("rsvg-convert") &&
         have_program("fc-list");
}

bool japanese_font_installed() {
  return !run_program({"fc-list", ":scalable=true:charset=5fc3 96fb 56f3", "family"}, "")
              .out.empty();
}

std::string checked(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {python(), (source_dir() / "tests/pages" / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult run = run_program(argv, "");
  return run.out + run.err;
}

// The family the SVG names for the tspan that holds `character`, "" when it names none.
std::string svg_family_of(const std::string& svg, const std::string& character) {
  const std::size_t at = svg.find("\">" + character + "</tspan>");
  if (at == std::string::npos) return "";
  const std::size_t tspan = svg.rfind("<tspan ", at);
  const std::size_t family = svg.find("font-family=\"", tspan);
  if (family == std::string::npos || family > at) return "";
  const std::size_t start = family + 13;
  return svg.substr(start, svg.find('"', start) - start);
}

TEST(JapaneseName, DrawnFromAFallbackFontInEveryFormat) {
  EMAP_REQUIRE_OR_SKIP(have_tools(), "Pillow, poppler-utils, librsvg2-bin or fontconfig missing");
  EMAP_REQUIRE_OR_SKIP(japanese_font_installed(), "needs a Japanese font (fonts-ipaexfont)");
  NamedFolder folder(name);
  const RunResult run = emap({"--headless", "--data-dir", folder.str(), "--pages", "png,svg,pdf"},
                             name + "\n0\n", {"EMAP_CONSOLE_ENCODING=utf-8"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const fs::path pdf = folder.path() / (name + "maps.pdf");
  ASSERT_EQ(render_pdf(pdf, folder.path() / "rendered"), 0);
  // The name, 9 bytes, is 3 characters: the heading shows all of it on every page, each
  // character a glyph of its own, and the PDF and SVG show the same glyphs there.
  int page = 1;
  for (const char* suffix : page_suffixes) {
    SCOPED_TRACE(suffix);
    const fs::path bmp = folder.path() / (name + suffix + ".bmp");
    const fs::path svg = folder.path() / (name + suffix + ".svg");
    const fs::path svg_rendered = folder.path() / (std::string(suffix) + "-svg.png");
    ASSERT_EQ(run_program({"rsvg-convert", "-o", svg_rendered.string(), svg.string()}, "").status,
              0);
    const fs::path pdf_rendered = folder.path() / ("rendered-" + std::to_string(page++) + ".png");
    EXPECT_EQ(checked("check_heading.py",
                      {bmp.string(), "3", pdf_rendered.string(), svg_rendered.string()}),
              "ok\n");
    EXPECT_EQ(checked("check_formats.py",
                      {"same", bmp.string(), (folder.path() / (name + suffix + ".png")).string()}),
              "ok\n");
    EXPECT_EQ(checked("check_formats.py", {"agree", bmp.string(), pdf_rendered.string()}), "ok\n");
  }
  // Every title, label and the whole name come back from the PDF's text.
  const std::string transcript = folder.write("transcript.txt", run.out).string();
  EXPECT_EQ(checked("check_formats.py", {"text", pdf.string(), transcript, name}), "ok\n");
  EXPECT_NE(run_program({"pdfinfo", pdf.string()}, "").out.find("Title:           " + name + "\n"),
            std::string::npos);

  // The SVG names one family for the three characters, a family that has them and is not the
  // page font's; the PDF embeds that font.
  const std::string svg = read_file_bytes(folder.path() / (name + "area.svg"));
  const std::string family = svg_family_of(svg, "\xe5\xbf\x83");
  EXPECT_NE(family, "");
  EXPECT_EQ(svg_family_of(svg, "\xe9\x9b\xbb"), family);
  EXPECT_EQ(svg_family_of(svg, "\xe5\x9b\xb3"), family);
  EXPECT_EQ(svg_family_of(svg, "2"), "");  // the date line's digits stay in the page font
  EXPECT_EQ(svg.find("font-family=\"" + family + "\" font-size"), std::string::npos);
  EXPECT_NE(
      run_program({"fc-list", ":family=" + family + ":charset=5fc3 96fb 56f3", "family"}, "").out,
      "");
  std::string embedded_name = family;
  std::erase(embedded_name, ' ');
  const std::string fonts = run_program({"pdffonts", pdf.string()}, "").out;
  const std::size_t line = fonts.find("+" + embedded_name + " ");
  ASSERT_NE(line, std::string::npos) << fonts;
  const std::string row = fonts.substr(line, fonts.find('\n', line) - line);
  EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, mapped
}

// A name typed in code page 932 names its files in those bytes, and its pages show the name as
// the same characters: the pages are those of the name typed in UTF-8.
TEST(JapaneseName, TypedOnACodePage932ConsoleDrawsTheSameName) {
  EMAP_REQUIRE_OR_SKIP(japanese_font_installed(), "needs a Japanese font (fonts-ipaexfont)");
  EMAP_REQUIRE_OR_SKIP(have_program("pdfinfo"), "needs poppler-utils");
  NamedFolder utf8(name), cp932(name_cp932);
  const RunResult by_utf8 = emap({"--headless", "--data-dir", utf8.str()}, name + "\n0\n",
                                 {"EMAP_CONSOLE_ENCODING=utf-8"});
  const RunResult by_cp932 = emap({"--headless", "--data-dir", cp932.str(), "--pages", "pdf"},
                                  name_cp932 + "\n0\n", {"EMAP_CONSOLE_ENCODING=cp932"});
  ASSERT_EQ(by_utf8.status, 0) << by_utf8.err;
  ASSERT_EQ(by_cp932.status, 0) << by_cp932.err;
  for (const char* suffix : page_suffixes) {
    EXPECT_EQ(read_file_bytes(cp932.path() / (name_cp932 + suffix + ".bmp")),
              read_file_bytes(utf8.path() / (name + suffix + ".bmp")))
        << suffix;
  }
  const fs::path pdf = cp932.path() / (name_cp932 + "maps.pdf");
  EXPECT_NE(run_program({"pdfinfo", pdf.string()}, "").out.find("Title:           " + name + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace emap::test
