#include "views/graph/GraphExport.h"

#include "platform/Dispatch.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include <zlib.h>

namespace velmora {

std::string proposedExportFileName(const std::string& windowTitle, const std::string& extension) {
    std::string base = windowTitle;
    // The path extension: after the last dot of the last component, unless
    // the dot starts the name.
    const std::size_t slash = base.find_last_of('/');
    const std::size_t dot = base.find_last_of('.');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (dot != std::string::npos && dot > start) base.erase(dot);
    for (char& c : base)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '-';
    return base + "." + extension;
}

double maximumExportMagnification(QSizeF viewSize) {
    const double w = std::max(1.0, viewSize.width()), h = std::max(1.0, viewSize.height());
    return std::min({kMaxExportSide / w, kMaxExportSide / h, std::sqrt(kMaxExportPixels / (w * h))});
}

// ---- GIF -----------------------------------------------------------------------------------------

namespace {

// LZW codes packed little-endian into sub-blocks of at most 255 bytes.
class GifBitWriter {
public:
    explicit GifBitWriter(QByteArray& out) : out_(out) {}
    void put(unsigned code, int bits) {
        acc_ |= static_cast<unsigned long>(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            byte(static_cast<char>(acc_ & 0xff));
            acc_ >>= 8;
            nbits_ -= 8;
        }
    }
    void finish() {
        if (nbits_ > 0) byte(static_cast<char>(acc_ & 0xff));
        flush();
        out_.append('\0');
    }

private:
    void byte(char b) {
        block_.append(b);
        if (block_.size() == 255) flush();
    }
    void flush() {
        if (block_.isEmpty()) return;
        out_.append(static_cast<char>(block_.size()));
        out_.append(block_);
        block_.clear();
    }
    QByteArray& out_;
    QByteArray block_;
    unsigned long acc_ = 0;
    int nbits_ = 0;
};

void put16(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

} // namespace

QByteArray gifData(const QImage& source) {
    if (source.isNull() || source.width() > 0xffff || source.height() > 0xffff) return {};
    // Opaque over white, then at most 256 colours (an exact palette when the
    // picture has few colours, else a dithered one).
    QImage opaque(source.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter p(&opaque);
        p.drawImage(0, 0, source);
    }
    const QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    const QList<QRgb> table = indexed.colorTable();
    int depth = 1;
    while ((1 << depth) < std::max<qsizetype>(2, table.size())) ++depth;
    const int paletteSize = 1 << depth;

    QByteArray out("GIF89a");
    put16(out, indexed.width());
    put16(out, indexed.height());
    out.append(static_cast<char>(0x80 | ((depth - 1) << 4) | (depth - 1)));
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < paletteSize; ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, indexed.width());
    put16(out, indexed.height());
    out.append('\0');

    const int minCodeSize = std::max(2, depth);
    out.append(static_cast<char>(minCodeSize));
    const unsigned clear = 1u << minCodeSize, stop = clear + 1;
    GifBitWriter bits(out);
    std::map<std::pair<unsigned, unsigned char>, unsigned> dictionary;
    unsigned next = stop + 1;
    int codeSize = minCodeSize + 1;
    bits.put(clear, codeSize);
    bool havePrefix = false;
    unsigned prefix = 0;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const unsigned char k = row[x];
            if (!havePrefix) {
                prefix = k;
                havePrefix = true;
                continue;
            }
            const auto found = dictionary.find({prefix, k});
            if (found != dictionary.end()) {
                prefix = found->second;
                continue;
            }
            bits.put(prefix, codeSize);
            if (next < 4096) {
                dictionary[{prefix, k}] = next++;
                if (next > (1u << codeSize) && codeSize < 12) ++codeSize;
            } else {
                bits.put(clear, codeSize);
                dictionary.clear();
                next = stop + 1;
                codeSize = minCodeSize + 1;
            }
            prefix = k;
        }
    }
    if (havePrefix) bits.put(prefix, codeSize);
    bits.put(stop, codeSize);
    bits.finish();
    out.append(';');
    return out;
}

// ---- PNG -----------------------------------------------------------------------------------------

namespace {

void putBigEndian32(QByteArray& out, quint32 v) {
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

// Length, type, data and the CRC of type and data.
void putChunk(QByteArray& out, const char* type, const char* data, std::size_t size) {
    putBigEndian32(out, static_cast<quint32>(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, static_cast<qsizetype>(size));
    const auto* typed = reinterpret_cast<const Bytef*>(out.constData() + start);
    putBigEndian32(out, static_cast<quint32>(crc32(crc32(0L, nullptr, 0), typed, static_cast<uInt>(size + 4))));
}

// Filters rows [first, last) of the image and compresses them at zlib's
// fastest level as raw deflate data, ended by an empty stored block (a sync
// flush) or, for the image's last rows, by the final block. `adler` is the
// Adler-32 of the filtered bytes.
bool deflateRows(const QImage& image, std::size_t first, std::size_t last, std::size_t rowBytes, bool final,
                 std::vector<unsigned char>& out, uLong& adler) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::vector<unsigned char> filtered(rowBytes + 1);
    filtered[0] = 2;
    out.resize(deflateBound(&z, static_cast<uLong>((last - first) * filtered.size())) + 64);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    adler = adler32(0L, nullptr, 0);
    bool ok = true, ended = false;
    for (std::size_t y = first; y < last && ok; ++y) {
        const uchar* row = image.constScanLine(static_cast<int>(y));
        if (y == 0) {
            std::copy(row, row + rowBytes, filtered.begin() + 1);
        } else {
            const uchar* above = image.constScanLine(static_cast<int>(y - 1));
            for (std::size_t i = 0; i < rowBytes; ++i)
                filtered[i + 1] = static_cast<unsigned char>(row[i] - above[i]);
        }
        adler = adler32(adler, filtered.data(), static_cast<uInt>(filtered.size()));
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        const int flush = y + 1 < last ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            if (z.avail_out == 0) {
                const std::size_t used = out.size();
                out.resize(used * 2);
                z.next_out = out.data() + used;
                z.avail_out = static_cast<uInt>(out.size() - used);
            }
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            // The row is done once taken in and, for a sync flush, all of it is out.
            if (flush == Z_NO_FLUSH ? z.avail_in == 0 : flush == Z_SYNC_FLUSH && z.avail_out != 0) break;
        }
    }
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return ok && ended == final;
}

} // namespace

QByteArray pngData(const QImage& source) {
    if (source.isNull()) return {};
    const bool alpha = source.hasAlphaChannel();
    // Qt's own conversion takes premultiplied colours back, as its PNG writer does.
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return {};
    const std::size_t width = static_cast<std::size_t>(image.width()), height = static_cast<std::size_t>(image.height());
    const std::size_t rowBytes = width * (alpha ? 4 : 3);

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBigEndian32(header, static_cast<quint32>(width));
    putBigEndian32(header, static_cast<quint32>(height));
    // 8 bits per sample; RGBA or RGB; deflate, filtered rows, no interlace.
    const char rest[5] = {8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
    header.append(rest, 5);
    putChunk(out, "IHDR", header.constData(), static_cast<std::size_t>(header.size()));
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray physical;
        putBigEndian32(physical, static_cast<quint32>(image.dotsPerMeterX()));
        putBigEndian32(physical, static_cast<quint32>(image.dotsPerMeterY()));
        physical.append('\1'); // per metre
        putChunk(out, "pHYs", physical.constData(), static_cast<std::size_t>(physical.size()));
    }

    // Each row: the filter type 2 (the difference from the row above; the
    // first row has zeros above it) and the differences. Runs of rows are
    // filtered and compressed at once, each into raw deflate data that ends
    // on a byte boundary (the last with the final block), so that the pieces
    // in order, behind the zlib header, are one stream; its Adler-32 joins
    // those of the pieces.
    const std::size_t pieces = std::clamp<std::size_t>(height / kPngRowsPerPiece, 1,
                                                       std::max<std::size_t>(1, platform::workerCount()));
    struct Piece {
        std::vector<unsigned char> data;
        uLong adler = 1;
        bool ok = false;
    };
    std::vector<Piece> compressed(pieces);
    platform::concurrentPerform(
        pieces,
        [&](std::size_t k) {
            const std::size_t first = height * k / pieces, last = height * (k + 1) / pieces;
            compressed[k].ok = deflateRows(image, first, last, rowBytes, k + 1 == pieces, compressed[k].data,
                                           compressed[k].adler);
        },
        platform::LoopStart::Shared);
    QByteArray stream("\x78\x01", 2); // deflate with a 32 KiB window, fastest level
    uLong adler = adler32(0L, nullptr, 0);
    for (std::size_t k = 0; k < pieces; ++k) {
        const Piece& piece = compressed[k];
        if (!piece.ok) return {};
        stream.append(reinterpret_cast<const char*>(piece.data.data()),
                      static_cast<qsizetype>(piece.data.size()));
        const std::size_t bytes = (height * (k + 1) / pieces - height * k / pieces) * (rowBytes + 1);
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(bytes));
    }
    putBigEndian32(stream, static_cast<quint32>(adler));
    // IDAT chunks of at most 256 KiB.
    constexpr qsizetype kChunk = 256 * 1024;
    for (qsizetype at = 0; at < stream.size(); at += kChunk)
        putChunk(out, "IDAT", stream.constData() + at,
                 static_cast<std::size_t>(std::min(kChunk, stream.size() - at)));
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

// ---- PostScript ----------------------------------------------------------------------------------

namespace {

class PostScriptEngine : public QPaintEngine {
public:
    explicit PostScriptEngine(QSizeF size) : QPaintEngine(QPaintEngine::AllFeatures), size_(size) {}

    bool begin(QPaintDevice*) override {
        body_.clear();
        body_ += "gsave\n";
        return true;
    }
    bool end() override {
        body_ += "grestore\n";
        return true;
    }
    Type type() const override { return kPostScriptEngineType; }

    void updateState(const QPaintEngineState& state) override {
        const QPaintEngine::DirtyFlags flags = state.state();
        if (flags & DirtyPen) pen_ = state.pen();
        if (flags & DirtyBrush) brush_ = state.brush();
        if (flags & DirtyTransform) transform_ = state.transform();
        if (flags & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled | DirtyTransform)) updateClip();
    }

    void drawPath(const QPainterPath& path) override {
        const QPainterPath device = transform_.map(path);
        if (brush_.style() != Qt::NoBrush) {
            emitPath(device);
            emitColor(brush_.color());
            body_ += path.fillRule() == Qt::OddEvenFill ? "eofill\n" : "fill\n";
        }
        if (pen_.style() != Qt::NoPen) strokeDevicePath(device);
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count <= 0) return;
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i) path.lineTo(points[i]);
        if (mode == PolylineMode) {
            if (pen_.style() != Qt::NoPen) strokeDevicePath(transform_.map(path));
            return;
        }
        path.closeSubpath();
        path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        drawPath(path);
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
        const QRect source = sr.toAlignedRect().intersected(image.rect());
        if (source.isEmpty()) return;
        const QImage part = image.copy(source).convertToFormat(QImage::Format_ARGB32);
        const int w = part.width(), h = part.height();
        // The image's corners in device space (y up).
        const QPointF o = transform_.map(r.bottomLeft()), ex = transform_.map(r.bottomRight()),
                      ey = transform_.map(r.topLeft());
        char line[256];
        std::snprintf(line, sizeof line, "gsave [%.4f %.4f %.4f %.4f %.4f %.4f] concat\n", ex.x() - o.x(),
                      -(ex.y() - o.y()), ey.x() - o.x(), -(ey.y() - o.y()), o.x(), size_.height() - o.y());
        body_ += line;
        std::snprintf(line, sizeof line, "/row %d string def\n%d %d 8 [%d 0 0 %d 0 0]\n", w * 3, w, h, w, h);
        body_ += line;
        body_ += "{currentfile row readhexstring pop} false 3 colorimage\n";
        static const char hex[] = "0123456789abcdef";
        for (int y = h - 1; y >= 0; --y) {
            const QRgb* px = reinterpret_cast<const QRgb*>(part.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const double a = qAlpha(px[x]) / 255.0;
                const int rgb[3] = {qRed(px[x]), qGreen(px[x]), qBlue(px[x])};
                for (int v : rgb) {
                    const int blended = static_cast<int>(std::lround(v * a + 255.0 * (1.0 - a)));
                    body_ += hex[(blended >> 4) & 15];
                    body_ += hex[blended & 15];
                }
                if (x % 24 == 23) body_ += '\n';
            }
            body_ += '\n';
        }
        body_ += "grestore\n";
    }

    QByteArray document() const {
        QByteArray out;
        const int w = static_cast<int>(std::ceil(size_.width())), h = static_cast<int>(std::ceil(size_.height()));
        char header[512];
        std::snprintf(header, sizeof header,
                      "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%HiResBoundingBox: 0 0 %.3f %.3f\n"
                      "%%%%Creator: Velmora\n%%%%LanguageLevel: 2\n%%%%Pages: 1\n%%%%EndComments\n"
                      "%%%%BeginProlog\n/m {moveto} bind def /l {lineto} bind def /c {curveto} bind def\n"
                      "%%%%EndProlog\n%%%%Page: 1 1\n",
                      w, h, size_.width(), size_.height());
        out += header;
        out += body_;
        out += "showpage\n%%Trailer\n%%EOF\n";
        return out;
    }

private:
    double y(double deviceY) const { return size_.height() - deviceY; }

    void emitPath(const QPainterPath& path) {
        body_ += "newpath\n";
        char line[160];
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.type == QPainterPath::MoveToElement) {
                std::snprintf(line, sizeof line, "%.3f %.3f m\n", e.x, y(e.y));
            } else if (e.type == QPainterPath::LineToElement) {
                std::snprintf(line, sizeof line, "%.3f %.3f l\n", e.x, y(e.y));
            } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
                const QPainterPath::Element b = path.elementAt(i + 1), d = path.elementAt(i + 2);
                std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f c\n", e.x, y(e.y), b.x, y(b.y), d.x,
                              y(d.y));
                i += 2;
            } else {
                continue;
            }
            body_ += line;
        }
    }

    // PostScript paints opaquely: a colour with alpha is blended over white.
    void emitColor(const QColor& color) {
        const double a = color.alphaF();
        char line[96];
        std::snprintf(line, sizeof line, "%.4f %.4f %.4f setrgbcolor\n", color.redF() * a + 1.0 - a,
                      color.greenF() * a + 1.0 - a, color.blueF() * a + 1.0 - a);
        body_ += line;
    }

    void strokeDevicePath(const QPainterPath& device) {
        const double scale = std::sqrt(std::fabs(transform_.determinant()));
        const double width = pen_.isCosmetic() ? std::max(1.0, pen_.widthF()) : pen_.widthF() * scale;
        emitPath(device);
        emitColor(pen_.color());
        char line[160];
        const int cap = pen_.capStyle() == Qt::RoundCap ? 1 : pen_.capStyle() == Qt::SquareCap ? 2 : 0;
        const int join = pen_.joinStyle() == Qt::RoundJoin ? 1 : pen_.joinStyle() == Qt::BevelJoin ? 2 : 0;
        std::snprintf(line, sizeof line, "%.3f setlinewidth %d setlinecap %d setlinejoin\n", width, cap, join);
        body_ += line;
        body_ += "[";
        if (pen_.style() != Qt::SolidLine) {
            const double unit = std::max(width, 1e-3);
            for (double d : pen_.dashPattern()) {
                std::snprintf(line, sizeof line, "%.3f ", d * unit);
                body_ += line;
            }
        }
        body_ += "] 0 setdash stroke\n";
    }

    void updateClip() {
        QPainter* p = painter();
        body_ += "grestore gsave\n";
        if (!p || !p->hasClipping()) return;
        emitPath(p->clipPath() * p->combinedTransform());
        body_ += "clip newpath\n";
    }

    QSizeF size_;
    QByteArray body_;
    QPen pen_;
    QBrush brush_;
    QTransform transform_;
};

} // namespace

PostScriptDevice::PostScriptDevice(QSizeF size) : size_(size), engine_(std::make_unique<PostScriptEngine>(size)) {}

PostScriptDevice::~PostScriptDevice() = default;

QPaintEngine* PostScriptDevice::paintEngine() const { return engine_.get(); }

QByteArray PostScriptDevice::data() const { return static_cast<PostScriptEngine*>(engine_.get())->document(); }

int PostScriptDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth: return static_cast<int>(std::ceil(size_.width()));
    case PdmHeight: return static_cast<int>(std::ceil(size_.height()));
    case PdmWidthMM: return static_cast<int>(std::lround(size_.width() * 25.4 / 72.0));
    case PdmHeightMM: return static_cast<int>(std::lround(size_.height() * 25.4 / 72.0));
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 72;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return 0;
    }
}

} // namespace velmora
