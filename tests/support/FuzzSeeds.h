// Seed inputs of the fuzz targets that test code already knows how to build
// (documents written field by field, say). A writer is registered with the
// name of its target and runs only when asked: `make fuzz-seeds` starts the
// headless test program with --write-fuzz-seeds=<corpus folder>, and each
// writer saves its files into <corpus folder>/<target>/. CTest never runs them.
#pragma once

#include "platform/Value.h"

#include <functional>
#include <string>

namespace velmora::test {

// Saves one seed file under its name in the target's folder.
using SeedSaver = std::function<void(const std::string& name, const platform::Bytes& bytes)>;
using SeedWriter = void (*)(const SeedSaver& save);

bool registerFuzzSeedWriter(const char* target, SeedWriter writer);

// Runs every registered writer into corpusFolder/<target>/ (made when
// missing) and answers the program's exit status: 0 when every file was
// written, else 1 with a line for each failure on the standard error.
int writeFuzzSeeds(const std::string& corpusFolder);

} // namespace velmora::test

// VELMORA_FUZZ_SEEDS(document_reader) { save("empty.vmrx", bytes); }
#define VELMORA_FUZZ_SEEDS(target)                                                                           \
    void writeFuzzSeeds_##target(const velmora::test::SeedSaver& save);                                      \
    [[maybe_unused]] const bool fuzzSeedsRegistered_##target =                                               \
        velmora::test::registerFuzzSeedWriter(#target, writeFuzzSeeds_##target);                             \
    void writeFuzzSeeds_##target(const velmora::test::SeedSaver& save)
