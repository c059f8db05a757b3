// The application-wide list of atomic scattering factors and everything about
// its data: the resource tables it is built from, its place in the user
// defaults, the scattering-factor table files (read, import, export), and the
// element tables (symbols, atomic numbers, masses). The editor panel sits on
// this controller through VLScatteringFactorsPanel.
#pragma once

#include "crystal/VLAtomicScatteringFactor.h"
#include "platform/PropertyObserver.h"
#include "platform/Value.h"
#include "services/VLAppController.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the controller needs of the editor panel. The panel registers itself
// with setPanel() once its table exists and removes itself before it goes.
class VLScatteringFactorsPanel {
public:
    virtual ~VLScatteringFactorsPanel() = default;
    // The factors in the order the table shows them.
    virtual VLScatteringFactorList arrangedScatteringFactors() const = 0;
    // The symbols of the selected rows, in selection order.
    virtual std::vector<std::string> selectedSymbols() const = 0;
    // Removes every factor from the table's arranged content.
    virtual void clearTabulatedData() = 0;
    // The list was replaced or refilled: the table shows the controller's list anew.
    virtual void scatteringFactorsDidChange() = 0;
    // The table kind changed (an import of another kind): columns and plot follow.
    virtual void scatteringFactorTypeDidChange() = 0;
    // Redraws the plot.
    virtual void updateGraph() = 0;
};

class VLScatteringFactorsController : public platform::PropertyObservable {
public:
    // Kinds of table, as in scatteringFactorType.
    enum : int { kXRay = 1, kElectron = 2, kNeutron = 3 };

    // scatteringFactorType 1, scatteringFactorXAxisType 2, then the list from
    // the user defaults (loadDefaultScatteringFactors).
    VLScatteringFactorsController();
    // Makes the application-wide controller and gives it to the service
    // object, which holds it for the life of the process (its part maker).
    static void attachTo(VLAppController& services);
    ~VLScatteringFactorsController() override;
    VLScatteringFactorsController(const VLScatteringFactorsController&) = delete;
    VLScatteringFactorsController& operator=(const VLScatteringFactorsController&) = delete;

    // ---- class operations --------------------------------------------------------------
    // "AtomicScatteringFactors" (the list built from the resource tables, archived),
    // "AtomicScatteringFactorsYAxis" 1, "AtomicScatteringFactorsXAxis" 2,
    // "AtomicScatteringFactorsSelection" ["H"].
    static platform::Dictionary factoryDefaults();

    // The folder that holds the folder "Scattering Factors" with the five tables.
    static std::string resourcesDirectory();
    // Another folder for the resource tables; empty restores the built-in one.
    static void setResourcesDirectory(const std::string& path);
    // The path of one resource table ("XSF", "XSF2", "ESF", "ESF2", "NSL"), or
    // none when the file does not exist.
    static std::optional<std::string> pathForResourceTable(const std::string& name);

    // The lines of a table file, split at every CR and every LF; none (with a
    // console line) when the file cannot be read, is empty or is not UTF-8 text.
    static std::optional<std::vector<std::string>> linesFromFileWithPath(const std::string& path);
    // Reads a low-angle table (type 1 X-ray, 2 electron, 3 neutron) into the
    // factors of the given list (changed in place) and new factors appended
    // after them; none when the file cannot be read or the type is unknown.
    static std::optional<VLScatteringFactorList>
    appendLowAngleScatteringDataOfType(int type, const std::string& path, const VLScatteringFactorList* list);
    static std::optional<VLScatteringFactorList>
    appendLowAngleScatteringDataOfType(int type, const std::vector<std::string>& lines,
                                       const VLScatteringFactorList* list);
    // Completes the factors of the list with a high-angle table (type 1 X-ray,
    // 2 electron); never adds factors.
    static void appendHighAngleScatteringDataOfType(int type, const std::string& path,
                                                    const VLScatteringFactorList& list);
    // The kind of table a file holds: 1, 2 or 3 for low-angle X-ray, electron or
    // neutron data, 0 when it cannot be told (or the file holds high-angle data).
    static int scatteringFactorTypeOfLines(const std::vector<std::string>& lines);

    // Mass in atomic mass units of the first row of the mass table whose
    // symbol equals the given one exactly; 0 for none.
    static double massForElementSymbol(std::optional<std::string_view> symbol);
    // The symbol for 1 <= Z <= 109, none otherwise.
    static std::optional<std::string> symbolForAtomicNumber(int z);
    // Z for an exact match among the 109 symbols; 1 for "D", 9 for "OH", 10 for "H2O", else 0.
    static int atomicNumberForSymbol(std::string_view symbol);
    // The 109 symbols in Z order, then "D" and "Wa".
    static const std::vector<std::string>& allowedElementSymbols();

    // ---- the list ----------------------------------------------------------------------
    // The list itself (not a copy).
    VLScatteringFactorList& scatteringFactors() { return scatteringFactors_; }
    const VLScatteringFactorList& scatteringFactors() const { return scatteringFactors_; }
    // Takes the list when it differs from the present one (by its members),
    // hands it to the panel's table and records.
    void setScatteringFactors(VLScatteringFactorList list);
    // Watches the factor for the panel, then inserts it (at the end when the
    // index lies beyond it). Null is not inserted.
    void insertObjectInScatteringFactorsAtIndex(std::shared_ptr<VLAtomicScatteringFactor> factor,
                                                std::size_t index);
    // Stops watching the factor at the index, then removes it; false for an index out of range.
    bool removeObjectFromScatteringFactorsAtIndex(std::size_t index);

    // Refills the list from the user defaults (the user's or the factory list).
    void loadDefaultScatteringFactors();
    // Stores the list, the table kind, the x axis and the selection; only while a panel is set.
    void recordDefaults();
    // The user's stored list is dropped and the factory list loaded again.
    void resetScatteringFactors();

    // Merges a low-angle table file into the list, as the kind of data the file
    // holds; the table shown switches to that kind. False, with an alert, when
    // the file cannot be read or its kind cannot be told; the list is then unchanged.
    bool importDataFile(const std::string& path);
    // Write a table file of the factors that hold the kind's data, in the order
    // the table shows them. False, with the alert "Error opening file", when
    // the file cannot be written.
    bool exportXRayScatteringFactorsToFile(const std::string& path) const;
    bool exportElectronScatteringFactorsToFile(const std::string& path) const;
    bool exportNeutronScatteringLengthsToFile(const std::string& path) const;

    // Removes the list's factors from the panel's table, when there is a panel.
    void clearTabulatedData();
    // Sets the object's value at the key; false when the key or value does not fit.
    bool changeKeyPath(const std::string& keyPath, VLAtomicScatteringFactor& object,
                       const platform::Value& value);
    void updateSimulations() {}

    int scatteringFactorType() const { return scatteringFactorType_; }
    void setScatteringFactorType(int type);
    int scatteringFactorXAxisType() const { return scatteringFactorXAxisType_; }
    void setScatteringFactorXAxisType(int type);

    // ---- the panel ---------------------------------------------------------------------
    VLScatteringFactorsPanel* panel() const { return panel_; }
    void setPanel(VLScatteringFactorsPanel* panel) { panel_ = panel; }

    // Watching of the factors' shown keys on behalf of the panel.
    void startObservingScatteringFactor(const std::shared_ptr<VLAtomicScatteringFactor>& factor);
    void stopObservingScatteringFactor(const VLAtomicScatteringFactor* factor);
    void startObservingScatteringFactors();
    void stopObservingScatteringFactors();
    // The keys of a factor whose edits redraw and record ("symbol", the shown
    // coefficients and the notes).
    static const std::vector<std::string>& observedKeys();

private:
    void factorDidChange(const platform::PropertyChange& change);
    VLScatteringFactorList factorsInTableOrder() const;
    bool writeTable(const std::string& path, const std::string& text) const;

    VLScatteringFactorList scatteringFactors_;
    int scatteringFactorType_ = kXRay;
    int scatteringFactorXAxisType_ = 2;
    VLScatteringFactorsPanel* panel_ = nullptr; // not owned
    std::multimap<const VLAtomicScatteringFactor*, platform::Observation> observations_;
};
