/*
 * Reads a session document as a stream of entries, each a four-byte tag, a length and that many
 * bytes, and builds window state, plot settings and patterns from it. Window, plot and pattern
 * sections are not cut out by length: their readers take nested entries from the same stream until
 * a closing tag. Some entries leave values in members for later steps, such as the session title,
 * the atom counts per site and the mixture styles, so the order of entries matters. Structural
 * faults are thrown as DamagedDocument and caught in importData, which hands over results only
 * after everything has been read.
 */
#include "formats/VL5DocumentImporter.h"

#include "services/VLAppController.h"
#include "core/PlotCodes.h"
#include "core/SpacegroupTables.h"
#include "core/TextUtilities.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/ChunkedDocumentReading.h"
#include "formats/TWDataLoader.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using velmora::DamagedDocument;

namespace {

// Ends the import from any depth: the exception unwinds to importData, which keeps the text in
// damage_ and reports it. Being noreturn, it needs no return after a call.
[[noreturn]] void damaged(const std::string& what) {
    throw DamagedDocument(what);
}

// Packs the first character into the highest byte, so "STOP" gives 0x53544F50. It is constexpr so
// that tags can serve as case labels, and the array of five (four characters and the NUL) makes a
// tag of another length fail to compile. The casts through uint8_t keep characters from 0x80 up
// from spreading sign bits.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Unpacks from the highest byte down, the reverse of tag. Bytes outside printable ASCII become
// '?', so that a tag read from damaged data can still stand in a message.
std::string tagText(std::uint32_t t) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((t >> (24 - 8 * i)) & 0xFF);
        s[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// Raises the damage when a read of the entry ran past its end.
void checkEntry(const TWDataLoader& in, std::uint32_t t) {
    // A read past the end is recorded on the loader, so a caller can read several fields in a row
    // and check once before relying on them.
    if (in.overrun())
        damaged(platform::format("the entry '%s' is shorter than its fields (%s)", tagText(t).c_str(),
                                 in.overrunMessage().c_str()));
}

// Six floats of an entry (a cell or a reciprocal cell), widened.
void sixFloats(TWDataLoader& in, std::uint32_t t, double (&v)[6]) {
    // The check comes after all six reads, so the caller either gets a fully read array or does
    // not get control back.
    for (double& d : v) d = in.getFloat();
    checkEntry(in, t);
}

// A wide string: UTF-16 of the whole entry.
std::string wideString(TWDataLoader& in) {
    // A text that cannot be had becomes an empty string, so it does not stop the import by itself.
    return in.getUnicodeStringWithLength(in.bytesRemaining()).value_or("");
}

// The element symbol of a two-letter code (first letter in the high byte); a
// blank or empty second letter gives a one-letter symbol. None for codes that
// are not letters.
std::optional<std::string> elementSymbol(std::uint16_t code) {
    // Plain ASCII ranges keep the test independent of the locale and valid for every byte value.
    const auto isLetter = [](unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const unsigned first = code >> 8, second = code & 0xFF;
    if (!isLetter(first)) return std::nullopt;
    std::string s(1, static_cast<char>(first));
    // 0x4320 and 0x4300 both give "C", while 0x4E61 gives "Na".
    if (second == ' ' || second == 0) return s;
    if (!isLetter(second)) return std::nullopt;
    s.push_back(static_cast<char>(second));
    return s;
}

// The symbol that names a row of the settings table: its short symbol, or
// for the settings that have none of their own, its full symbol.
std::string rowSymbol(const SpacegroupSettingRec& row) {
    // strnlen stays inside the fixed-size field even when the symbol fills it and no NUL follows.
    const std::size_t n = strnlen(row.shortSymbol, sizeof row.shortSymbol);
    if (n > 0) return std::string(row.shortSymbol, n);
    return std::string(row.fullSymbol, strnlen(row.fullSymbol, sizeof row.fullSymbol));
}

// Two fractional positions are the same atom when they differ by whole cells
// and less than the tolerance in each coordinate.
bool sameAtom(const VLAtom& a, const VLAtom& b) {
    constexpr double kTolerance = 1e-4;
    // Taking off the nearest whole number removes cell shifts: 0.99995 against 0.00002 differs by
    // 0.99993, which leaves 0.00007 and counts as the same. The negated comparison also makes a
    // NaN coordinate a mismatch.
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double v : d)
        if (!(std::fabs(v - std::round(v)) <= kTolerance)) return false;
    return true;
}

} // namespace

// ---- making ----------------------------------------------------------------------------------

VL5DocumentImporter::VL5DocumentImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {
    // Set before the first read, since every multi-byte value of the stream depends on it. The
    // loaders made in entry need the same setting of their own.
    fileLoader().setFlipBytes(true);
}

// ---- the stream ---------------------------------------------------------------------------------

std::uint32_t VL5DocumentImporter::nextTag() {
    TWDataLoader& in = fileLoader();
    // Noted before the read, so that the message names the place where the missing tag should have
    // begun.
    const std::uint64_t at = in.dataLoc();
    const std::uint32_t t = in.getTag();
    if (in.overrun())
        damaged(platform::format("the stream ends at byte %llu without its end mark",
                                 static_cast<unsigned long long>(at)));
    return t;
}

std::uint32_t VL5DocumentImporter::entryLength() {
    TWDataLoader& in = fileLoader();
    const std::uint32_t n = in.getFourBytes();
    if (in.overrun()) damaged("the stream ends inside an entry's length");
    // This check is what lets entry cut out its bytes and move the stream on without testing the
    // range again.
    if (n > in.bytesRemaining())
        damaged(platform::format("an entry of %u bytes at byte %llu runs past the end of the file (%llu bytes)", n,
                                 static_cast<unsigned long long>(in.dataLoc()),
                                 static_cast<unsigned long long>(in.dataLength())));
    return n;
}

TWDataLoader VL5DocumentImporter::entry(std::uint32_t, std::uint32_t length) {
    TWDataLoader& in = fileLoader();
    // The fields are read through a separate loader that ends with the entry, while the stream
    // moves past it at once. Reading too few fields therefore does not put the stream out of step,
    // and reading too many shows up as an overrun instead of running into the next entry. The
    // length must come from entryLength.
    TWDataLoader sub(in.data().subspan(in.dataLoc(), length));
    sub.setFlipBytes(true);
    in.setDataLoc(in.dataLoc() + length);
    return sub;
}

// Returns false both for a refused version and for damage. Only damage fills damage_ and goes
// through reportDamagedDocument; a refused version shows its own alert and leaves damage_ empty.
bool VL5DocumentImporter::importData() {
    damage_.clear();
    TWDataLoader& in = fileLoader();
    in.setDataLoc(0);
    try {
        std::shared_ptr<VLWindowState> winState;
        std::shared_ptr<VLPlotSpecs> plotSpecs;
        VLPattern::PatternList patterns;
        std::uint32_t storedCount = 0;
        bool sawList = false;
        for (;;) {
            const std::uint32_t t = nextTag();
            // The end mark carries no length, so it has to be recognised before entryLength is
            // called.
            if (t == tag("STOP")) break;
            const std::uint32_t length = entryLength();
            if (t == tag("VERS")) {
                if (length > 10) damaged(platform::format("the version text is %u bytes long", length));
                TWDataLoader e = entry(t, length);
                const auto bytes = e.data();
                // The text may fill the entry without a closing NUL or be padded with NULs;
                // strnlen handles both.
                const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                            strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                if (versionNumberFromString(text) <= kNewestRefusedVersion) {
                    // Alerts follow showErrors, so that a batch stays silent and no worker waits.
                    showErrorAlertWithMessage("File format not supported.",
                                              "Sorry, this file was created in an unsupported version of Velmora.");
                    return false;
                }
            } else if (t == tag("WIN_")) {
                // The length just read only had to pass its range check. The nested entries follow
                // directly and are taken from the stream up to _WIN. A window section placed after
                // the plot section comes too late to give the plot its title.
                winState = getWindowState();
            } else if (t == tag("PLT_")) {
                plotSpecs = getPlotSpecs();
            } else if (t == tag("PAT_")) {
                // The type sits behind eight bytes that are passed over. With start at 100 it is
                // read from 108, and the first nested entry begins at 110, where the pattern
                // readers take over.
                const std::uint64_t start = in.dataLoc();
                in.setDataLoc(start + 8);
                const std::uint16_t type = in.getTwoBytes();
                if (in.overrun()) damaged("the stream ends inside a pattern header");
                if (type == 1) {
                    patterns.push_back(getCrystalPattern());
                } else if (type == 2) {
                    patterns.push_back(getObservedPattern());
                } else {
                    VLFileImporter::writeToConsole(platform::format("Unknown pattern type: %d", type));
                    // Unknown types are skipped by length, counted from start. A length below 10
                    // would set the stream back into the header that has just been read.
                    if (length < 10) damaged("a pattern entry is shorter than its header");
                    in.setDataLoc(start + length);
                }
            } else if (t == tag("nPAT")) {
                TWDataLoader e = entry(t, length);
                // Only kept here and compared after the end mark, so the count may stand before or
                // after the patterns.
                storedCount = e.getFourBytes();
                checkEntry(e, t);
            } else if (t == tag("PLST")) {
                TWDataLoader e = entry(t, length);
                const std::uint32_t n = e.getFourBytes();
                // Stopping at the first overrun keeps a huge false count from running through
                // billions of rounds before the check below.
                for (std::uint32_t i = 0; i < n && !e.overrun(); ++i) {
                    const std::uint32_t index = e.getFourBytes();
                    // Indices count from 0 in the order of reading, over the patterns read so far,
                    // so the list must follow the patterns it names. An index beyond them is
                    // ignored.
                    if (!e.overrun() && index < patterns.size()) patterns[index]->setVisible(true);
                }
                checkEntry(e, t);
                // Set even for a list of no entries, so that "nothing shown" stays distinct from a
                // file without a list.
                sawList = true;
            } else {
                // Called for its side effect alone: it moves the stream past an entry of unknown
                // tag.
                entry(t, length);
            }
        }

        // Without an nPAT entry the count stays 0, so a file with patterns but no count is treated
        // as damaged, while one with neither passes.
        if (storedCount != patterns.size()) {
            VLFileImporter::writeToConsole(platform::format(
                "Error reading session file: expected %d patterns, but read %ld", static_cast<int>(storedCount),
                static_cast<long>(patterns.size())));
            damaged(platform::format("the file holds %zu patterns where it promises %u", patterns.size(),
                                     storedCount));
        }
        // Done after the loop, because the plot section that carries the overlay code may come
        // before or after the patterns. Without a plot section the patterns keep the overlay
        // settings they were made with.
        if (plotSpecs) {
            for (const VLPattern::Ptr& p : patterns) {
                auto crystalPattern = std::dynamic_pointer_cast<VLCrystalPattern>(p);
                if (!crystalPattern) continue;
                crystalPattern->setShowOverlay(showOverlay_);
                crystalPattern->setOverlayStyle(overlayStyle_);
                if (auto c = crystalPattern->color()) crystalPattern->setOverlayColor(*c);
                crystalPattern->setOverlayWidth(1.0);
            }
        }
        // The grouping goes by the visible flags, so it has to run after the list has set them and
        // before the default below changes them.
        VLPattern::PatternList result = isMixture_ ? mixtureWithPatterns(patterns) : patterns;
        // Applied to the result and not to the patterns read, so that the children of a mixture,
        // which were hidden when it was made, stay hidden.
        if (!sawList)
            for (const VLPattern::Ptr& p : result) p->setVisible(true);
        // Damage found earlier jumps past these setters, so a failed import does not hand over a
        // partly read document.
        setWinState(std::move(winState));
        setPlotSpecs(std::move(plotSpecs));
        setPatterns(std::move(result));
        return true;
    } catch (const DamagedDocument& e) {
        damage_ = e.what();
    }
    velmora::reportDamagedDocument(*this, damage_);
    return false;
}

// ---- window and plot sections ----------------------------------------------------------------------

std::shared_ptr<VLWindowState> VL5DocumentImporter::getWindowState() {
    auto w = std::make_shared<VLWindowState>();
    for (;;) {
        const std::uint32_t t = nextTag();
        if (t == tag("_WIN")) break;
        TWDataLoader e = entry(t, entryLength());
        if (t == tag("*Fls")) {
            w->setShowSidebar(e.getBoolean());
        } else if (t == tag("*Prm")) {
            w->setShowInspector(e.getBoolean());
        } else if (t == tag("RECT")) {
            // Each variable is initialised in full before the next, so the reads follow the stored
            // order top, left, bottom, right. As arguments of one function call they would have no
            // fixed order. Other readers here rely on the same rule.
            const double top = e.getTwoBytes(), left = e.getTwoBytes();
            const double bottom = e.getTwoBytes(), right = e.getTwoBytes();
            // Edges become origin and size: 40, 60, 640, 860 give the origin (60, 40), a width of
            // 800 and a height of 600.
            w->setWindowFrame({{left, top}, {right - left, bottom - top}});
        } else if (t == tag("TITL")) {
            sessionTitle_ = wideString(e);
        }
        checkEntry(e, t);
    }
    // The stored frame leaves out the patterns list beside it.
    if (w->showSidebar()) {
        // Done after the loop, because the sidebar flag and the frame may come in either order.
        platform::Rect frame = w->windowFrame();
        frame.size.width += w->patternsListWidth();
        w->setWindowFrame(frame);
    }
    w->setUseVerticalReflexionsList(false);
    return w;
}

// Reads the same five fields as getPlotStyleForPattern, but keeps them as raw codes, since the
// mixture they belong to is made only after the whole stream has been read. An overrun is left to
// the caller's check.
VL5DocumentImporter::MixStyle VL5DocumentImporter::getMixStyle(TWDataLoader& in) {
    MixStyle s;
    s.color = in.getColorFromRGBColor();
    s.plotStyle = in.getTwoBytes();
    s.lineStyle = in.getTwoBytes();
    s.lineWidth = in.getFloat();
    s.markerSize = in.getFloat();
    return s;
}

// Most entries go straight into the specs. Axis code, radiation code and peak width are held back
// in local variables, because what they set depends on one another and their entries may come in
// any order.
std::shared_ptr<VLPlotSpecs> VL5DocumentImporter::getPlotSpecs() {
    auto p = std::make_shared<VLPlotSpecs>();
    if (sessionTitle_) {
        p->setShowPlotTitle(true);
        p->setPlotTitle(*sessionTitle_);
    }
    std::optional<int> axisCode;
    int radiation = 0;
    double fwhm = 0.0;
    for (;;) {
        const std::uint32_t t = nextTag();
        if (t == tag("_PLT")) break;
        TWDataLoader e = entry(t, entryLength());
        switch (t) {
        case tag("*LGN"): p->setShowLegend(e.getBoolean()); break;
        // Read by importData after the loop, where it decides whether the patterns are grouped
        // into mixtures.
        case tag("*MIX"): isMixture_ = e.getBoolean(); break;
        case tag("AXS?"): {
            const int c = e.getTwoBytes();
            if (!e.overrun() && c >= 0 && c <= 4) {
                // Stored codes count from 0 and axis types from 1, so code 3 sets type 4. A code
                // above 4 leaves both the axis type and axisCode untouched, and then no simulation
                // type is set either.
                axisCode = c;
                p->setAxisType(c + 1);
            }
            break;
        }
        case tag("RAD?"): radiation = e.getTwoBytes(); break;
        case tag("CURS"): {
            const bool show = e.getBoolean();
            const double x = e.getFloat();
            p->setShowCursor(show);
            p->setXCursor(x);
            break;
        }
        // These two styles wait in members for mixtureWithPatterns: this one for the group of
        // measured patterns, the next for the crystals.
        case tag("DmPS"): datasetMix_ = getMixStyle(e); break;
        case tag("XmPS"): crystalMix_ = getMixStyle(e); break;
        case tag("FWHM"): fwhm = e.getFloat(); break;
        case tag("GRID"): {
            const bool show = e.getBoolean();
            const platform::Color c = e.getColorFromRGBColor();
            e.getTwoBytes(); // two bytes after the colour, not used
            p->setShowGrid(show);
            p->setGridColor(c);
            break;
        }
        case tag("MONO"): p->setMonochromatic(e.getBoolean()); break;
        case tag("OPK?"): {
            // Codes 1 and 2 both lead to overlay style 2, and 3 and 4 to style 1; 0 turns the
            // overlay off and other codes change nothing. importData passes the outcome on to the
            // crystal patterns.
            const int c = e.getTwoBytes();
            if (c == 1 || c == 2) {
                showOverlay_ = true;
                overlayStyle_ = 2;
            } else if (c == 3 || c == 4) {
                showOverlay_ = true;
                overlayStyle_ = 1;
            } else if (c == 0) {
                showOverlay_ = false;
            }
            break;
        }
        case tag("PETA"): p->setEta(e.getFloat()); break;
        case tag("PLT?"): {
            const int film = e.getTwoBytes();
            const int profile = e.getTwoBytes();
            p->setFilmMode(film == 1);
            // A profile code outside 1 to 4 leaves the profile the specs already have.
            if (profile >= 1 && profile <= 4) p->setProfileType(profile);
            break;
        }
        case tag("RANG"): {
            const double x0 = e.getFloat(), x1 = e.getFloat(), y0 = e.getFloat(), y1 = e.getFloat();
            p->setXMin(x0);
            p->setXMax(x1);
            p->setYMin(y0);
            p->setYMax(y1);
            break;
        }
        case tag("WAVL"): {
            // Skipped fields are read, so that a short entry is noticed.
            e.getTwoBytes();
            const double lambda = e.getFloat();
            e.getFourBytes();
            const double lambda2 = e.getFloat();
            // A stored 0.5 becomes a ratio of 2.0 below, and a stored 0 leaves the ratio as it
            // was.
            const double ratio = e.getFloat();
            // Checked here as well as after the switch, so that a value from a short entry is
            // neither set nor divided by.
            checkEntry(e, t);
            p->setLambda(lambda);
            p->setLambda2(lambda2);
            // The stored value is the inverse of the ratio; 0 would give no ratio at all.
            if (ratio != 0.0) p->setLambdaRatio(1.0 / ratio);
            break;
        }
        case tag("XLIM"): {
            const double lo = e.getFloat(), hi = e.getFloat();
            p->setXMinLimit(lo);
            p->setXMaxLimit(hi);
            break;
        }
        case tag("dMin"): p->setDMin(e.getFloat()); break;
        case tag("dTOF"): p->setDistanceTOF(e.getFloat()); break;
        case tag("tEDS"): p->setThetaEDX(e.getFloat()); break;
        case tag("tTOF"): p->setThetaTOF(e.getFloat()); break;
        default: break;
        }
        // Many cases set a value before this check. That is harmless for the specs, because they
        // are dropped when the check throws.
        checkEntry(e, t);
    }
    // The simulation type from the axis code and the radiation code.
    static constexpr int kSimulationType[5][2] = {{1, 2}, {1, 2}, {1, 2}, {2, 4}, {3, 3}};
    // The row is the axis code and the column the radiation code less one: axis 3 with radiation 2
    // gives type 4, and axis 4 gives 3 for either radiation. Other radiation codes leave the
    // simulation type as it is.
    if (axisCode && (radiation == 1 || radiation == 2))
        p->setSimulationType(kSimulationType[*axisCode][radiation - 1]);
    // The stored width is in units of the section's own axis, and each of the three widths is
    // converted from there. This waits for the end of the section, so that a width stored ahead of
    // the axis code is still converted from the right axis. A missing, zero or negative width
    // leaves the widths as they are.
    if (fwhm > 0.0) {
        p->setPeakWidthTTH(p->convertPeakWidth(fwhm, p->axisType(), VLAxisType::TwoTheta));
        p->setPeakWidthEDX(p->convertPeakWidth(fwhm, p->axisType(), VLAxisType::Energy));
        p->setPeakWidthTEM(p->convertPeakWidth(fwhm, p->axisType(), VLAxisType::InverseDSpacing));
    }
    p->setShowRuler(false);
    p->setShowLoupe(false);
    p->setLogarithmicYAxis(false);
    p->setFilmType(1);
    p->resetAxisLabels();
    return p;
}

// ---- pattern sections ---------------------------------------------------------------------------

void VL5DocumentImporter::getPlotStyleForPattern(TWDataLoader& in, VLPattern& pattern) {
    const platform::Color color = in.getColorFromRGBColor();
    const int plotStyle = in.getTwoBytes();
    const int lineStyle = in.getTwoBytes();
    const double lineWidth = in.getFloat();
    const double markerSize = in.getFloat();
    // Leaves the pattern untouched; the overrun stays recorded on the loader, and the check in the
    // calling section reader then raises the damage.
    if (in.overrun()) return;
    pattern.setColor(color);
    pattern.setLineWidth(lineWidth);
    pattern.setMarkerSize(markerSize);
    // Has to come after setColor, because plot style 9 takes the pattern's colour and changes its
    // alpha.
    convertLegacyPlotStyle(plotStyle, lineStyle, pattern);
}

// Handles the entries that both kinds of pattern share. The two section readers come here from
// their default case, so a tag unknown here as well is passed over.
void VL5DocumentImporter::getPatternEntry(TWDataLoader& e, std::uint32_t t, VLPattern& p) {
    switch (t) {
    case tag("Slct"): p.setSelected(e.getBoolean()); break;
    case tag("Styl"): getPlotStyleForPattern(e, p); break;
    case tag("Titl"): p.setTitle(wideString(e)); break;
    case tag("dXdY"): {
        const double dx = e.getFloat(), dy = e.getFloat();
        checkEntry(e, t);
        p.setXOffset(dx);
        // The stored y offset is in thousands: 0.25 becomes 250. The x offset is taken as it is.
        p.setYOffset(dy * 1000.0);
        break;
    }
    default: break;
    }
}

// Splits one plot code into line, marker and fill. Codes 0 to 3 draw no line and choose the
// marker, 4 to 7 repeat these markers with a line, and 8 and 9 fill instead. An unknown code keeps
// the pattern's line and marker, but its fill has already been turned off.
void VL5DocumentImporter::convertLegacyPlotStyle(int plotStyle, int lineStyle, VLPattern& pattern) {
    pattern.setFillFromZero(false);
    // Styles 4 to 7 draw a line: dashed for the legacy line style 1, else solid.
    const int line = lineStyle == 1 ? VLLineStyle::Dashed : VLLineStyle::Solid;
    switch (plotStyle) {
    case 0: pattern.setLineStyle(VLLineStyle::None), pattern.setMarkerStyle(VLMarkerStyle::None); break;
    case 1: pattern.setLineStyle(VLLineStyle::None), pattern.setMarkerStyle(VLMarkerStyle::Plus); break;
    case 2: pattern.setLineStyle(VLLineStyle::None), pattern.setMarkerStyle(VLMarkerStyle::FilledCircle); break;
    case 3: pattern.setLineStyle(VLLineStyle::None), pattern.setMarkerStyle(VLMarkerStyle::FilledSquare); break;
    case 4: pattern.setLineStyle(line), pattern.setMarkerStyle(VLMarkerStyle::None); break;
    case 5: pattern.setLineStyle(line), pattern.setMarkerStyle(VLMarkerStyle::Plus); break;
    case 6: pattern.setLineStyle(line), pattern.setMarkerStyle(VLMarkerStyle::FilledCircle); break;
    case 7: pattern.setLineStyle(line), pattern.setMarkerStyle(VLMarkerStyle::FilledSquare); break;
    case 8:
        pattern.setLineStyle(VLLineStyle::None);
        pattern.setMarkerStyle(VLMarkerStyle::None);
        pattern.setFillFromZero(true);
        break;
    case 9: {
        pattern.setLineStyle(VLLineStyle::None);
        pattern.setMarkerStyle(VLMarkerStyle::None);
        pattern.setFillFromZero(true);
        // A pattern without a colour takes black, so that the half transparency has a colour to
        // apply to.
        platform::Color c = pattern.color().value_or(platform::Color::black());
        c.alpha = 0.5;
        pattern.setColor(c);
        break;
    }
    default: break;
    }
}

VLPattern::Ptr VL5DocumentImporter::getCrystalPattern() {
    auto p = std::make_shared<VLCrystalPattern>();
    auto x = std::make_shared<VLCrystal>();
    // The counts belong to one crystal. Left over from the one before, they would be used for an
    // Atom entry that has no AUni entry ahead of it.
    numAtomsPerSite_.clear();
    bool symbolStored = false, latticeStored = false;
    for (;;) {
        const std::uint32_t t = nextTag();
        if (t == tag("_PAT")) break;
        TWDataLoader e = entry(t, entryLength());
        switch (t) {
        // Must come before AUEL and Atom: those entries hold no sites of their own and fill in the
        // ones made here, matched by position.
        case tag("AUni"): getAsymmetricUnit(e, *x); break;
        case tag("AUEL"): getThermalEllipsoidsForCrystal(e, *x); break;
        case tag("Atom"): getAtomsForCrystal(e, *x); break;
        case tag("Cell"): {
            double v[6];
            sixFloats(e, t, v);
            velmora::setCellEdges(*x, v);
            break;
        }
        case tag("RCEL"): {
            double v[6];
            sixFloats(e, t, v);
            x->setAStar(v[0]);
            x->setBStar(v[1]);
            x->setCStar(v[2]);
            x->setAlphaStar(v[3]);
            x->setBetaStar(v[4]);
            x->setGammaStar(v[5]);
            break;
        }
        case tag("DVOL"): x->setVolume(e.getFloat()); break;
        case tag("Size"): x->setParticleSize(e.getFloat()); break;
        case tag("Strn"): x->setStrain(e.getFloat()); break;
        case tag("Spgr"): {
            const std::uint64_t n = e.dataLength();
            if (n >= 2) {
                const auto bytes = e.data();
                // The last byte of the entry is left out of the symbol, so five bytes give at most
                // four characters, fewer if a NUL comes sooner. An entry under two bytes has no
                // room for a symbol and leaves symbolStored false.
                const std::string symbol(reinterpret_cast<const char*>(bytes.data()),
                                         strnlen(reinterpret_cast<const char*>(bytes.data()), n - 1));
                x->setSpaceGroupSymbol(
                    VLCrystal::symbolTextFromOutside(symbol, platform::format("\"%s\"", filename().c_str())));
                symbolStored = true;
            }
            break;
        }
        case tag("Ltc?"): {
            const char letter = static_cast<char>(e.getByte());
            // Checked before the letter is used, so that a missing byte does not count as a stored
            // lattice type.
            checkEntry(e, t);
            x->setLtyp(letter);
            latticeStored = true;
            break;
        }
        case tag("Labl"): {
            const bool show = e.getBoolean();
            const int threshold = e.getTwoBytes();
            const unsigned n = e.getByte();
            checkEntry(e, t);
            p->setShowLabels(show);
            p->setLabelThreshold(threshold);
            // One letter for each label to switch on: a count of 2 followed by 'H' and 'X' turns
            // on the hkl and two-theta labels. Other letters are ignored, and labels that are not
            // named keep their setting.
            for (unsigned i = 0; i < n; ++i) {
                const char c = static_cast<char>(e.getByte());
                checkEntry(e, t);
                if (c == 'D') p->setLabelDSpacing(true);
                if (c == 'H') p->setLabelHKL(true);
                if (c == 'P') p->setLabelPhaseName(true);
                if (c == 'X') p->setLabelTwoTheta(true);
            }
            break;
        }
        case tag("VolF"): p->setMixtureFraction(e.getFloat()); break;
        default: getPatternEntry(e, t, *p); break;
        }
        checkEntry(e, t);
    }
    // Needs the sites and their stored atoms, so it waits for the closing tag. The two flags tell
    // it whether the symbol or the lattice letter may narrow the search.
    reconstructSpacegroupForCrystal(*x, symbolStored, latticeStored);
    p->setCrystal(std::move(x));
    return p;
}

VLPattern::Ptr VL5DocumentImporter::getObservedPattern() {
    auto p = std::make_shared<VLObservedPattern>();
    for (;;) {
        const std::uint32_t t = nextTag();
        if (t == tag("_PAT")) break;
        TWDataLoader e = entry(t, entryLength());
        switch (t) {
        case tag("Data"): {
            const std::uint32_t n = e.getFourBytes();
            checkEntry(e, t);
            // Each point takes two floats. The product is formed in 64 bits, since 536870912
            // points would come to 0 bytes in 32, and it is checked before memory is reserved for
            // the promised count.
            if (n * std::uint64_t{8} > e.bytesRemaining())
                damaged(platform::format("a measured pattern promises %u points in %llu bytes", n,
                                         static_cast<unsigned long long>(e.bytesRemaining())));
            auto points = std::make_shared<VLPattern::PointList>();
            points->reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const double px = e.getFloat();
                points->push_back({px, static_cast<double>(e.getFloat())});
            }
            checkEntry(e, t);
            p->setPoints(std::move(points));
            break;
        }
        case tag("RelS"): {
            const double scale = e.getFloat();
            checkEntry(e, t);
            // Stored in thousands like the y offset: 0.05 becomes 50.
            p->setRelativeScale(scale * 1000.0);
            p->setAutoSetYScale(false);
            break;
        }
        default: getPatternEntry(e, t, *p); break;
        }
        checkEntry(e, t);
    }
    // Both work on the finished pattern, so they wait until all entries, the points among them,
    // have been read.
    p->calculateSmoothing();
    p->updateBackground();
    return p;
}

// ---- the crystal's records ------------------------------------------------------------------------

void VL5DocumentImporter::getAsymmetricUnit(TWDataLoader& in, VLCrystal& crystal) {
    const std::uint32_t n = in.getFourBytes();
    checkEntry(in, tag("AUni"));
    // The smallest site record: no occupants, no label.
    constexpr std::uint64_t kSmallestSite = 2 + 1 + 12 + 8 + 4 + 1;
    // The smallest site takes 28 bytes, so 10 sites need at least 280. This keeps a false count
    // from reserving memory far beyond the entry. Larger sites are caught by the checks inside the
    // loop.
    if (n * kSmallestSite > in.bytesRemaining())
        damaged(platform::format("a crystal promises %u sites in %llu bytes", n,
                                 static_cast<unsigned long long>(in.bytesRemaining())));
    VLCrystal::SiteList sites;
    sites.reserve(n);
    numAtomsPerSite_.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned occupantCount = in.getTwoBytes();
        VLSite::OccupantList occupants;
        for (unsigned k = 0; k < occupantCount; ++k) {
            const std::uint16_t code = in.getTwoBytes();
            const double occupancy = in.getFloat();
            // Checked for each occupant, so that a false count stops at the end of the entry.
            checkEntry(in, tag("AUni"));
            // Only the occupant is dropped when its code is unknown. The site stays, because the
            // thermal and atom entries are matched to the sites by position.
            if (std::optional<std::string> symbol = elementSymbol(code))
                occupants.push_back(std::make_shared<VLSiteOccupant>(std::move(*symbol), occupancy));
            else
                VLFileImporter::writeToConsole(platform::format("An occupant of unknown element code %04X is left out",
                                                                code));
        }
        std::string label;
        const unsigned labelLength = in.getByte();
        if (labelLength > 0) {
            // The stored length counts one byte more than the text: a length of 4 means three
            // characters and one byte that is read and dropped. A length of 0 has no bytes after
            // it at all.
            label = in.getStringWithLength(labelLength - 1).value_or("");
            in.getByte();
        }
        const double x = in.getFloat(), y = in.getFloat(), z = in.getFloat();
        // Two fields of four bytes are read and not kept; without these reads the atom count would
        // be taken from the wrong place.
        in.getFourBytes();
        in.getFourBytes();
        const std::uint32_t atoms = in.getFourBytes();
        const bool include = in.getBoolean();
        checkEntry(in, tag("AUni"));
        auto site = std::make_shared<VLSite>(x, y, z, std::move(label), std::move(occupants));
        site->include = include;
        // The site starts without atoms. They arrive with the Atom entry, and a site that gets
        // none is left out of the space group comparison.
        site->setAtoms({});
        sites.push_back(std::move(site));
        // Kept in step with the list of sites, one count for each at the same index;
        // getAtomsForCrystal relies on it.
        numAtomsPerSite_.push_back(atoms);
    }
    crystal.setSites(std::move(sites));
}

void VL5DocumentImporter::getThermalEllipsoidsForCrystal(TWDataLoader& in, VLCrystal& crystal) {
    const std::uint32_t n = in.getFourBytes();
    checkEntry(in, tag("AUEL"));
    // The records are matched to the sites by position alone, so with a different count there is
    // no telling which belongs to which.
    if (n != crystal.sites().size()) {
        // The entry is passed over by its length; the stream goes on after it.
        VLFileImporter::writeToConsole("Number of saved temperature factors does not match number of sites!");
        return;
    }
    for (const std::shared_ptr<VLSite>& site : crystal.sites()) {
        const unsigned type = in.getTwoBytes();
        const double uIso = in.getFloat();
        MatrixRec m{};
        // Only types 2 and 3 store six further floats, while the isotropic value is there for
        // every type. Reading by type keeps the next record in step.
        if (type == 2 || type == 3) {
            // The off-diagonal terms are stored as 23, 13, 12. Each is written to both halves of
            // the matrix to keep it symmetric.
            const double v11 = in.getFloat(), v22 = in.getFloat(), v33 = in.getFloat();
            const double v23 = in.getFloat(), v13 = in.getFloat(), v12 = in.getFloat();
            m.m11 = v11, m.m22 = v22, m.m33 = v33;
            m.m23 = m.m32 = v23;
            m.m13 = m.m31 = v13;
            m.m12 = m.m21 = v12;
        }
        checkEntry(in, tag("AUEL"));
        // Stays null for any other type and for a tensor that is refused, and the site is then
        // left without an ellipsoid.
        std::shared_ptr<TWThermalEllipsoid> ellipsoid;
        if (type == 1) {
            ellipsoid = TWThermalEllipsoid::initWithUiso(uIso);
        } else if (type == 2) {
            // Uses the reciprocal edges the crystal holds at this moment, so the entry that sets
            // them has to come before this one. Type 3 does not need them.
            ellipsoid = TWAnisotropicThermalEllipsoid::initWithUij(m, crystal.aStar(), crystal.bStar(), crystal.cStar());
            droppedInvalidTensor_ = droppedInvalidTensor_ || !ellipsoid;
        } else if (type == 3) {
            ellipsoid = TWAnisotropicThermalEllipsoid::initWithBetaij(m);
            droppedInvalidTensor_ = droppedInvalidTensor_ || !ellipsoid;
        }
        site->setThermalEllipsoid(std::move(ellipsoid));
    }
    // Raised once for a crystal, however many sites are affected. The flag is cleared first, so
    // that the next crystal starts afresh.
    if (droppedInvalidTensor_) {
        droppedInvalidTensor_ = false;
        showErrorAlertWithMessage(
            "Error in atomic displacement parameters!",
            "This structure has been saved with one or more invalid atomic displacement parameters. These data "
            "have been discarded for the relevant sites. Please edit this structure in Tarnwick to review the "
            "problem.");
    }
}

void VL5DocumentImporter::getAtomsForCrystal(TWDataLoader& in, VLCrystal& crystal) {
    const std::uint32_t total = in.getFourBytes();
    checkEntry(in, tag("Atom"));
    // Summed in 64 bits, because the counts are 32-bit values from the file and their sum could
    // wrap. A different total is only logged: the reading below goes by the counts per site.
    std::uint64_t sum = 0;
    for (std::uint32_t n : numAtomsPerSite_) sum += n;
    if (sum != total) VLFileImporter::writeToConsole("Number of saved atoms does not match number recorded");
    const VLCrystal::SiteList& sites = crystal.sites();
    // Atoms lie one site after another without separators, so the sites must be taken in stored
    // order. If there was no AUni entry, the counts are empty and nothing is read.
    for (std::size_t i = 0; i < sites.size() && i < numAtomsPerSite_.size(); ++i) {
        const std::uint32_t n = numAtomsPerSite_[i];
        // An atom takes 12 bytes, so 5 atoms need 60. Checked before the atoms are read, again
        // with a 64-bit product.
        if (n * std::uint64_t{12} > in.bytesRemaining())
            damaged(platform::format("a site promises %u atoms in %llu bytes", n,
                                     static_cast<unsigned long long>(in.bytesRemaining())));
        std::vector<VLAtom> atoms = velmora::floatAtoms(in, n);
        checkEntry(in, tag("Atom"));
        sites[i]->setAtoms(std::move(atoms));
    }
}

// ---- space group ----------------------------------------------------------------------------------

bool VL5DocumentImporter::reconstructSpacegroupForCrystal(VLCrystal& crystal, bool useSpacegroup,
                                                          bool useLatticeType) {
    // Finds the setting by trial: each candidate row generates the atoms of the sites in a copy,
    // and the first row that reproduces the stored atoms wins. The crystal itself is not touched
    // until then.
    std::shared_ptr<VLCrystal> trial = crystal.copy();
    // Each site is tried on its own in the copy, so that a setting is left at its first misfit.
    const VLCrystal::SiteList trialSites = trial->sites();
    const VLCrystal::SiteList& stored = crystal.sites();
    // The loop has no other bound, so the table has to end with a row numbered above 230, the
    // number of space groups.
    for (const SpacegroupSettingRec* row = spacegroupSettings; row->number <= 230; ++row) {
        const std::string symbol = rowSymbol(*row);
        if (useSpacegroup) {
            // A stored symbol takes precedence over the lattice letter. More than one row may pass
            // either filter, and with neither stored every row is tried.
            if (symbol != crystal.spaceGroupSymbol()) continue;
        } else if (useLatticeType) {
            // The first character of a symbol is its lattice letter, so 'F' keeps only rows whose
            // symbol begins with F.
            if (symbol.empty() || symbol.front() != crystal.ltyp()) continue;
        }
        trial->setSpaceGroupSymbol(symbol);
        trial->setOriginChoice(row->originChoice);
        // Has to follow the symbol and the origin choice, which select the setting the operations
        // are made for.
        trial->generateGepsFromSpacegroup();
        // Stays true when no site has stored atoms, so the first row that passes the filter is
        // then accepted.
        bool fits = true;
        for (std::size_t i = 0; fits && i < stored.size(); ++i) {
            const std::vector<VLAtom>& want = stored[i]->atoms();
            // A site stored without atoms has nothing to compare with.
            if (want.empty()) continue;
            // Overwrites the trial's own list with a single site, which is why all its sites were
            // kept in trialSites beforehand. The atoms are then read from the same site object
            // through that list.
            trial->mutableSites() = {trialSites[i]};
            trial->generateUnitCell();
            const std::vector<VLAtom>& made = trialSites[i]->atoms();
            // The sizes are compared first, which rejects most misfits cheaply: four atoms made
            // against two stored need no comparison of positions. The order of the atoms does not
            // matter.
            fits = made.size() == want.size() && std::all_of(made.begin(), made.end(), [&](const VLAtom& a) {
                       return std::any_of(want.begin(), want.end(), [&](const VLAtom& b) { return sameAtom(a, b); });
                   });
        }
        if (!fits) continue;
        crystal.setSpaceGroupSymbol(trial->spaceGroupSymbol());
        crystal.setOriginChoice(trial->originChoice());
        crystal.setLtyp(trial->ltyp());
        return true;
    }
    VLFileImporter::writeToConsole("Velmora File Importer Error: Failed to match spacegroup symmetry for legacy "
                                   "session file");
    // Failing to find a setting is not treated as damage: getCrystalPattern ignores the result,
    // and the import goes on with a crystal whose symmetry has been discarded.
    crystal.discardSymmetry();
    return false;
}

// ---- mixtures ---------------------------------------------------------------------------------------

VLPattern::PatternList VL5DocumentImporter::mixtureWithPatterns(const VLPattern::PatternList& patterns) const {
    // Sorts the patterns by their visible flag first and by kind second. Hidden ones stay out of
    // the mixtures, and the order within each group is kept.
    VLPattern::PatternList crystals, measured, hidden;
    for (const VLPattern::Ptr& p : patterns) {
        if (!p->visible())
            hidden.push_back(p);
        else if (std::dynamic_pointer_cast<VLCrystalPattern>(p))
            crystals.push_back(p);
        else
            measured.push_back(p);
    }
    auto mixture = [](const char* title, VLPattern::PatternList children, const MixStyle& style) {
        // The children are now drawn through the mixture, so they are hidden themselves.
        for (const VLPattern::Ptr& child : children) child->setVisible(false);
        auto m = std::make_shared<VLMixturePattern>();
        // Observation is off while children and style are set, and starts again once the mixture
        // is complete.
        m->stopObservingChildren();
        m->stopObservingContent();
        m->setChildren(std::move(children));
        m->setTitle(title);
        m->setVisible(true);
        m->setColor(style.color);
        m->setLineWidth(style.lineWidth);
        m->setMarkerSize(style.markerSize);
        // As for a single pattern, this has to follow setColor, because style 9 alters the colour
        // it finds.
        convertLegacyPlotStyle(style.plotStyle, style.lineStyle, *m);
        m->startObservingContent();
        m->startObservingChildren();
        return m;
    };
    // Three visible crystals, one visible measured pattern and one hidden pattern give three
    // entries: two mixtures and the hidden one last. A group without members gives no mixture.
    VLPattern::PatternList result;
    if (!crystals.empty()) result.push_back(mixture("Simulated Mixture", std::move(crystals), crystalMix_));
    if (!measured.empty()) result.push_back(mixture("Observed Mixture", std::move(measured), datasetMix_));
    result.insert(result.end(), hidden.begin(), hidden.end());
    return result;
}
