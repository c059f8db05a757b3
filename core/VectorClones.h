// Load-time versions of a hot loop for wider vector units: the compiler builds
// the function once per listed target and the loader picks the best one for
// the processor through an ifunc resolver.
//
//   VELMORA_VECTOR_CLONES("arch=x86-64-v3", "default") void addRow(...)
//
// The resolver runs while the program is being relocated, before the
// ThreadSanitizer runtime is set up, and crashes it; under ThreadSanitizer
// (and off x86-64) the macro is empty and the loop is built for the baseline
// target only.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VELMORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELMORA_THREAD_SANITIZER)
#define VELMORA_VECTOR_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define VELMORA_VECTOR_CLONES(...)
#endif
