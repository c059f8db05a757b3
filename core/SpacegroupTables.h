// The settings of the 230 space groups and the plain routines over them:
// symbol normalisation and look-up, setting texts, origin shifts, crystal
// systems, unique axes, centring translations, operator texts and packed codes,
// and the detection of a space group from a list of symmetry operators.
//
// The tables are constant; every routine works on its arguments and stack
// storage only and may run on any thread at once. Texts are read up to their
// first NUL byte or their end, whatever their length.
#pragma once

#include "core/ValueRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TWSymmetryOperator;

// One setting of a space group. The packed operator code holds six hexadecimal
// digits tx x ty y tz z: per axis an index into operatorTranslationTexts and one
// into operatorTermTexts. Rows list coset representatives only; the centring
// translations of the lattice letter are added by the caller.
struct SpacegroupSettingRec {
    std::int32_t number;      // 1-230; 231 in the end row
    char schoenflies[8];      // "C2h(5)"; only on the first row of a number (and both rhombohedral rows)
    char shortSymbol[11];     // "P 21/c"; empty where the symbol names another row
    char fullSymbol[17];      // "P 1 21/c 1"
    std::uint8_t settingCode; // see spacegroupSettingTexts; 0 for the only setting
    std::uint8_t originChoice;
    char originText[14]; // site symmetry of the origin; informational
    std::int32_t operatorCount;
    std::int32_t operators[48];
};
static_assert(sizeof(SpacegroupSettingRec) == 252);

struct SettingTextRec {
    std::int32_t code;
    char text[32];
};

struct SpacegroupAliasRec {
    std::int32_t number;
    char symbol[11];
    char alias[11];
};

struct OriginShiftRec {
    std::int32_t number;
    char symbol[11];
    double shift[3];
};

inline constexpr int spacegroupSettingCount = 543;
inline constexpr int maximumSymmetryOperators = 192;

// 543 settings in ascending number, then the end row (number 231, "END").
extern const SpacegroupSettingRec spacegroupSettings[spacegroupSettingCount + 1];
extern const SettingTextRec spacegroupSettingTexts[20];
// 26 aliases, then a row numbered 231.
extern const SpacegroupAliasRec spacegroupAliases[27];
// 39 shifts keyed by short symbol, then a row numbered 231.
extern const OriginShiftRec spacegroupOriginShifts[40];
// "   ", "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "5/6"
extern const char operatorTranslationTexts[8][4];
// "+x", "-x", "+y", "-y", "+z", "-z", "+x-y", "-x+y"
extern const char operatorTermTexts[8][5];

// --- symbols -----------------------------------------------------------------------------------

// 1 when the text names a setting: the text becomes the row's short symbol (a
// row without one keeps the text, one blank between words) and the origin
// choice is kept only when the symbol has an origin shift. A "[origin 2]"
// suffix sets the origin choice. 0 when not recognised. A recognised text
// normalises to itself.
int normalizeSpacegroupSymbol(std::string& text, int& originChoice);

// Looks the text up by number, Schoenflies symbol, then symbol and alias, with
// the given filters (0 accepts any). On a hit the text may be rewritten (see
// the source) and index receives the row; 0 when not found.
int lookupSpacegroupSymbol(std::string& text, int originChoice, int settingCode, int& index);

// First row of the number read from the text with the filters; -1 when none.
int spacegroupIndexForNumber(std::string_view text, int originChoice, int settingCode);
// First row whose Schoenflies field equals the text; -1 unless the text has "(".
int spacegroupIndexForSchoenfliesSymbol(std::string_view text, int originChoice, int settingCode);
// First row whose short symbol equals the text, blanks removed (blanks, tabs
// and control bytes; a byte from 0x80 up is part of a character and stays),
// else the first whose full symbol does; then the aliases. A full symbol that two settings of
// a group share (P 2 21 2 in bca and a-cb) names the first of them in the order
// of International Tables (abc, ba-c, cab, -cba, bca, a-cb), which alone carries
// it as short symbol; the other is reached through its setting code.
int spacegroupIndexForSymbol(std::string_view text, int originChoice, int settingCode);
// First row of the group whose alias equals the text, blanks removed; -1 when none.
int spacegroupIndexForAlias(std::string_view text, int originChoice);

// 1 and the shift between the two origins when the symbol's row has one.
int originShiftForSpacegroupSymbol(std::string_view text, VectorRec& shift);
// 1 and the text of a setting code; 0 for a code without text.
int settingTextForCode(int code, std::string& text);

// Crystal system 1 triclinic ... 8 cubic, 6 for a rhombohedral cell (equal
// rounded angles). The text is rewritten as by lookupSpacegroupSymbol; system
// is 1 on failure.
int crystalSystemForSpacegroupSymbol(std::string& text, int originChoice, int& system, double alpha,
                                     double beta, double gamma);
int crystalSystemForSpacegroupIndex(int index);

// The row's Schoenflies and full symbols, number, crystal system and operator count.
int spacegroupInfoForSymbol(std::string& text, std::string& schoenflies, std::string& fullSymbol,
                            int originChoice, int settingCode, int& number, int& system, int& operatorCount);

// 1 and 'a', 'b' or 'c'; 0 when the text is longer than 32 bytes, not found,
// not of four parts, or all three axis parts are "1".
int uniqueAxisForSpacegroupSymbol(std::string_view text, char& axis);

// The centring translations of a lattice letter, the zero one first; slots
// past count are zero.
void latticeCentringVectors(char letter, int& count, std::span<VectorRec, 4> translations);

// --- operators ---------------------------------------------------------------------------------

// "%3s%-4s  %3s%-4s  %3s%-4s": 25 characters.
std::string symmetryOperatorTextForCode(std::int32_t code);
// The packed code of a text in that form; unmatched parts count as none and "+x".
std::int32_t symmetryOperatorCodeForText(std::string_view text);
// One text per operator of the symbol's row; R symbols take rhombohedral axes
// when the rounded angles are equal. 1 on a hit, 0 otherwise.
int symmetryOperatorTextsForSpacegroupSymbol(std::string& text, int originChoice, char& lattice, int& count,
                                             std::vector<std::string>& texts, double alpha, double beta,
                                             double gamma);
// The operator of a packed code, decoded without going through its text.
void symmetryOperatorRecForCode(std::int32_t code, SymmetryOperatorRec& rec);
// The operators of the symbol's row as records (as the texts above); 1 on a hit.
int symmetryOperatorRecsForSpacegroupSymbol(std::string& text, int originChoice, char& lattice,
                                            std::vector<SymmetryOperatorRec>& operators, double alpha, double beta,
                                            double gamma);
// Rotation and translation of one operator text (translations not wrapped).
void symmetryOperatorRecFromText(std::string_view text, SymmetryOperatorRec& rec);
// The operator rewritten in "%7s  %7s  %7s" form with fractions for decimals
// (a decimal of three or more digits as the common fraction it rounds or
// cuts). The text is read by TWSymmetryOperator::fromText, so what that
// refuses is refused here with the same reason in `error` (and an empty
// result); the result read by fromText is the same operator, translations
// equal modulo 1 to within 1e-3, and normalising it again changes nothing.
std::string normalizeSymmetryOperatorText(std::string_view text, std::string* error = nullptr);
// TWSymmetryOperator::fromText of the normalised text, with the same
// refusals and reasons; a text whose translations normalise to blanks and
// common fractions is not printed.
std::optional<TWSymmetryOperator> readNormalizedSymmetryOperator(std::string_view text,
                                                                 std::string* error = nullptr);

// "F", "A", "B", "C", "I", "R" or "P".
char detectLatticeType(std::span<const std::string> texts);
// 1 when every operator of a row is in the list; symbol, lattice letter and
// origin choice then describe the row. Both detections pass over a row whose
// symbol names another setting, so the symbol gives back the operators found.
int detectSpacegroupFromOperators(std::span<const std::string> texts, char& lattice, std::string& symbol,
                                  int& originChoice);
// 1 when a row matches the list after an origin shift, which is returned.
int detectSpacegroupWithOriginShift(std::span<const std::string> texts, char& lattice, std::string& symbol,
                                    int& originChoice, VectorRec& originShift);
// The same on operators given as records: a text and the record that
// symmetryOperatorRecFromText reads from it give the same answers.
char detectLatticeType(std::span<const SymmetryOperatorRec> operators);
int detectSpacegroupFromOperators(std::span<const SymmetryOperatorRec> operators, char& lattice,
                                  std::string& symbol, int& originChoice);
int detectSpacegroupWithOriginShift(std::span<const SymmetryOperatorRec> operators, char& lattice,
                                    std::string& symbol, int& originChoice, VectorRec& originShift);

// The tests used by the detection.
bool hasInversionRotation(const SymmetryOperatorRec& op);
// Every rotation of the row operators occurs among the input operators.
bool rotationsContainedIn(std::span<const SymmetryOperatorRec> rowOperators,
                          std::span<const SymmetryOperatorRec> input);
// Every input operator maps the general point onto the image of some row
// operator taken about the origin shifted by s.
bool translationsMatchAfterOriginShift(std::span<const SymmetryOperatorRec> input,
                                       std::span<const SymmetryOperatorRec> rowOperators, const VectorRec& s);
