// A shared library opened when it is first needed, for the libraries the program loads only on
// use (the page windows', the PDF writer's, the foreign formats').
//
// SharedLibrary: the library's handle, or why it could not be opened
// open_shared_library: opens a library with every symbol bound now
// library_function: one of its functions, null when the library or the function is missing
// loaded_with_all: whether a library is open with every function a list names, else why not
#pragma once

#include <dlfcn.h>

#include <span>
#include <string>

namespace emap::platform {

struct SharedLibrary {
  const char* name = "";
  void* handle = nullptr;
  std::string why;  // the loader's reason when it could not be opened

  // "the library NAME cannot be loaded: WHY"
  std::string cannot_load() const {
    return std::string("the library ") + name + " cannot be loaded: " + why;
  }
};

// `scope` is RTLD_LOCAL, or RTLD_GLOBAL for a library whose own plug-ins need its symbols.
inline SharedLibrary open_shared_library(const char* name, int scope) {
  SharedLibrary library{name, dlopen(name, RTLD_NOW | scope), {}};
  if (library.handle == nullptr) {
    const char* reason = dlerror();
    library.why = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

template <class Function>
Function* library_function(const SharedLibrary& library, const char* name) {
  return library.handle == nullptr ? nullptr
                                   : reinterpret_cast<Function*>(dlsym(library.handle, name));
}

// Whether `library` is open with every one of `names`; else false with `reason` ("the library
// NAME cannot be loaded: WHY" or "the library NAME lacks FUNCTION").
inline bool loaded_with_all(const SharedLibrary& library, std::span<const char* const> names,
                            std::string& reason) {
  if (library.handle == nullptr) {
    reason = library.cannot_load();
    return false;
  }
  for (const char* name : names) {
    if (dlsym(library.handle, name) == nullptr) {
      reason = std::string("the library ") + library.name + " lacks " + name;
      return false;
    }
  }
  return true;
}

}  // namespace emap::platform
