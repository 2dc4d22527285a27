// SPDX-License-Identifier: BSD-3-Clause
//
// A heap probe, preloaded (LD_PRELOAD) into a process under test: it counts
// the heap calls (malloc, calloc, realloc, free, and the aligned ones) made
// on the threads that a module started, which is what gives each such
// thread a glibc heap arena of its own (64 MB of address space that stays
// after the thread; free counts too, as glibc's free sets up the thread's
// cache from an arena). The calls pass through to glibc unchanged.
//
// A thread is a module's when the stack that created it holds a frame of a
// shared object whose path contains PARCELON_PROBE_MODULE (default ".mex");
// set it empty to count every thread but the first. The first few
// distinct call stacks of counted calls are written to the file named by
// PARCELON_PROBE_LOG (appended), as backtrace_symbols_fd gives them, and at
// exit a summary line:
//
//   probe: threads N, worker heap calls N, other heap calls N, arenas N
//
// A program that links nothing of the probe can read the counts through
// parcelon_probe_counts (found with dlsym).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// glibc's own entry points, which the wrappers below call through to.
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void __libc_free(void* pointer);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);

#define PROBE_TLS __attribute__((tls_model("initial-exec")))

// Static TLS (the probe is loaded at start-up): reading it allocates
// nothing.
static __thread int t_module_thread PROBE_TLS;
static __thread int t_in_probe PROBE_TLS;

static atomic_long g_threads;
static atomic_long g_worker_calls;
static atomic_long g_other_calls;
static int g_log = -1;
static const char* g_module = ".mex";

// Stacks are told apart by the functions of their innermost frames
// (recursion makes the rest differ), and written one at a time.
enum { kTraces = 16, kFrames = 32, kKeyFrames = 8 };
static atomic_int g_traces;
static atomic_uintptr_t g_trace_keys[kTraces];
static atomic_flag g_log_lock = ATOMIC_FLAG_INIT;

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*,
                         void* (*)(void*), void*);
static create_fn g_create;

static void write_text(const char* text) {
  if (g_log >= 0) {
    ssize_t unused = write(g_log, text, strlen(text));
    (void)unused;
  }
}

// A key for a call stack: the functions of its innermost frames, a run of
// one function (a recursion) counted once, mixed.
static uintptr_t stack_key(void* const* frames, int count) {
  uintptr_t key = 1469598103934665603u;
  uintptr_t last = 0;
  int kept = 0;
  for (int k = 0; k < count && kept < kKeyFrames; ++k) {
    Dl_info info;
    const uintptr_t function =
        dladdr(frames[k], &info) != 0 && info.dli_saddr != NULL
            ? (uintptr_t)info.dli_saddr
            : (uintptr_t)frames[k];
    if (function != last) {
      key = (key ^ function) * 1099511628211u;
      last = function;
      ++kept;
    }
  }
  return key;
}

// Writes the stack of this heap call, unless one like it was written.
static void log_stack(const char* what) {
  void* frames[kFrames];
  const int count = backtrace(frames, kFrames);
  const uintptr_t key = stack_key(frames, count);
  const int seen = atomic_load(&g_traces);
  for (int k = 0; k < seen && k < kTraces; ++k) {
    if (atomic_load(&g_trace_keys[k]) == key) {
      return;
    }
  }
  const int slot = atomic_fetch_add(&g_traces, 1);
  if (slot >= kTraces) {
    return;
  }
  atomic_store(&g_trace_keys[slot], key);
  char head[96];
  snprintf(head, sizeof head, "probe: %s on a worker thread:\n", what);
  while (atomic_flag_test_and_set(&g_log_lock)) {
  }
  write_text(head);
  if (g_log >= 0) {
    backtrace_symbols_fd(frames, count, g_log);
  }
  atomic_flag_clear(&g_log_lock);
}

static void note(const char* what) {
  if (t_in_probe) {
    return;
  }
  if (!t_module_thread) {
    atomic_fetch_add_explicit(&g_other_calls, 1, memory_order_relaxed);
    return;
  }
  t_in_probe = 1;
  atomic_fetch_add(&g_worker_calls, 1);
  log_stack(what);
  t_in_probe = 0;
}

void* malloc(size_t size) {
  note("malloc");
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  note("calloc");
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  note("realloc");
  return __libc_realloc(pointer, size);
}

void free(void* pointer) {
  if (pointer != NULL) {
    note("free");
  }
  __libc_free(pointer);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  note("posix_memalign");
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == NULL && size != 0) {
    return ENOMEM;
  }
  *out = pointer;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) {
  note("aligned_alloc");
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  note("memalign");
  return __libc_memalign(alignment, size);
}

void* valloc(size_t size) {
  note("valloc");
  return __libc_valloc(size);
}

void* pvalloc(size_t size) {
  note("pvalloc");
  return __libc_pvalloc(size);
}

// True when the calling thread is a module's, or its stack holds a frame
// of the module.
static int called_from_module(void) {
  if (t_module_thread || g_module[0] == '\0') {
    return 1;
  }
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int k = 0; k < count; ++k) {
    Dl_info info;
    if (dladdr(frames[k], &info) != 0 && info.dli_fname != NULL &&
        strstr(info.dli_fname, g_module) != NULL) {
      return 1;
    }
  }
  return 0;
}

// What a module's thread starts with: its routine, handed over in a page
// of its own, which the new thread unmaps (no heap call on either side).
struct start {
  void* (*routine)(void*);
  void* argument;
};

static void* start_module_thread(void* page) {
  t_module_thread = 1;
  const struct start start = *(const struct start*)page;
  munmap(page, sizeof start);
  return start.routine(start.argument);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                   void* (*routine)(void*), void* argument) {
  t_in_probe = 1;
  const int module = called_from_module();
  t_in_probe = 0;
  if (!module) {
    return g_create(thread, attributes, routine, argument);
  }
  struct start* page = mmap(NULL, sizeof *page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    return EAGAIN;
  }
  page->routine = routine;
  page->argument = argument;
  const int failure = g_create(thread, attributes, start_module_thread, page);
  if (failure != 0) {
    munmap(page, sizeof *page);
  } else {
    atomic_fetch_add(&g_threads, 1);
  }
  return failure;
}

// The counts so far, for a program that looks them up with dlsym.
void parcelon_probe_counts(long* threads, long* worker_calls,
                           long* other_calls) {
  *threads = atomic_load(&g_threads);
  *worker_calls = atomic_load(&g_worker_calls);
  *other_calls = atomic_load(&g_other_calls);
}

// The number of glibc arenas: malloc_info lists one <heap> each.
static long arena_count(void) {
  char* text = NULL;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  if (stream == NULL) {
    return -1;
  }
  malloc_info(0, stream);
  fclose(stream);
  long count = 0;
  for (const char* at = text; (at = strstr(at, "<heap nr=")) != NULL; ++at) {
    ++count;
  }
  __libc_free(text);
  return count;
}

__attribute__((constructor)) static void probe_start(void) {
  g_create = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char* module = getenv("PARCELON_PROBE_MODULE");
  if (module != NULL) {
    g_module = module;
  }
  const char* log = getenv("PARCELON_PROBE_LOG");
  if (log != NULL && log[0] != '\0') {
    g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  // The first backtrace loads the unwinder, through the heap: here, on the
  // first thread, not inside a worker's heap call.
  void* frames[4];
  backtrace(frames, 4);
}

__attribute__((destructor)) static void probe_end(void) {
  char line[160];
  snprintf(line, sizeof line,
           "probe: threads %ld, worker heap calls %ld, other heap calls %ld, "
           "arenas %ld\n",
           atomic_load(&g_threads), atomic_load(&g_worker_calls),
           atomic_load(&g_other_calls), arena_count());
  write_text(line);
}
