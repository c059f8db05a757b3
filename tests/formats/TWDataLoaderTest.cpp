/*
 * Checks the cursor that reads numbers, tags, texts and records from a block of bytes. The flip
 * setting decides the byte order of most numbers and can be changed between reads, while a good
 * read moves the cursor by its own size. A read that does not fit returns zero or no value, leaves
 * the cursor where it was and sets a mark that lasts until the cursor is set anew. The expected
 * values assume a little-endian host.
 */
#include "formats/TWDataLoader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes ints so that values such as 0xFF and letters can be mixed in one list without narrowing
// errors.
platform::Bytes bytesOf(std::initializer_list<int> values) {
    platform::Bytes b;
    for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

TEST(TWDataLoader, FourBytesInEitherOrderAdvanceByFour) {
    const platform::Bytes data = bytesOf({0, 0, 0, 1});
    TWDataLoader loader(data);
    loader.setFlipBytes(true);
    EXPECT_EQ(loader.getFourBytes(), 1u);
    EXPECT_EQ(loader.dataLoc(), 4u);
    loader.setDataLoc(0);
    loader.setFlipBytes(false);
    // Unflipped, the last byte is the highest: 01000000 hex is 16777216.
    EXPECT_EQ(loader.getFourBytes(), 16777216u);
    EXPECT_EQ(loader.dataLoc(), 4u);
    EXPECT_FALSE(loader.overrun());
}

TEST(TWDataLoader, BigEndianFloatSwappedButDoubleNever) {
    platform::Bytes data = bytesOf({0x40, 0x49, 0x0F, 0xDB}); // 3.14159274f big-endian
    const double d = 2.5;
    // The double is appended in host order, so it reads as 2.5 only if the flip setting leaves it
    // alone.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
    data.insert(data.end(), p, p + 8);
    TWDataLoader loader(data);
    loader.setFlipBytes(true);
    EXPECT_FLOAT_EQ(loader.getFloat(), 3.14159274f);
    EXPECT_EQ(loader.getDouble(), 2.5);
    EXPECT_TRUE(loader.isAtEnd());
}

TEST(TWDataLoader, TagsIgnoreByteOrderAndPadAThreeLetterCode) {
    const platform::Bytes stop = bytesOf({'S', 'T', 'O', 'P'});
    TWDataLoader a(stop), b(stop);
    b.setFlipBytes(true);
    EXPECT_EQ(a.getTag(), 0x53544F50u);
    EXPECT_EQ(b.getTag(), 0x53544F50u);
    const platform::Bytes abc = bytesOf({'A', 'B', 'C', 0});
    TWDataLoader c(abc);
    // The closing zero byte is read as a blank, 20 hex.
    EXPECT_EQ(c.getTag(), 0x41424320u);
}

TEST(TWDataLoader, StringsBlocksAndColours) {
    const platform::Bytes data = bytesOf({0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 'h', 'i', 0xC3, 0x28, 'a', 0, 0xD8,
                                          0x3D, 0xDE, 0x00});
    TWDataLoader loader(data);
    loader.setFlipBytes(true);
    const platform::Color colour = loader.getColorFromRGBColor();
    EXPECT_EQ(colour.red, 1.0);
    EXPECT_EQ(colour.green, 0.0);
    // The third channel is 8000 hex, 32768 of at most 65535.
    EXPECT_DOUBLE_EQ(colour.blue, 32768.0 / 65535.0);
    EXPECT_EQ(colour.alpha, 1.0);
    // A length of 0 gives an empty text, not a missing one, and does not move the cursor.
    EXPECT_EQ(loader.getStringWithLength(0), std::string());
    EXPECT_EQ(loader.dataLoc(), 6u);
    EXPECT_EQ(loader.getStringWithLength(2), std::string("hi"));
    // Not UTF-8: no text, but the cursor moves on.
    EXPECT_EQ(loader.getStringWithLength(2), std::nullopt);
    EXPECT_EQ(loader.dataLoc(), 10u);
    loader.setFlipBytes(false);
    EXPECT_EQ(loader.getUnicodeStringWithLength(2), std::string("a"));
    loader.setFlipBytes(true);
    // The length counts bytes, so 4 means two UTF-16 units. D83D and DE00 join to 10000 + F400 +
    // 200 = 1F600 hex.
    EXPECT_EQ(loader.getUnicodeStringWithLength(4), std::string("\xF0\x9F\x98\x80")); // U+1F600, a surrogate pair
    EXPECT_TRUE(loader.isAtEnd());
}

TEST(TWDataLoader, ReadsPastTheEndFailAndLeaveTheCursor) {
    const platform::Bytes data = bytesOf({1, 2, 3, 4, 5, 6});
    TWDataLoader loader(data);
    EXPECT_EQ(loader.getFourBytes(), 0x04030201u);
    EXPECT_EQ(loader.getFourBytes(), 0u); // two bytes left
    EXPECT_TRUE(loader.overrun());
    EXPECT_EQ(loader.dataLoc(), 4u);
    EXPECT_EQ(loader.overrunMessage(), "Unexpected end of data: 4 bytes wanted at offset 4 of 6");
    // A huge length must be refused before anything of that size is allocated.
    EXPECT_EQ(loader.getDataWithLength(0xFFFFFFFFFFFFull), std::nullopt);
    EXPECT_EQ(loader.getStringWithLength(3), std::nullopt);
    // A whole record read past the end reads zero and leaves the mark.
    const MatrixRec m = loader.getMatrixRec();
    EXPECT_EQ(m.m33, 0.0);
    EXPECT_TRUE(loader.overrun());
    // Moving the cursor clears the mark; far past the end every read fails.
    loader.setDataLoc(4);
    EXPECT_FALSE(loader.overrun());
    EXPECT_EQ(loader.getTwoBytes(), 0x0605u);
    loader.setDataLoc(~0ull);
    EXPECT_EQ(loader.getByte(), 0u);
    EXPECT_TRUE(loader.overrun());
    // Plain unsigned subtraction, 6 minus the cursor, would wrap round to 7 here.
    EXPECT_EQ(loader.bytesRemaining(), 0u);
}

TEST(TWDataLoader, CursorMovesBothWaysAndRecordsReadInRowOrder) {
    platform::Bytes data(9 * 4);
    // Element k holds k, so m12 = 1 and m21 = 3 prove row order; column order would swap them.
    for (std::int32_t k = 0; k < 9; ++k) std::memcpy(data.data() + 4 * k, &k, 4);
    TWDataLoader loader(data);
    loader.setDataLoc(8);
    EXPECT_EQ(loader.getInt(), 2);
    loader.setDataLoc(0);
    const IntMatrixRec m = loader.getIntMatrixRec();
    EXPECT_EQ(m.m12, 1);
    EXPECT_EQ(m.m21, 3);
    EXPECT_EQ(m.m33, 8);
    EXPECT_FALSE(TWDataLoader::initWithData(nullptr).has_value());
}

} // namespace
