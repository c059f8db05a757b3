// The reader of version-5 documents (vmr5, vmrf): one big-endian tagged
// stream of a version text, a window section, a plot section, the pattern
// sections, a pattern count, a visibility list and the end mark "STOP".
// Crystals come back from their sites, cell, displacement parameters and the
// stored symmetry-generated atoms; their space group is found again by
// trying every setting of the space-group table against those atoms. When
// the document was a mixture, the visible patterns are grouped into mixtures.
// Legacy plot styles become the current line and marker styles.
//
// The bytes come from outside: every entry must lie inside the file and hold
// the fields of its tag, and the stream must end with its end mark. A file
// that breaks this is damaged and is refused as a whole with one alert;
// nothing of it is taken.
#pragma once

#include "formats/VLFileImporter.h"
#include "pattern/VLPattern.h"
#include "platform/Color.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWDataLoader;
class VLCrystal;
class VLCrystalPattern;
class VLObservedPattern;
class VLPlotSpecs;
class VLWindowState;

class VL5DocumentImporter : public VLFileImporter {
public:
    // Versions up to this one (5.0.0 beta 99) are refused.
    static constexpr int kNewestRefusedVersion = 500199;

    // Over the whole file, read big-endian; the factory makes it for vmr5 and vmrf files.
    explicit VL5DocumentImporter(platform::Bytes data);

    Kind kind() const override { return Kind::Version5Document; }
    // Reads the whole stream; true when it is a readable version and every
    // part has been read. On false nothing is set.
    bool importData() override;
    // Why the last import failed as damaged (empty otherwise).
    const std::string& damage() const { return damage_; }

    // The stored style of a pattern (legacy codes 0 to 9) as the current line
    // and marker styles, fill and opacity.
    static void convertLegacyPlotStyle(int plotStyle, int lineStyle, VLPattern& pattern);
    // Finds the setting of the space-group table whose operators generate
    // exactly the atoms stored with each site, among the settings of the
    // stored symbol (when `useSpacegroup`), else those of the crystal's
    // lattice letter (when `useLatticeType`), else all. The crystal takes the
    // first such setting's symbol, origin choice and lattice letter; when none
    // fits it is expanded to P 1 from its atoms. True when a setting fitted.
    static bool reconstructSpacegroupForCrystal(VLCrystal& crystal, bool useSpacegroup, bool useLatticeType);

private:
    struct MixStyle {
        std::optional<platform::Color> color;
        int plotStyle = 0;
        int lineStyle = 0;
        double lineWidth = 0.0;
        double markerSize = 0.0;
    };

    std::shared_ptr<VLWindowState> getWindowState();
    std::shared_ptr<VLPlotSpecs> getPlotSpecs();
    VLPattern::Ptr getCrystalPattern();
    VLPattern::Ptr getObservedPattern();
    void getAsymmetricUnit(TWDataLoader& in, VLCrystal& crystal);
    void getThermalEllipsoidsForCrystal(TWDataLoader& in, VLCrystal& crystal);
    void getAtomsForCrystal(TWDataLoader& in, VLCrystal& crystal);
    static void getPlotStyleForPattern(TWDataLoader& in, VLPattern& pattern);
    // The entries every pattern section may hold (selection, style, title,
    // offsets); others are passed over.
    static void getPatternEntry(TWDataLoader& e, std::uint32_t t, VLPattern& pattern);
    static MixStyle getMixStyle(TWDataLoader& in);
    VLPattern::PatternList mixtureWithPatterns(const VLPattern::PatternList& patterns) const;

    // The next entry of the stream: its tag, then (for all but the bare end
    // marks) its length, checked against the end of the file.
    std::uint32_t nextTag();
    std::uint32_t entryLength();
    // A loader over the next `length` bytes; the stream's cursor moves past them.
    TWDataLoader entry(std::uint32_t tag, std::uint32_t length);

    std::string damage_;
    std::vector<std::uint32_t> numAtomsPerSite_;
    bool isMixture_ = false;
    bool showOverlay_ = false;
    int overlayStyle_ = 2;
    std::optional<std::string> sessionTitle_;
    MixStyle crystalMix_;
    MixStyle datasetMix_;
    // Some displacement tensor was invalid and was dropped.
    bool droppedInvalidTensor_ = false;
};
