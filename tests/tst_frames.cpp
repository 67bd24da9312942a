// Checks the rendered engine frames in MORVAX_FRAMES_DIR: the file set, the exact
// JPEG form the player expects, and that the pictures form a smooth ring of grey
// on black that stays inside the part of the frame the window shows.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int FrameCount = 24;
constexpr int FrameWidth = 1024;
constexpr int FrameHeight = 768;
// The visible area is the top-left VisibleWidth × VisibleHeight part; the 10 right-hand columns
// and 34 bottom rows outside it must be black, as blackOutsideVisibleArea checks.
constexpr int VisibleWidth = 1014;
constexpr int VisibleHeight = 734;
// Pixels compared for the ring: mean grey of Cell × Cell blocks of the visible area.
constexpr int Cell = 4;
// A pixel counts as black when no channel exceeds this level.
constexpr int BlackLevel = 16;

// Pads the index to two digits, so 3 gives "frame03.jpg" and 23 gives "frame23.jpg"; the padding
// also makes a sort by name follow index order.
QString frameName(int index)
{
    return QStringLiteral("frame%1.jpg").arg(index, 2, 10, QLatin1Char('0'));
}

QString framePath(int index)
{
    return QDir(QStringLiteral(MORVAX_FRAMES_DIR)).filePath(frameName(index));
}

// Counts the steps between two frames going the shorter way round the ring, 0 to 12. For a = 22, b
// = 1: (1 − 22) % 24 is −21 in C++, plus 24 and % 24 gives 3, so forward is 3 and the result is
// min(3, 21) = 3. Adding FrameCount before the second % keeps forward from going negative.
int ringDistance(int a, int b)
{
    const int forward = ((b - a) % FrameCount + FrameCount) % FrameCount;
    return std::min(forward, FrameCount - forward);
}

// ---------------------------------------------------------------- JPEG segments

// Marker codes (the byte after 0xFF).
constexpr int SOF0 = 0xC0;
constexpr int DHT = 0xC4;
constexpr int JPG = 0xC8;
constexpr int DAC = 0xCC;
constexpr int RST0 = 0xD0;
constexpr int RST7 = 0xD7;
constexpr int SOI = 0xD8;
constexpr int EOI = 0xD9;
constexpr int SOS = 0xDA;
constexpr int DQT = 0xDB;
constexpr int DRI = 0xDD;
constexpr int APP0 = 0xE0;
constexpr int APP15 = 0xEF;

// Takes 0xC0 to 0xCF but leaves out DHT, JPG and DAC, which share that range without starting a
// frame, so progressive, lossless and arithmetic-coded frame headers count as well as SOF0.
bool isStartOfFrame(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != DHT && marker != JPG && marker != DAC;
}

// APP0 to APP15, the application segments that carry JFIF, EXIF and similar data.
bool isApplication(int marker)
{
    return marker >= APP0 && marker <= APP15;
}

struct Segment
{
    int marker = 0;
    // With fill bytes before a marker, this is the first 0xFF of the run, because parseJpeg
    // records the position before skipping them.
    qsizetype offset = 0; // of the 0xFF that starts the marker
    // Empty for SOI, EOI and RSTn, which have no length field.
    QByteArray payload;   // without the length field
};

struct JpegFile
{
    // RSTn markers are listed here only when they come between segments; inside scan data they are
    // only counted below.
    QList<Segment> segments; // every marker in file order, SOI and EOI included
    int restartsInScans = 0; // RSTn markers met inside entropy-coded data
    qsizetype size = 0;
    // On an error, segments and restartsInScans keep what was parsed up to that point; with bytes
    // after EOI, EOI is already listed.
    QString error; // empty when the file parsed to its end

    // Returns copies of the matching segments in file order, or an empty list when none match.
    QList<Segment> withMarker(int marker) const
    {
        QList<Segment> found;
        for (const Segment &segment : segments) {
            if (segment.marker == marker)
                found.append(segment);
        }
        return found;
    }
};

// The cast through quint8 keeps bytes 0x80 to 0xFF positive, so 0xFF reads as 255 and not −1.
// Callers must keep at inside the array.
int u8(const QByteArray &bytes, qsizetype at)
{
    return static_cast<quint8>(bytes.at(at));
}

// Big-endian, the order JPEG uses for lengths and sizes: the bytes 0x03 0x00 give 768.
int u16(const QByteArray &bytes, qsizetype at)
{
    return u8(bytes, at) << 8 | u8(bytes, at + 1);
}

// Walks the marker segments of the whole file and returns them together with the first error, if
// there is one. A segment's two-byte length counts itself but not the marker, so the payload is
// the length − 2 bytes from at + 2 and the walk goes on at at + length. Right after an SOS segment
// it skips the entropy-coded data so that the walk lands on the next real marker.
JpegFile parseJpeg(const QString &path)
{
    JpegFile jpeg;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        jpeg.error = QStringLiteral("cannot open %1").arg(path);
        return jpeg;
    }
    const QByteArray data = file.readAll();
    jpeg.size = data.size();
    // Four bytes is the least that can hold SOI and one more marker.
    if (data.size() < 4 || u8(data, 0) != 0xFF || u8(data, 1) != SOI) {
        jpeg.error = QStringLiteral("no SOI at the start");
        return jpeg;
    }
    // SOI is listed at offset 0 so that segments follows the file from its first byte.
    jpeg.segments.append({SOI, 0, {}});

    qsizetype at = 2;
    while (at < data.size()) {
        if (u8(data, at) != 0xFF) {
            jpeg.error = QStringLiteral("expected a marker at offset %1").arg(at);
            return jpeg;
        }
        // Recorded before the fill bytes are skipped, so for FF FF D9 the offset is that of the
        // first FF.
        const qsizetype start = at;
        while (at < data.size() && u8(data, at) == 0xFF)
            ++at; // fill bytes
        // A file that ends in 0xFF bytes leaves the loop here and gets "no EOI at the end".
        if (at >= data.size())
            break;
        const int marker = u8(data, at++);
        if (marker == EOI) {
            jpeg.segments.append({marker, start, {}});
            // Any byte after EOI is an error, but the EOI segment has already been listed.
            if (at != data.size())
                jpeg.error = QStringLiteral("%1 bytes after EOI").arg(data.size() - at);
            return jpeg;
        }
        // Restart markers have no length field, so they are listed and the walk goes straight on.
        if (marker >= RST0 && marker <= RST7) {
            jpeg.segments.append({marker, start, {}});
            continue;
        }
        if (at + 2 > data.size()) {
            jpeg.error = QStringLiteral("truncated marker segment at offset %1").arg(start);
            return jpeg;
        }
        const int length = u16(data, at);
        // A length below 2 could not even cover its own field and would stall the walk; a length
        // that runs past the end means the file is cut off.
        if (length < 2 || at + length > data.size()) {
            jpeg.error = QStringLiteral("bad segment length at offset %1").arg(start);
            return jpeg;
        }
        jpeg.segments.append({marker, start, data.mid(at + 2, length - 2)});
        at += length;

        // If the file ends inside the scan data, at stops on its last byte or at the end, and the
        // outer loop then reports either a missing marker or no EOI.
        if (marker == SOS) {
            // Entropy-coded data runs to the next marker that is neither a stuffed
            // zero byte nor a restart marker.
            while (at + 1 < data.size()) {
                if (u8(data, at) == 0xFF) {
                    const int next = u8(data, at + 1);
                    if (next >= RST0 && next <= RST7) {
                        // Restart markers inside the data are counted, not listed, and skipped as
                        // a two-byte pair.
                        ++jpeg.restartsInScans;
                        at += 2;
                        continue;
                    }
                    // Any other byte after 0xFF ends the data with at on that 0xFF, and the outer
                    // loop reads it as the next marker; a stuffed 0xFF 0x00 passes as two data
                    // bytes.
                    if (next != 0x00)
                        break;
                }
                ++at;
            }
        }
    }
    // Reached when the data runs out before any EOI.
    jpeg.error = QStringLiteral("no EOI at the end");
    return jpeg;
}

// ---------------------------------------------------------------- pixels

// Mean grey of Cell × Cell blocks over the visible area.
std::vector<double> reducedGrey(const QImage &image)
{
    // The conversion gives one byte per pixel, so line[x] is the grey level of pixel x.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // Only whole cells count: 1014 / 4 = 253 columns and 734 / 4 = 183 rows, 46299 cells covering
    // 1012 × 732 pixels, so the last two visible columns and rows are left out.
    const int columns = VisibleWidth / Cell;
    const int rows = VisibleHeight / Cell;
    std::vector<double> cells(static_cast<size_t>(columns * rows), 0.0);
    for (int y = 0; y < rows * Cell; ++y) {
        const uchar *line = grey.constScanLine(y);
        // Pixel rows 0–3 add into cell row 0, rows 4–7 into cell row 1, and so on; x / Cell picks
        // the cell column in the same way.
        double *cellRow = cells.data() + (y / Cell) * columns;
        for (int x = 0; x < columns * Cell; ++x)
            cellRow[x / Cell] += line[x];
    }
    // Each cell has summed 16 pixels, so the division turns the sum into their mean, 0 to 255.
    for (double &cell : cells)
        cell /= Cell * Cell;
    return cells;
}

// Both vectors must have the same nonzero length; initTestCase calls this only once every frame
// has loaded at full size, so each has 46299 cells. The result is the mean grey-level gap per
// cell, 0 to 255.
double meanAbsoluteDifference(const std::vector<double> &a, const std::vector<double> &b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

// All three channels must be 16 or below: (16, 16, 16) is black, (17, 0, 0) is not.
bool isBlack(QRgb pixel)
{
    return qRed(pixel) <= BlackLevel && qGreen(pixel) <= BlackLevel && qBlue(pixel) <= BlackLevel;
}

} // namespace

// initTestCase loads the pictures and builds the distance table once; each _data slot supplies one
// row per frame index, and the ring tests read the shared table.
class TestFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Twenty-four frames, so indices run 0 to 23 and all ring arithmetic below works modulo 24.
    void initTestCase();

    void folderHoldsExactlyTheRing();

    void jfifHeader_data() { addFrameRows(); }
    void jfifHeader();
    void quantisationTables_data() { addFrameRows(); }
    void quantisationTables();
    void baselineFrameHeader_data() { addFrameRows(); }
    void baselineFrameHeader();
    void singleInterleavedScan_data() { addFrameRows(); }
    void singleInterleavedScan();

    void nearestFramesAreRingNeighbours_data() { addFrameRows(); }
    void nearestFramesAreRingNeighbours();
    void neighbourStepsAreEven();
    void leastSimilarFrameIsAcrossTheRing_data() { addFrameRows(); }
    void leastSimilarFrameIsAcrossTheRing();

    void greyOnBlack_data() { addFrameRows(); }
    void greyOnBlack();
    void blackOutsideVisibleArea_data();
    void blackOutsideVisibleArea();

private:
    static void addFrameRows();
    const QImage &frame(int index) const { return m_images.at(index); }
    bool frameLoaded(int index) const;
    bool allFramesLoaded() const;

    // One image per frame in index order, null where loading failed; m_distance below stays empty
    // unless all 24 load at 1024 × 768, and is then a symmetric 24 × 24 table with zeros on the
    // diagonal.
    QList<QImage> m_images;
    // m_distance[a][b]: mean absolute difference of the reduced grey pictures.
    std::vector<std::vector<double>> m_distance;
};

void TestFrames::addFrameRows()
{
    // Row names are the file names without ".jpg", "frame00" to "frame23", and each row carries
    // the frame index as "index".
    QTest::addColumn<int>("index");
    for (int i = 0; i < FrameCount; ++i)
        QTest::newRow(qPrintable(frameName(i).chopped(4))) << i;
}

void TestFrames::initTestCase()
{
    std::vector<std::vector<double>> reduced;
    for (int i = 0; i < FrameCount; ++i) {
        // A missing or undecodable file gives a null image.
        m_images.append(QImage(framePath(i)));
        // A null image gets an empty vector so that reduced keeps one slot for each index.
        reduced.push_back(m_images.last().isNull() ? std::vector<double>()
                                                   : reducedGrey(m_images.last()));
    }
    // With m_distance left empty, every test that reads it stops at its QVERIFY(allFramesLoaded())
    // before indexing it.
    if (!allFramesLoaded())
        return; // the tests that need the pictures report it
    m_distance.assign(FrameCount, std::vector<double>(FrameCount, 0.0));
    // Each pair is computed once and mirrored: 24 × 23 / 2 = 276 comparisons.
    for (int a = 0; a < FrameCount; ++a) {
        for (int b = a + 1; b < FrameCount; ++b)
            m_distance[a][b] = m_distance[b][a] = meanAbsoluteDifference(reduced[a], reduced[b]);
    }
}

bool TestFrames::frameLoaded(int index) const
{
    // A null image has width 0, so this also rejects failed loads; a picture of the wrong size
    // counts as not loaded too.
    return frame(index).width() == FrameWidth && frame(index).height() == FrameHeight;
}

bool TestFrames::allFramesLoaded() const
{
    for (int i = 0; i < FrameCount; ++i) {
        if (!frameLoaded(i))
            return false;
    }
    return true;
}

void TestFrames::folderHoldsExactlyTheRing()
{
    const QDir dir(QStringLiteral(MORVAX_FRAMES_DIR));
    QVERIFY2(dir.exists(), qPrintable(dir.path()));
    QStringList expected;
    for (int i = 0; i < FrameCount; ++i)
        expected << frameName(i);
    // Hidden and System bring in every kind of entry, so an extra file, subfolder or dot file
    // shows up in the list; with the zero-padded names, sorting by name puts the expected 24 in
    // index order.
    const QStringList present = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(present, expected);
}

void TestFrames::jfifHeader()
{
    QFETCH(int, index);
    const JpegFile jpeg = parseJpeg(framePath(index));
    QVERIFY2(jpeg.error.isEmpty(), qPrintable(jpeg.error));

    // SOI, then straight away the JFIF APP0.
    QVERIFY(jpeg.segments.size() > 2);
    QCOMPARE(jpeg.segments.at(0).marker, SOI);
    QCOMPARE(jpeg.segments.at(1).marker, APP0);

    // The JFIF payload is the five-byte identifier, major and minor version, density unit,
    // two-byte X and Y density and the thumbnail width and height: 14 bytes when there is no
    // thumbnail.
    const QByteArray app0 = jpeg.segments.at(1).payload;
    QCOMPARE(app0.size(), 14); // no thumbnail data
    QCOMPARE(app0.left(5), QByteArray("JFIF\0", 5));
    QCOMPARE(u8(app0, 5), 1); // version 1.01
    QCOMPARE(u8(app0, 6), 1);
    QCOMPARE(u8(app0, 7), 1); // density in dots per inch
    QCOMPARE(u16(app0, 8), 96);
    QCOMPARE(u16(app0, 10), 96);
    QCOMPARE(u8(app0, 12), 0); // thumbnail 0 × 0
    QCOMPARE(u8(app0, 13), 0);

    // No EXIF or other application data besides the JFIF header.
    const auto applications =
        std::count_if(jpeg.segments.cbegin(), jpeg.segments.cend(),
                      [](const Segment &s) { return isApplication(s.marker); });
    // With the APP0 already found at index 1, a count of one means it is the only application
    // segment in the file.
    QCOMPARE(applications, 1);
}

void TestFrames::quantisationTables()
{
    QFETCH(int, index);
    const JpegFile jpeg = parseJpeg(framePath(index));
    QVERIFY2(jpeg.error.isEmpty(), qPrintable(jpeg.error));

    // A DQT segment may hold several tables; collect them all.
    QList<int> ids;
    // Each table in a DQT payload is one byte holding the precision (high nibble) and the id (low
    // nibble), then 64 one-byte entries: 65 bytes.
    for (const Segment &segment : jpeg.withMarker(DQT)) {
        const QByteArray &body = segment.payload;
        qsizetype at = 0;
        while (at < body.size()) {
            const int precision = u8(body, at) >> 4;
            ids << (u8(body, at) & 0x0F);
            QCOMPARE(precision, 0); // 8-bit entries
            at += 1 + 64;
        }
        // A payload that is not a whole number of 65-byte tables overshoots: with 100 bytes, at
        // ends at 130.
        QCOMPARE(at, body.size());
    }
    std::sort(ids.begin(), ids.end());
    // Ids 0 and 1, each exactly once: a third table or a repeated id fails.
    QCOMPARE(ids, QList<int>({0, 1}));
}

void TestFrames::baselineFrameHeader()
{
    QFETCH(int, index);
    const JpegFile jpeg = parseJpeg(framePath(index));
    QVERIFY2(jpeg.error.isEmpty(), qPrintable(jpeg.error));

    // Frame headers of every kind count here, so a progressive or lossless header next to SOF0
    // also fails the count of one.
    QList<Segment> frames;
    for (const Segment &segment : jpeg.segments) {
        if (isStartOfFrame(segment.marker))
            frames.append(segment);
    }
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).marker, SOF0);

    const QByteArray sof = frames.at(0).payload;
    // Six bytes for precision, height, width and component count, then three bytes per component:
    // the id, the sampling factors (horizontal in the high nibble, vertical in the low) and the
    // quantisation table.
    QCOMPARE(sof.size(), 6 + 3 * 3);
    QCOMPARE(u8(sof, 0), 8); // sample precision
    QCOMPARE(u16(sof, 1), FrameHeight);
    QCOMPARE(u16(sof, 3), FrameWidth);
    QCOMPARE(u8(sof, 5), 3);

    struct Component
    {
        int id, horizontal, vertical, table;
    };
    // Y sampled 2 × 2 against 1 × 1 for Cb and Cr is 4:2:0 subsampling; Y uses table 0 and both
    // chroma components use table 1.
    const Component expected[] = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}; // Y, Cb, Cr
    for (int c = 0; c < 3; ++c) {
        const qsizetype at = 6 + 3 * c;
        QCOMPARE(u8(sof, at), expected[c].id);
        QCOMPARE(u8(sof, at + 1) >> 4, expected[c].horizontal);
        QCOMPARE(u8(sof, at + 1) & 0x0F, expected[c].vertical);
        QCOMPARE(u8(sof, at + 2), expected[c].table);
    }
}

void TestFrames::singleInterleavedScan()
{
    QFETCH(int, index);
    const JpegFile jpeg = parseJpeg(framePath(index));
    QVERIFY2(jpeg.error.isEmpty(), qPrintable(jpeg.error));

    const QList<Segment> scans = jpeg.withMarker(SOS);
    QCOMPARE(scans.size(), 1);
    // The SOS payload is the component count, two bytes per component (the id, then a table byte
    // not checked here), then spectral start, spectral end and the approximation byte: 1 + 6 + 3 =
    // 10 bytes.
    const QByteArray sos = scans.at(0).payload;
    QCOMPARE(u8(sos, 0), 3);
    QCOMPARE(sos.size(), 1 + 2 * 3 + 3);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(u8(sos, 1 + 2 * c), c + 1); // Y, Cb, Cr in one scan
    QCOMPARE(u8(sos, 7), 0);                 // spectral selection 0..63
    QCOMPARE(u8(sos, 8), 63);
    QCOMPARE(u8(sos, 9), 0); // no successive approximation

    // With no DRI and no RSTn inside the data, the scan has no restart intervals.
    QVERIFY(jpeg.withMarker(DRI).isEmpty());
    QCOMPARE(jpeg.restartsInScans, 0);
    QCOMPARE(jpeg.segments.last().marker, EOI);
    // The 0xFF of EOI sits two bytes before the end, so no fill bytes come before it; bytes after
    // it would already have set an error.
    QCOMPARE(jpeg.segments.last().offset, jpeg.size - 2);
}

void TestFrames::nearestFramesAreRingNeighbours()
{
    QFETCH(int, index);
    QVERIFY(allFramesLoaded());

    QList<int> others;
    for (int i = 0; i < FrameCount; ++i) {
        if (i != index)
            others << i;
    }
    // Orders the other 23 frames by their distance from this one; std::sort is not stable, so ties
    // come in no fixed order.
    std::sort(others.begin(), others.end(),
              [&](int a, int b) { return m_distance[index][a] < m_distance[index][b]; });
    QList<int> nearest = others.mid(0, 2);
    std::sort(nearest.begin(), nearest.end());
    // Frame 0's neighbours are 23 and 1; adding FrameCount before the % keeps index − 1 from going
    // negative.
    QList<int> neighbours = {(index + FrameCount - 1) % FrameCount, (index + 1) % FrameCount};
    std::sort(neighbours.begin(), neighbours.end());
    QCOMPARE(nearest, neighbours);
}

void TestFrames::neighbourStepsAreEven()
{
    QVERIFY(allFramesLoaded());
    double smallest = INFINITY;
    double largest = 0.0;
    int smallestAt = -1;
    int largestAt = -1;
    for (int i = 0; i < FrameCount; ++i) {
        // This includes the step from frame 23 back to frame 0, so all 24 steps of the closed ring
        // are compared.
        const double step = m_distance[i][(i + 1) % FrameCount];
        if (step < smallest) {
            smallest = step;
            smallestAt = i;
        }
        if (step > largest) {
            largest = step;
            largestAt = i;
        }
    }
    QVERIFY2(smallest > 0.0, "two neighbouring frames are identical");
    // The largest step may be at most 1.6 times the smallest: with a smallest step of 5.0, a
    // largest of 8.0 passes and 8.1 fails.
    QVERIFY2(largest <= 1.6 * smallest,
             qPrintable(QStringLiteral("step after frame %1 is %2, after frame %3 only %4")
                            .arg(largestAt)
                            .arg(largest)
                            .arg(smallestAt)
                            .arg(smallest)));
}

void TestFrames::leastSimilarFrameIsAcrossTheRing()
{
    QFETCH(int, index);
    QVERIFY(allFramesLoaded());

    const auto &row = m_distance[index];
    // The diagonal entry is 0, so the frame picks itself only if every distance is 0; on a tie
    // max_element returns the lowest index.
    const int farthest = int(std::max_element(row.cbegin(), row.cend()) - row.cbegin());
    // A ring distance of at least 9 leaves 7 candidates: for frame 0 these are frames 9 to 15.
    QVERIFY2(
        ringDistance(index, farthest) >= 9,
        qPrintable(QStringLiteral("least like frame %1 is frame %2").arg(index).arg(farthest)));
}

void TestFrames::greyOnBlack()
{
    QFETCH(int, index);
    QVERIFY(frameLoaded(index));
    // RGB32 gives one QRgb per pixel whatever the file's colour form, so each scan line can be
    // read as an array of QRgb.
    const QImage image = frame(index).convertToFormat(QImage::Format_RGB32);

    qint64 black = 0;
    qint64 lit = 0;
    qint64 tint = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (isBlack(pixel)) {
                ++black;
                continue;
            }
            ++lit;
            // The tint of one pixel: (100, 104, 100) gives 4 + 4 = 8.
            tint += std::abs(qRed(pixel) - qGreen(pixel)) + std::abs(qGreen(pixel) - qBlue(pixel));
        }
    }
    // Counted over the whole 1024 × 768 frame, strips included, so the divisor is never zero here.
    const double blackShare = double(black) / double(black + lit);
    QVERIFY2(blackShare >= 0.5, qPrintable(QStringLiteral("black share %1").arg(blackShare)));
    // Checked before meanTint divides by lit.
    QVERIFY2(lit > 0, "the frame is all black");
    // Halving gives the mean per channel pair: a frame whose lit pixels all looked like the one
    // above would have a mean tint of 4 and fail the bound of 2.0.
    const double meanTint = double(tint) / double(lit) / 2.0;
    QVERIFY2(meanTint <= 2.0, qPrintable(QStringLiteral("mean tint %1").arg(meanTint)));
}

void TestFrames::blackOutsideVisibleArea_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("strip");
    // bottom covers rows 734–767 across the full width and right covers columns 1014–1023 down the
    // full height; the bottom-right corner lies in both and is checked twice.
    const QRect bottom(0, VisibleHeight, FrameWidth, FrameHeight - VisibleHeight);
    const QRect right(VisibleWidth, 0, FrameWidth - VisibleWidth, FrameHeight);
    // Two rows per frame, 48 in all.
    for (int i = 0; i < FrameCount; ++i) {
        const QString name = frameName(i).chopped(4);
        QTest::newRow(qPrintable(name + QStringLiteral(" bottom rows"))) << i << bottom;
        QTest::newRow(qPrintable(name + QStringLiteral(" right columns"))) << i << right;
    }
}

void TestFrames::blackOutsideVisibleArea()
{
    QFETCH(int, index);
    QFETCH(QRect, strip);
    QVERIFY(frameLoaded(index));
    const QImage image = frame(index).convertToFormat(QImage::Format_RGB32);

    // QRect::bottom() and right() are the last row and column inside the rect (y + h − 1), so the
    // bounds use <=.
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        for (int x = strip.left(); x <= strip.right(); ++x) {
            // QFAIL stops at the first lit pixel, so the message names one position.
            if (!isBlack(image.pixel(x, y)))
                QFAIL(qPrintable(QStringLiteral("lit pixel at %1,%2").arg(x).arg(y)));
        }
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"
