/*
 * Checks symmetry operators from reading a text through printing, composing, comparing and
 * archiving. Two readings run side by side: the constructor takes what it can and leaves a refused
 * row at 0, while fromText returns an empty result with a reason. Most tests end in
 * expectOperator, which compares the rotation exactly and the translation to 1e-12. Expected
 * translations of parsed texts lie in [0, 1), so -1/2 is expected as 0.5. Later tests write
 * archives by hand, to give the decoder values the operator's own encoder would not be asked to
 * write.
 */
#include "core/TWSymmetryOperator.h"
#include "core/SpacegroupTables.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// The nine entries run row by row, so the first three are the coefficients of x, y and z in the
// first part of the text: "x-y" is 1, -1, 0.
IntMatrixRec rows(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                  std::int32_t f, std::int32_t g, std::int32_t h, std::int32_t i) {
    return makeIntMatrixRec(a, b, c, d, e, f, g, h, i);
}

// The rotation holds integers and must match exactly, while translations such as 1/3 come from
// floating-point division and get a tolerance. The checks are non-fatal, so one call reports each
// component that differs, together with the printed operator.
void expectOperator(const TWSymmetryOperator& op, const IntMatrixRec& r, double tx, double ty, double tz) {
    EXPECT_TRUE(intMatrixRecsEqual(op.rot(), r)) << op.string();
    EXPECT_NEAR(op.trans().x, tx, 1e-12) << op.string();
    EXPECT_NEAR(op.trans().y, ty, 1e-12) << op.string();
    EXPECT_NEAR(op.trans().z, tz, 1e-12) << op.string();
}

} // namespace

TEST(TWSymmetryOperator, IdentitySpellings) {
    // Commas or blanks may part the rows, a plus sign may be written out, and upper case reads as
    // lower case. Blanks and tabs at the ends do not count as rows.
    for (const char* text : {"x,y,z", "x y z", "+x +y +z", "  x, y, z \t", "X,Y,Z", "x , y , z", "x ,y ,z"}) {
        TWSymmetryOperator op(text);
        EXPECT_TRUE(op.isIdentityOperator()) << text;
    }
    EXPECT_TRUE(TWSymmetryOperator().isIdentityOperator());
    // The cast selects the constructor that takes a pointer to another operator. A null source
    // gives rotation 0 and translation 0, not the identity that the default constructor gives.
    TWSymmetryOperator none(static_cast<const TWSymmetryOperator*>(nullptr));
    expectOperator(none, rows(0, 0, 0, 0, 0, 0, 0, 0, 0), 0, 0, 0);
}

TEST(TWSymmetryOperator, ParsesRowsAndTranslations) {
    struct Case {
        const char* text;
        IntMatrixRec r;
        double t[3];
    };
    // A row that is missing stays 0, as in "x,y", but a row holding only a translation gets its
    // own axis: the last part of "y,x,1/2" becomes z+1/2. Negative translations are wrapped by a
    // whole cell, so -1/2 is expected as -0.5 + 1 = 0.5.
    const Case cases[] = {
        {"-x+1/2,y+1/2,-z", rows(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0.5, 0.5, 0}},
        {"x-y,x,z+1/6", rows(1, -1, 0, 1, 0, 0, 0, 0, 1), {0, 0, 1.0 / 6}},
        {"x,y", rows(1, 0, 0, 0, 1, 0, 0, 0, 0), {0, 0, 0}},
        {"-x-1/2,y,z", rows(-1, 0, 0, 0, 1, 0, 0, 0, 1), {0.5, 0, 0}},
        {"y,x,1/2", rows(0, 1, 0, 1, 0, 0, 0, 0, 1), {0, 0, 0.5}},
        // fractions of twelfths and two-digit denominators survive
        {"x+1/12,y+5/12,z+11/12", rows(1, 0, 0, 0, 1, 0, 0, 0, 1), {1.0 / 12, 5.0 / 12, 11.0 / 12}},
        {"-y+7/12, x-y+1/10, z+3/8", rows(0, -1, 0, 1, -1, 0, 0, 0, 1), {7.0 / 12, 0.1, 0.375}},
        // decimals and all three terms of a row
        {"x+0.25,-y-0.5,x+y+z", rows(1, 0, 0, 0, -1, 0, 1, 1, 1), {0.25, 0.5, 0}},
    };
    for (const Case& c : cases) expectOperator(TWSymmetryOperator(c.text), c.r, c.t[0], c.t[1], c.t[2]);
}

TEST(TWSymmetryOperator, BlanksBeforeCommasKeepTheRows) {
    // Blanks around a comma open no extra row: the text has three parts, and x-y remains the
    // second.
    expectOperator(TWSymmetryOperator("-y , x-y , z+1/3"), rows(0, -1, 0, 1, -1, 0, 0, 0, 1), 0, 0, 1.0 / 3);
    // an empty part between two commas stays empty
    expectOperator(TWSymmetryOperator("x,,z"), rows(1, 0, 0, 0, 0, 0, 0, 0, 1), 0, 0, 0);
}

TEST(TWSymmetryOperator, LongPartsAreReadWhole) {
    // The z row stands behind 507 characters (205 for the first part, 300 for the second and two
    // commas), so a text cut at a shorter length would lose it. The repeated y must give the
    // coefficient 1 rather than add up to 300, and the trailing plus signs add nothing.
    std::string text = "x+1/2" + std::string(200, '+') + "," + std::string(300, 'y') + ",z";
    TWSymmetryOperator op(text);
    expectOperator(op, rows(1, 0, 0, 0, 1, 0, 0, 0, 1), 0.5, 0, 0);
}

TEST(TWSymmetryOperator, PrintsRowsInEveryForm) {
    TWSymmetryOperator a("-x+1/2,y+1/2,-z");
    EXPECT_EQ(a.commaDelimitedString(), "1/2-x,1/2+y,-z");
    // The formatted form uses a single fraction character where there is one and drops the plus
    // sign of a leading term. Other fractions fall back to digits, as 1/10 does below.
    EXPECT_EQ(a.formattedXString(), "½-x");
    // Each row is padded to seven characters, with three blanks in place of an absent translation,
    // and rows are joined by two more blanks. "1/2-x" therefore has 2 + 2 blanks before "1/2+y",
    // and "-z" has 2 + 2 + 3 before it.
    EXPECT_EQ(a.string(), "1/2-x    1/2+y       -z  ");

    TWSymmetryOperator b("x-y,x,z+1/6");
    EXPECT_EQ(b.xString(), "   +x-y");
    EXPECT_EQ(b.zString(), "1/6+z  ");
    EXPECT_EQ(b.formattedXString(), "x-y");

    // Translations without a table entry print as exact fractions, and every
    // term of a row is kept.
    TWSymmetryOperator c(rows(1, 0, 0, 0, 1, 0, 1, -1, 1), makeVectorRec(0.1, 1.0 / 12, 5.0 / 12));
    EXPECT_EQ(c.xString(), "1/10+x ");
    EXPECT_EQ(c.yString(), "1/12+y ");
    EXPECT_EQ(c.zString(), "5/12+x-y+z");
    EXPECT_EQ(c.formattedXString(), " 1/10+x");
    // Printing and reading must be inverse to each other: 0.1 prints as 1/10 and reads back as
    // 0.1, and the third row keeps its three terms. The comparison allows a small difference in
    // the translation.
    TWSymmetryOperator back(c.commaDelimitedString());
    EXPECT_TRUE(back.isEqualToSymmetryOperator(c)) << c.commaDelimitedString();

    // Negative translations print as their complement; whole numbers not at all.
    TWSymmetryOperator d(rows(0, 0, 1, 1, 0, 0, 0, 1, 0), makeVectorRec(-0.25, 1.0, 0.0));
    EXPECT_EQ(d.xString(), "3/4+z  ");
    EXPECT_EQ(d.yString(), "   +x  ");
}

TEST(TWSymmetryOperator, NilValueForKeyResetsRow) {
    TWSymmetryOperator op("-y,x,z+1/2");
    // Resetting a row gives back its own axis without a translation, so z+1/2 becomes z and not an
    // empty row. An unknown key returns false and leaves the operator as it was.
    EXPECT_TRUE(op.setNilValueForKey("zString"));
    EXPECT_FALSE(op.setNilValueForKey("other"));
    expectOperator(op, rows(0, -1, 0, 1, 0, 0, 0, 0, 1), 0, 0, 0);
}

TEST(TWSymmetryOperator, AppliesToVectors) {
    TWSymmetryOperator op("-y,x-y,z+1/3");
    const VectorRec v = makeVectorRec(0.1, 0.2, 0.3);
    const VectorRec o = makeVectorRec(0.5, 0.25, 0.0);
    // rotateVector applies the rotation alone: -y = -0.2 and x - y = 0.1 - 0.2 = -0.1. The
    // translation 1/3 enters only through transformVector.
    const VectorRec r = op.rotateVector(v);
    EXPECT_DOUBLE_EQ(r.x, -0.2);
    EXPECT_DOUBLE_EQ(r.y, -0.1);
    EXPECT_DOUBLE_EQ(op.transformVector(v).z, 0.3 + 1.0 / 3);
    // R.(v + o) - o by hand: v + o = (0.6, 0.45, 0.3), R of it = (-0.45, 0.15, 0.3)
    const VectorRec ro = op.rotateVector(v, o);
    // Taking the origin off again gives -0.45 - 0.5 = -0.95 and 0.15 - 0.25 = -0.10. The origin's
    // z is 0, so the transformed z is the same with and without it.
    EXPECT_NEAR(ro.x, -0.95, 1e-12);
    EXPECT_NEAR(ro.y, -0.10, 1e-12);
    EXPECT_NEAR(op.transformVector(v, o).z, 0.3 + 1.0 / 3, 1e-12);
}

TEST(TWSymmetryOperator, ComposesAndInverts) {
    TWSymmetryOperator a("-x,-y,z");
    TWSymmetryOperator b("x+1/2,y+1/2,z");
    // Both orders give the same operator here: negating after the shift leaves -1/2, which wraps
    // to 1/2, and shifting after the negation leaves 1/2 directly.
    expectOperator(a.applyOperator(&b), rows(-1, 0, 0, 0, -1, 0, 0, 0, 1), 0.5, 0.5, 0);
    expectOperator(b.applyOperator(&a), rows(-1, 0, 0, 0, -1, 0, 0, 0, 1), 0.5, 0.5, 0);
    // A null operand gives the all-zero operator, not a copy of the left operand.
    expectOperator(a.applyOperator(nullptr), rows(0, 0, 0, 0, 0, 0, 0, 0, 0), 0, 0, 0);

    // inverse() changes the sign of the rotation entries and does not solve for the operator that
    // undoes this one: the unit rotation comes back as -x,-y,-z. A translation of 1/2 reads 0.5
    // whether it is kept or negated and wrapped.
    TWSymmetryOperator inv = TWSymmetryOperator("x+1/2,y,z").inverse();
    EXPECT_TRUE(inv.isInversionOperator());
    EXPECT_DOUBLE_EQ(inv.trans().x, 0.5);
}

TEST(TWSymmetryOperator, TranslationArithmetic) {
    TWSymmetryOperator op("x+3/4,y,z");
    // Sums are wrapped into the cell: 0.75 + 0.75 = 1.5 gives 0.5, 2.5 gives 0.5 and -0.25 gives
    // 0.75.
    op.addTranslation(makeVectorRec(-0.25 + 1.0, 2.5, -0.25));
    EXPECT_DOUBLE_EQ(op.trans().x, 0.5);
    EXPECT_DOUBLE_EQ(op.trans().y, 0.5);
    EXPECT_DOUBLE_EQ(op.trans().z, 0.75);

    // Tidying snaps to a nearby simple fraction, 0.3332 to 1/3 and 0.99 to 1, and turns -0.2 into
    // 0. It does not wrap, so a tidied translation can be exactly 1.
    op.setTrans(makeVectorRec(0.3332, 0.99, -0.2));
    op.tidyTranslations();
    EXPECT_DOUBLE_EQ(op.trans().x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(op.trans().y, 1.0);
    EXPECT_DOUBLE_EQ(op.trans().z, 0.0);
}

TEST(TWSymmetryOperator, Comparisons) {
    TWSymmetryOperator a(rows(1, 0, 0, 0, 1, 0, 0, 0, 1), makeVectorRec(0.5, 0, 0));
    // The gap of 9e-6 to 0.5 counts as the same translation. The next value, 0.99999, is 1e-5
    // short of a full cell and still counts as different from 0.
    TWSymmetryOperator b(rows(1, 0, 0, 0, 1, 0, 0, 0, 1), makeVectorRec(0.500009, 0, 0));
    TWSymmetryOperator c(rows(1, 0, 0, 0, 1, 0, 0, 0, 1), makeVectorRec(0.99999, 0, 0));
    TWSymmetryOperator zero(rows(1, 0, 0, 0, 1, 0, 0, 0, 1), makeVectorRec(0, 0, 0));
    EXPECT_TRUE(a.hasSameTranslationAs(b));
    EXPECT_FALSE(zero.hasSameTranslationAs(c));
    EXPECT_TRUE(a.isEqualToSymmetryOperator(b));
    EXPECT_FALSE(a.isIdentityOperator());

    // The operators differ by the centring (1/2, 1/2, 0). The relation holds both ways because
    // adding it to q gives (1, 1, 1/2), which equals p's (0, 0, 1/2) up to whole cells.
    TWSymmetryOperator p("-x,y,-z+1/2");
    TWSymmetryOperator q("-x+1/2,y+1/2,-z+1/2");
    EXPECT_TRUE(p.isRelatedTo(q, makeVectorRec(0.5, 0.5, 0)));
    EXPECT_TRUE(q.isRelatedTo(p, makeVectorRec(0.5, 0.5, 0)));
    EXPECT_FALSE(p.isRelatedTo(q, makeVectorRec(0, 0.5, 0.5)));
    // Equal translations are not enough: the rotations differ, so a zero shift does not relate
    // these two.
    EXPECT_FALSE(p.isRelatedTo(TWSymmetryOperator("x,y,z+1/2"), makeVectorRec(0, 0, 0)));
}

TEST(TWSymmetryOperator, RecordAndArchiveRoundTrip) {
    TWSymmetryOperator op("-y+3/4,x+1/4,z+1/4");
    // The record is indexed by row, then column, from 0, so the -y of the first row is at [0][1].
    const SymmetryOperatorRec rec = op.symmetryOperatorRec();
    EXPECT_EQ(rec.rotation[0][1], -1);
    EXPECT_EQ(rec.rotation[1][0], 1);
    EXPECT_DOUBLE_EQ(rec.translation[0], 0.75);

    const platform::Bytes data = platform::KeyedArchiver::archivedData(op);
    auto back = platform::KeyedUnarchiver::unarchivedObject<TWSymmetryOperator>(
        data, {TWSymmetryOperator::archiveClass()});
    // The result is a pointer that is null on refusal, so the test must stop here before it is
    // dereferenced.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqualToSymmetryOperator(op));
    EXPECT_TRUE(intMatrixRecsEqual(back->rot(), op.rot()));
}

TEST(TWSymmetryOperator, PropertiesAreReadWholeWhileWritten) {
    TWSymmetryOperator op;
    // The two matrices differ in all three diagonal entries, so a read that mixed two writes would
    // equal neither. The default operator is the identity, which equals the first matrix, so a
    // read before the first write passes too.
    const IntMatrixRec a = rows(1, 0, 0, 0, 1, 0, 0, 0, 1);
    const IntMatrixRec b = rows(-1, 0, 0, 0, -1, 0, 0, 0, -1);
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) op.setRot(i % 2 ? a : b);
    });
    // The checks in this loop have to stay non-fatal: a fatal one would return with the thread
    // still joinable, and destroying it then ends the program.
    for (int i = 0; i < 2000; ++i) {
        const IntMatrixRec r = op.rot();
        EXPECT_TRUE(intMatrixRecsEqual(r, a) || intMatrixRecsEqual(r, b));
    }
    // The writer refers to the operator by reference, so it must finish before the operator goes
    // out of scope.
    writer.join();
}

TEST(TWSymmetryOperator, TextsFromOutsideAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* reason; // a part of the message
    };
    // A 1 with 400 zeros is beyond the largest double, about 1.8e308. The string is a named
    // variable because the table below keeps only a pointer to its characters.
    const std::string longNumber = "x+1" + std::string(400, '0') + ",y,z";
    // 46341 is the smallest whole number whose square, 2147488281, exceeds INT_MAX, 2147483647.
    // The determinant alone does not settle the last group: the shear x+y,y,z has determinant 1,
    // but its nth power is x+ny, so it never returns to the identity.
    const Case cases[] = {
        // coefficients that overflow when stored, printed or composed
        {"-2147483648x,y,z", "coefficient -2147483648 of x"},
        {"2147483648x,y,z", "coefficient 2147483648 of x"},
        {"46341x,y,z", "coefficient 46341 of x"},
        {"1073741824x,y,z", "coefficient 1073741824 of x"},
        {"x,-y+2z,z", "coefficient 2 of z"},
        {"0.5x,y,z", "coefficient 0.5 of x"},
        {longNumber.c_str(), "is too large"},
        // rows that are missing or empty
        {"x,y", "the z row is missing"},
        {"x,,z", "the y row is missing"},
        {"x y", "the z row is missing"},
        {"", "the x row is missing"},
        {" ,?, ", "the x row is missing"},
        {"x,-,z", "the y row is missing"},
        // rotations that are no symmetry operation
        {"x,x,z", "determinant 0"},
        {"0x,y,z", "determinant 0"},
        {"x+y,x-y,z", "determinant -2"},
        {"x+y,y,z", "not of order 1, 2, 3, 4 or 6"}, // a shear
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(TWSymmetryOperator::fromText(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
        // rfind with position 0 looks only at the start, so this demands the message prefix
        // without searching the whole text.
        EXPECT_EQ(error.rfind("Symmetry operator '", 0), 0u) << error;
        EXPECT_LT(error.size(), 200u) << "a long text is cut in the message";
    }
    // The error argument may be left out when only acceptance matters.
    EXPECT_FALSE(TWSymmetryOperator::fromText("x,y"));

    // A number directly before a letter is a coefficient, so 1x means x, while 1/2 with no letter
    // after it is a translation.
    const auto op = TWSymmetryOperator::fromText("1x-y, 1x+1/2, -z+0.25");
    ASSERT_TRUE(op);
    expectOperator(*op, rows(1, -1, 0, 1, 0, 0, 0, 0, -1), 0, 0.5, 0.25);
    // a row of only a translation is its own axis, as the constructor reads it
    ASSERT_TRUE(TWSymmetryOperator::fromText("x,1/2,z"));
    expectOperator(*TWSymmetryOperator::fromText("x,1/2,z"), rows(1, 0, 0, 0, 1, 0, 0, 0, 1), 0, 0.5, 0);
}

// Blanks part the rows only where the text has no comma. In "x y + 1/2 z" the lone plus sign
// becomes the third part, and because it names no axis and no number the z row counts as missing.
TEST(TWSymmetryOperator, CheckedReadingNamesTheRowAtFault) {
    // Texts that the loose reading of earlier versions turned into other
    // operators; an independent operator parser refuses each of them too.
    const std::pair<const char*, const char*> refused[] = {
        {"x,0y+1/2,0z+1/2", "the y row '0y+1/2' has only coefficients 0"},
        {"x,y*2,z", "the y row 'y*2' holds the character '*'"},
        {"-x,-y,\xE2\x88\x92z", "the z row '\xE2\x88\x92z' holds the byte 0xE2"}, // a Unicode minus
        {"x,y,z;", "the z row 'z;' holds the character ';'"},
        {"-x, y+1/2, -z+1/2,x", "a fourth part 'x' follows the z row"},
        {"x y z 1/2", "a fourth part '1/2' follows the z row"},
        {"x y + 1/2 z", "the z row is missing"}, // parts at blanks: x, y, +, 1/2, z
    };
    for (const auto& [text, reason] : refused) {
        std::string error;
        EXPECT_FALSE(TWSymmetryOperator::fromText(text, &error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    }
    // Commas part the rows wherever blanks stand (the reference parser reads
    // these alike); a comma after the third row opens no fourth.
    const struct {
        const char* text;
        IntMatrixRec r;
        double t[3];
    } read[] = {
        {"x, y + 1/2, z", rows(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0.5, 0}},
        {"-x + 1/2 , y , -z", rows(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0.5, 0, 0}},
        {"x,y,z,", rows(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 0}},
    };
    for (const auto& c : read) {
        std::string error;
        const auto op = TWSymmetryOperator::fromText(c.text, &error);
        ASSERT_TRUE(op) << c.text << ": " << error;
        expectOperator(*op, c.r, c.t[0], c.t[1], c.t[2]);
        // On texts that the checked reading accepts, the constructor must arrive at the same
        // operator.
        expectOperator(TWSymmetryOperator(c.text), c.r, c.t[0], c.t[1], c.t[2]);
    }
}

TEST(TWSymmetryOperator, EveryTableSettingIsAcceptedFromText) {
    // All 543 settings, with their centring translations: entries -1, 0, 1 only.
    for (int i = 0; i < spacegroupSettingCount; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        for (int k = 0; k < row.operatorCount; ++k) {
            const std::string text = symmetryOperatorTextForCode(row.operators[k]);
            std::string error;
            const auto op = TWSymmetryOperator::fromText(text, &error);
            ASSERT_TRUE(op) << row.fullSymbol << " " << text << ": " << error;
            // string() puts blanks and no commas between rows, so the check below also covers
            // splitting at blanks and a translation written before its axis, as in 1/2-x. It asks
            // for acceptance only, not for equality.
            EXPECT_TRUE(op->isEqualToSymmetryOperator(TWSymmetryOperator(text))) << text;
            // and the printed form reads back
            EXPECT_TRUE(TWSymmetryOperator::fromText(op->string())) << op->string();
        }
    }
}

TEST(TWSymmetryOperator, RefusedRowsLeaveTheOperatorAlone) {
    // The constructor never stores a coefficient it refuses: the row stays 0.
    const char* texts[] = {"-2147483648x,y,z", "2147483648x,y,z", "46341x,y,z", "1073741824x,y,z"};
    for (const char* text : texts) {
        TWSymmetryOperator op(text);
        expectOperator(op, rows(0, 0, 0, 0, 1, 0, 0, 0, 1), 0, 0, 0);
        // Composing the operator with itself shows that no refused number is left behind: the
        // diagonal 0, 1, 1 squares to itself.
        expectOperator(op.applyOperator(&op), rows(0, 0, 0, 0, 1, 0, 0, 0, 1), 0, 0, 0);
        // The empty x row prints as nothing, so the text begins with a comma.
        EXPECT_EQ(op.commaDelimitedString(), ",+y,+z");
    }
    // An edited row that is refused changes nothing and says why.
    TWSymmetryOperator op("-y,x,z+1/2");
    std::string error;
    EXPECT_FALSE(op.setSymmetryForAxis(0, "2147483648y", &error));
    EXPECT_NE(error.find("coefficient 2147483648 of y"), std::string::npos) << error;
    // Axes run from 0 to 2, so 3 is refused like an unreadable row. The message of the previous
    // call is checked before this one because both write to the same string.
    EXPECT_FALSE(op.setSymmetryForAxis(3, "x", &error));
    expectOperator(op, rows(0, -1, 0, 1, 0, 0, 0, 0, 1), 0, 0, 0.5);
    // Row edits may pass through a singular rotation.
    EXPECT_TRUE(op.setSymmetryForAxis(0, "x"));
    // The first edit has already turned -y,x into x,x, with determinant 0, which fromText refuses.
    // Editing row by row from -y,x,z to x,y,z passes through that state, so a row edit does not
    // check the determinant.
    EXPECT_TRUE(op.setSymmetryForAxis(1, "x"));
    expectOperator(op, rows(1, 0, 0, 1, 0, 0, 0, 0, 1), 0, 0, 0.5);
}

TEST(TWSymmetryOperator, StoredEntriesOfAnySizeStayDefined) {
    // Direct setters store what they are given; printing, inverting and
    // composing must still not overflow.
    TWSymmetryOperator op(rows(INT_MIN, 0, 0, 0, INT_MAX, 0, 0, 0, 46341), zeroVectorRec());
    // The magnitude of INT_MIN, 2147483648, does not fit a 32-bit signed integer, so printing
    // cannot simply negate the entry and write the result.
    EXPECT_EQ(op.xString(), "   -2147483648x");
    EXPECT_EQ(op.formattedYString(), "2147483647y");
    // INT_MAX can be negated within 32 bits. INT_MIN cannot, and this test leaves the value of
    // that entry open.
    EXPECT_EQ(op.inverse().rot().m[1][1], -INT_MAX);
    const IntMatrixRec squared = op.applyOperator(&op).rot();
    // The product 2147488281 fits an unsigned 32-bit integer. Converted to signed it becomes
    // 2147488281 - 4294967296 = -2147479015, the wrapped value expected of the composition.
    EXPECT_EQ(squared.m[2][2], static_cast<std::int32_t>(46341u * 46341u)); // wrapped, not undefined
}

namespace {

// Writes the keys of an archived operator as given.
class RawOperator : public platform::Archivable {
public:
    // The entries are wider than the operator's own 32-bit ones, so values such as 2147483648 can
    // reach the archive unchanged. The defaults describe the identity, and each test changes only
    // what it is about.
    long long rot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double trans[3] = {0, 0, 0};
    // When false, the nine rotation keys are left out altogether, which differs from writing
    // zeros.
    bool withRotation = true;
    // Borrowing the operator's class name makes the unarchiver decode these keys as a
    // TWSymmetryOperator.
    std::string archiveClassName() const override { return TWSymmetryOperator::kArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override {
        const char* keys[3][3] = {
            {"Rot11", "Rot12", "Rot13"}, {"Rot21", "Rot22", "Rot23"}, {"Rot31", "Rot32", "Rot33"}};
        if (withRotation)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) coder.encodeInteger(keys[i][k], rot[i][k]);
        coder.encodeDouble("TransX", trans[0]);
        coder.encodeDouble("TransY", trans[1]);
        coder.encodeDouble("TransZ", trans[2]);
    }
};

// Takes the full way through archived bytes, as stored data would, and returns null when the
// operator is refused.
std::shared_ptr<TWSymmetryOperator> unarchived(const RawOperator& raw) {
    return platform::KeyedUnarchiver::unarchivedObject<TWSymmetryOperator>(
        platform::KeyedArchiver::archivedData(raw), {TWSymmetryOperator::archiveClass()});
}

} // namespace

TEST(TWSymmetryOperator, ArchivedOperatorsAreValidated) {
    RawOperator good;
    // Turns the default identity into -y,x,z+1/2. The off-diagonal entries show that rows and
    // columns are not exchanged on decoding.
    good.rot[0][1] = -1;
    good.rot[0][0] = 0;
    good.rot[1][0] = 1;
    good.rot[1][1] = 0;
    good.trans[2] = 0.5;
    auto op = unarchived(good);
    ASSERT_TRUE(op);
    expectOperator(*op, rows(0, -1, 0, 1, 0, 0, 0, 0, 1), 0, 0, 0.5);

    struct Case {
        int i, k;
        long long value;
        const char* reason;
    };
    // The first two values lie just outside the 32-bit range, so they must be checked before
    // narrowing: 2147483648 would otherwise wrap to INT_MIN. The last two have small entries and
    // fail as whole matrices, one by a zero row and one as the shear x+y.
    const Case cases[] = {
        {0, 0, 2147483648LL, "2147483648 under Rot11"},
        {0, 0, -2147483649LL, "-2147483649 under Rot11"},
        {1, 2, 46341, "46341 under Rot23"},
        {2, 2, 2, "2 under Rot33"},
        {2, 2, 0, "determinant 0"},
        {0, 1, 1, "not of order"},
    };
    for (const Case& c : cases) {
        RawOperator raw;
        raw.rot[c.i][c.k] = c.value;
        EXPECT_FALSE(unarchived(raw)) << c.reason;
        // The unarchiver's result carries no reason, so the same keys are put into a decoder built
        // by hand and given to fromArchive, which reports one.
        const platform::Dictionary keys = *platform::KeyedArchiver::objectValue(raw).dictionary();
        const platform::ArchiveClasses allowed;
        platform::KeyedUnarchiver coder(keys, allowed);
        std::string error;
        EXPECT_FALSE(TWSymmetryOperator::fromArchive(coder, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // decoded directly, a refused archive gives R = 0 and t = 0
        expectOperator(TWSymmetryOperator(coder), rows(0, 0, 0, 0, 0, 0, 0, 0, 0), 0, 0, 0);
    }
    // Missing rotation keys are a refusal and do not fall back to the identity.
    RawOperator absent;
    absent.withRotation = false;
    EXPECT_FALSE(unarchived(absent));
    // The rotation is valid here, so a translation that is not finite must be enough for refusal.
    for (const double t : {NAN, INFINITY, -INFINITY}) {
        RawOperator raw;
        raw.trans[1] = t;
        EXPECT_FALSE(unarchived(raw)) << t;
    }
}
