// The reader of version-6 documents (vmr6, velmora, diffract): a chunk
// container like the current document, but with single-precision numbers,
// colours of four floats and packed records of its own for points,
// background nodes, operators, sites and reflexions. It rebuilds the window
// layout, the plot settings and the pattern tree; nothing writes this format.
//
// The bytes come from outside and are checked throughout: a container whose
// chunks run past its end, a block list that does not add up, a packed
// record cut short or patterns nested deeper than any document holds make
// the file damaged; it is refused as a whole with one alert, and none of it
// is taken. Missing keys take the getters' defaults; a pattern of an unknown
// kind and a crystal without its cell are skipped.
#pragma once

#include "formats/TWDecoder.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLPattern.h"
#include "pattern/VLPlotSpecs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWSymmetryOperator;
class VLBackgroundNode;
class VLCrystal;
class VLPlotSpecs;
class VLReflexion;
class VLSite;
class VLWindowState;

class VL6DocumentImporter : public VLFileImporter {
public:
    static constexpr std::int32_t kFileVersion = 6;
    // Mixtures inside mixtures: deeper trees are taken as damage.
    static constexpr int kMaxPatternDepth = 32;
    // The largest profile grid a file may ask for (points).
    static constexpr unsigned kMaxProfilePoints = VLPlotSpecs::kMaxNumProfilePoints;

    // Over the whole file; the factory makes it for vmr6, velmora and diffract files.
    explicit VL6DocumentImporter(platform::Bytes data);

    Kind kind() const override { return Kind::Version6Document; }
    // Reads the whole file; true when every part present has been read. On
    // false nothing is set: another version (with its alert) or damage (with
    // the damaged-document alert).
    bool importData() override;
    // Why the last import failed as damaged (empty otherwise).
    const std::string& damage() const { return damage_; }

    // ---- inner steps (each throws velmora::DamagedDocument on damage inside importData) ----
    // True for version 6; the version alert otherwise.
    bool verifyFormatWithData(TWDecoder::Bytes payload);
    std::shared_ptr<VLWindowState> windowStateWithData(TWDecoder::Bytes payload) const;
    std::shared_ptr<VLPlotSpecs> plotSpecsWithData(TWDecoder::Bytes payload) const;
    VLPattern::PatternList patternsWithData(TWDecoder::Bytes payload, int depth = 0) const;
    VLPattern::Ptr patternWithData(TWDecoder::Bytes block, int depth = 0) const;
    std::shared_ptr<VLCrystal> crystalWithData(TWDecoder::Bytes payload) const;

private:
    VLPattern::Ptr observedPatternWithDecoder(const TWDecoder& decoder, int depth) const;
    VLPattern::Ptr mixturePatternWithDecoder(const TWDecoder& decoder, int depth) const;
    VLPattern::Ptr crystalPatternWithDecoder(const TWDecoder& decoder, int depth) const;
    void initializeBasePattern(VLPattern& pattern, TWDecoder::Bytes payload, int depth) const;
    std::vector<std::shared_ptr<TWSymmetryOperator>> symmetryOperatorsWithData(TWDecoder::Bytes payload) const;
    std::vector<std::shared_ptr<VLSite>> sitesWithData(TWDecoder::Bytes payload) const;
    std::vector<VLReflexion> refsWithData(TWDecoder::Bytes payload) const;
    VLPattern::Points pointsWithData(TWDecoder::Bytes payload) const;
    std::shared_ptr<const std::vector<std::shared_ptr<VLBackgroundNode>>>
    backgroundNodesWithData(TWDecoder::Bytes payload) const;

    std::string damage_;
    // The settings the crystal and mixture patterns are profiled with while reading.
    std::shared_ptr<VLPlotSpecs> readingPlotSpecs_;
};
