// The byte cursor and block splitting over any bytes: a script taken from the
// bytes themselves drives reads of every kind, lengths and jumps included.
#include "FuzzEnvironment.h"

#include "formats/TWDataLoader.h"
#include "formats/VLFileImporter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const platform::Bytes bytes(data, data + size);
    VLFileImporter::splitData(bytes);

    TWDataLoader loader(bytes);
    TWDataLoader script(bytes);
    loader.setFlipBytes(size > 0 && (data[0] & 1));
    for (int step = 0; step < 256 && !script.isAtEnd(); ++step) {
        const std::uint8_t op = script.getByte();
        const std::uint64_t before = loader.dataLoc();
        switch (op % 20) {
        case 0: loader.getByte(); break;
        case 1: loader.getBoolean(); break;
        case 2: loader.getTwoBytes(); break;
        case 3: loader.getFourBytes(); break;
        case 4: loader.getInt(); break;
        case 5: loader.getFloat(); break;
        case 6: loader.getDouble(); break;
        case 7: loader.getTag(); break;
        case 8: loader.getStringWithLength(script.getFourBytes()); break;
        case 9: loader.getUnicodeStringWithLength(script.getFourBytes()); break;
        case 10: loader.getDataWithLength(script.getFourBytes()); break;
        case 11: loader.getVectorRec(); break;
        case 12: loader.getIntVectorRec(); break;
        case 13: loader.getMatrixRec(); break;
        case 14: loader.getIntMatrixRec(); break;
        case 15: loader.getColorFromRGBColor(); break;
        case 16: loader.setDataLoc(script.getFourBytes()); continue;
        case 17: loader.setFlipBytes(!loader.flipBytes()); continue;
        case 18: {
            std::uint8_t buffer[64];
            loader.getBytes(buffer, script.getByte() % sizeof buffer);
            break;
        }
        default: loader.getStringWithLength(script.getByte()); break;
        }
        // A read either stays inside the data or moves nothing and marks the loader.
        if (loader.dataLoc() > loader.dataLength() && loader.dataLoc() != before) std::abort();
    }
    velmora::fuzz::clearMessages();
    return 0;
}
