// SPDX-License-Identifier: BSD-3-Clause
//
// Loads a MEX module without a host and prints the value of its interface
// version marker; the host's functions stay unresolved (lazy binding). The
// libraries named after the module are loaded first, globally: the host's
// data that the module reads (Octave's signal state) must resolve at load.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE [HOST_LIBRARY...]\n", argv[0]);
    return 2;
  }
  for (int k = 2; k < argc; ++k) {
    if (dlopen(argv[k], RTLD_LAZY | RTLD_GLOBAL) == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
  }
  void* module = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const void* marker = dlsym(module, "__octave_mex_soversion__");
  if (marker == nullptr) {
    std::fprintf(stderr, "no __octave_mex_soversion__\n");
    return 1;
  }
  std::printf("%d\n", *static_cast<const int*>(marker));
  return 0;
}
