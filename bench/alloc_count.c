/* Heap allocation counter for benchmarks, loaded with LD_PRELOAD.
 *
 * Every malloc, calloc, realloc and aligned allocation of the process adds one to a
 * counter kept in the file named by ALLOC_COUNT_FILE, mapped shared, so that the
 * benchmark can read it at any moment while the program runs: once after start-up and
 * once at the end; the difference is what the loop allocated. The real allocator is
 * reached through glibc's __libc_* entry points, so no dlsym is needed before the map
 * exists. Only the program named by ALLOC_COUNT_PROGRAM counts (the launcher chain in
 * front of it loads the counter too); it then removes LD_PRELOAD from its environment,
 * so that the shell commands it runs do not load the counter, and a forked child stops
 * counting. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

static volatile uint64_t* counter;

static void count(void) {
    if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

static void stop_in_child(void) { counter = NULL; }

__attribute__((constructor)) static void alloc_count_start(void) {
    const char* path = getenv("ALLOC_COUNT_FILE");
    const char* program = getenv("ALLOC_COUNT_PROGRAM");
    if (path == NULL || program == NULL || strcmp(program, program_invocation_short_name) != 0) return;
    unsetenv("LD_PRELOAD");
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* map = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) counter = map;
    }
    close(fd);
    pthread_atfork(NULL, NULL, stop_in_child);
}

void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}

void* memalign(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
    count();
    void* p = __libc_memalign(alignment, n);
    if (p == NULL) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) { __libc_free(p); }
