#include "testing/SimulatedFilmScanner.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at + 3 >= bytes.size())
        return 0;
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

std::uint32_t Be24(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 2 < bytes.size() ? Be32(bytes, at - 1) & 0xFFFFFF : 0;
}

SSimReply Check(std::uint8_t key, std::uint8_t code) {
    SSimReply reply;
    reply.status = 2;
    reply.sense = CSimulatedDevice::SenseData(key, code);
    return reply;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at + 3 >= bytes.size())
        return 0;
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

CSimulatedFilmScanner::CSimulatedFilmScanner(std::string vendor, std::string product, std::string revision)
    : CSimulatedScsiScanner(std::move(vendor), std::move(product), revision),
      generation(!revision.empty() && revision[0] == 'R' ? 2 : 1) {}

CSimulatedFilmScanner::SLine CSimulatedFilmScanner::LineOf(std::uint32_t line) const {
    SLine l;
    l.line = line;
    l.leadIn = LeadIn();
    // A running scan (SCAN until SCAN STOP or the next scan mode) reads film. Before it,
    // generation 0 and 1 scanners deliver the window's dark lines, then its white lines.
    l.mode = scanning || scanModes.empty() ? 5 : scanModes.back();
    if (generation != 2 && !scanning && window.size() >= 72)
        l.mode = line < OldDarkLines() ? 0 : 1;
    const auto drum = motorPositions.find(1);
    l.drum = drum != motorPositions.end() ? drum->second : 0;
    FrameFindingLine(l);
    if (focusPeakLine)
        l.blur = 1 + (line > *focusPeakLine ? line - *focusPeakLine : *focusPeakLine - line);
    if (!focusOptics.empty() && scanning && generation == 2)
        TargetLine(l);
    for (std::size_t c = 0; c < 3; ++c) {
        const std::uint32_t rawLine = line + static_cast<std::uint32_t>(c) * colourOffset;
        l.filmLine[c] = FilmLineAt(rawLine);
        if (filmColour)
            l.pictureLine[c] = FilmLineAt(windowFirstLine + rawLine);
    }
    return l;
}

std::uint16_t CSimulatedFilmScanner::Sample(const SLine& l, std::uint32_t pixel, int colour) const {
    const std::uint32_t line = l.line;
    const std::uint32_t sensorPixel = pixel < l.leadIn ? pixel : windowFirstPixel + pixel - l.leadIn;
    if (l.frame != SLine::kNotFramed)
        return FrameFindingSample(l, sensorPixel, colour);
    if (drumLine)
        return drumLine(l.drum, sensorPixel, colour);
    if (!scanning && !scanModes.empty() && scanModes.back() == 2) {
        const bool bright = frameInLightPath && sensorPixel * lineStep >= frameInLightPath->first &&
                            sensorPixel * lineStep < frameInLightPath->second;
        return bright ? 14000 : 100;
    }
    if (l.onTarget || (focusPeakLine && scanning && !barEdges.empty())) {
        const std::uint32_t* first = l.onTarget ? l.targetEdges.data() : barEdges.data();
        const std::uint32_t* last = first + (l.onTarget ? l.targetEdges.size() : barEdges.size());
        const std::uint32_t* next = std::upper_bound(first, last, sensorPixel);
        const bool bright = (next - first) % 2 == 1;
        double toEdge = 1e9;
        if (next != last)
            toEdge = static_cast<double>(*next - sensorPixel);
        if (next != first)
            toEdge = std::min(toEdge, static_cast<double>(sensorPixel - *(next - 1)));
        const double fraction = std::min(1.0, (toEdge + 0.5) / (l.blur / 2.0));
        return static_cast<std::uint16_t>(8000 + (bright ? 1 : -1) * 4000 * fraction);
    }
    if (focusPeakLine && scanning) {
        // Bars whose edges blur into ramps as the line moves from the peak.
        const double period = std::max(barPeriod, 2u);
        const auto whole = static_cast<std::uint32_t>(period);
        const double p = static_cast<double>((sensorPixel + whole - barOffset % whole) % whole);
        const double toEdge = std::min({p, std::abs(p - period / 2), period - p});
        const double fraction = std::min(1.0, (toEdge + 0.5) / (l.blur / 2.0));
        return static_cast<std::uint16_t>(8000 + (p < period / 2 ? 1 : -1) * 4000 * fraction);
    }
    if (flatField && scanning) {
        // The flat light reaches each sensor value through its own dark and white response,
        // as film does, so that the white calibration flattens it.
        const int dark = DarkOf(sensorPixel, colour);
        const int white = WhiteOf(sensorPixel, colour);
        int value = dark + (white - dark) * *flatField / 16383 + FixedPattern(sensorPixel, colour);
        if (!columnFaults.empty()) {
            const auto fault = columnFaults.find({sensorPixel, colour});
            if (fault != columnFaults.end())
                value += fault->second;
        }
        return static_cast<std::uint16_t>(std::clamp(value, 0, 16383));
    }
    const std::uint32_t dark =
        (DarkOf(sensorPixel, colour)) + darkDriftPerLine * line;
    if (l.mode == 0 || pixel < l.leadIn)
        return static_cast<std::uint16_t>(dark);
    const std::uint32_t white = WhiteOf(sensorPixel, colour);
    if (l.mode == 1)
        return static_cast<std::uint16_t>(line < whiteSettleLines ? white / 2 : white);
    // The red row sees a film line first, green one colour offset and blue two offsets
    // later: a composed line takes red from the newest raw line and blue from the oldest.
    const auto c = static_cast<std::size_t>(colour);
    if (filmLevel)
        return static_cast<std::uint16_t>(filmLevel(sensorPixel, l.filmLine[c]) + darkDriftPerLine * line);
    if (filmConstant)
        return static_cast<std::uint16_t>(*filmConstant + darkDriftPerLine * line);
    const std::uint32_t step = std::max(lineStep, 1u);
    // A picture on the film lies along it: the window's first line moves the scan over it,
    // as the first pixel moves it across.
    const std::uint32_t transmission = filmColour ? filmColour(sensorPixel * step, l.pictureLine[c] * step, colour)
                                                  : FilmLevel(sensorPixel, l.filmLine[c]);
    return static_cast<std::uint16_t>(dark + (white - dark) * transmission / 16383);
}

void CSimulatedFilmScanner::TargetLine(SLine& l) const {
    const double optic = Le32(window, 58);
    const double sensor = Le32(window, 54);
    if (windowResolution == 0)
        return;
    // The window carries the resolution times 10000.
    const double step = 325120.0 * 10000.0 / (3.0 * windowResolution);
    // The optics at the optic position: the straight line through the nearest two points.
    std::size_t i = 0;
    while (i + 2 < focusOptics.size() && focusOptics[i + 1].optic < optic)
        ++i;
    const SFocusPoint& a = focusOptics[i];
    const SFocusPoint& b = focusOptics[std::min(i + 1, focusOptics.size() - 1)];
    const double t = b.optic != a.optic ? (optic - a.optic) / (b.optic - a.optic) : 0.0;
    const double focus = a.ccd + t * (b.ccd - a.ccd);
    // The object-to-image ratio (the inverse of the magnification) follows the optic position.
    const double ratio = 1.0 / a.pixelsPerCm + t * (1.0 / b.pixelsPerCm - 1.0 / a.pixelsPerCm);
    if (ratio <= 0.0)
        return;
    const double pixelsPerCm = 1.0 / ratio;
    const double ccd = sensor - static_cast<double>(l.line) * step;
    l.blur = 1 + static_cast<std::uint32_t>(std::abs(ccd - focus) / step);
    const double half = targetMarkCm * pixelsPerCm / 2.0;
    const double field = 700.0;
    const double centre = targetCentre;
    if (centre < half + field)
        return;
    l.targetEdges = {static_cast<std::uint32_t>(centre - half - field), static_cast<std::uint32_t>(centre - half),
                     static_cast<std::uint32_t>(centre + half), static_cast<std::uint32_t>(centre + half + field)};
    l.onTarget = true;
}

void CSimulatedFilmScanner::TakeWindow(const std::vector<std::uint8_t>& bytes) {
    window = bytes;
    if (generation == 2) {
        windowFirstPixel = Le32(bytes, 14);
        windowWidth = Le32(bytes, 22);
        lineStep = bytes.size() > 49 && bytes[49] != 0 ? bytes[49] : 1;
        windowResolution = Le32(bytes, 10);
        // The colour rows lie 12 / line step pixel pitches apart along the film; a window
        // whose resolution field asks for more or fewer lines per pitch (the host's line
        // scaling) takes as many more or fewer lines from one row to the next.
        colourOffset = 12 / lineStep;
        if (baseResolution != 0 && windowResolution != 0)
            colourOffset = static_cast<std::uint32_t>(std::lround(
                colourOffset * static_cast<double>(windowResolution) * lineStep / (baseResolution * 10000.0)));
    } else {
        windowFirstPixel = Be32(bytes, 14);
        windowWidth = Be32(bytes, 22);
        lineStep = bytes.size() > 51 ? std::max(1u, (static_cast<std::uint32_t>(bytes[50]) << 8) | bytes[51]) : 1;
        colourOffset = bytes.size() > 55 ? (static_cast<std::uint32_t>(bytes[54]) << 8) | bytes[55] : 12;
        windowResolution = Be32(bytes, 10);
    }
    windowFirstLine = WindowFirstLine();
    linesRead = 0;
}

std::uint32_t CSimulatedFilmScanner::FilmLineAt(std::uint32_t line) const {
    if (baseResolution == 0 || windowResolution == 0)
        return line;
    const double pitch = static_cast<double>(baseResolution) * 10000.0 / std::max(lineStep, 1u);
    return static_cast<std::uint32_t>(static_cast<double>(line) * pitch / windowResolution);
}

std::vector<std::uint32_t> CSimulatedFilmScanner::RepeatKey(const SLine& l, std::uint32_t samplesPerLine) const {
    // Empty: the line asks a function of the test's, or its number counts (the dark drift).
    if (darkLevel || whiteLevel || filmLevel || filmColour || drumLine || darkDriftPerLine != 0)
        return {};
    std::vector<std::uint32_t> key = {
        samplesPerLine, static_cast<std::uint32_t>(generation), windowFirstPixel, lineStep, scanning,
        scanModes.empty() ? 0u : scanModes.back() + 1u, frameInLightPath.has_value(),
        frameInLightPath ? frameInLightPath->first : 0u, frameInLightPath ? frameInLightPath->second : 0u,
        focusPeakLine.has_value(), barPeriod, barOffset, flatField.has_value(), flatField.value_or(0),
        holderCode.has_value(), holderCode.value_or(0), holderCodeCell, l.line >= whiteSettleLines,
        l.leadIn, l.mode, static_cast<std::uint32_t>(l.drum), l.frame, l.transmission, l.textureLine, l.blur,
        darkConstant.has_value(), darkConstant.value_or(0), whiteConstant.has_value(), whiteConstant.value_or(0),
        filmConstant.has_value(), filmConstant.value_or(0)};
    // The film lines count only where Sample reaches the built-in film (the picture lines
    // only for filmColour): past the holder, the focus bars, the flat field and the frame-ID,
    // dark and white lines.
    const bool film = l.frame == SLine::kNotFramed && !(scanning && (focusPeakLine || flatField)) &&
                      !(!scanning && !scanModes.empty() && scanModes.back() == 2) && l.mode != 0 && l.mode != 1 &&
                      !filmConstant;
    if (film)
        key.insert(key.end(), l.filmLine.begin(), l.filmLine.end());
    key.push_back(static_cast<std::uint32_t>(barEdges.size()));
    key.insert(key.end(), barEdges.begin(), barEdges.end());
    key.push_back(static_cast<std::uint32_t>(columnFaults.size()));
    for (const auto& [at, level] : columnFaults) {
        key.push_back(at.first);
        key.push_back(static_cast<std::uint32_t>(at.second));
        key.push_back(static_cast<std::uint32_t>(level));
    }
    return key;
}

SSimReply CSimulatedFilmScanner::ReadLines(const SSimCommand& command) {
    SSimReply reply;
    const std::uint32_t samplesPerLine = 3 * std::max(windowWidth + LeadIn(), 1u);
    const std::uint32_t samples = command.dataLength / 2;
    reply.dataIn.resize(command.dataLength, 0);
    std::uint8_t* out = reply.dataIn.data();
    for (std::uint32_t i = 0, line = linesRead; i < samples; ++line) {
        const SLine l = LineOf(line);
        std::vector<std::uint32_t> key = RepeatKey(l, samplesPerLine);
        // A read may end inside a line (of a window far wider than the read): only the samples
        // read are made, and such a line is not kept.
        const std::uint32_t count = std::min(samplesPerLine, samples - i);
        if (key.empty()) {
            // Asked of the test's functions sample by sample, straight into the reply.
            fRepeatKey.clear();
            std::uint32_t pixel = 0;
            int colour = 0;
            for (std::uint32_t within = 0; within < count; ++within, ++i) {
                std::uint32_t value = Sample(l, pixel, colour);
                if (generation == 2)
                    value = (value << 2) | (line & 3);
                *out++ = static_cast<std::uint8_t>(value);
                *out++ = static_cast<std::uint8_t>(value >> 8);
                if (++colour == 3) {
                    colour = 0;
                    ++pixel;
                }
            }
            continue;
        }
        if (key != fRepeatKey) {
            // Made sample by sample; kept for the lines that repeat it.
            fRepeatSamples.resize(count);
            std::uint32_t pixel = 0;
            int colour = 0;
            for (std::uint32_t within = 0; within < count; ++within) {
                fRepeatSamples[within] = Sample(l, pixel, colour);
                if (++colour == 3) {
                    colour = 0;
                    ++pixel;
                }
            }
            fRepeatKey = count == samplesPerLine ? std::move(key) : std::vector<std::uint32_t>{};
        }
        for (std::uint32_t within = 0; within < count; ++within, ++i) {
            std::uint32_t value = fRepeatSamples[within];
            if (generation == 2)
                value = (value << 2) | (line & 3);
            *out++ = static_cast<std::uint8_t>(value);
            *out++ = static_cast<std::uint8_t>(value >> 8);
        }
    }
    linesRead += samples / samplesPerLine;
    return reply;
}

std::uint32_t CSimulatedFilmScanner::OldDarkLines() const {
    if (window.size() >= 84)
        return (static_cast<std::uint32_t>(window[82]) << 8) | window[83];
    return darkLines;
}

std::vector<std::uint8_t> CSimulatedFilmScanner::Page(std::uint8_t code, std::size_t length) {
    std::vector<std::uint8_t> page(std::max<std::size_t>(length, 3), 0);
    page[0] = code;
    page[1] = static_cast<std::uint8_t>(page.size() - 3);
    page[2] = static_cast<std::uint8_t>((page.size() - 3) >> 8);
    return page;
}

SSimReply CSimulatedFilmScanner::ModeSense(const SSimCommand& command) {
    const auto& cdb = command.cdb;
    SSimReply reply;
    reply.dataIn.assign(command.dataLength, 0);
    const auto it = pages.find({cdb[2] & 0x3F, cdb[3] & 0x0F});
    if (it == pages.end())
        return reply; // a blank copy
    std::vector<std::uint8_t> image(8, 0);
    image.insert(image.end(), it->second.begin(), it->second.end());
    const std::uint16_t length = announced.value_or(static_cast<std::uint16_t>(image.size() - 8));
    image[0] = static_cast<std::uint8_t>(length);
    image[1] = static_cast<std::uint8_t>(length >> 8);
    image.resize(std::min<std::size_t>(image.size(), command.dataLength));
    reply.dataIn = image;
    return reply;
}

bool CSimulatedFilmScanner::IsAsyncAnswerReady() {
    if (fTransferPollsLeft == 0)
        return true;
    --fTransferPollsLeft;
    return false;
}

SSimReply CSimulatedFilmScanner::Answer(const SSimCommand& command) {
    const auto& cdb = command.cdb;
    const auto& out = command.dataOutBytes;
    SSimReply reply;
    if (AnswerService(command, reply))
        return reply;
    switch (cdb[0]) {
    case 0x12: {
        reply.dataIn = InquiryData(command.dataLength);
        auto put = [&](std::size_t at, std::uint8_t value) {
            if (at < reply.dataIn.size())
                reply.dataIn[at] = value;
        };
        put(48, sensorByte);
        put(59, variantDigit);
        put(81, attention);
        for (int i = 0; i < 3; ++i) {
            put(37 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(bufferScanned >> (8 * i)));
            put(41 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(bufferRead >> (8 * i)));
        }
        return reply;
    }
    case 0x5A:
        return ModeSense(command);
    case 0x24: // SET WINDOW
        TakeWindow(out);
        return reply;
    case 0x1B: // SCAN
        scanning = true;
        linesRead = 0;
        return reply;
    case 0xE4: // shutter
        shutter = out;
        return reply;
    case 0xD4: // light
        return reply;
    case 0x1D: // SEND DIAGNOSTIC: the memory test
        return memoryFault ? Check(4, 0x40) : reply;
    case 0x2A: // SEND
        sent[cdb[2]].insert(sent[cdb[2]].end(), out.begin(), out.end());
        return reply;
    case 0xDB: // SCAN STOP
        scanning = false;
        return reply;
    case 0x28:
        if (cdb[2] >= 0x80) {
            const auto it = dataTypes.find(cdb[2]);
            if (it == dataTypes.end())
                return Check(5, 0x24);
            reply.dataIn = it->second;
            reply.dataIn.resize(command.dataLength, 0);
            return reply;
        }
        if (command.async)
            fTransferPollsLeft = readTransferPolls;
        if (!generateLines)
            return CSimulatedScsiScanner::Answer(command);
        return ReadLines(command);
    case 0x55:
        if (refuseModeSelects > 0) {
            --refuseModeSelects;
            return Check(refuseKey, refuseCode);
        }
        if (out.size() > 8)
            pages[{out[8] & 0x3F, cdb[3] & 0x0F}].assign(out.begin() + 8, out.end());
        return reply;
    case 0x4D:
        reply.dataIn = logPage;
        return reply;
    case 0xDF:
        if (checkConditionForever)
            return Check(checkConditionForever->first, checkConditionForever->second);
        reply.dataIn = {static_cast<std::uint8_t>(busyPolls != 0 ? 1 : 0), statusByte};
        if (busyPolls > 0)
            --busyPolls;
        return reply;
    case 0xE0:
        if (out.size() >= 4)
            motorPositions[cdb[3]] = static_cast<std::int32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                               (static_cast<std::uint32_t>(out[3]) << 24));
        if (feederSlot && cdb[3] == 8 && (cdb[2] == 5 || cdb[2] == 7))
            feederSlot = cdb[2] == 5 ? 0 : motorPositions[8];
        return reply;
    case 0xE1: {
        if (feederSlot && cdb[5] == 8 && cdb[4] == 1) {
            const auto slot = static_cast<std::uint32_t>(*feederSlot);
            reply.dataIn = {static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(slot >> 8),
                            static_cast<std::uint8_t>(slot >> 16), static_cast<std::uint8_t>(slot >> 24)};
            return reply;
        }
        const auto position = static_cast<std::uint32_t>(motorPositions[cdb[5]]);
        reply.dataIn = {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
                        static_cast<std::uint8_t>(position >> 16), static_cast<std::uint8_t>(position >> 24)};
        return reply;
    }
    case 0xD2:
        buttonEnabled = cdb[3] != 0;
        return reply;
    case 0xD3:
        reply.dataIn = {static_cast<std::uint8_t>(buttonPressed ? 1 : 0), 0};
        return reply;
    case 0xF0:
        scanning = false;
        linesRead = 0;
        if (cdb[3] == 1 && cdb[2] == 1 && (cdb[4] & 1) != 0 && overExposedProbes > 0) {
            --overExposedProbes;
            return Check(9, 0);
        }
        scanModes.push_back(cdb[3]);
        currentScanMode = cdb[3];
        return reply;
    case 0xF1:
        ++scanModeReads;
        reply.dataIn = {currentScanMode, 0};
        return reply;
    case 0xCF:
        controlLines.emplace_back(cdb[2], cdb[3]);
        return reply;
    case 0x3B: { // WRITE BUFFER: a 10-byte header (address word at 1 and 2), then the block
        if (out.size() < 10)
            return Check(5, 0x1A);
        const std::uint32_t address = (static_cast<std::uint32_t>(out[1]) << 24) | (static_cast<std::uint32_t>(out[2]) << 16);
        blocks[address].assign(out.begin() + 10, out.end());
        return reply;
    }
    case 0x3C: {
        const std::uint32_t address = Be32(cdb, 2);
        const std::uint32_t length = Be24(cdb, 6);
        // An address inside a stored block (its low word an offset) reads from that offset.
        const auto exact = blocks.find(address);
        const auto outer = blocks.find(address & 0xFFFF0000u);
        if (exact == blocks.end() && outer != blocks.end()) {
            const std::size_t offset = address & 0xFFFFu;
            if (offset < outer->second.size())
                reply.dataIn.assign(outer->second.begin() + static_cast<std::ptrdiff_t>(offset), outer->second.end());
        } else {
            reply.dataIn = blocks[address];
        }
        reply.dataIn.resize(length, 0);
        if (corruptReadBacks > 0 && !reply.dataIn.empty()) {
            --corruptReadBacks;
            reply.dataIn[0] ^= 0xFF;
        }
        return reply;
    }
    default:
        return CSimulatedScsiScanner::Answer(command);
    }
}
