// Space-group symbol texts from outside: every reader of a crystal keeps at
// most 255 bytes of one and says so in the log when it cuts it.
#include "formats/ImporterTestSupport.h"
#include "formats/LegacyDocumentWriters.h"
#include "formats/VL5DocumentImporter.h"
#include "formats/VL6DocumentImporter.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "formats/VLTWDXFileImporter.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/KeyedArchive.h"
#include "support/CrystalFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

namespace {

using velmora::test::makeSite;
using velmora::test::makeStructure;

// A crystal of P 1 with one site and its atoms, whose symbol then becomes
// `symbol` with the operators kept (so that no writer makes them again).
std::shared_ptr<VLCrystal> crystalNamed(const std::string& symbol) {
    auto c = makeStructure("P 1", {5, 6, 7, 90, 100, 90}, {makeSite("Fe1", 0.1, 0.2, 0.3, "Fe")});
    c->setSpaceGroupSymbol(symbol);
    c->setGeps(VLCrystal::OperatorList(c->geps()));
    return c;
}

std::shared_ptr<VLCrystalPattern> patternOf(std::shared_ptr<VLCrystal> crystal) {
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle("Crystal");
    p->setCrystal(std::move(crystal));
    return p;
}

std::shared_ptr<VLCrystal> firstCrystal(VLFileImporter& importer) {
    // The import has to run before the patterns are asked for. A failed import, an absent list and
    // an empty list come back alike as null, which the test's ASSERT_TRUE then reports.
    if (!importer.importData() || !importer.patterns() || importer.patterns()->empty()) return nullptr;
    return importer.patterns()->front()->crystal();
}

// Copies the value as it lies in memory, so the low byte comes first on a little-endian machine:
// 48 becomes 30 00 00 00.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &v, 4);
    return out;
}

// The key must hold at least four characters, since exactly four are read. The length counts the
// payload without the eight bytes of key and length: "TYPE" with "Crystal" takes 4 + 4 + 7 = 15
// bytes.
std::string chunk(const char* key, const std::string& payload) {
    return std::string(key, 4) + le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::shared_ptr<VLCrystal> viaTWTX(const std::string& symbol) {
    const std::string text = "CELL  5 6 7 90 100 90\nSPGR  " + symbol + "\nATOM\nFe  Fe1  0.1 0.2 0.3\n";
    auto importer = VLFileImporter::importerForData(platform::Bytes(text.begin(), text.end()), "TWTX");
    return importer ? firstCrystal(*importer) : nullptr;
}

std::shared_ptr<VLCrystal> viaTWDX(const std::string& symbol) {
    std::string cell;
    // The cell is stored as raw doubles, six of eight bytes, so its payload is 48 bytes long.
    for (double v : {5.0, 6.0, 7.0, 90.0, 100.0, 90.0}) cell.append(reinterpret_cast<const char*>(&v), 8);
    const std::string structure = chunk("TYPE", "Crystal") + chunk("DCEL", cell) + chunk("SPGR", symbol);
    // The structure carries a length of its own inside the chunk, so the outer length is the inner
    // one plus 4.
    const std::string file = chunk("STRS", le32(static_cast<std::uint32_t>(structure.size())) + structure);
    VLTWDXFileImporter importer(platform::Bytes(file.begin(), file.end()));
    return firstCrystal(importer);
}

std::shared_ptr<VLCrystal> viaDocument(const std::string& symbol) {
    velmora::DocumentModel doc;
    doc.setContents({patternOf(crystalNamed(symbol))});
    std::optional<platform::Bytes> bytes =
        VLDocumentExporter::dataForDocument(doc, VLDocumentExporter::Options{});
    // A failed export also ends as null, so it fails the test under the name of this reader.
    if (!bytes) return nullptr;
    VLDocumentImporter importer(*bytes);
    return firstCrystal(importer);
}

std::shared_ptr<VLCrystal> viaVersion6(const std::string& symbol) {
    VL6DocumentImporter importer(
        velmora::test::version6Document(nullptr, nullptr, {patternOf(crystalNamed(symbol))}));
    return firstCrystal(importer);
}

std::shared_ptr<VLCrystal> viaVersion5(const std::string& symbol) {
    velmora::test::Version5Contents doc;
    doc.patterns = {{patternOf(crystalNamed(symbol))}};
    VL5DocumentImporter importer(velmora::test::version5Document(doc));
    return firstCrystal(importer);
}

std::shared_ptr<VLCrystal> viaKeyedArchive(const std::string& symbol) {
    // This route uses no importer: the crystal itself is archived and unarchived, so the limit has
    // to hold in the crystal's own decoding too.
    const platform::Bytes data = platform::KeyedArchiver::archivedData(*crystalNamed(symbol));
    return platform::KeyedUnarchiver::unarchivedObject<VLCrystal>(data, VLCrystal::archiveClasses());
}

class SymbolText : public velmora::test::ImporterConsoleTest {};

// Sends two overlong symbols and one of exactly 255 bytes through each route. The log is checked
// for the version-5 reader as well, although its final symbol is not compared.
TEST_F(SymbolText, EveryReaderKeepsAtMost255BytesAndSaysSo) {
    const struct {
        const char* reader;
        std::function<std::shared_ptr<VLCrystal>(const std::string&)> read;
        // The version-5 reader finds the space group again from the atoms.
        bool keepsTheText;
    } readers[] = {
        {"TWTX", viaTWTX, true},
        {"structure exchange", viaTWDX, true},
        {"current document", viaDocument, true},
        {"version-6 document", viaVersion6, true},
        {"version-5 document", viaVersion5, false},
        {"keyed archive", viaKeyedArchive, true},
    };
    // 6 + 1048576 = 1048582 bytes, the length that the log line must name.
    const std::string megabyte = "P 21/c" + std::string(1 << 20, 'x');
    // 254 + 4 = 258 bytes. Cutting at 255 would keep C3 without its A9, so the cut moves back to
    // 254 and the text stays valid UTF-8.
    const std::string accents = std::string(254, 'P') + "\xC3\xA9\xC3\xA9"; // byte 255 is inside a character
    const struct {
        const char* what;
        const std::string& symbol;
        std::size_t kept;
        const char* logged;
    } symbols[] = {
        {"a megabyte", megabyte, 255, "is 1048582 bytes long; only its first 255 bytes are kept"},
        {"a cut inside a character", accents, 254, "is 258 bytes long; only its first 254 bytes are kept"},
    };
    for (const auto& r : readers) {
        for (const auto& s : symbols) {
            SCOPED_TRACE(std::string(r.reader) + ", " + s.what);
            // Without this, a line logged for the case before could satisfy the check below.
            velmora::test::clearLog();
            std::shared_ptr<VLCrystal> crystal = r.read(s.symbol);
            ASSERT_TRUE(crystal);
            if (r.keepsTheText) {
                EXPECT_EQ(crystal->spaceGroupSymbol(), s.symbol.substr(0, s.kept));
            }
            EXPECT_TRUE(velmora::test::logContains(s.logged));
        }
        // A text of 255 bytes is kept whole, without a word.
        SCOPED_TRACE(r.reader);
        // The overlong symbols have just logged "bytes are kept", which would fail the
        // EXPECT_FALSE at the end.
        velmora::test::clearLog();
        const std::string full(255, 'P');
        std::shared_ptr<VLCrystal> crystal = r.read(full);
        ASSERT_TRUE(crystal);
        if (r.keepsTheText) {
            EXPECT_EQ(crystal->spaceGroupSymbol(), full);
        }
        EXPECT_FALSE(velmora::test::logContains("bytes are kept"));
    }
}

} // namespace
