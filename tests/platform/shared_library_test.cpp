// Libraries opened on use: a library that is missing says which one and why, and gives no
// function, so that each caller can fail in its own way (no windows, no PDF, or the run ends).
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

namespace emap::platform {
namespace {

TEST(SharedLibrary, AMissingLibraryNamesItselfAndGivesNoFunction) {
  const SharedLibrary missing = open_shared_library("libemap-missing.so.1", RTLD_LOCAL);
  EXPECT_EQ(missing.handle, nullptr);
  EXPECT_EQ(missing.cannot_load().rfind("the library libemap-missing.so.1 cannot be loaded: ", 0),
            0u)
      << missing.cannot_load();
  EXPECT_NE(missing.why.find("libemap-missing.so.1"), std::string::npos) << missing.why;
  EXPECT_EQ(library_function<int(int)>(missing, "abs"), nullptr);

  const SharedLibrary c = open_shared_library("libc.so.6", RTLD_LOCAL);
  ASSERT_NE(c.handle, nullptr) << c.why;
  auto* absolute = library_function<int(int)>(c, "abs");
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(absolute(-3), 3);
  EXPECT_EQ(library_function<int(int)>(c, "emap_no_such_function"), nullptr);
}

}  // namespace
}  // namespace emap::platform
