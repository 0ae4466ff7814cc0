// emap import [OPTION]... INPUT OUT_DIR/NAME: a recording file of another system written as the
// program's three recording files.
//
// run_import: the command's entry in the command table
#pragma once

namespace emap::convert {

int run_import(int argc, char** argv);

}  // namespace emap::convert
