/*
 * Writes and reads a binary format of nested chunks: a four-byte key, a four-byte little-endian
 * length and then that many bytes of payload, which may hold further chunks. The writer tests
 * compare its output with bytes listed by hand and close open containers from the inside out. The
 * reader tests build whole and damaged data and check what survives: chunks before the damage stay
 * readable, and payloads that do not fit their type read as absent.
 */
#include "formats/TWDecoder.h"
#include "formats/TWFileExporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::Bytes;

Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// A chunk written by hand: key, little-endian length, payload.
Bytes chunk(const char* key, const Bytes& payload, std::uint32_t statedLength) {
    // Exactly four bytes of the key are used, so a shorter name has to be padded with a blank, as
    // in "PAD ". The length is given apart from the payload, so a test can make the two disagree.
    Bytes b(key, key + 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(statedLength >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes chunk(const char* key, const Bytes& payload) {
    return chunk(key, payload, static_cast<std::uint32_t>(payload.size()));
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ChunkWriter, WritesTheBytesOfTheFormatExactly) {
    TWFileExporter w;
    w.exportBool(true, "FLG?");
    EXPECT_EQ(w.data(), bytes({'F', 'L', 'G', '?', 1, 0, 0, 0, 1})) << "a bool is 9 bytes in all";

    TWFileExporter s;
    s.exportString("", "TITL");
    s.exportString("\xC3\x85", "NAME"); // Å: two bytes of UTF-8, one character
    EXPECT_EQ(s.data(), bytes({'T', 'I', 'T', 'L', 0, 0, 0, 0, 'N', 'A', 'M', 'E', 2, 0, 0, 0, 0xC3, 0x85}));

    TWFileExporter a;
    a.exportArrayOfStrings(std::vector<std::string>{}, "VPAN");
    a.exportArrayOfStrings(std::nullopt, "VPAN");
    EXPECT_TRUE(a.data().empty()) << "an empty or absent list writes no chunk";

    TWFileExporter n;
    auto block = n.newContainer(std::nullopt);
    // Without a key the writer adds just the four bytes of -2, and the container puts their
    // length, 4, in front.
    n.exportInt(-2);
    n.addContainerToParent(block);
    EXPECT_EQ(n.data(), bytes({4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})) << "a block has a length and no key";

    TWFileExporter nested;
    // Lengths count what lies inside, inner headers included: LTYP takes 4 + 4 + 1 = 9 bytes, so
    // INNR states 9, and with its own 8-byte header it makes the 17 that OUTR states.
    auto outer = nested.newContainer(TWFileExporter::Key("OUTR"));
    auto inner = nested.newContainer(TWFileExporter::Key("INNR"));
    nested.exportChar('R', "LTYP");
    nested.addContainerToParent(inner);
    nested.addContainerToParent(outer);
    EXPECT_EQ(nested.data(), bytes({'O', 'U', 'T', 'R', 17,  0,   0,   0, 'I', 'N', 'N', 'R', 9,
                                    0,   0,   0,   'L', 'T', 'Y', 'P', 1, 0,   0,   0,   'R'}));
}

TEST(ChunkWriter, RefusesAPayloadThatALengthCannotState) {
    TWFileExporter w;
    // Only one byte stands behind the pointer, while the size passed below, 2^32, is one more than
    // a 32-bit length can hold; cut to 32 bits it would be 0.
    const std::uint8_t one = 7;
    // The length is checked before a byte is read.
    w.exportBytes(&one, std::size_t{1} << 32, "HUGE");
    EXPECT_TRUE(w.failed());
    EXPECT_NE(w.failure().find("HUGE"), std::string::npos);
    EXPECT_TRUE(w.data().empty()) << "nothing is written with a truncated length";
}

TEST(ChunkWriter, CountingAndWritingInPlaceMatchTheBuffer) {
    // The same calls run in each mode. They make 45 bytes: 8 for the BASE header, 13 for TITL, 16
    // for LNSZ and 8 for the keyless block with its number.
    auto writeSome = [](TWFileExporter& w) {
        auto c = w.newContainer(TWFileExporter::Key("BASE"));
        w.exportString("title", "TITL");
        w.exportDouble(2.5, "LNSZ");
        auto list = w.newContainer(std::nullopt);
        w.exportUInt32(7);
        w.addContainerToParent(list);
        w.addContainerToParent(c);
    };
    TWFileExporter buffer;
    writeSome(buffer);
    TWFileExporter counter;
    counter.countOnly();
    writeSome(counter);
    EXPECT_EQ(counter.size(), buffer.data().size());
    EXPECT_TRUE(counter.data().empty());

    // The 0xEE filling makes a byte that was never written show up in the comparison.
    Bytes region(counter.size(), 0xEE);
    TWFileExporter inPlace;
    inPlace.writeInto(region.data(), region.size());
    writeSome(inPlace);
    EXPECT_FALSE(inPlace.failed());
    EXPECT_EQ(region, buffer.data());

    Bytes small(10, 0);
    TWFileExporter tooSmall;
    tooSmall.writeInto(small.data(), small.size());
    writeSome(tooSmall);
    EXPECT_TRUE(tooSmall.failed()) << "a region shorter than what is written is never overrun";
}

TEST(ChunkWriter, EveryKindReadsBackThroughItsGetter) {
    TWFileExporter w;
    w.exportBool(true, "BOOL");
    w.exportChar('F', "CHAR");
    w.exportInt(-123456, "INT ");
    // Above the signed 32-bit maximum, so a signed reading would come back negative. The LONG
    // value of -2^40 likewise needs more than 32 bits.
    w.exportUInt32(4000000000u, "UINT");
    w.exportFloat(1.5f, "FLT ");
    w.exportInteger(-(std::int64_t{1} << 40), "LONG");
    w.exportDouble(-0.1, "DBL ");
    w.exportPoint({1.25, -2.5}, "PNT ");
    w.exportSize({3.0, 4.0}, "SIZE");
    w.exportCGRect({{1, 2}, {3, 4}}, "RECT");
    w.exportVector(VectorRec{{0.1, 0.2, 0.3}}, "VEC ");
    w.exportIntVector(IntVectorRec{{1, -1, 0}}, "IVEC");
    MatrixRec m;
    IntMatrixRec im;
    for (int i = 0; i < 9; ++i) {
        // Each element gets its own value, so swapped rows and columns show: m33 is 8 * 0.5 = 4.0
        // and the integer m31 is 6 - 4 = 2.
        m.m[i / 3][i % 3] = i * 0.5;
        im.m[i / 3][i % 3] = i - 4;
    }
    w.exportMatrix(m, "MAT ");
    w.exportIntMatrix(im, "IMAT");
    w.exportColor(platform::Color{0.1, 0.2, 0.3, 0.4}, "COLR");
    w.exportColor(std::nullopt, "NONE");
    w.exportRangeRec({2.0, 3.0}, "RNGE");
    w.exportReflectivityRec({0.5, 0.25, 1.0, 12}, "REFL");
    w.exportArrayOfStrings(std::vector<std::string>{"Film", "", "Gr\xC3\xA4ph"}, "STRS");
    w.legacyExportColorRec(ColorRec{1.5, -0.2, 0.5, 2.0}, "LCOL");

    TWDecoder d(w.data());
    EXPECT_TRUE(d.isComplete());
    EXPECT_TRUE(d.decodeBoolForKey("BOOL"));
    EXPECT_EQ(d.decodeCharForKey("CHAR"), 'F');
    EXPECT_EQ(d.decodeIntForKey("INT "), -123456);
    EXPECT_EQ(d.decodeUInt32ForKey("UINT"), 4000000000u);
    EXPECT_EQ(d.decodeFloatForKey("FLT "), 1.5f);
    EXPECT_EQ(d.decodeLongForKey("LONG"), -(std::int64_t{1} << 40));
    EXPECT_EQ(d.decodeDoubleForKey("DBL "), -0.1);
    EXPECT_EQ(d.decodePointForKey("PNT "), (platform::Point{1.25, -2.5}));
    EXPECT_EQ(d.decodeSizeForKey("SIZE"), (platform::Size{3.0, 4.0}));
    EXPECT_EQ(d.decodeCGRectForKey("RECT"), (platform::Rect{{1, 2}, {3, 4}}));
    EXPECT_EQ(d.decodeVectorForKey("VEC ").z, 0.3);
    EXPECT_EQ(d.decodeIntVectorForKey("IVEC").k, -1);
    EXPECT_EQ(d.decodeMatrixForKey("MAT ").m33, 4.0);
    EXPECT_EQ(d.decodeIntMatrixForKey("IMAT").m31, 2);
    EXPECT_EQ(d.decodeColorForKey("COLR"), (platform::Color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_FALSE(d.hasKey("NONE")) << "an absent colour leaves its key out";
    EXPECT_EQ(d.decodeRangeRecForKey("RNGE").maximum, 3.0);
    EXPECT_EQ(d.decodeReflectivityRecForKey("REFL").focus, 12);
    EXPECT_EQ(d.decodeArrayOfStringsForKey("STRS"), (std::vector<std::string>{"Film", "", "Gr\xC3\xA4ph"}));
    const ColorRec legacy = d.legacyDecodeColorRecForKey("LCOL");
    EXPECT_EQ(legacy.red, 1.0);
    EXPECT_EQ(legacy.green, 0.0);
    EXPECT_EQ(legacy.blue, 0.5);
    EXPECT_EQ(legacy.alpha, 2.0) << "alpha is not limited";
}

TEST(ChunkReader, AbsentKeysGiveTheFormatsDefaults) {
    const Bytes nothing;
    TWDecoder d(nothing);
    EXPECT_EQ(d.count(), 0u);
    EXPECT_TRUE(d.isComplete());
    EXPECT_FALSE(d.decodeBoolForKey("XXXX"));
    EXPECT_EQ(d.decodeCharForKey("XXXX"), 48) << "the digit zero, not 0";
    EXPECT_EQ(d.decodeIntForKey("XXXX"), 0);
    EXPECT_EQ(d.decodeIntForKey("XXXX", 10), 10);
    const RangeRec r = d.decodeRangeRecForKey("XXXX");
    EXPECT_EQ(r.minimum, 0.0);
    EXPECT_EQ(r.maximum, 1.0);
    const ColorRec c = d.decodeColorRecForKey("XXXX");
    EXPECT_EQ(c.alpha, 1.0) << "opaque black";
    EXPECT_FALSE(d.decodeStringForKey("XXXX"));
    EXPECT_EQ(d.decodeStringForKey("XXXX", "none"), "none");
    EXPECT_FALSE(d.decodeColorForKey("XXXX"));
    EXPECT_FALSE(d.decodeArrayOfStringsForKey("XXXX"));
    // No bytes at all give a valid empty map, unlike damaged data, for which dictionaryForData()
    // gives no map.
    EXPECT_TRUE(TWDecoder::dictionaryForData(Bytes{})->empty());
}

TEST(ChunkReader, ShortDataHoldsNoChunkAndNeverFails) {
    for (std::size_t n = 1; n < 8; ++n) {
        const Bytes data(n, 'A');
        TWDecoder d(data);
        EXPECT_EQ(d.count(), 0u) << n;
        EXPECT_FALSE(d.isComplete()) << "bytes too few for a header are left over: " << n;
        EXPECT_FALSE(TWDecoder::dictionaryForData(data)) << n;
    }
}

TEST(ChunkReader, AnEmptyLastChunkIsIndexed) {
    // The TITL header ends exactly where the data ends, so the reader has to accept a payload of
    // length 0 that starts there.
    const Bytes lastEmpty = chunk("FVER", bytes({7, 0, 0, 0})) + chunk("TITL", {});
    TWDecoder d(lastEmpty);
    EXPECT_TRUE(d.isComplete());
    ASSERT_TRUE(d.hasKey("TITL")) << "an empty payload stored last reads back";
    EXPECT_TRUE(d.dataForKey("TITL")->empty());
    // The writer stores an empty string in this form, so it reads back as absent; a payload of a
    // single zero byte is what gives an empty text.
    EXPECT_FALSE(d.decodeStringForKey("TITL")) << "an empty string payload is no text";
    EXPECT_EQ(TWDecoder::dictionaryForData(lastEmpty)->count("TITL"), 1u);

    const Bytes onlyHeader = chunk("VPAN", {});
    EXPECT_TRUE(TWDecoder(onlyHeader).hasKey("VPAN"));
    EXPECT_TRUE(TWDecoder::dataBlockWithKey("VPAN", onlyHeader).has_value());
}

TEST(ChunkReader, AChunkRunningPastTheEndIsCaught) {
    // BBBB states 3 bytes but only 2 follow. The decoder keeps AAAA and reports itself incomplete,
    // while the map is all or nothing.
    const Bytes data = chunk("AAAA", bytes({1})) + chunk("BBBB", bytes({1, 2}), 3);
    TWDecoder d(data);
    EXPECT_TRUE(d.hasKey("AAAA")) << "the chunks before it stay";
    EXPECT_FALSE(d.hasKey("BBBB"));
    EXPECT_FALSE(d.isComplete());
    EXPECT_FALSE(TWDecoder::dictionaryForData(data)) << "the whole map is refused";
    EXPECT_FALSE(TWDecoder::dataBlockWithKey("BBBB", data));
    EXPECT_TRUE(TWDecoder::dataBlockWithKey("AAAA", data));

    // A length near 2^32 must not wrap the offset arithmetic.
    const Bytes huge = chunk("CCCC", bytes({1}), 0xFFFFFFFFu);
    // Added in 32 bits, 8 + 0xFFFFFFFF would wrap to 7 and look as if it fitted.
    EXPECT_FALSE(TWDecoder(huge).hasKey("CCCC"));
}

TEST(ChunkReader, ARepeatedKeyReadsItsLastValueAndItsFirstBlock) {
    // The later value replaces the earlier one in the decoder and the map, which give 2, while
    // dataBlockWithKey() returns the first match and gives 1.
    const Bytes data = chunk("ITab", bytes({1, 0, 0, 0})) + chunk("ITab", bytes({2, 0, 0, 0}));
    EXPECT_EQ(TWDecoder(data).decodeIntForKey("ITab"), 2);
    EXPECT_EQ(*TWDecoder::dataBlockWithKey("ITab", data), bytes({1, 0, 0, 0}));
    EXPECT_EQ(TWDecoder::dictionaryForData(data)->at("ITab"), bytes({2, 0, 0, 0}));
}

TEST(ChunkReader, TextsDropOneTrailingZeroAndRefuseBadUtf8) {
    // 0xC3 starts a two-byte character, but 0x28 is not a continuation byte, so BAD8 is not UTF-8.
    // NULS loses one of its zeros and is refused for the other.
    const Bytes data = chunk("ABC0", bytes({'a', 'b', 'c', 0})) + chunk("ZERO", bytes({0})) +
                       chunk("BAD8", bytes({0xC3, 0x28})) + chunk("NULS", bytes({'a', 'b', 0, 0})) +
                       chunk("PAD ", {});
    TWDecoder d(data);
    EXPECT_EQ(d.decodeStringForKey("ABC0"), "abc");
    EXPECT_EQ(d.decodeStringForKey("ZERO"), "");
    EXPECT_FALSE(d.decodeStringForKey("BAD8"));
    EXPECT_EQ(d.decodeStringForKey("BAD8", "x"), "x");
    EXPECT_FALSE(d.decodeStringForKey("NULS")) << "a zero byte that stays makes it no text";
}

TEST(ChunkReader, PayloadsOfTheWrongWidthReadAsAbsent) {
    // An int takes 4 bytes, a double 8 and a bool 1. Each payload here is off by one, and the
    // default comes back instead of a partly read number.
    const Bytes data =
        chunk("INT3", bytes({1, 2, 3})) + chunk("DBL9", Bytes(9, 1)) + chunk("BOL2", bytes({1, 1}));
    TWDecoder d(data);
    EXPECT_EQ(d.decodeIntForKey("INT3", 5), 5);
    EXPECT_EQ(d.decodeDoubleForKey("DBL9", 2.0), 2.0);
    EXPECT_FALSE(d.decodeBoolForKey("BOL2"));
    std::uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_FALSE(d.getBytes(buffer, sizeof buffer, "INT3"));
    EXPECT_EQ(buffer[0], 9) << "the caller's buffer stays untouched";
}

TEST(ChunkReader, AListOfTextsStaysWithinItsPayload) {
    // A count of 5 with two elements, the second one claiming 100 bytes.
    const Bytes payload = bytes({5, 0, 0, 0, 2, 0, 0, 0, 'o', 'k', 100, 0, 0, 0, 'x'});
    // After the count, each element is a 4-byte length and its bytes. 0xFF cannot occur in UTF-8,
    // but its length is intact, so reading goes on with the next element and finds y.
    const Bytes badElement = bytes({2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 1, 0, 0, 0, 'y'});
    const Bytes data = chunk("STRS", payload) + chunk("BADS", badElement);
    TWDecoder d(data);
    // The second element states 100 bytes and one is left, so reading stops with the one text
    // found, whatever the count says.
    EXPECT_EQ(d.decodeArrayOfStringsForKey("STRS"), std::vector<std::string>{"ok"});
    EXPECT_EQ(d.decodeArrayOfStringsForKey("BADS"), std::vector<std::string>{"y"})
        << "a bad element is left out";
}

TEST(ChunkReader, ANestedLevelIsReadInPlace) {
    TWFileExporter w;
    auto outer = w.newContainer(TWFileExporter::Key("PLOT"));
    w.exportDouble(1.5405, "LAM1");
    w.addContainerToParent(outer);
    TWDecoder top(w.data());
    std::optional<TWDecoder::Bytes> inner = top.dataForKey("PLOT");
    ASSERT_TRUE(inner);
    // The 8 bytes skipped are the header of PLOT. The result points into the writer's buffer, so w
    // has to outlive inner.
    EXPECT_EQ(inner->data(), w.data().data() + 8) << "no copy";
    EXPECT_EQ(TWDecoder(*inner).decodeDoubleForKey("LAM1"), 1.5405);
}

} // namespace
