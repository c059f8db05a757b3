// Keyed archives from the pasteboard and drag and drop: the binary value
// form and the decoding of crystals, sites and patterns from it.
#include "FuzzEnvironment.h"

#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "pattern/VLPattern.h"
#include "platform/KeyedArchive.h"
#include "platform/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 65536) return 0;
    if (size == 0) return 0;
    // The first byte chooses the classes allowed; the rest is the archive.
    const int choice = data[0] % 3;
    const platform::Bytes bytes(data + 1, data + size);
    if (auto value = platform::decodeValue(bytes)) platform::encodeValue(*value);
    static const platform::ArchiveClasses crystals = VLCrystal::archiveClasses();
    static const platform::ArchiveClasses sites = VLSite::archiveClasses();
    static const platform::ArchiveClasses patterns = VLPattern::archiveClasses();
    switch (choice) {
    case 0: platform::KeyedUnarchiver::unarchivedRoot(bytes, crystals); break;
    case 1: platform::KeyedUnarchiver::unarchivedRoot(bytes, sites); break;
    default: platform::KeyedUnarchiver::unarchivedRoot(bytes, patterns); break;
    }
    velmora::fuzz::clearMessages();
    return 0;
}
